#!/usr/bin/env bash
# The stand-ins for the maker's web services, started and stopped by the
# CTest fixture maker_servers (which needs the test CA of net_servers):
#   maker_test_servers.sh start <dir> <cert dir>   starts maker_test_server.py
#                                                  with the certificate of the
#                                                  test CA in <cert dir> and
#                                                  waits for <dir>/maker.env
#   maker_test_servers.sh stop <dir>               stops it
# Start-up is bounded (about 10 s); the server also ends by itself after an
# hour.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="${1:?start or stop}"
dir="${2:?folder}"
lifetime=3600

stop_server() {
  local pidfile="$dir/maker_test_server.pid" pid
  [ -e "$pidfile" ] || return 0
  pid="$(cat "$pidfile")"
  # Only a process that is still the one we started (same command line).
  if [ -n "$pid" ] && grep -q -a maker_test_server "/proc/$pid/cmdline" 2>/dev/null; then
    kill "$pid" 2>/dev/null || true
  fi
  rm -f "$pidfile"
}

case "$action" in
  start)
    certs="${3:?certificate folder}"
    mkdir -p "$dir"
    stop_server
    rm -f "$dir/maker.env"
    setsid timeout "$lifetime" python3 "$here/maker_test_server.py" --dir "$dir" --certs "$certs" \
      --lifetime "$lifetime" > "$dir/maker_test_server.out" 2>&1 < /dev/null &
    echo $! > "$dir/maker_test_server.pid"
    for (( i = 0; i < 200; i++ )); do
      if [ -s "$dir/maker.env" ]; then
        cat "$dir/maker.env"
        exit 0
      fi
      sleep 0.05
    done
    echo "maker_test_server.py did not start" >&2
    cat "$dir/maker_test_server.out" >&2 || true
    stop_server
    exit 1
    ;;
  stop)
    stop_server
    rm -f "$dir/maker.env"
    ;;
  *)
    echo "usage: $0 start <dir> <cert dir> | stop <dir>" >&2
    exit 2
    ;;
esac
