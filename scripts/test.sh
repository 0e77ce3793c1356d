#!/usr/bin/env bash
# Builds and runs every test, in three builds under build/, one phase each:
#   asan  GCC, warnings as errors, AddressSanitizer + UndefinedBehaviorSanitizer:
#         builds everything (program, libraries, tests; the benchmarks'
#         files are compiled for their warnings, uninstrumented, neither
#         linked nor run) and runs every test;
#   fuzz  clang and libFuzzer under ASan+UBSan, warnings as errors: builds the
#         fuzz targets and the libraries they link, and runs each target for
#         ZORVIK_FUZZ_SECONDS (tests/fuzz/CMakeLists.txt);
#   tsan  GCC, ThreadSanitizer, warnings as errors: builds the suites named
#         <subsystem>_threads and what they link, and runs them.
# The monitor's window tests (label "gui") run apart, after the asan phase and
# in its build, as the phase "gui": under xvfb-run on a 1280x1024x24 screen of
# their own. The asan phase leaves them out.
# A failure does not stop the command: a phase whose build failed runs no
# tests, the other phases still run, and the command exits non-zero at the
# end if any build or test failed.
# The output ends with the time of each phase (build and tests apart), the
# ten slowest tests, one line per suite and phase (passed or FAILED), and
# last ctest's summary lines over all phases ("N% tests passed, ...").
# JOBS=<n> overrides the job count of builds (default: the cores this process
# may use); the sanitizer phases run twice as many tests at once, the fuzz
# phase one target per job.
# On a busy machine (other builds or test runs on the same cores) each test
# phase first measures how many cores other work keeps busy (see
# measure_load) and then runs fewer tests at once, down to half the usual
# count, and raises ZORVIK_TEST_TIME_SCALE, the factor of every bounded wait
# in the tests (tests/support/TestTimeScale.h), unless it is set already.
# No test is left out.
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$top/scripts/deps.sh" || exit 1

# Line tables are enough for sanitizer reports and cost far less to compile
# and link than full debug information. -O0: -O1 doubled the compile time of
# the sanitizer builds, more than their tests could win back, and brings
# false warnings from GCC (docs/testing.md).
debug_flags=(-DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_FLAGS_DEBUG=-g1 -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DZORVIK_WERROR=ON)
report_dir="$top/build/test-report"
rm -rf "$report_dir"
mkdir -p "$report_dir"
status=0

now() { date +%s.%N; }

# Tests wait on their servers and peers much of the time: two tests per job
# keep the cores busy (measured: about a quarter off the sanitizer phases'
# test time on 2 cores).
test_jobs=$((jobs * 2))

# The machine's load as this command found it, before its own builds: the
# 1-minute load average, and the cores of the machine it is counted over.
start_load="$(cut -d' ' -f1 /proc/loadavg)"
online_cores="$(getconf _NPROCESSORS_ONLN 2>/dev/null || echo "$jobs")"
time_scale_given="${ZORVIK_TEST_TIME_SCALE:-}"

# measure_load: how many cores other work keeps busy now (rounded): the
# larger of the load average at the command's start and the mean number of
# runnable threads over a second (the fourth field of /proc/loadavg, less
# the one reading it). The load average right after this command's own
# build still counts that build; the runnable threads do not.
measure_load() {
  local samples="" i
  for i in 1 2 3 4 5 6 7 8 9 10; do
    samples="$samples $(cut -d' ' -f4 /proc/loadavg | cut -d/ -f1)"
    sleep 0.1
  done
  awk -v start="$start_load" -v samples="$samples" 'BEGIN {
    n = split(samples, s, " "); sum = 0
    for (i = 1; i <= n; i++) sum += s[i] - 1
    busy = sum / n; if (start + 0 > busy) busy = start + 0
    print int(busy + 0.5) }'
}

# plan_tests <phase> <test jobs when idle>: sets test_parallel, the tests run
# at once, and exports ZORVIK_TEST_TIME_SCALE for the phase. The cores left
# free by other work decide how many tests run at once (never fewer than
# half of those asked for, never more); the time scale is how many times
# over the cores are asked for, other work and the tests run at once
# together, each test counted as a core's worth (2 on an otherwise idle
# machine, where the sanitizer phases run two tests per core; about 5 at a
# load of 30 on 8 cores). It moves only the give-up point of a wait.
plan_tests() {
  local phase="$1" wanted="$2" busy free cores scale
  busy="$(measure_load)"
  free=$((online_cores - busy))
  cores=$jobs
  [ "$free" -lt "$cores" ] && cores=$free
  [ "$cores" -lt $(((jobs + 1) / 2)) ] && cores=$(((jobs + 1) / 2))
  test_parallel=$((wanted * cores / jobs))
  [ "$test_parallel" -lt 1 ] && test_parallel=1
  scale=$(((busy + test_parallel + online_cores - 1) / online_cores))
  [ "$scale" -lt 1 ] && scale=1
  if [ -n "$time_scale_given" ]; then
    scale="$time_scale_given"
  fi
  export ZORVIK_TEST_TIME_SCALE="$scale"
  echo "== $phase tests: about $busy of $online_cores cores busy with other work;" \
       "$test_parallel tests at once, time scale $scale"
}

# run_tests <name> <build dir> <test jobs> <ctest selection args...>
# Runs the selected tests of a built tree and records them as <name>'s tests;
# the phase "gui" runs them under xvfb-run, on a free display it picks
# (-a), which keep_display.sh replaces should its X server die. A test
# without a time-out of its own gets 300 s (cmake/ZorvikTestSuites.cmake and
# the tests' folders set the others: bounds against hangs, about ten times
# what a test takes on an idle machine).
run_tests() {
  local name="$1" dir="$2"; shift 2
  local started tested
  plan_tests "$name" "$1"; shift
  started="$(now)"
  rm -f "$dir/Testing/Temporary/LastTestsFailed.log"
  local args=(--test-dir "$dir" --output-on-failure -j "$test_parallel" --timeout 300
              --output-junit "$report_dir/$name.xml" "$@")
  local tests_ok=1
  if [ "$name" = gui ]; then
    local screen="-screen 0 1280x1024x24" status_file="$report_dir/$name.status"
    rm -f "$status_file"
    xvfb-run -a -s "$screen" "$top/scripts/keep_display.sh" "$status_file" "$screen" ctest "${args[@]}"
    [ "$(cat "$status_file" 2>/dev/null)" = 0 ] || tests_ok=0
  else
    ctest "${args[@]}" || tests_ok=0
  fi
  [ "$tests_ok" -eq 1 ] || status=1
  tested="$(now)"
  ctest --test-dir "$dir" --show-only=json-v1 > "$report_dir/$name.json" 2>/dev/null
  [ -f "$dir/Testing/Temporary/LastTestsFailed.log" ] &&
    cp "$dir/Testing/Temporary/LastTestsFailed.log" "$report_dir/$name.failed"
  echo "$name tests $started $tested $tests_ok" >> "$report_dir/phases"
}

# run_phase <name> <build dir> <ctest label regex or ""> <target or ""> <test jobs> <cmake args...>
# An empty label runs every test but the window tests (label "gui").
run_phase() {
  local name="$1" dir="$2" label="$3" target="$4" parallel="$5"; shift 5
  local started built tested
  echo "== $name build"
  started="$(now)"
  local build_ok=1
  if ! configure_build "$dir" "$@"; then
    build_ok=0
  elif [ -n "$target" ]; then
    cmake --build "$dir" -j "$jobs" --target "$target" || build_ok=0
  else
    cmake --build "$dir" -j "$jobs" || build_ok=0
  fi
  built="$(now)"
  echo "$name build $started $built $build_ok" >> "$report_dir/phases"
  if [ "$build_ok" -eq 0 ]; then
    echo "== $name build FAILED: its tests do not run"
    status=1
    return
  fi
  if [ -n "$label" ]; then
    run_tests "$name" "$dir" "$parallel" -L "$label"
  else
    run_tests "$name" "$dir" "$parallel" -LE '^gui$'
  fi
}

run_phase asan "$top/build/asan" "" "" "$test_jobs" \
  "${debug_flags[@]}" -DZORVIK_SANITIZE=address -DZORVIK_BENCH=ON -DZORVIK_BENCH_COMPILE_ONLY=ON
# The window tests, in the asan build when it was made.
if grep -q '^asan build .* 1$' "$report_dir/phases"; then
  run_tests gui "$top/build/asan" "$test_jobs" -L '^gui$'
fi

# Each fuzz target keeps a core of its own for its time. ZORVIK_FUZZ_SECONDS=<n>
# in the environment sets the seconds per target.
run_phase fuzz "$top/build/fuzz" "fuzz" zorvik_fuzz_targets "$jobs" \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${debug_flags[@]}" \
  -DZORVIK_SANITIZE=address -DZORVIK_FUZZ=ON -DZORVIK_BENCH=OFF \
  ${ZORVIK_FUZZ_SECONDS:+-DZORVIK_FUZZ_SECONDS=$ZORVIK_FUZZ_SECONDS}

run_phase tsan "$top/build/tsan" "threads" zorvik_threads_tests "$test_jobs" \
  "${debug_flags[@]}" -DZORVIK_SANITIZE=thread -DZORVIK_BENCH=OFF

python3 "$top/scripts/test_report.py" "$report_dir" || status=1
exit $status
