#!/usr/bin/env bash
# Remakes the pictures of docs/monitor.md (docs/images/*.png) with the
# monitor's window gallery (tests/tools/zvm_gallery.cpp), which opens each
# window with sample data under a virtual display and saves a screenshot.
# Uses the gallery of an existing build folder (default build/asan, or the
# folder given as the first argument) and builds it there when needed.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"
dir="${1:-$top/build/asan}"
[ -f "$dir/build.ninja" ] || { echo "no build folder at $dir (configure one as docs/testing.md says)" >&2; exit 1; }
ninja -C "$dir" -j "$jobs" --quiet zvm_gallery
out="$top/docs/images"
mkdir -p "$out"
listing="$(mktemp)"
trap 'rm -f "$listing"' EXIT
# scene, window size, picture, "loose": the pictures are made even where the
# layout check (run by the window tests) still finds problems. Each window
# at the size it opens with ("own", or the size the program gives it), so
# the pictures show what a reader gets.
cat > "$listing" <<LIST
main-window-activity 640x520 $out/main-window.png loose
config-two-disks own $out/configuration.png loose
backup-selection 800x600 $out/backup-selection.png loose
restore-source own $out/restore-source.png loose
block-restore 864x550 $out/restore.png loose
setup-disks own $out/setup-wizard.png loose
log-viewer-history 800x500 $out/log-viewer.png loose
LIST
# A virtual display now and then fails to come up on a busy machine: three tries.
for try in 1 2 3; do
  if ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=0}" xvfb-run -a -n "$((100 + RANDOM % 400))" \
      "$dir/tests/monitor/zvm_gallery" --batch "$listing"; then
    break
  fi
  [ "$try" = 3 ] && exit 1
done
ls -l "$out"
