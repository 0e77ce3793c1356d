#!/usr/bin/env bash
# cp -a of 2,000 small files into the network drive's FUSE mount of a disk
# on the storage peer beside swift upload (python-swiftclient, one thread) of
# the same tree, in one run (bench_zvfs_copy.cpp); prints both times, their
# ratio (goal: the copy within 2x of the upload) and the storage requests
# per file (goal <= 4). Skipped without FUSE or the swift client.
# Usage: bench/bench_zvfs_copy.sh [build folder, default build/bench]
set -euo pipefail
build="${1:-build/bench}"
program="$build/bench/bench_zvfs_copy"
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
timeout 1200 "$program" --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
runs = json.load(open(sys.argv[1])).get("benchmarks", [])
if not runs or "vs_baseline" not in runs[0]:
    print("bench_zvfs_copy: skipped")
    sys.exit(0)
r = runs[0]
print(f"cp -a of 2,000 small files into the mount: {r['real_time']:.1f} s")
print(f"swift upload (one thread) of the same tree: {r['baseline_seconds']:.1f} s")
print(f"mount / swift upload: {r['vs_baseline']:.2f} (goal <= 2)")
print(f"storage requests per file: {r['requests_per_file']:.2f} (goal <= 4)")
PY
