#!/usr/bin/env bash
# The GNTP receivers of the notification tests, started and stopped by the
# CTest fixture gntp_servers:
#   gntp_servers.sh start <dir>   starts gntp_listener.py (scripted replies) on
#                                 a free port and Debian's growl-for-linux
#                                 ("gol") under an Xvfb display of its own,
#                                 with a fresh configuration folder, on the
#                                 standard GNTP port 23053; writes
#                                 <dir>/gntp.env (LISTENER=port, GOL=1 or 0,
#                                 GOL_DB=its database)
#   gntp_servers.sh stop <dir>    stops what start started
# gol is optional: when it is missing, or the port is taken, GOL=0 and the
# tests that need it skip. Start-up is bounded (about 15 s).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="${1:?start or stop}"
dir="${2:?folder}"
lifetime=3600
gntp_port=23053

source "$here/test_servers_common.sh"

stop_servers() {
  stop_pidfiles "$dir" gntp_listener xvfb-run
}

case "$action" in
  start)
    stop_servers
    rm -rf "$dir"
    mkdir -p "$dir/gol-config" "$dir/gol-home"
    setsid python3 "$here/gntp_listener.py" "$dir" > "$dir/listener.out" 2>&1 < /dev/null &
    echo $! > "$dir/listener.pid"
    if ! wait_for 30 test -s "$dir/listener.port"; then
      echo "the GNTP listener did not start" >&2
      exit 1
    fi
    gol=0
    if command -v gol > /dev/null && command -v xvfb-run > /dev/null && ! accepts "$gntp_port"; then
      XDG_CONFIG_HOME="$dir/gol-config" HOME="$dir/gol-home" setsid timeout "$lifetime" \
        xvfb-run -a -s "-screen 0 1024x768x24" gol > "$dir/gol.out" 2>&1 < /dev/null &
      echo $! > "$dir/gol.pid"
      if wait_for 15 accepts "$gntp_port"; then
        gol=1
      else
        echo "gol did not start; its tests skip" >&2
      fi
    fi
    printf 'LISTENER=%s\nGOL=%s\nGOL_DB=%s\n' "$(cat "$dir/listener.port")" "$gol" \
      "$dir/gol-config/gol/config.db" > "$dir/gntp.env"
    ;;
  stop)
    stop_servers
    ;;
  *)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
