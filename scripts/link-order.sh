#!/usr/bin/env bash
# Writes cmd/verorize/link-order.txt: the functions verorize runs in its commonest
# commands, for the linker to lay out side by side at the front of the program text.
#
# The kernel maps program text around every page a process touches (64 KiB at a
# time), so start-up code scattered over 17 MB of gRPC, protobuf and our own code
# costs page faults and resident memory out of all proportion to what runs. The list
# is ordered by how many of the commands below run a function, then by address, so
# the code every command shares comes first and stays dense.
#
# Run by hand after larger changes, on a Release build of the tree (valgrind's lackey
# records every instruction address). A stale list costs only layout: the linker
# skips names it no longer finds, and the build never depends on the list being new.
#
# Usage: BUILD_DIR=build scripts/link-order.sh
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=${BUILD_DIR:-$root/build}/bin
out=$root/cmd/verorize/link-order.txt
command -v valgrind >/dev/null || { echo "valgrind is needed" >&2; exit 1; }

# shellcheck source=bench/standin.sh
source "$root/bench/standin.sh"
# Eight NVMe drives, all PDs, one RAID5 group with two VDs, and some events: enough for
# every listing to draw rows.
drive_count=8
standin_inventory "$drive_count" ORDER
standin_start --seed-events 200

devs=()
for ((i = 0; i < drive_count; i++)); do
    devs+=("/dev/nvme${i}n1")
done
"$bin/bench_min_client" --port "$port" create "${devs[@]}" >/dev/null
"$bin/verorize" create drive_group RAID5 0-7 -f -q --daemon-port "$port" >/dev/null 2>&1
"$bin/verorize" create virtual_drive 0 100GB --daemon-port "$port" >/dev/null 2>&1
"$bin/verorize" create virtual_drive 0 100GB --daemon-port "$port" >/dev/null 2>&1

commands=(
    "completion bash"
    "list --help"
    "test --daemon-port $port"
    "list nvme_drive --daemon-port $port"
    "list physical_drive --daemon-port $port"
    "list physical_drive --format json --daemon-port $port"
    "describe physical_drive 0 --daemon-port $port"
    "list drive_group --daemon-port $port"
    "list virtual_drive --daemon-port $port"
    "list virtual_drive --format json --daemon-port $port"
    "list event --daemon-port $port"
    "list event --format json --daemon-port $port"
)

# Function start addresses, 16 hex digits so that text order is address order; "0"
# sorts a symbol before an instruction at the same address.
export LC_ALL=C
nm -n --defined-only "$bin/verorize" |
    awk '$2 ~ /^[TtWw]$/ { print $1 "\t0\t" $3 }' | sort >"$tmp/symbols"

n=0
for c in "${commands[@]}"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    valgrind --tool=lackey --trace-mem=yes --log-file="$tmp/trace" "$bin/verorize" $c >/dev/null 2>&1 || true
    awk '/^I / { split($2, a, ","); s = sprintf("%16s", a[1]); gsub(/ /, "0", s); print s "\t1" }' \
        "$tmp/trace" | sort -u >"$tmp/addrs"
    rm -f "$tmp/trace"
    # Every instruction belongs to the last function that starts at or before it.
    sort -m "$tmp/symbols" "$tmp/addrs" |
        awk -F'\t' '$2 == "0" { if ($1 != last) names = ""; last = $1; names = names " " $3; next }
                    names != "" && !(last in done) { done[last]; print last names }' >"$tmp/touched.$n"
done

# Shared by most commands first; ties in address order.
cat "$tmp"/touched.* | sort | uniq -c | sort -k1,1nr -k2,2 |
    awk '{ for (i = 3; i <= NF; i++) print $i }' >"$out"
echo "$(wc -l <"$out") functions from ${#commands[@]} commands -> $out"
