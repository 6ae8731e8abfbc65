#!/usr/bin/env bash
# Builds and runs every test twice: a normal build and one under AddressSanitizer + UBSan; then the
# threaded tests and the program under ThreadSanitizer; then each libFuzzer target of the sanitizer
# tree for a bounded time.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install_deps.sh
jobs=$(nproc)
scripts/build.sh release
ctest --test-dir build --output-on-failure --timeout 300 -j "$jobs"
scripts/build.sh asan
UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-asan --output-on-failure --timeout 600 -j "$jobs"
# ThreadSanitizer on what runs threads side by side: the tests of the job manager, the mesh's faces
# faceted on several workers, the layer and scan threads, and the program on the shared files at two
# threads but the six slowest (10 to 90 s each under the sanitizer); only the programs these need are
# built. About 6 minutes on two cores (4.5 to build, most of it the schema classes), which would take
# the whole run there too near its half hour: on fewer than four cores only the job manager's and the
# mesh's threaded tests run, which need no schema class (about 2 minutes). scripts/tsan.sh alone builds
# all and runs every test and file at 1, 2 and all threads.
tsan_tests='JobMgr|JobQueue|MeshSettle|SpanSplits|Mesh\.|VornThread|ThreadArena|VornMessageHold|Triangulation\.'
if [ "$jobs" -ge 4 ]; then
  PLYDRUM_TSAN_TESTS="^($tsan_tests|P21PieceScan|CliWriterTest|CurvedSolidSections)" \
  PLYDRUM_TSAN_TARGETS='plydrum vorn_core_tests vorn_mesh_tests merlo_tests app_tests' \
  PLYDRUM_TSAN_THREADS=2 PLYDRUM_TSAN_SKIP='bm2_pe_t4-B.stp nist_ctc_01_asme1_ap242-e1.stp trj2_f1-db-214.stp
    trj3_s1-ec-214.stp trj7_b1-ec-214.stp trj6_b1-ec-214.stp' \
    scripts/tsan.sh
else
  PLYDRUM_TSAN_TESTS="^($tsan_tests)" PLYDRUM_TSAN_TARGETS='vorn_core_tests vorn_mesh_tests' PLYDRUM_TSAN_THREADS=none \
    scripts/tsan.sh
fi
# The fuzzing takes as long as four targets of a minute each did, a minute per round of as many
# targets side by side as there are cores (two minutes on two cores): more targets share that time,
# each one at least 20 s. A crash a target finds fails the run and leaves its input in build-asan/fuzz/.
# Each one's output is shown whole when it ends.
targets=(p21_read_fuzz p21_slice_fuzz p21_slice_numbers_fuzz p21_write_fuzz p21_archive_fuzz p21_mapped_fuzz)
rounds=$(( (${#targets[@]} + jobs - 1) / jobs ))
seconds=$(( 60 * ((4 + jobs - 1) / jobs) / rounds ))
[ "$seconds" -ge 20 ] || seconds=20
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
