#!/usr/bin/env python3
"""A TLS relay in front of the storage peer that cuts chosen downloads.

Started and stopped by the CTest fixture cutting_relay (after swift_peer):
  cutting_relay.py start <dir> <peer dir>   serves on a free 127.0.0.1 port
      with the peer's server certificate, writes <dir>/relay.env
      ("RELAY=<port>") and <dir>/relay.pid
  cutting_relay.py stop <dir>

Each client connection carries one request: the relay reads it, sends it to
the peer's proxy over TLS with "Connection: close", reads the whole answer
and hands it back with "Connection: close". Every request line and its Range
header are appended to <dir>/requests.log ("GET /bucket/key range").

Object keys choose the cut (the answer's headers go out whole, the body is
cut and the connection reset):
  "cut1000-..."   the first GET of the key stops after 1000 body bytes;
  "cut0-..."      every GET of the key stops before its first body byte.
"""

import argparse
import os
import socket
import ssl
import struct
import subprocess
import sys
import threading
import time

import fixture_process

LIFETIME = 3600.0


def read_request(conn):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = conn.recv(65536)
        if not chunk:
            return None
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip() or b"0")
    while len(body) < length:
        chunk = conn.recv(65536)
        if not chunk:
            break
        body += chunk
    return lines, body


def with_close(lines):
    kept = [line for line in lines if not line.lower().startswith(b"connection:")]
    kept.append(b"Connection: close")
    return b"\r\n".join(kept) + b"\r\n\r\n"


class Relay:
    def __init__(self, directory, peer_port, ca_file):
        self.directory = directory
        self.peer_port = peer_port
        self.upstream = ssl.create_default_context(cafile=ca_file)
        self.lock = threading.Lock()
        self.cut_once = set()

    def log(self, text):
        with self.lock:
            with open(os.path.join(self.directory, "requests.log"), "a") as f:
                f.write(text + "\n")

    def cut_for(self, method, path):
        if method != b"GET":
            return None
        key = path.split(b"?")[0].rsplit(b"/", 1)[-1]
        if b"cut0-" in key:
            return 0
        if b"cut1000-" in key:
            with self.lock:
                if path in self.cut_once:
                    return None
                self.cut_once.add(path)
            return 1000
        return None

    def handle(self, conn):
        try:
            request = read_request(conn)
            if request is None:
                return
            lines, body = request
            method, path = lines[0].split(b" ")[:2]
            rng = b"-"
            for line in lines[1:]:
                name, _, value = line.partition(b":")
                if name.strip().lower() == b"range":
                    rng = value.strip()
            self.log("%s %s %s" % (method.decode(), path.decode(), rng.decode()))
            raw = socket.create_connection(("127.0.0.1", self.peer_port), timeout=30)
            with self.upstream.wrap_socket(raw, server_hostname="127.0.0.1") as up:
                up.sendall(with_close(lines) + body)
                answer = b""
                while True:
                    chunk = up.recv(65536)
                    if not chunk:
                        break
                    answer += chunk
            head, _, content = answer.partition(b"\r\n\r\n")
            head = with_close(head.split(b"\r\n"))
            cut = self.cut_for(method, path)
            if cut is not None and b" 20" in head.split(b"\r\n")[0]:
                conn.sendall(head + content[:cut])
                # A reset, as a broken network gives, once the client has
                # had time to take what was sent.
                if cut > 0:
                    time.sleep(0.2)
                conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                return
            conn.sendall(head + content)
        except (OSError, ValueError):
            pass
        finally:
            try:
                conn.close()
            except OSError:
                pass


def serve(args):
    with open(os.path.join(args.peer, "peer.env")) as f:
        values = dict(line.strip().split("=", 1) for line in f if "=" in line)
    relay = Relay(args.dir, int(values["PROXY"]), os.path.join(args.peer, "ca.pem"))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(args.peer, "server.pem"), os.path.join(args.peer, "server.key"))
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    temporary = os.path.join(args.dir, "relay.env.tmp")
    with open(temporary, "w") as f:
        f.write("RELAY=%d\n" % listener.getsockname()[1])
    os.replace(temporary, os.path.join(args.dir, "relay.env"))

    def accept_loop():
        while True:
            client, _ = listener.accept()
            client.settimeout(30)
            try:
                conn = context.wrap_socket(client, server_side=True)
            except (OSError, ssl.SSLError):
                client.close()
                continue
            threading.Thread(target=relay.handle, args=(conn,), daemon=True).start()

    threading.Thread(target=accept_loop, daemon=True).start()
    time.sleep(args.lifetime)
    return 0


def stop(directory):
    return fixture_process.stop(directory, b"cutting_relay")


def start(args):
    os.makedirs(args.dir, exist_ok=True)
    stop(args.dir)
    env_file = os.path.join(args.dir, "relay.env")
    for name in (env_file, os.path.join(args.dir, "requests.log")):
        if os.path.exists(name):
            os.remove(name)
    command = [sys.executable, os.path.abspath(__file__), "serve", args.dir, args.peer,
               "--lifetime", str(args.lifetime)]
    with open(os.path.join(args.dir, "relay.out"), "w") as out:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                   start_new_session=True)
    with open(os.path.join(args.dir, "relay.pid"), "w") as f:
        f.write("%d\n" % process.pid)
    for _ in range(1200):  # a minute at most: a loaded machine starts Python slowly
        if os.path.exists(env_file):
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.05)
    sys.stderr.write("cutting_relay.py did not start\n")
    stop(args.dir)
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop", "serve"])
    parser.add_argument("dir")
    parser.add_argument("peer", nargs="?", default="")
    parser.add_argument("--lifetime", type=float, default=LIFETIME)
    args = parser.parse_args()
    if args.action == "stop":
        return stop(args.dir)
    if args.action == "serve":
        return serve(args)
    return start(args)


if __name__ == "__main__":
    sys.exit(main())
