#!/usr/bin/env bash
# The servers of the network tests, started and stopped by CTest fixtures:
#   net_test_servers.sh start <dir>   makes a test CA and certificates, starts
#                                     net_test_server.py and tinyproxy in the
#                                     background on free 127.0.0.1 ports, and
#                                     writes <dir>/ports.env (NAME=PORT lines)
#   net_test_servers.sh stop <dir>    stops what start started
# The tests find the folder through ZORVIK_NET_SERVERS. Start-up is bounded
# (about 10 s); every server also ends by itself after an hour.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="${1:?start or stop}"
dir="${2:?folder}"
lifetime=3600
proxy_user="zuser"
proxy_password="zpass"

source "$here/test_servers_common.sh"

stop_servers() {
  stop_pidfiles "$dir" net_test_server tinyproxy
}

make_certificates() {
  make_test_certificates "$dir"
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
    -keyout "$dir/untrusted.key" -out "$dir/untrusted.pem" -days 2 \
    -subj "/CN=127.0.0.1" -addext "subjectAltName=IP:127.0.0.1" 2>/dev/null
}

start_tinyproxy() {
  local attempt port
  for attempt in 1 2 3; do
    port="$(free_port)"
    cat > "$dir/tinyproxy.conf" <<EOF
Port $port
Listen 127.0.0.1
Timeout 60
MaxClients 64
Allow 127.0.0.1
BasicAuth $proxy_user $proxy_password
LogLevel Error
EOF
    if [ "$(id -u)" -eq 0 ]; then
      printf 'User nobody\nGroup nogroup\n' >> "$dir/tinyproxy.conf"
    fi
    setsid timeout "$lifetime" tinyproxy -d -c "$dir/tinyproxy.conf" > "$dir/tinyproxy.out" 2>&1 < /dev/null &
    echo $! > "$dir/tinyproxy.pid"
    if wait_for 15 accepts "$port"; then
      echo "PROXY=$port" >> "$dir/ports.env.tmp"
      return 0
    fi
    stop_servers
  done
  echo "tinyproxy did not start" >&2
  cat "$dir/tinyproxy.out" >&2 || true
  return 1
}

case "$action" in
  start)
    mkdir -p "$dir"
    stop_servers
    rm -f "$dir/ports.env" "$dir/ports.env.tmp" "$dir/servers.env"
    make_certificates
    setsid timeout "$lifetime" python3 "$here/net_test_server.py" --dir "$dir" --lifetime "$lifetime" \
      > "$dir/net_test_server.out" 2>&1 < /dev/null &
    echo $! > "$dir/net_test_server.pid"
    if ! wait_for 30 test -s "$dir/servers.env"; then
      echo "net_test_server.py did not start" >&2
      cat "$dir/net_test_server.out" >&2 || true
      stop_servers
      exit 1
    fi
    cat "$dir/servers.env" > "$dir/ports.env.tmp"
    start_tinyproxy || { stop_servers; exit 1; }
    echo "PROXY_USER=$proxy_user" >> "$dir/ports.env.tmp"
    echo "PROXY_PASSWORD=$proxy_password" >> "$dir/ports.env.tmp"
    mv "$dir/ports.env.tmp" "$dir/ports.env"
    cat "$dir/ports.env"
    ;;
  stop)
    stop_servers
    rm -f "$dir/ports.env"
    ;;
  *)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
