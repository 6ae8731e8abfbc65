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
# A crash a target finds fails the run and leaves its input in build-asan/fuzz/. Each target keeps one
# core busy, so as many run side by side as there are cores, in rounds; each one's output is shown
# whole when it ends. The wall time of four target-minutes (a minute a round) is shared among the
# rounds the targets take, so that a target more does not make a run longer on few cores.
targets=(p21_read_fuzz p21_slice_fuzz p21_slice_numbers_fuzz p21_write_fuzz p21_mapped_fuzz)
budget_rounds=$(( (4 + jobs - 1) / jobs ))
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
seconds=$(( 60 * budget_rounds / rounds ))
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=0
for ((first = 0; first < ${#targets[@]}; first += jobs)); do
  pids=()
  for target in "${targets[@]:first:jobs}"; do
    scripts/fuzz.sh "$target" "$seconds" >"$logs/$target" 2>&1 &
    pids+=("$!:$target")
  done
  for entry in "${pids[@]}"; do
    status=0
    wait "${entry%%:*}" || status=$?
    cat "$logs/${entry#*:}"
    [ "$status" -eq 0 ] || { echo "fuzz target ${entry#*:} ended with status $status" >&2; failed=1; }
  done
done
exit "$failed"
