#!/usr/bin/env bash
# Sync passes beside rsync (bench_sync_pass.cpp): builds the benchmark with
# release settings and the tests' in-memory layout in build/bench-sync (only
# it and what it links), runs it, and prints files/s of the first two-way
# pass and of a pass with nothing to do beside `rsync -a` of the same tree
# into an empty folder and again unchanged, with the ratios (goals: first
# pass >= 0.25x rsync, no-change pass >= 0.5x).
# Usage: bench/bench_sync_pass.sh [build folder, default build/bench-sync]
# ZORVIK_BENCH_SYNC_FILES sets the file count (default 100,000; the tree
# takes about 450 MB and is made twice more, under ZORVIK_BENCH_DIR or the
# current folder).
set -euo pipefail
top="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$top/build/bench-sync}"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORVIK_BENCH=ON -DZORVIK_TESTS=ON >/dev/null
cmake --build "$build" -j "${JOBS:-3}" --target bench_sync_pass >/dev/null
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
timeout 3600 "$build/bench/bench_sync_pass" --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
rate = {b["name"].split("/")[0]: b["files_per_s"] for b in data["benchmarks"]}
for name, value in rate.items():
    print(f"{name}: {value:.0f} files/s")
print(f"first pass / rsync copy: {rate['BM_SyncFirstPass'] / rate['BM_RsyncFirstCopy']:.2f} (goal >= 0.25)")
print(f"no-change pass / rsync unchanged: {rate['BM_SyncNoChangePass'] / rate['BM_RsyncNoChange']:.2f} (goal >= 0.5)")
PY
