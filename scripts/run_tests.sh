#!/usr/bin/env bash
# Builds and runs every test twice: a normal build and one under AddressSanitizer + UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
jobs=$(nproc)
scripts/build.sh release
ctest --test-dir build --output-on-failure --timeout 300 -j "$jobs"
scripts/build.sh asan
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --timeout 600 -j "$jobs"
