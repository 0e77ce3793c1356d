#!/usr/bin/env bash
# Builds the benchmarks with release settings in build/bench (a folder of
# their own; the program's build/release is left alone), only the
# benchmarks and the libraries they link, and runs them all (or the ones
# whose names match the first argument, a Google Benchmark filter).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$top/scripts/deps.sh"
dir="$top/build/bench"
configure_build "$dir" -DCMAKE_BUILD_TYPE=Release -DZORVIK_BENCH=ON -DZORVIK_TESTS=OFF
cmake --build "$dir" -j "$jobs" --target zorvik_benches
filter="${1:-.}"
for b in "$dir"/bench/bench_*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_filter="$filter"
done
