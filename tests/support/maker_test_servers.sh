#!/usr/bin/env bash
# The stand-ins for the maker's web services (maker_test_server.py), added to
# a CTest fixture whose start script made a test CA in <dir> (ca.pem,
# server.pem, server.key):
#   maker_test_servers.sh start <dir>   starts the stand-ins with that CA's
#                                       server certificate; their control port
#                                       is written to <dir>/maker/maker.env
#   maker_test_servers.sh stop <dir>    stops them
# Start-up is bounded (about 10 s); the stand-ins also end by themselves
# after an hour.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="${1:?start or stop}"
dir="${2:?folder}"
own="$dir/maker"
lifetime=3600

source "$here/test_servers_common.sh"

stop_servers() {
  stop_pidfiles "$own" maker_test_server
  rm -f "$own/maker.env"
}

case "$action" in
  start)
    mkdir -p "$own"
    stop_servers
    setsid timeout "$lifetime" python3 "$here/maker_test_server.py" --dir "$own" --certs "$dir" \
      --lifetime "$lifetime" > "$own/maker_test_server.out" 2>&1 < /dev/null &
    echo $! > "$own/maker_test_server.pid"
    if ! wait_for 30 test -s "$own/maker.env"; then
      echo "maker_test_server.py did not start" >&2
      cat "$own/maker_test_server.out" >&2 || true
      stop_servers
      exit 1
    fi
    cat "$own/maker.env"
    ;;
  stop)
    stop_servers
    ;;
  *)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
