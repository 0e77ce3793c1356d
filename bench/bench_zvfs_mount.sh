#!/usr/bin/env bash
# Reads through the network drive's FUSE mount beside a direct read of the
# local copy (bench_zvfs_mount.cpp), and prints the ratio of the second read
# through the mount to the direct read (goal >= 0.5), and the time of a warm
# 10,000-entry listing with the listing calls it makes on the disk's stack
# (answered by the disk's directory cache). Skipped without FUSE.
# Usage: bench/bench_zvfs_mount.sh [build folder, default build/release]
set -euo pipefail
build="${1:-build/release}"
program="$build/bench/bench_zvfs_mount"
if [ ! -w /dev/fuse ]; then
  echo "bench_zvfs_mount: skipped: /dev/fuse is missing" >&2
  exit 0
fi
out="$(mktemp)"
trap 'rm -f "$out"' EXIT
timeout 600 "$program" --benchmark_format=json >"$out"
python3 - "$out" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
rates = {b["name"].split("/")[1]: b for b in data.get("benchmarks", [])}
if not rates:
    print("bench_zvfs_mount: skipped")
    sys.exit(0)
mib = lambda b: b["bytes_per_second"] / 2**20
for name in ("FirstRead", "SecondRead", "DirectRead"):
    print(f"{name}: {mib(rates[name]):.0f} MiB/s")
print(f"second read / direct read: {mib(rates['SecondRead']) / mib(rates['DirectRead']):.2f} (goal >= 0.5)")
warm = rates["ListWarm10k"]
print(f"warm 10,000-entry listing: {warm['real_time']:.1f} {warm['time_unit']}, "
      f"listing calls on the disk's stack per listing {warm['disk_listings_per_listing']:.2f}")
PY
