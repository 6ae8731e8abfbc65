#!/usr/bin/env bash
# Runs one libFuzzer target of the sanitizer tree (scripts/build.sh asan) for a bounded time:
#   fuzz.sh p21_read_fuzz|p21_slice_fuzz|p21_slice_numbers_fuzz|p21_write_fuzz|p21_archive_fuzz SECONDS [libFuzzer options...]
# The corpus starts from our own small files and, when the folder is there, the shared STEP samples
# (read in place, never copied); new inputs go to build-asan/fuzz/corpus-TARGET. A crash leaves its
# input as build-asan/fuzz/TARGET-crash-* and ends with a non-zero status; so does a hang (TARGET-hang-*),
# and a slow input there was no time to run again (TARGET-unchecked-*, see below).
set -euo pipefail
cd "$(dirname "$0")/.."
target=${1:?target}
seconds=${2:?seconds}
shift 2
binary=build-asan/fuzz/$target
[ -x "$binary" ] || { echo "fuzz.sh: $binary not built (scripts/build.sh asan builds it with clang)" >&2; exit 2; }
corpus=build-asan/fuzz/corpus-$target
mkdir -p "$corpus"
# fuzz/seeds: small files that reach paths the fixtures do not (a lens thinner than the chord tolerance,
# protocol attribute orders, a composite curve of pcurves in degrees, vertices and pcurves given by
# parameters on curves, offsets and swept surfaces).
seeds=(samples tests/kest/data tests/app/data tests/app/data/hostile fuzz/regressions fuzz/seeds)
[ -d ../shared/data/step ] && seeds+=(../shared/data/step)
# A unit over the per-unit limit leaves its input as TARGET-timeout-*; after the run each new one is
# run again alone with a longer limit (below): only one that still does not finish is a hang. The
# target's name in front keeps targets run side by side off each other's inputs.
unit_timeout=20
hang_timeout=${PLYDRUM_FUZZ_HANG_SECONDS:-180}
# A unit run from a file (-runs=1) is not stopped by libFuzzer's -timeout: the run again alone is
# ended from outside, and killed when it has not stopped this long after.
hang_grace=10
options=(-max_total_time="$seconds" -dict=fuzz/p21.dict -max_len=65536 -rss_limit_mb=2048 -timeout=$unit_timeout
         -timeout_exitcode=70 -artifact_prefix="build-asan/fuzz/$target-" -print_final_stats=1)
# The targets run in forked children: meshing runs worker threads, where a hang is only seen as a
# timeout of the child. A crash ends the run; a unit over the memory limit is only counted, since on a
# busy or small machine it says nothing about the code; nor does a unit over the time limit until it
# has been run again alone.
options+=(-fork=1 -ignore_crashes=0 -ignore_timeouts=1 -ignore_ooms=1)
started=$(mktemp)
trap 'rm -f "$started"' EXIT
status=0
# Leaks of a damaged read are found by the test suite; here they would stop the search at the first one.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
"$binary" "${options[@]}" "$@" "$corpus" "${seeds[@]}" || status=$?
# libFuzzer ends with the timeout code whenever its last job (or, with -fork=0, the run itself) met a
# unit over the limit. Any other failure stands as it is.
[ "$status" -eq 0 ] || [ "$status" -eq 70 ] || exit "$status"
# Every new timeout input is run again alone, each under the longer limit: `jobs` of them side by side
# (PLYDRUM_FUZZ_JOBS, default 4, at most the processor count), a new one started only while the
# re-runs' budget lasts (PLYDRUM_FUZZ_RECHECK_SECONDS, default the fuzzing time, at least one round of
# the longer limit). So the whole run takes at most the fuzzing time, the budget and one round more.
# An input not started within the budget is not checked: it is kept as TARGET-unchecked-*, named, and
# the run ends with status 71, never as a pass. A hang found ends it with 70, a failure alone with its
# own status (these come first).
jobs=${PLYDRUM_FUZZ_JOBS:-4}
cores=$(nproc)
[ "$jobs" -ge 1 ] || jobs=1
[ "$jobs" -le "$cores" ] || jobs=$cores
budget=${PLYDRUM_FUZZ_RECHECK_SECONDS:-$seconds}
[ "$budget" -ge $((hang_timeout + hang_grace)) ] || budget=$((hang_timeout + hang_grace))
mapfile -t slow < <(find build-asan/fuzz -maxdepth 1 -name "$target-timeout-*" -newer "$started" | sort)
results=$(mktemp -d)
trap 'rm -rf "$started" "$results"' EXIT
deadline=$((SECONDS + budget))
running=0
unchecked=()
for i in "${!slow[@]}"; do
  while [ "$running" -ge "$jobs" ]; do
    wait -n || true
    running=$((running - 1))
  done
  if [ "$SECONDS" -ge "$deadline" ]; then
    unchecked+=("${slow[$i]}")
    continue
  fi
  (
    again=0
    timeout --kill-after=$hang_grace $hang_timeout \
      "$binary" -timeout=$hang_timeout -timeout_exitcode=70 -runs=1 "${slow[$i]}" >/dev/null 2>&1 || again=$?
    echo "$again" >"$results/$i"
  ) &
  running=$((running + 1))
done
wait
hung=0
failed=0
for i in "${!slow[@]}"; do
  unit=${slow[$i]}
  [ -f "$results/$i" ] || continue
  again=$(cat "$results/$i")
  case "$again" in
    0) echo "fuzz.sh: $target: $unit ran over the unit time limit but ends within ${hang_timeout} s alone: slow, not hung (kept as $target-slow-*)" >&2
       mv "$unit" "build-asan/fuzz/$target-slow-${unit##*-timeout-}" ;;
    # timeout's own status, its kill's (128 + 9), or libFuzzer's should its limit ever apply.
    70 | 124 | 137)
       kept="build-asan/fuzz/$target-hang-${unit##*-timeout-}"
       mv "$unit" "$kept"
       echo "fuzz.sh: $target: $unit does not end within ${hang_timeout} s alone: a hang (kept as $kept)" >&2
       hung=1 ;;
    *) echo "fuzz.sh: $target: $unit fails when run again alone (status $again)" >&2
       [ "$failed" -ne 0 ] || failed=$again ;;
  esac
done
for unit in "${unchecked[@]}"; do
  kept="build-asan/fuzz/$target-unchecked-${unit##*-timeout-}"
  mv "$unit" "$kept"
  echo "fuzz.sh: $target: $unit was not run again within the ${budget} s budget: not checked (kept as $kept)" >&2
done
[ "$failed" -eq 0 ] || exit "$failed"
[ "$hung" -eq 0 ] || exit 70
[ "${#unchecked[@]}" -eq 0 ] || exit 71
[ "$status" -eq 0 ] || [ "${#slow[@]}" -gt 0 ] ||
  echo "fuzz.sh: $target: a unit ran over the time limit as the run ended and left no input (counted)" >&2
exit 0
