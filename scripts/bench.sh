#!/usr/bin/env bash
# Builds the benchmarks with release settings and runs them all (or the ones
# whose names match the first argument, a Google Benchmark filter).
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$top/scripts/deps.sh"
configure_build "$top/build/release" -DCMAKE_BUILD_TYPE=Release -DZORVIK_BENCH=ON
cmake --build "$top/build/release" -j "$jobs"
filter="${1:-.}"
for b in "$top"/build/release/bench/bench_*; do
  [ -x "$b" ] || continue
  "$b" --benchmark_filter="$filter"
done
