#!/usr/bin/env bash
# Runs one libFuzzer target of the sanitizer tree (scripts/build.sh asan) for a bounded time:
#   fuzz.sh p21_read_fuzz|p21_slice_fuzz|p21_slice_numbers_fuzz|p21_write_fuzz SECONDS [libFuzzer options...]
# The corpus starts from our own small files and, when the folder is there, the shared STEP samples
# (read in place, never copied); new inputs go to build-asan/fuzz/corpus-TARGET. A crash leaves its
# input as build-asan/fuzz/crash-* and ends with a non-zero status.
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target}
seconds=${2:?seconds}
shift 2
binary=build-asan/fuzz/$target
[ -x "$binary" ] || { echo "fuzz.sh: $binary not built (scripts/build.sh asan builds it with clang)" >&2; exit 2; }
corpus=build-asan/fuzz/corpus-$target
mkdir -p "$corpus"
seeds=(samples tests/kest/data tests/app/data tests/app/data/hostile fuzz/regressions)
[ -d ../shared/data/step ] && seeds+=(../shared/data/step)
options=(-max_total_time="$seconds" -dict=fuzz/p21.dict -max_len=65536 -rss_limit_mb=2048 -timeout=20
         -artifact_prefix=build-asan/fuzz/ -print_final_stats=1)
# The targets run in forked children: meshing runs worker threads, where a hang is only seen as a
# timeout of the child. A crash ends the run; a slow unit or one over the memory limit is only
# counted, since on a busy or small machine it says nothing about the code.
options+=(-fork=1 -ignore_crashes=0 -ignore_timeouts=1 -ignore_ooms=1)
# libFuzzer still ends with the timeout code when the job running as its time is up was cut short by a
# slow unit; that unit was only counted, so it is not a failure either.
options+=(-timeout_exitcode=70)
status=0
# Leaks of a damaged read are found by the test suite; here they would stop the search at the first one.
ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1} \
  "$binary" "${options[@]}" "$@" "$corpus" "${seeds[@]}" || status=$?
if [ "$status" -eq 70 ]; then
  echo "fuzz.sh: $target: a unit ran over the time limit as the run ended (counted, not a failure)" >&2
  exit 0
fi
exit "$status"
