#!/usr/bin/env bash
# Builds the program (release settings, build/release) and runs it with the
# given arguments. Once the folder is configured, a run with nothing changed
# is one up-to-date check by ninja (which reconfigures by itself when a
# CMakeLists.txt changed) and the program.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
dir="$top/build/release"
if [ ! -f "$dir/build.ninja" ]; then
  "$top/scripts/deps.sh"
  configure_build "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZORVIK_TESTS=OFF -DZORVIK_BENCH=OFF
fi
if ! ninja -C "$dir" -j "$jobs" --quiet zorvik >"$dir/last-build.log" 2>&1; then
  cat "$dir/last-build.log" >&2
  exit 1
fi
exec "$dir/zorvik" "$@"
