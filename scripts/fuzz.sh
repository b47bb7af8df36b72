#!/usr/bin/env bash
# Builds every fuzz target (tests/common/fuzz and tests/fuzz) with clang into
# build-fuzz/ and runs each, one after the other, over a scratch copy of its seed
# corpus, so the committed corpora stay as they are.
#
# Usage: scripts/fuzz.sh [runs] [target...]
#   runs     executions per target (default 1000000)
#   target   only these targets (default: all)
# Environment: FUZZ_BUILD_DIR (default build-fuzz), FUZZ_JOBS (build jobs, default 2),
# FUZZ_WORK (scratch directory, default a new one under /tmp).
# Exits non-zero when a target fails (crash, leak, hang, broken invariant); its input
# stays in the scratch directory as crash-*, leak-*, timeout-* or oom-*.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-1000000}
shift || true
dir=${FUZZ_BUILD_DIR:-build-fuzz}
jobs=${FUZZ_JOBS:-2}
work=${FUZZ_WORK:-$(mktemp -d /tmp/verorize-fuzz.XXXXXX)}

all=(fuzz_id_ranges fuzz_prefix_expand fuzz_size
     $(sed -n 's/^zq_fuzz(\([a-z0-9_]*\).*/\1/p' tests/fuzz/CMakeLists.txt))
targets=("${@:-${all[@]}}")

# Inputs longer than a real document of the format only slow the search down.
max_len() {
  case "$1" in
    fuzz_restore_scan) echo 16384 ;;  # 4096-byte header, then the configuration copy
    fuzz_id_ranges | fuzz_prefix_expand | fuzz_size) echo 256 ;;
    *) echo 4096 ;;
  esac
}

CC=clang CXX=clang++ cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release \
  -DVERORIZE_FUZZ=ON -DVERORIZE_STATIC=OFF >/dev/null
cmake --build "$dir" -j"$jobs" --target "${targets[@]}"

echo "Scratch directory: $work"
summary=()
status=0
for t in "${targets[@]}"; do
  corpus="$work/$t/corpus"
  mkdir -p "$corpus"
  for seeds in tests/fuzz/corpus/$t tests/common/fuzz/corpus/$t; do
    if [ -d "$seeds" ]; then
      cp -r "$seeds/." "$corpus/"
    fi
  done
  log="$work/$t/log"
  echo "== $t ($runs runs, log $log)"
  rc=0
  (cd "$work/$t" && "$OLDPWD/$dir/fuzz/$t" -runs="$runs" -rss_limit_mb=2048 -timeout=10 \
    -max_len="$(max_len "$t")" -print_final_stats=1 corpus) >"$log" 2>&1 || rc=$?
  grep -E '^(Done |SUMMARY: |==[0-9]+== ?ERROR)' "$log" | tail -n 2 || true
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log")
  secs=$(sed -n 's/^Done [0-9]* runs in \([0-9]*\) second.*/\1/p' "$log")
  cov=$(grep -oE 'cov: [0-9]+' "$log" | tail -n 1 || true)
  if [ "$rc" -ne 0 ]; then
    status=1
    summary+=("$t: FAILED (exit $rc), see $log")
  else
    summary+=("$t: ${execs:-?} runs, ${speed:-?} exec/s, ${secs:-?} s, ${cov:-cov: ?}")
  fi
done

echo
echo "Summary:"
printf '  %s\n' "${summary[@]}"
exit "$status"
