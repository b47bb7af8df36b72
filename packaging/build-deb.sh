#!/usr/bin/env bash
# From a fresh clone to build/verorize_<version>_<arch>.deb: installs what the build
# needs, builds only what the package carries, and packs it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
bash scripts/build.sh verorize zorqa_server verorize_docs
cd build
cpack -G DEB
