#!/usr/bin/env bash
# Configures and builds into build/ (Release). Binaries land in build/bin/.
# Arguments name the targets to build; without any, everything (tests included).
set -euo pipefail
cd "$(dirname "$0")/.."
cmake -S . -B build -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" >/dev/null
targets=()
for t in "$@"; do
  targets+=(--target "$t")
done
cmake --build build -j"$(nproc)" "${targets[@]}"
