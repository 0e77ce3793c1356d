#!/usr/bin/env bash
# The whole backup path of a vault beside restic in the same run, both
# storing into the same storage peer (tests/support/swift_peer.sh, S3 through
# s3api, its test CA given to both), each step under the same CPU set:
# first backup, backup with nothing changed, backup after changing about 1 %
# of the files (make_backup_tree.py change: times, contents, one byte of the
# 10 MiB file, 3 added, 3 deleted), and a full restore into an empty folder.
# Prints wall time and peak memory (RSS) per step side by side, with the
# ratios. Goals: first backup <= 0.8x restic, no change <= 0.5x, 1 % changed
# <= 0.6x, restore <= 0.8x, peak memory <= restic's.
#
# Usage: bench/vault_vs_restic.sh [build folder, default build/release]
#          [total bytes, default 1 GiB] [files, default 90000] [CPU set, default 0-3]
# VAULT_VS_RESTIC_STEPS=backup leaves the restores out (a quicker look at the
# three backups).
# Needs restic (Debian package restic) and /usr/bin/time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
source_dir="$(dirname "$here")"
build="${1:-build/release}"
total="${2:-1073741824}"
files="${3:-90000}"
cpus="${4:-0-3}"
driver="$(cd "$build" && pwd)/bench/vault_bench_driver"
generator="$source_dir/tests/support/make_backup_tree.py"
for tool in restic /usr/bin/time "$driver"; do
  command -v "$tool" >/dev/null || { echo "vault_vs_restic: missing $tool" >&2; exit 1; }
done

work="$(mktemp -d /tmp/zorvik-bench-restic-XXXXXX)"
services_pid=""
cleanup() {
  [ -n "$services_pid" ] && kill "$services_pid" 2>/dev/null || true
  "$source_dir/tests/support/swift_peer.sh" stop "$work/peer" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
"$source_dir/tests/support/swift_peer.sh" start "$work/peer" >/dev/null
# shellcheck disable=SC1091
source "$work/peer/peer.env"

# The maker's services the vault asks during a run (published options, online
# check, backup events) answer at once from a small HTTPS stand-in on the
# peer's certificate: what the run costs is then the run's own work.
python3 "$here/services_standin.py" "$work/peer" >"$work/services.port" 2>/dev/null &
services_pid=$!
for _ in $(seq 100); do [ -s "$work/services.port" ] && break; sleep 0.1; done
export ZORVIK_BENCH_SERVICES="127.0.0.1:$(cat "$work/services.port")"

tree="$work/tree"
python3 "$generator" make "$tree" "$total" "$files" 42 >/dev/null
echo "tree: $(find "$tree" -type f | wc -l) files, $(du -sm "$tree" | cut -f1) MiB"

export AWS_ACCESS_KEY_ID="$S3_ACCESS_KEY" AWS_SECRET_ACCESS_KEY="$S3_SECRET_KEY"
export RESTIC_PASSWORD="the benchmark repository's password"
export RESTIC_REPOSITORY="s3:https://127.0.0.1:$PROXY/$BUCKET/restic"
export RESTIC_CACHE_DIR="$work/restic-cache"
restic_options=(--cacert "$work/peer/ca.pem" -o s3.bucket-lookup=path -o s3.region=us-east-1 -q)

restic "${restic_options[@]}" init >/dev/null
"$driver" "$work/peer" "$work/vault" init >/dev/null

declare -A seconds memory
# measure <label> <command...>: wall seconds and peak RSS (KiB) of one step.
measure() {
  local label="$1"
  shift
  local report="$work/time-$label"
  if ! /usr/bin/time -f "%e %M" -o "$report" taskset -c "$cpus" "$@" >"$work/out-$label" 2>&1; then
    echo "vault_vs_restic: step $label failed:" >&2
    cat "$work/out-$label" >&2
    exit 1
  fi
  read -r seconds[$label] memory[$label] <"$report"
}

sync
# Both first backups read the tree with its files and their metadata in the
# page cache: whichever ran first would otherwise read them from the disk
# for the other.
find "$tree" -type f -exec cat {} + >/dev/null
measure vault-first "$driver" "$work/peer" "$work/vault" backup "$tree"
measure restic-first restic "${restic_options[@]}" backup "$tree"
measure vault-nochange "$driver" "$work/peer" "$work/vault" backup "$tree"
measure restic-nochange restic "${restic_options[@]}" backup "$tree"
python3 "$generator" change "$tree" 1 42 >/dev/null
measure vault-changed "$driver" "$work/peer" "$work/vault" backup "$tree"
measure restic-changed restic "${restic_options[@]}" backup "$tree"
steps=(first nochange changed restore)
if [ "${VAULT_VS_RESTIC_STEPS:-all}" = backup ]; then
  steps=(first nochange changed)
else
  measure vault-restore "$driver" "$work/peer" "$work/vault" restore "$tree" "$work/restore-vault"
  measure restic-restore restic "${restic_options[@]}" restore latest --target "$work/restore-restic"
  measure vault-restore-over "$driver" "$work/peer" "$work/vault" restore "$tree" "$work/restore-vault"
  find "$work/restore-vault" -type f -exec touch -m -d @1000000000 {} +
  sync
  measure vault-restore-replace "$driver" "$work/peer" "$work/vault" restore "$tree" "$work/restore-vault"

  # Both restores must equal the tree.
  if ! diff -rq "$tree" "$work/restore-vault" >/dev/null; then
    echo "vault_vs_restic: the vault's restore differs from the tree" >&2
    exit 1
  fi
  if ! diff -rq "$tree" "$work/restore-restic$tree" >/dev/null; then
    echo "vault_vs_restic: restic's restore differs from the tree" >&2
    exit 1
  fi
fi

printf '%-10s %10s %10s %7s %12s %12s %7s\n' step "vault s" "restic s" ratio "vault MiB" "restic MiB" ratio
for step in "${steps[@]}"; do
  v="${seconds[vault-$step]}" r="${seconds[restic-$step]}"
  vm="${memory[vault-$step]}" rm_="${memory[restic-$step]}"
  awk -v s="$step" -v v="$v" -v r="$r" -v vm="$vm" -v rm="$rm_" 'BEGIN {
    printf "%-10s %10.2f %10.2f %7.2f %12.1f %12.1f %7.2f\n", s, v, r, (r > 0 ? v / r : 0), vm / 1024, rm / 1024,
      (rm > 0 ? vm / rm : 0) }'
done
echo "goals: first <= 0.8, nochange <= 0.5, changed <= 0.6, restore <= 0.8 (time ratios); memory ratio <= 1.0"
if [ -n "${seconds[vault-restore-over]:-}" ]; then
  filesystem="$(df -T "$work" | awk 'NR == 2 { print $2 }')"
  for over in over replace; do
    label="files left equal"
    [ "$over" = replace ] && label="every file replaced"
    awk -v k="$label" -v o="${seconds[vault-restore-$over]}" -v e="${seconds[vault-restore]}" -v fs="$filesystem" 'BEGIN {
      printf "vault restore over the full folder (%s) %.2f s / into an empty one %.2f s = %.2f (goal <= 1.2; %s)\n",
        k, o, e, (e > 0 ? o / e : 0), fs }'
  done
fi
