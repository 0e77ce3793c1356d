#!/usr/bin/env bash
# Builds everything and runs every test: first a warnings-as-errors debug
# build, then the tests again under AddressSanitizer + UndefinedBehaviorSanitizer,
# then the fuzz targets for a bounded time (clang, libFuzzer), then the
# thread-heavy tests (label "threads") under ThreadSanitizer.
# Stops at the first failure. The last lines are ctest's summary.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$top/scripts/deps.sh"

status=0
# run_suite <name> <build dir> <label regex or ""> <targets or ""> <cmake args...>
run_suite() {
  local name="$1" dir="$2" label="$3" targets="$4"; shift 4
  echo "== $name build"
  configure_build "$dir" "$@"
  if [ -n "$targets" ]; then
    cmake --build "$dir" -j "$jobs" --target $targets
  else
    cmake --build "$dir" -j "$jobs"
  fi
  echo "== $name tests"
  local args=(--test-dir "$dir" --output-on-failure -j "$jobs" --timeout 300)
  [ -n "$label" ] && args+=(-L "$label")
  ctest "${args[@]}" || status=1
}

run_suite "debug (-Werror)" "$top/build/debug" "" "" \
  -DCMAKE_BUILD_TYPE=Debug -DZORVIK_WERROR=ON
run_suite "asan+ubsan" "$top/build/asan" "" "" \
  -DCMAKE_BUILD_TYPE=Debug -DZORVIK_WERROR=ON -DZORVIK_SANITIZE=address -DZORVIK_BENCH=OFF

# The fuzz targets (tests/fuzz) run for a bounded time each, built with
# clang and libFuzzer under ASan+UBSan in a build of their own.
fuzz_targets="$(grep -hoE '^zorvik_add_fuzzer\([a-z_]+' "$top/tests/fuzz/CMakeLists.txt" \
  | sed 's/zorvik_add_fuzzer(/fuzz_/' | sort -u | tr '\n' ' ')"
if [ -n "$fuzz_targets" ]; then
  run_suite "fuzz (clang, libFuzzer, asan+ubsan)" "$top/build/fuzz" "fuzz" "$fuzz_targets" \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=Debug -DZORVIK_WERROR=ON \
    -DZORVIK_SANITIZE=address -DZORVIK_FUZZ=ON -DZORVIK_BENCH=OFF
fi

# Thread-heavy suites are the test programs named test_<subsystem>_threads.
threads_targets="$(cd "$top/tests" && grep -ho 'zorvik_add_test_suite([a-z_]*_threads' */CMakeLists.txt \
  | sed 's/zorvik_add_test_suite(/test_/' | sort -u | tr '\n' ' ')"
if [ -n "$threads_targets" ]; then
  run_suite "tsan" "$top/build/tsan" "threads" "$threads_targets" \
    -DCMAKE_BUILD_TYPE=Debug -DZORVIK_WERROR=ON -DZORVIK_SANITIZE=thread -DZORVIK_BENCH=OFF
fi
exit $status
