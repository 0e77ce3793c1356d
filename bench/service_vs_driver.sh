#!/usr/bin/env bash
# The four steps of bench/vault_vs_restic.sh (first backup, nothing changed,
# about 1 % changed, full restore) once through the vault directly
# (vault_bench_driver) and once through the service's wire
# (vault_service_driver: the service with its local endpoint, driven by
# "mgr.RunBackup" and "mgr.StartBlockRestore" as a monitor drives it), both on
# the same storage peer and tree, each step under the same CPU set. Prints
# wall time and peak memory (RSS) per step side by side with the ratios
# service / driver, for the whole process and for the step alone (from the
# call to the run's end, without the process's start and stop: the service
# starts its manager, logs in and opens the disk first). Goal: every time
# ratio <= 1.2 (the service adds no hidden per-file cost).
#
# Usage: bench/service_vs_driver.sh [build folder, default build/release]
#          [total bytes, default 1 GiB] [files, default 90000] [CPU set, default 0-3]
# Needs /usr/bin/time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(dirname "$here")"
build="${1:-build/release}"
total="${2:-1073741824}"
files="${3:-90000}"
cpus="${4:-0-3}"
driver="$(cd "$build" && pwd)/bench/vault_bench_driver"
service="$(cd "$build" && pwd)/bench/vault_service_driver"
generator="$source_dir/tests/support/make_backup_tree.py"
for tool in /usr/bin/time "$driver" "$service"; do
  command -v "$tool" >/dev/null || { echo "service_vs_driver: missing $tool" >&2; exit 1; }
done

work="$(mktemp -d /tmp/zorvik-bench-service-XXXXXX)"
services_pid=""
cleanup() {
  [ -n "$services_pid" ] && kill "$services_pid" 2>/dev/null || true
  "$source_dir/tests/support/swift_peer.sh" stop "$work/peer" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$source_dir/tests/support/swift_peer.sh" start "$work/peer" >/dev/null
python3 "$here/services_standin.py" "$work/peer" >"$work/services.port" 2>/dev/null &
services_pid=$!
for _ in $(seq 100); do [ -s "$work/services.port" ] && break; sleep 0.1; done
export ZORVIK_BENCH_SERVICES="127.0.0.1:$(cat "$work/services.port")"

tree="$work/tree"
python3 "$generator" make "$tree" "$total" "$files" 42 >/dev/null
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sm "$tree" | cut -f1) MiB"

ZORVIK_BENCH_PREFIX=driver "$driver" "$work/peer" "$work/driver" init >/dev/null
ZORVIK_BENCH_PREFIX=service "$service" "$work/peer" "$work/service" init "$tree" >/dev/null

declare -A seconds memory inside
# measure <label> <command...>: wall seconds and peak RSS (KiB) of one step.
measure() {
  local label="$1"
  shift
  local report="$work/time-$label"
  if ! /usr/bin/time -f "%e %M" -o "$report" taskset -c "$cpus" "$@" >"$work/out-$label" 2>&1; then
    echo "service_vs_driver: step $label failed:" >&2
    cat "$work/out-$label" >&2
    exit 1
  fi
  read -r seconds[$label] memory[$label] <"$report"
  inside[$label]="$(awk '/^step seconds/ {print $3}' "$work/out-$label")"
}
run_driver() { ZORVIK_BENCH_PREFIX=driver measure "driver-$1" "$driver" "$work/peer" "$work/driver" "${@:2}"; }
run_service() { ZORVIK_BENCH_PREFIX=service measure "service-$1" "$service" "$work/peer" "$work/service" "${@:2}"; }

sync
run_driver first backup "$tree"
run_service first backup
run_driver nochange backup "$tree"
run_service nochange backup
python3 "$generator" change "$tree" 1 42 >/dev/null
run_driver changed backup "$tree"
run_service changed backup
run_driver restore restore "$tree" "$work/restore-driver"
run_service restore restore "$tree" "$work/restore-service"
for out in restore-driver restore-service; do
  if ! diff -rq "$tree" "$work/$out" >/dev/null; then
    echo "service_vs_driver: $out differs from the tree" >&2
    exit 1
  fi
done

printf '%-10s %9s %9s %6s %10s %10s %6s %11s %11s\n' step "driver s" "service s" ratio "driver in" "service in" ratio \
  "driver MiB" "service MiB"
for step in first nochange changed restore; do
  d="${seconds[driver-$step]}" s="${seconds[service-$step]}"
  di="${inside[driver-$step]:-0}" si="${inside[service-$step]:-0}"
  dm="${memory[driver-$step]}" sm="${memory[service-$step]}"
  awk -v st="$step" -v d="$d" -v s="$s" -v di="$di" -v si="$si" -v dm="$dm" -v sm="$sm" 'BEGIN {
    printf "%-10s %9.2f %9.2f %6.2f %10.2f %10.2f %6.2f %11.1f %11.1f\n", st, d, s, (d > 0 ? s / d : 0), di, si,
      (di > 0 ? si / di : 0), dm / 1024, sm / 1024 }'
done
echo "whole process (s) and the step alone (in): goal every ratio (service / driver) <= 1.2"
