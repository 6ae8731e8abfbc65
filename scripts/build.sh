#!/usr/bin/env bash
# Configures and builds one build tree: build.sh [release|asan|tsan] [target...] (no target: all of it).
# release: optimised, no debug info (quick to build); -fno-math-errno makes sqrt one instruction with no
# call kept for errno's sake (nothing reads errno after a math call), and changes no result.
# asan: AddressSanitizer + UBSan at -O1 (the sanitized tests of real files run several times faster than
# at -O0), line tables only, built with clang so that the same tree also links the libFuzzer targets (fuzz/).
# tsan: ThreadSanitizer at -O1, line tables only, with clang, in build-tsan/; no benchmarks.
set -euo pipefail
cd "$(dirname "$0")/.."
kind=${1:-release}
shift $(( $# > 0 ))
targets=()
for target in "$@"; do targets+=(--target "$target"); done
jobs=$(nproc)
case "$kind" in
  release) cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release \
             -DCMAKE_CXX_FLAGS_RELEASE="-O2 -fno-math-errno -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -fno-math-errno -DNDEBUG" >/dev/null
           cmake --build build -j "$jobs" "${targets[@]}" ;;
  asan)    cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLYDRUM_SANITIZE=ON -DPLYDRUM_BENCH=OFF \
             -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
             -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
           cmake --build build-asan -j "$jobs" "${targets[@]}" ;;
  tsan)    cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPLYDRUM_TSAN=ON -DPLYDRUM_BENCH=OFF \
             -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
             -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1" >/dev/null
           cmake --build build-tsan -j "$jobs" "${targets[@]}" ;;
  *) echo "usage: build.sh [release|asan|tsan] [target...]" >&2; exit 2 ;;
esac
