#!/usr/bin/env bash
# Builds the ThreadSanitizer tree (scripts/build.sh tsan, build-tsan/), runs its tests, then the program on
# every file of ../shared/data/step at 1, 2 and all the processors this script may use. The program takes
# as many threads as its processor set holds (faceting workers and layer threads alike), so taskset gives
# each count. A race fails the test or run that met it (the sanitizer's exit status, 66); so does a file
# whose CLI text or status is not the same at every count.
# Environment:
#   PLYDRUM_TSAN_BUILD=0       use build-tsan/ as it is
#   PLYDRUM_TSAN_TARGETS="plydrum app_tests"   build only these targets (the program is always wanted)
#   PLYDRUM_TSAN_TESTS=REGEX   only the tests whose names match (ctest -R); "none" runs no test
#   PLYDRUM_TSAN_THREADS="1 2 all"   the thread counts the program runs at; "none" runs no file
#   PLYDRUM_TSAN_FILES="a.stp b.step"  only these files of ../shared/data/step
#   PLYDRUM_TSAN_SKIP="a.stp b.step"   all files but these
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)
# shellcheck disable=SC2086  # the targets are words
[ "${PLYDRUM_TSAN_BUILD:-1}" = 0 ] || scripts/build.sh tsan ${PLYDRUM_TSAN_TARGETS:-}
# No report is suppressed, the test programs' and the standard library's included: none needed one, so
# none can hide a real race. halt_on_error ends a run at its first report.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
failed=0
tests=${PLYDRUM_TSAN_TESTS:-.}
if [ "$tests" != none ]; then
  ctest --test-dir build-tsan --output-on-failure --timeout 1200 -j "$jobs" -R "$tests" || failed=1
fi

[ "${PLYDRUM_TSAN_THREADS:-}" != none ] || exit "$failed"
data=../shared/data/step
if [ ! -d "$data" ]; then
  echo "tsan.sh: $data is absent: the program runs are skipped"
  exit "$failed"
fi
# The processors this script may use, one id a line.
cpus=()
IFS=, read -ra ranges < <(awk '/^Cpus_allowed_list/ {print $2}' /proc/self/status)
for range in "${ranges[@]}"; do
  first=${range%-*}
  last=${range#*-}
  for ((cpu = first; cpu <= last; ++cpu)); do cpus+=("$cpu"); done
done
cpu_list() {  # the first N processors, as taskset takes them
  local n=$1 list=
  for ((k = 0; k < n && k < ${#cpus[@]}; ++k)); do list+=${list:+,}${cpus[k]}; done
  echo "$list"
}

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
files=()
if [ -n "${PLYDRUM_TSAN_FILES:-}" ]; then
  for name in $PLYDRUM_TSAN_FILES; do files+=("$data/$name"); done
else
  # shellcheck disable=SC2086  # the names are words, on one line or several
  skip=" $(echo ${PLYDRUM_TSAN_SKIP:-}) "
  for file in "$data"/*; do
    case "$skip" in *" $(basename "$file") "*) continue ;; esac
    case "$file" in *.stp|*.step|*.STP|*.STEP) files+=("$file") ;; esac
  done
fi
counts=${PLYDRUM_TSAN_THREADS:-1 2 all}
for file in "${files[@]}"; do
  name=$(basename "$file")
  first_result=
  for count in $counts; do
    [ "$count" = all ] && count=${#cpus[@]}
    cli=$out/$name.$count.cli
    status=0
    began=$SECONDS
    taskset -c "$(cpu_list "$count")" build-tsan/app/plydrum "$file" -o "$cli" >"$out/$name.$count.log" 2>&1 || status=$?
    result="status $status, cli $( [ -f "$cli" ] && md5sum <"$cli" | cut -c1-32 || echo none)"
    echo "$name at $count thread(s): $result ($((SECONDS - began)) s)"
    if [ "$status" -eq 66 ] || grep -q "ThreadSanitizer" "$out/$name.$count.log"; then
      echo "tsan.sh: $name at $count thread(s): the sanitizer reported:" >&2
      cat "$out/$name.$count.log" >&2
      failed=1
    fi
    if [ -z "$first_result" ]; then
      first_result=$result
    elif [ "$result" != "$first_result" ]; then
      echo "tsan.sh: $name gives $result at $count thread(s), $first_result at the first count" >&2
      failed=1
    fi
  done
done
exit "$failed"
