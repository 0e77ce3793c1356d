# Helpers of the scripts that start the test servers; sourced, not run.

# time_scale: ZORVIK_TEST_TIME_SCALE (tests/support/TestTimeScale.h) as a
# whole number of at least 1, rounded up; 1 when unset or not a number from 1
# to 100.
time_scale() {
  awk -v s="${ZORVIK_TEST_TIME_SCALE:-1}" 'BEGIN {
    if (s !~ /^[0-9]+(\.[0-9]+)?$/ || s + 0 < 1 || s + 0 > 100) s = 1;
    print (s == int(s)) ? s : int(s) + 1 }'
}

# wait_for <seconds> <command...>: polls every 50 ms until the command
# succeeds, for at most <seconds> times the test time scale.
wait_for() {
  local limit=$(( $1 * 20 * $(time_scale) )); shift
  local i
  for (( i = 0; i < limit; i++ )); do
    if "$@"; then return 0; fi
    sleep 0.05
  done
  return 1
}

# free_ports [n]: n (default 1) distinct free TCP ports on 127.0.0.1, one a line.
# Debian's Python starts faster than a wrapper on the PATH may.
free_ports() {
  local python=python3
  [ -x /usr/bin/python3 ] && python=/usr/bin/python3
  "$python" - "${1:-1}" <<'EOF'
import socket, sys
sockets = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    sockets.append(s)
print("\n".join(str(s.getsockname()[1]) for s in sockets))
EOF
}

free_port() {
  free_ports 1
}

accepts() {
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null
}

# make_test_certificates <dir>: a test CA (ca.pem, ca.key) and a server
# certificate it signed for 127.0.0.1 (server.pem, server.key), valid two days.
make_test_certificates() {
  local dir="$1"
  local ec=(-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes)
  openssl req -x509 "${ec[@]}" -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 \
    -subj "/CN=Zorvik Test CA" -addext "basicConstraints=critical,CA:TRUE" \
    -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
  openssl req "${ec[@]}" -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=127.0.0.1" 2>/dev/null
  printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n' \
    > "$dir/server.ext"
  openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" -CAcreateserial \
    -out "$dir/server.pem" -days 2 -extfile "$dir/server.ext" 2>/dev/null
}

# stop_pidfiles <dir> <pattern...>: ends each process named by <dir>/*.pid
# whose command line still holds one of the patterns (so a reused pid is left
# alone), with the process group it leads (the servers are started with
# setsid), waits up to 5 s for it to go, and removes the pid file.
stop_pidfiles() {
  local dir="$1"; shift
  local patterns=() pattern pidfile pid
  for pattern in "$@"; do patterns+=(-e "$pattern"); done
  local stopped=()
  for pidfile in "$dir"/*.pid; do
    [ -e "$pidfile" ] || continue
    pid="$(cat "$pidfile")"
    if [ -n "$pid" ] && grep -q -a "${patterns[@]}" "/proc/$pid/cmdline" 2>/dev/null; then
      kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true
      stopped+=("$pid")
    fi
    rm -f "$pidfile"
  done
  for pid in "${stopped[@]}"; do
    wait_for 5 process_gone "$pid" || kill -9 "$pid" 2>/dev/null || true
  done
}

# process_gone <pid>: the process has ended (a zombie counts as ended).
process_gone() {
  local state
  state="$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null)" || return 0
  [ -z "$state" ] || [ "$state" = Z ]
}
