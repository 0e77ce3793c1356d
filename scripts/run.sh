#!/usr/bin/env bash
# Builds the program (release settings) and runs it with the given arguments.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
"$top/scripts/deps.sh"
configure_build "$top/build/release" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$top/build/release" --target zorvik -j "$jobs"
exec "$top/build/release/zorvik" "$@"
