#!/usr/bin/env bash
# Runs a command on the X display xvfb-run made for it (DISPLAY and
# XAUTHORITY set by xvfb-run) and keeps that display up while the command
# runs: should the display's X server die, a new one is started on the same
# display number, with the same authority file and screen, so the tests that
# come after still find a display. The command's exit status is this
# script's, and is also written to <status file>: xvfb-run itself exits 1
# when the server it started is gone at the end.
#
#   xvfb-run -a -s "<screen arguments>" keep_display.sh <status file> "<screen arguments>" <command...>
set -uo pipefail
if [ $# -lt 3 ] || [ -z "${DISPLAY:-}" ]; then
  echo "usage (under xvfb-run): keep_display.sh <status file> \"<Xvfb screen arguments>\" <command...>" >&2
  exit 2
fi
status_file="$1"
screen="$2"
shift 2
number="${DISPLAY#:}"
number="${number%%.*}"
lock="/tmp/.X${number}-lock"
replacement=""

# The display's X server lives: its lock file names a running process.
server_alive() {
  local pid
  [ -f "$lock" ] || return 1
  pid="$(tr -d ' \n' < "$lock" 2>/dev/null)" || return 1
  [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null
}

"$@" &
command_pid=$!
trap 'kill "$command_pid" 2>/dev/null' INT TERM
while kill -0 "$command_pid" 2>/dev/null; do
  if ! server_alive; then
    echo "keep_display.sh: the X server of $DISPLAY has ended; starting another on $DISPLAY" >&2
    [ -n "$replacement" ] && kill "$replacement" 2>/dev/null
    # shellcheck disable=SC2086  # the screen arguments are words
    Xvfb ":$number" $screen -nolisten tcp -auth "${XAUTHORITY:-/dev/null}" > /dev/null 2>&1 &
    replacement=$!
    for _ in $(seq 100); do
      server_alive && break
      sleep 0.1
    done
  fi
  sleep 1
done
wait "$command_pid"
status=$?
echo "$status" > "$status_file"
if [ -n "$replacement" ]; then
  kill "$replacement" 2>/dev/null
  wait "$replacement" 2>/dev/null
fi
exit $status
