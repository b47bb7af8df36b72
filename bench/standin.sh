# Sourced by bench/run.sh and scripts/link-order.sh, which set `root` (the checkout) and
# `bin` (the build's bin/): a scratch product directory and a stand-in daemon on a free
# loopback port with an inventory of NVMe drives, all removed on exit.
#
# After sourcing: $tmp is the scratch directory and ProgramFiles points into it.
# standin_inventory COUNT SERIAL writes the inventory; standin_start [ARGS...] starts the
# daemon with extra ARGS and sets $port and $daemon_pid.

tmp=$(mktemp -d "${TMPDIR:-/tmp}/verorize-standin.XXXXXX")
daemon_pid=
standin_cleanup() {
    if [[ -n $daemon_pid ]]; then
        kill "$daemon_pid" 2>/dev/null || true
        wait "$daemon_pid" 2>/dev/null || true
    fi
    rm -rf "$tmp"
}
trap standin_cleanup EXIT

# `version` without a daemon runs $ProgramFiles/OrvexRAID/bin/zorqa_server -v; the log
# file lands beside it, never in the real product directory.
mkdir -p "$tmp/pf/OrvexRAID/bin" "$tmp/pf/OrvexRAID/logs" "$tmp/pf/OrvexRAID/l10n" "$tmp/state"
# `list event` reads the installed message catalogue.
cp "$root/daemon/l10n/en-us.json" "$tmp/pf/OrvexRAID/l10n/en-us.json"
ln -s "$bin/zorqa_server" "$tmp/pf/OrvexRAID/bin/zorqa_server"
export ProgramFiles=$tmp/pf
unset GRPC_VERBOSITY GRPC_TRACE ZORQA_HOST_ROOT

port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
free_port() {
    local p
    while :; do
        p=$((20000 + RANDOM % 40000))
        port_in_use "$p" || { echo "$p"; return; }
    done
}

# standin_inventory COUNT SERIAL: COUNT NVMe drives, 16 to a NUMA node, with serial
# numbers SERIAL000000, SERIAL000001, ...
standin_inventory() {
    local count=$1 serial=$2 i sep
    {
        echo '{"drives": ['
        for ((i = 0; i < count; i++)); do
            sep=,
            if ((i == count - 1)); then
                sep=
            fi
            printf '  {"dev_path": "/dev/nvme%dn1", "nqn": "nqn.2024-01.com.orvexsim:nvme:%s%04d",' "$i" "$serial" "$i"
            printf ' "vendor": "OrvexSim", "model": "OrvexSim DC1920 NVMe SSD", "serial": "%s%06d",' "$serial" "$i"
            printf ' "fw_rev": "1.2.0", "capacity": 1920383410176, "numa_node": %d,' $((i / 16))
            printf ' "address": "0000:%02x:00.0", "nsid": 1, "slot": %d}%s\n' $((0x41 + i)) "$i" "$sep"
        done
        echo ']}'
    } >"$tmp/inventory.json"
}

standin_start() {
    local i
    # A port found free can be taken before the daemon binds it: try a few.
    for _ in 1 2 3 4 5; do
        port=$(free_port)
        "$bin/zorqa_server" --port "$port" --state-dir "$tmp/state" --inventory "$tmp/inventory.json" \
            "$@" >"$tmp/daemon.log" 2>&1 &
        daemon_pid=$!
        for i in $(seq 50); do
            if ! kill -0 "$daemon_pid" 2>/dev/null; then
                break
            fi
            if port_in_use "$port" && "$bin/bench_min_client" --port "$port" ping >/dev/null 2>&1; then
                return 0
            fi
            sleep 0.1
        done
        kill "$daemon_pid" 2>/dev/null || true
        wait "$daemon_pid" 2>/dev/null || true
        daemon_pid=
    done
    echo "the daemon did not come up; its log:" >&2
    cat "$tmp/daemon.log" >&2
    exit 1
}
