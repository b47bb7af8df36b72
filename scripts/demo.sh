#!/usr/bin/env bash
# Installs what is missing, builds, starts the stand-in daemon with its demo drives
# in a scratch directory, and runs verorize against it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh verorize zorqa_server

demo_dir="${ZQ_DEMO_DIR:-/tmp/verorize-demo}"
port="${ZQ_DEMO_PORT:-39214}"
if [ -f "$demo_dir/daemon.pid" ] && kill -0 "$(cat "$demo_dir/daemon.pid")" 2>/dev/null; then
  kill "$(cat "$demo_dir/daemon.pid")"
  sleep 0.5
fi
# Every demo starts from a fresh daemon state.
rm -rf "$demo_dir/host" "$demo_dir/state"
mkdir -p "$demo_dir/host" "$demo_dir/state" "$demo_dir/ProgramFiles/OrvexRAID/bin" "$demo_dir/ProgramFiles/OrvexRAID/l10n"
cp build/bin/zorqa_server "$demo_dir/ProgramFiles/OrvexRAID/bin/"
if [ -f build/share/l10n/en-us.json ]; then
  cp build/share/l10n/en-us.json "$demo_dir/ProgramFiles/OrvexRAID/l10n/"
fi
export ProgramFiles="$demo_dir/ProgramFiles"
export ZORQA_HOST_ROOT="$demo_dir/host"

"$demo_dir/ProgramFiles/OrvexRAID/bin/zorqa_server" --port "$port" --state-dir "$demo_dir/state" \
  >"$demo_dir/daemon.log" 2>&1 &
echo $! >"$demo_dir/daemon.pid"
for _ in $(seq 1 50); do
  grep -q listening "$demo_dir/daemon.log" 2>/dev/null && break
  sleep 0.1
done
if ! grep -q listening "$demo_dir/daemon.log" 2>/dev/null; then
  echo "The stand-in daemon did not start (port $port; set ZQ_DEMO_PORT to use another):" >&2
  cat "$demo_dir/daemon.log" >&2
  exit 1
fi

vz() { echo "\$ verorize $*"; build/bin/verorize "$@" --daemon-port "$port" || true; echo; }
vz version
vz list nvme_drive
vz create physical_drive /dev/nvme0n1 /dev/nvme1n1 /dev/nvme2n1 /dev/nvme3n1
vz list physical_drive
vz create drive_group RAID5 0-3
vz create virtual_drive 0 500GB
vz list drive_group
vz list virtual_drive

cat <<MSG
The stand-in daemon keeps running (pid $(cat "$demo_dir/daemon.pid"), port $port, log $demo_dir/daemon.log).
Try more commands with:
  export ProgramFiles=$ProgramFiles ZORQA_HOST_ROOT=$ZORQA_HOST_ROOT
  build/bin/verorize describe drive_group 0 --daemon-port $port      # watch the initialisation
  build/bin/verorize create physical_drive /dev/nvme4n1 --daemon-port $port
  build/bin/verorize edit physical_drive 4 hotspare global --daemon-port $port
  build/bin/verorize edit physical_drive 1 marker offline --daemon-port $port   # then list dg: the rebuild
  build/bin/verorize list virtual_drive --format json --daemon-port $port
  build/bin/verorize --help
Stop it with: kill \$(cat $demo_dir/daemon.pid)
MSG
