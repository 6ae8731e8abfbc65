#!/usr/bin/env bash
# Builds and runs every test twice: a normal build and one under AddressSanitizer + UBSan; then each
# libFuzzer target of the sanitizer tree for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
jobs=$(nproc)
scripts/build.sh release
ctest --test-dir build --output-on-failure --timeout 300 -j "$jobs"
scripts/build.sh asan
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --timeout 600 -j "$jobs"
# About a minute per target: a crash it finds fails the run and leaves its input in build-asan/fuzz/.
for target in p21_read_fuzz p21_slice_fuzz p21_slice_numbers_fuzz p21_write_fuzz; do
  scripts/fuzz.sh "$target" 60
done
