#!/usr/bin/env bash
# The object-storage peer of the storage tests: a single-node object store
# speaking the Swift API and, through its s3api layer, the S3 REST API with
# signature version 2. Started and stopped by the CTest fixture swift_peer:
#   swift_peer.sh start <dir>   makes a test CA and a server certificate, rings
#                               and configurations in <dir>, starts memcached
#                               and the account, container, object and proxy
#                               servers on free 127.0.0.1 ports (the proxy over
#                               TLS), makes the buckets below, and writes
#                               <dir>/peer.env (NAME=VALUE lines)
#   swift_peer.sh stop <dir>    stops what start started and removes the
#                               device folder
# The tests find the folder through ZORVIK_SWIFT_PEER. peer.env holds
#   PROXY        the proxy's port (TLS, certificate of <dir>/ca.pem)
#   S3_ACCESS_KEY, S3_SECRET_KEY   the S3 keys of the test account
#   SWIFT_USER, SWIFT_KEY, SWIFT_ACCOUNT   its Swift (tempauth) login
#   BUCKET, BUCKET2   two buckets made at start
#   CLOCK_SKEW   the largest clock difference the S3 layer accepts, seconds
#   S3_CLIENT    an independent S3 client (s3_peer_client.py)
#   SWIFT_CLIENT an independent Swift API client (swift_peer_client.py)
# Devices live under /dev/shm (object metadata needs user extended attributes
# larger than an ext4 /tmp holds). Every server ends by itself after an hour;
# a janitor removes the device folder then.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
action="${1:?start or stop}"
dir="$(mkdir -p "${2:?folder}" && cd "$2" && pwd)"
lifetime=3600
python=/usr/bin/python3
buckets=(zorvik-s3 zorvik-copies)
clock_skew=300
devices_root=/dev/shm

source "$here/test_servers_common.sh"

stop_peer() {
  stop_pidfiles "$dir" swift- memcached "sleep $lifetime" swift_peer.py
  local devices
  devices="$(cat "$dir/devices.path" 2>/dev/null || true)"
  # Only a folder this script made.
  case "$devices" in
    "$devices_root"/zorvik-swift-*) rm -rf -- "$devices" ;;
  esac
  rm -f "$dir/devices.path" "$dir/peer.env"
}

# backend_timeouts <kind>: the object server's waits for the container server.
# By default an object PUT answers after 1 s even when the container server
# has not yet recorded the object, and a record that then fails waits for an
# updater this peer does not run: on a busy machine the object would be
# missing from listings for good. Here the PUT waits for the record.
backend_timeouts() {
  if [ "$1" = object ]; then
    printf '%s\n' "container_update_timeout = 60" "conn_timeout = 10" "node_timeout = 60"
  fi
}

write_configs() {
  local devices="$1" memcached_port="$2" account_port="$3" container_port="$4" object_port="$5" proxy_port="$6"
  local suffix prefix
  suffix="$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
  prefix="$(od -An -N8 -tx8 /dev/urandom | tr -d ' ')"
  cat > "$dir/swift.conf" <<EOF
[swift-hash]
swift_hash_path_suffix = $suffix
swift_hash_path_prefix = $prefix

[storage-policy:0]
name = Policy-0
default = yes
EOF
  # Logs go to the console (each server's .out file); syslog gets nothing.
  local common="swift_dir = $dir
devices = $devices
mount_check = false
workers = 0
bind_ip = 127.0.0.1
log_level = WARNING
log_address = $dir/no-syslog
log_udp_host = 127.0.0.1
log_udp_port = 9"
  local kind port
  for kind in account container object; do
    case "$kind" in
      account) port="$account_port" ;;
      container) port="$container_port" ;;
      object) port="$object_port" ;;
    esac
    cat > "$dir/$kind-server.conf" <<EOF
[DEFAULT]
$common
bind_port = $port

[pipeline:main]
pipeline = $kind-server

[app:$kind-server]
use = egg:swift#$kind
$(backend_timeouts "$kind")
EOF
  done
  cat > "$dir/proxy-server.conf" <<EOF
[DEFAULT]
$common
bind_port = $proxy_port
cert_file = $dir/server.pem
key_file = $dir/server.key

[pipeline:main]
pipeline = catch_errors healthcheck cache s3api tempauth slo proxy-server

[app:proxy-server]
use = egg:swift#proxy
account_autocreate = true
# A busy machine (a full test run) may keep a backend from answering for
# seconds: the proxy waits for it rather than answering 503.
conn_timeout = 10
node_timeout = 60
# One node: a single storage error must not take the node out for a minute.
error_suppression_interval = 0

[filter:catch_errors]
use = egg:swift#catch_errors

[filter:healthcheck]
use = egg:swift#healthcheck

[filter:cache]
use = egg:swift#memcache
memcache_servers = 127.0.0.1:$memcached_port

[filter:s3api]
use = egg:swift#s3api
allowable_clock_skew = $clock_skew

[filter:slo]
use = egg:swift#slo

[filter:tempauth]
use = egg:swift#tempauth
user_test_tester = testing .admin
EOF
}

# start_background <name> <command...>: runs the command in its own session,
# bounded by the lifetime, output in <dir>/<name>.out, pid in <dir>/<name>.pid.
start_background() {
  local name="$1"; shift
  setsid timeout "$lifetime" "$@" > "$dir/$name.out" 2>&1 < /dev/null &
  echo $! > "$dir/$name.pid"
}

start_once() {
  local ports memcached_port account_port container_port object_port proxy_port devices
  mapfile -t ports < <(free_ports 5)
  memcached_port="${ports[0]}" account_port="${ports[1]}" container_port="${ports[2]}"
  object_port="${ports[3]}" proxy_port="${ports[4]}"
  devices="$(mktemp -d "$devices_root/zorvik-swift-XXXXXX")"
  echo "$devices" > "$dir/devices.path"
  mkdir -p "$devices/d1"
  write_configs "$devices" "$memcached_port" "$account_port" "$container_port" "$object_port" "$proxy_port"
  # Only the proxy reads the rings when it starts: they are built while the
  # other servers start.
  "$python" "$here/swift_peer.py" rings "$dir" "$account_port" "$container_port" "$object_port" &
  local rings=$!
  echo "$rings" > "$dir/rings.pid"

  local user=()
  if [ "$(id -u)" -eq 0 ]; then user=(-u nobody); fi
  start_background memcached memcached -l 127.0.0.1 -p "$memcached_port" -U 0 -m 16 "${user[@]}"
  local kind
  for kind in account container object; do
    start_background "swift-$kind" "$python" "/usr/bin/swift-$kind-server" "$dir/$kind-server.conf" -v
  done
  wait "$rings" || return 1
  rm -f "$dir/rings.pid"
  start_background swift-proxy "$python" /usr/bin/swift-proxy-server "$dir/proxy-server.conf" -v
  start_background janitor bash -c "sleep $lifetime; rm -rf -- '$devices'"

  # Waited for with wait, which a signal interrupts (see the trap below).
  "$python" "$here/swift_peer.py" ready "$proxy_port" "$dir/ca.pem" $(( 90 * $(time_scale) )) "${buckets[@]}" > "$dir/ready.json" &
  local ready=$!
  echo "$ready" > "$dir/ready.pid"
  wait "$ready" || return 1
  local account
  account="$("$python" -c 'import json, sys; print(json.load(sys.stdin)["account"])' < "$dir/ready.json")"
  cat > "$dir/peer.env.tmp" <<EOF
PROXY=$proxy_port
S3_ACCESS_KEY=test:tester
S3_SECRET_KEY=testing
SWIFT_USER=test:tester
SWIFT_KEY=testing
SWIFT_ACCOUNT=$account
BUCKET=${buckets[0]}
BUCKET2=${buckets[1]}
CLOCK_SKEW=$clock_skew
S3_CLIENT=$here/s3_peer_client.py
SWIFT_CLIENT=$here/swift_peer_client.py
EOF
  mv "$dir/peer.env.tmp" "$dir/peer.env"
  rm -f "$dir/ready.pid"
}

case "$action" in
  start)
    stop_peer
    # A start that is itself stopped (a ctest time-out) leaves nothing running.
    trap 'stop_peer; exit 1' TERM INT HUP
    make_test_certificates "$dir"
    # A port taken between choosing and binding fails the start: one more try.
    for attempt in 1 2; do
      if start_once; then
        cat "$dir/peer.env"
        exit 0
      fi
      echo "storage peer start failed (attempt $attempt)" >&2
      tail -n 20 "$dir"/*.out >&2 || true
      stop_peer
    done
    exit 1
    ;;
  stop)
    stop_peer
    ;;
  *)
    echo "usage: $0 start|stop <dir>" >&2
    exit 2
    ;;
esac
