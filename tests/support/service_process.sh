#!/usr/bin/env bash
# One running service for the suites that talk to a service, started and
# stopped by the CTest fixture "service_process":
#   service_process.sh start <dir> <program>   runs "<program> --pseudoservice
#       --localEndpoint" on a free port and the data folder <dir>/data (with
#       --settings=<dir>/settings.xml when that file exists), waits for its
#       status file and its endpoint's token (data/localendpoint.token) and writes
#       <dir>/service.env (DATADIR, STATUS_FILE, PORT, PID)
#   service_process.sh stop <dir>              SIGTERM, and waits for the end
# The tests find the folder through ZORVIK_SERVICE_PROCESS. The service ends
# by itself after an hour.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="${1:?start or stop}"
dir="${2:?folder}"
lifetime=3600

source "$here/test_servers_common.sh"

status_written() {
  [ -s "$dir/data/.zorvik.serverservice.status" ] && [ -s "$dir/data/localendpoint.token" ] && accepts "$port"
}

case "$action" in
  start)
    program="${3:?program}"
    stop_pidfiles "$dir" zorvik
    rm -rf "$dir/data" "$dir/service.env"
    mkdir -p -m 0700 "$dir/data"
    port="$(free_port)"
    args=(--pseudoservice --localEndpoint "--servicePort=$port" "--datadir=$dir/data")
    [ -f "$dir/settings.xml" ] && args+=("--settings=$dir/settings.xml")
    env -u NOTIFY_SOCKET -u INVOCATION_ID setsid timeout "$lifetime" "$program" "${args[@]}" \
      > "$dir/service.out" 2>&1 < /dev/null &
    echo $! > "$dir/service.pid"
    if ! wait_for 30 status_written; then
      echo "the service wrote no status file" >&2
      cat "$dir/service.out" >&2 || true
      stop_pidfiles "$dir" zorvik
      exit 1
    fi
    printf 'DATADIR=%s\nSTATUS_FILE=%s\nPORT=%s\nPID=%s\n' "$dir/data" \
      "$dir/data/.zorvik.serverservice.status" "$port" "$(cat "$dir/service.pid")" > "$dir/service.env"
    ;;
  stop)
    stop_pidfiles "$dir" zorvik
    rm -f "$dir/service.env"
    ;;
  *)
    echo "usage: $0 start|stop <dir> [program]" >&2
    exit 2
    ;;
esac
