#!/usr/bin/env bash
# Builds the whole suite with AddressSanitizer and UndefinedBehaviorSanitizer into
# build-asan/ (dynamically linked: the sanitizer runtimes are shared libraries) and
# runs every test under CTest. Any report fails the run.
#
# A report makes the process exit 99 at once. The end-to-end tests spawn verorize and
# zorqa_server, and not every test looks at every exit status (a daemon stopped at the
# end of a test, say), so every report also goes to a file under build-asan/sanitizer-
# reports/; the run fails if any file is there afterwards, and prints them.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=build-asan
reports="$PWD/$dir/sanitizer-reports"

cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DVERORIZE_SANITIZE=ON >/dev/null
rm -rf "$reports"
mkdir -p "$reports"
common="halt_on_error=1:exitcode=99:log_path=$reports/report:log_exe_name=1"
# Building runs the test binaries too, to list their tests.
export ASAN_OPTIONS="$common:abort_on_error=0:detect_leaks=1"
export UBSAN_OPTIONS="$common:print_stacktrace=1"
cmake --build "$dir" -j"$(nproc)"

status=0
(cd "$dir" && ctest --output-on-failure -j"$(nproc)" --timeout 600) || status=$?

shopt -s nullglob
found=("$reports"/*)
if [ ${#found[@]} -gt 0 ]; then
  echo "Sanitizer reports (${#found[@]}):"
  for f in "${found[@]}"; do
    echo "--- $f"
    cat "$f"
  done
  status=1
fi
exit "$status"
