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

stop_servers() {
  local pidfile pid
  for pidfile in "$dir"/*.pid; do
    [ -e "$pidfile" ] || continue
    pid="$(cat "$pidfile")"
    # Only a process that is still the one we started (same command line).
    if [ -n "$pid" ] && grep -q -a -e net_test_server -e tinyproxy "/proc/$pid/cmdline" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
    fi
    rm -f "$pidfile"
  done
}

# waits_for <seconds> <command...>: polls every 50 ms until the command succeeds.
wait_for() {
  local limit=$(( $1 * 20 )); shift
  local i
  for (( i = 0; i < limit; i++ )); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

accepts() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

make_certificates() {
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 \
    -subj "/CN=Zorvik Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req "${ec[@]}" -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    > "$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -out "$dir/server.pem" -days 2 -extfile "$dir/server.ext" 2>/dev/null
  openssl req -x509 "${ec[@]}" -keyout "$dir/untrusted.key" -out "$dir/untrusted.pem" -days 2 \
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
    if wait_for 5 accepts "$port"; then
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
    if ! wait_for 10 test -s "$dir/servers.env"; then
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
