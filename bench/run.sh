#!/usr/bin/env bash
# Start-up and command benchmarks of verorize against floors of our own: a C++
# hello world for commands that never reach the daemon, and a minimal client (two
# dials, Ping handshake, one RPC), linked like the tool, for commands that do.
#
# Usage: bench/run.sh [--no-build] [--runs N] [--warmup N] [--rounds R] [--rss-runs N]
#                     [--before DIR]
#   --no-build    use the binaries already in $BUILD_DIR/bin (and DIR/bin)
#   --runs N      timed runs per case (default 60)
#   --rounds R    split them into R hyperfine sessions per group, so that load that
#                 comes and goes falls on every case alike (default 1)
#   --before DIR  also time the tool of build directory DIR, configured with
#                 -DVERORIZE_STATIC=OFF (the dynamic link), against the same floors
# Environment: BUILD_DIR (default <repo>/build, configured as Release),
#              BENCH_OUT (default $BUILD_DIR/bench-results).
# Run by hand on an otherwise idle machine; the figures mean little under load.

set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build_dir=${BUILD_DIR:-$root/build}
runs=60
warmup=5
rounds=1
rss_runs=15
do_build=1
before_dir=

while [[ $# -gt 0 ]]; do
    case $1 in
        --no-build) do_build=0 ;;
        --runs) runs=$2; shift ;;
        --warmup) warmup=$2; shift ;;
        --rounds) rounds=$2; shift ;;
        --rss-runs) rss_runs=$2; shift ;;
        --before) before_dir=$2; shift ;;
        -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
        *) echo "unknown argument: $1 (see --help)" >&2; exit 2 ;;
    esac
    shift
done

out_dir=${BENCH_OUT:-$build_dir/bench-results}
bin=$build_dir/bin
targets=(verorize zorqa_server bench_hello bench_min_client)

# --- build -------------------------------------------------------------------
if [[ $do_build == 1 ]]; then
    cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$build_dir" --target "${targets[@]}" -j"$(nproc)"
    if [[ -n $before_dir ]]; then
        cmake -S "$root" -B "$before_dir" -DCMAKE_BUILD_TYPE=Release -DVERORIZE_STATIC=OFF >/dev/null
        cmake --build "$before_dir" --target verorize bench_min_client -j"$(nproc)"
    fi
fi
for t in "${targets[@]}"; do
    if [[ ! -x $bin/$t ]]; then
        echo "missing $bin/$t: build it or drop --no-build" >&2
        exit 1
    fi
done
before_bin=
if [[ -n $before_dir ]]; then
    before_bin=$before_dir/bin
    for t in verorize bench_min_client; do
        if [[ ! -x $before_bin/$t ]]; then
            echo "missing $before_bin/$t: build it or drop --no-build" >&2
            exit 1
        fi
    done
fi
build_type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build_dir/CMakeCache.txt" 2>/dev/null || true)
if [[ $build_type != Release ]]; then
    echo "warning: $build_dir is a '${build_type:-unknown}' build; figures are meant for Release" >&2
fi

# --- tools -------------------------------------------------------------------
apt_install() {
    local sudo=()
    if [[ $(id -u) != 0 ]]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get install -y "$@" || { "${sudo[@]}" apt-get update && "${sudo[@]}" apt-get install -y "$@"; }
}
command -v hyperfine >/dev/null || apt_install hyperfine
command -v jq >/dev/null || apt_install jq
[[ -x /usr/bin/time ]] || apt_install time

# --- scratch product dir, ports, daemon --------------------------------------
# shellcheck source=bench/standin.sh
source "$root/bench/standin.sh"
# 32 NVMe drives (PD IDs 0-31 are the daemon's whole PD space).
drive_count=32
standin_inventory "$drive_count" BENCH
# The event log that the event cases list; no other case reads events.
event_count=10000
standin_start --seed-events "$event_count"
no_daemon_port=$(free_port)

mkdir -p "$out_dir"
rm -f "$out_dir"/*.csv "$out_dir"/*.json "$out_dir"/*.times "$out_dir"/rss.txt "$out_dir"/summary.md

# --- cases -------------------------------------------------------------------
declare -A case_cmd
declare -a failed_cases=()
define() { case_cmd[$1]=$2; }

define hello "$bin/bench_hello"
define static_grpc_start "$bin/bench_min_client none"
define completion_bash "$bin/verorize completion bash"
define list_help "$bin/verorize list --help"
define version_no_daemon "$bin/verorize version --daemon-port $no_daemon_port"
define min_test "$bin/bench_min_client --port $port test"
define min_test_release_first "$bin/bench_min_client --port $port --release-first test"
define test "$bin/verorize test --daemon-port $port"
define min_nvme_drive "$bin/bench_min_client --port $port nvme_drive"
define list_nvme_drive "$bin/verorize list nvme_drive --daemon-port $port"
define min_physical_drive "$bin/bench_min_client --port $port physical_drive"
define list_physical_drive "$bin/verorize list physical_drive --daemon-port $port"
define list_physical_drive_json "$bin/verorize list physical_drive --format json --daemon-port $port"
define min_event "$bin/bench_min_client --port $port event"
define list_event "$bin/verorize list event --daemon-port $port"
define list_event_json "$bin/verorize list event --format json --daemon-port $port"
# The dynamic link (VERORIZE_STATIC=OFF), against the same floors in the same run.
before_startup=() before_one_call=() before_pd32=()
if [[ -n $before_bin ]]; then
    define before_completion_bash "$before_bin/verorize completion bash"
    define before_list_help "$before_bin/verorize list --help"
    define before_min_test "$before_bin/bench_min_client --port $port test"
    define before_test "$before_bin/verorize test --daemon-port $port"
    define before_list_nvme_drive "$before_bin/verorize list nvme_drive --daemon-port $port"
    define before_list_physical_drive "$before_bin/verorize list physical_drive --daemon-port $port"
    define before_list_physical_drive_json \
        "$before_bin/verorize list physical_drive --format json --daemon-port $port"
    before_startup=(before_completion_bash before_list_help)
    before_one_call=(before_min_test before_test before_list_nvme_drive)
    before_pd32=(before_list_physical_drive before_list_physical_drive_json)
fi
define min_drive_group "$bin/bench_min_client --port $port drive_group"
define list_drive_group "$bin/verorize list drive_group --daemon-port $port"
define list_drive_group_json "$bin/verorize list drive_group --format json --daemon-port $port"
define min_virtual_drive "$bin/bench_min_client --port $port virtual_drive"
define list_virtual_drive "$bin/verorize list virtual_drive --daemon-port $port"
define list_virtual_drive_json "$bin/verorize list virtual_drive --format json --daemon-port $port"

# One run of each case first: a case that fails is reported and left out, so that
# one broken command does not hide the figures of the others.
check_case() {
    local name=$1 rc=0
    # shellcheck disable=SC2086
    ${case_cmd[$name]} >"$out_dir/$name.stdout" 2>"$out_dir/$name.stderr" || rc=$?
    if [[ $rc != 0 ]]; then
        echo "case $name failed (exit $rc): ${case_cmd[$name]}" >&2
        head -5 "$out_dir/$name.stderr" >&2
        failed_cases+=("$name")
        return 1
    fi
}

# Runs one hyperfine session over the named cases that pass their check.
bench_group() {
    local group=$1
    shift
    local args=() name
    for name in "$@"; do
        if check_case "$name"; then
            args+=(-n "$name" "${case_cmd[$name]}")
        fi
    done
    if [[ ${#args[@]} == 0 ]]; then
        return
    fi
    local per_round=$(((runs + rounds - 1) / rounds)) r
    for ((r = 1; r <= rounds; r++)); do
        echo
        echo "== $group, round $r of $rounds"
        hyperfine -N --style basic --warmup "$warmup" --runs "$per_round" \
            --export-json "$out_dir/$group.$r.json" "${args[@]}"
    done
    # Every timed run of every round, "name seconds" per line.
    jq -r '.results[] | .command as $c | .times[] | "\($c) \(.)"' "$out_dir/$group".*.json >"$out_dir/$group.times"
}

# Median peak RSS (KiB) over rss_runs runs of each named case that passed its check.
measure_rss() {
    local name i
    for name in "$@"; do
        [[ " ${failed_cases[*]} " == *" $name "* ]] && continue
        for ((i = 0; i < rss_runs; i++)); do
            # shellcheck disable=SC2086
            /usr/bin/time -f '%M' -o "$tmp/rss" ${case_cmd[$name]} >/dev/null 2>&1 || true
            cat "$tmp/rss"
        done | sort -n | awk -v name="$name" '{ v[NR] = $1 } END { print name, v[int((NR + 1) / 2)] }'
    done >>"$out_dir/rss.txt"
}

bench_group startup hello static_grpc_start completion_bash list_help version_no_daemon "${before_startup[@]}"
bench_group one_call min_test min_test_release_first test min_nvme_drive list_nvme_drive "${before_one_call[@]}"
measure_rss hello static_grpc_start completion_bash list_help version_no_daemon "${before_startup[@]}"
measure_rss min_test min_test_release_first test min_nvme_drive list_nvme_drive "${before_one_call[@]}"

# Every inventory drive becomes a PD, through the daemon.
devs=()
for ((i = 0; i < drive_count; i++)); do
    devs+=("/dev/nvme${i}n1")
done
if ! "$bin/bench_min_client" --port "$port" create "${devs[@]}" >/dev/null; then
    echo "creating $drive_count PDs failed" >&2
    exit 1
fi
bench_group pd32 min_physical_drive list_physical_drive list_physical_drive_json "${before_pd32[@]}"
measure_rss min_physical_drive list_physical_drive list_physical_drive_json "${before_pd32[@]}"
bench_group events10k min_event list_event list_event_json
measure_rss min_event list_event list_event_json

# 4 RAID5 drive groups of 8 PDs each (force-clean: no initialisation running), 8 VDs
# in each, set up with the tool itself.
group_count=4
vds_per_group=8
for ((g = 0; g < group_count; g++)); do
    "$bin/verorize" create drive_group RAID5 "$((g * 8))-$((g * 8 + 7))" -f -q --daemon-port "$port" >/dev/null 2>&1 ||
        { echo "creating DG$g failed" >&2; exit 1; }
    for ((v = 0; v < vds_per_group; v++)); do
        "$bin/verorize" create virtual_drive "$g" 100GB --daemon-port "$port" >/dev/null 2>&1 ||
            { echo "creating a VD in DG$g failed" >&2; exit 1; }
    done
done
bench_group dg4vd32 min_drive_group list_drive_group list_drive_group_json \
    min_virtual_drive list_virtual_drive list_virtual_drive_json
measure_rss min_drive_group list_drive_group list_drive_group_json \
    min_virtual_drive list_virtual_drive list_virtual_drive_json

# --- summary -----------------------------------------------------------------
# Median and minimum in ms of each case over all its runs, one "name value" line
# each. The minimum is the figure least disturbed by other load on the machine.
stats() {
    cat "$out_dir"/*.times 2>/dev/null | sort -k1,1 -k2,2g | awk -v want="$1" '
        function flush() {
            if (n) { printf "%s %.2f\n", name, 1000 * (want == "min" ? v[1] : (n % 2 ? v[(n + 1) / 2] : (v[n / 2] + v[n / 2 + 1]) / 2)) }
        }
        $1 != name { flush(); name = $1; n = 0 }
        { v[++n] = $2 }
        END { flush() }'
}
medians=$(stats median)
minima=$(stats min)
lookup() { awk -v k="$1" '$1 == k { print $2 }' <<<"$2"; }
rss=$(cat "$out_dir/rss.txt" 2>/dev/null || true)

# name | what it runs | floor | target ratio (wall) | target ratio (RSS, optional)
rows=(
    "static_grpc_start|minimal client that exits at once (gRPC start-up)|hello||"
    "completion_bash|verorize completion bash|hello|1.2|"
    "list_help|verorize list --help|hello|1.2|"
    "version_no_daemon|verorize version (no daemon: waits out the 3 s blocking dial, set aside)|hello||"
    "min_test_release_first|minimal client, liveness channel released before the second dial|min_test||"
    "test|verorize test|min_test|1.15|"
    "list_nvme_drive|verorize list nvme_drive|min_nvme_drive|1.15|"
    "list_physical_drive|verorize list physical_drive (32 PDs)|min_physical_drive|1.15|1.1"
    "list_physical_drive_json|verorize list physical_drive --format json (32 PDs)|min_physical_drive|1.15|1.1"
    "list_event|verorize list event ($event_count events)|min_event|1.5|"
    "list_event_json|verorize list event --format json ($event_count events)|min_event|1.5|"
    "list_drive_group|verorize list drive_group (4 DGs)|min_drive_group|1.3|"
    "list_drive_group_json|verorize list drive_group --format json (4 DGs)|min_drive_group|1.3|"
    "list_virtual_drive|verorize list virtual_drive (32 VDs)|min_virtual_drive|1.3|"
    "list_virtual_drive_json|verorize list virtual_drive --format json (32 VDs)|min_virtual_drive|1.3|"
)

if [[ -n $before_bin ]]; then
    rows+=(
        "before_completion_bash|before (dynamic): verorize completion bash|hello|1.2|"
        "before_list_help|before (dynamic): verorize list --help|hello|1.2|"
        "before_min_test|before (dynamic): minimal client, test|min_test||"
        "before_test|before (dynamic): verorize test|min_test|1.15|"
        "before_list_nvme_drive|before (dynamic): verorize list nvme_drive|min_nvme_drive|1.15|"
        "before_list_physical_drive|before (dynamic): verorize list physical_drive (32 PDs)|min_physical_drive|1.15|1.1"
        "before_list_physical_drive_json|before (dynamic): verorize list physical_drive --format json (32 PDs)|min_physical_drive|1.15|1.1"
    )
fi

verdict() { awk -v r="$1" -v t="$2" 'BEGIN { print (r <= t ? "ok" : "MISSED") }'; }
target_cell() {
    if [[ -z $2 ]]; then
        echo "(for reference)"
    else
        echo "≤ ${2}x: $(verdict "$1" "$2")"
    fi
}
{
    echo "| case | median ms | floor | floor median ms | ratio | target | min ms | floor min ms | min ratio | peak RSS MiB | floor RSS MiB | RSS ratio |"
    echo "|---|---|---|---|---|---|---|---|---|---|---|---|"
    for row in "${rows[@]}"; do
        IFS='|' read -r name label floor target rss_target <<<"$row"
        m=$(lookup "$name" "$medians")
        f=$(lookup "$floor" "$medians")
        if [[ -z $m || -z $f ]]; then
            echo "| $label | n/a | $floor | ${f:-n/a} | n/a | ${target:+≤ ${target}x} | | | | | | |"
            continue
        fi
        ratio=$(awk -v a="$m" -v b="$f" 'BEGIN { printf "%.2f", a / b }')
        m_min=$(lookup "$name" "$minima")
        f_min=$(lookup "$floor" "$minima")
        min_ratio=$(awk -v a="$m_min" -v b="$f_min" 'BEGIN { printf "%.2f", a / b }')
        r_kib=$(lookup "$name" "$rss")
        f_kib=$(lookup "$floor" "$rss")
        rss_cells="| | |"
        if [[ -n $r_kib && -n $f_kib ]]; then
            rss_ratio=$(awk -v a="$r_kib" -v b="$f_kib" 'BEGIN { printf "%.2f", a / b }')
            rss_note=""
            [[ -n $rss_target ]] && rss_note=" (≤ ${rss_target}x: $(verdict "$rss_ratio" "$rss_target"))"
            rss_cells=$(awk -v a="$r_kib" -v b="$f_kib" -v r="$rss_ratio" -v n="$rss_note" \
                'BEGIN { printf "%.1f | %.1f | %s%s |", a / 1024, b / 1024, r, n }')
        fi
        echo "| $label | $m | $floor | $f | $ratio | $(target_cell "$ratio" "$target") | $m_min | $f_min | $min_ratio | $rss_cells"
    done
    echo
    echo "Runs: $runs per case in $rounds hyperfine -N session(s) per group, warmup $warmup per session;" \
        "peak RSS: median of $rss_runs runs of /usr/bin/time."
    # ldd exits non-zero on a static executable.
    ldd_out=$(ldd "$bin/verorize" 2>&1 || true)
    grpc_libs=$(grep -E 'libgrpc|libprotobuf|libabsl' <<<"$ldd_out" || true)
    if grep -q 'not a dynamic executable' <<<"$ldd_out"; then
        echo "ldd verorize: not a dynamic executable."
    elif [[ -z $grpc_libs ]]; then
        echo "ldd verorize: no libgrpc/libprotobuf/libabsl shared libraries ($(wc -l <<<"$ldd_out") entries)."
    else
        echo "ldd verorize: shared gRPC libraries present:"
        echo "$grpc_libs"
    fi
    if [[ ${#failed_cases[@]} -gt 0 ]]; then
        echo "Failed and left out: ${failed_cases[*]} (outputs in $out_dir)."
    fi
    echo "Machine: $(nproc) CPUs, load average $(cut -d' ' -f1-3 /proc/loadavg), $(uname -r)."
} | tee "$out_dir/summary.md"
