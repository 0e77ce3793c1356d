#!/usr/bin/env python3
"""A scripted GNTP listener for the notification tests: replies a real
notifier does not give on request.

    gntp_listener.py <dir>

Binds a free port of 127.0.0.1 and writes it to <dir>/listener.port. Each
connection reads one GNTP message (its header block, the notification blocks
a REGISTER announces, the binary resources "Identifier/Length/<bytes>" its
blocks name, and the closing empty line), stores its bytes as <dir>/received/<n>.bin (n counts the
messages since the start), and answers with the first line of <dir>/script, which it removes:
    ok          "GNTP/1.0 -OK NONE" and an empty line (also with no script)
    error       "GNTP/1.0 -ERROR Invalid data" and an empty line
    error-none  "GNTP/1.0 -ERROR NONE" and an empty line
    close       no answer: the connection is closed
    long        one reply line of 70000 bytes, then the connection is closed
Ends by itself after an hour."""
import os
import socket
import sys
import threading
import time

LIFETIME = 3600
REPLIES = {
    "ok": b"GNTP/1.0 -OK NONE\r\nResponse-Action: %s\r\n\r\n",
    "error": b"GNTP/1.0 -ERROR Invalid data\r\nError-Code: 300\r\nError-Description: Invalid data\r\n\r\n",
    "error-none": b"GNTP/1.0 -ERROR NONE\r\n\r\n",
    "long": b"X" * 70000,
}


class Reader:
    def __init__(self, conn):
        self.conn = conn
        self.data = b""

    def fill(self, n):
        while len(self.data) < n:
            chunk = self.conn.recv(65536)
            if not chunk:
                raise EOFError()
            self.data += chunk

    def block(self, start):
        """The end of the block (after its empty line) that begins at start."""
        while True:
            end = self.data.find(b"\r\n\r\n", start)
            if end >= 0:
                return end + 4
            self.fill(len(self.data) + 1)


def read_message(reader):
    """One message: its blocks, then one binary resource for each
    x-growl-resource the blocks name, then (after a REGISTER, or after
    resources) the closing empty line."""
    end = reader.block(0)
    head = reader.data[:end].decode("utf-8", "replace")
    action = head.split("\r\n", 1)[0].split(" ")[1] if " " in head else ""
    if action == "REGISTER":
        count = 0
        for line in head.split("\r\n"):
            if line.startswith("Notifications-Count:"):
                count = int(line.split(":", 1)[1])
        for _ in range(count):
            end = reader.block(end)
    text = reader.data[:end].decode("utf-8", "replace")
    resources = {line.split("x-growl-resource://", 1)[1] for line in text.split("\r\n")
                 if "x-growl-resource://" in line}
    for _ in resources:
        block_end = reader.block(end)
        length = 0
        for line in reader.data[end:block_end].decode("utf-8", "replace").split("\r\n"):
            if line.startswith("Length:"):
                length = int(line.split(":", 1)[1])
        reader.fill(block_end + length + 2)
        end = block_end + length + 2
    if action == "REGISTER" or resources:
        reader.fill(end + 2)
        end += 2
    return reader.data[:end], action


def next_reply(folder):
    path = os.path.join(folder, "script")
    try:
        with open(path) as f:
            lines = f.read().splitlines()
    except FileNotFoundError:
        return "ok"
    if not lines:
        return "ok"
    with open(path + ".tmp", "w") as f:
        f.write("".join(line + "\n" for line in lines[1:]))
    os.replace(path + ".tmp", path)
    return lines[0].strip()


def main():
    folder = sys.argv[1]
    os.makedirs(os.path.join(folder, "received"), exist_ok=True)
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", 0))
    server.listen(16)
    with open(os.path.join(folder, "listener.port.tmp"), "w") as f:
        f.write(str(server.getsockname()[1]))
    os.replace(os.path.join(folder, "listener.port.tmp"), os.path.join(folder, "listener.port"))
    threading.Timer(LIFETIME, lambda: os._exit(0)).start()
    count = 0
    while True:
        conn, _ = server.accept()
        conn.settimeout(10)
        try:
            message, action = read_message(Reader(conn))
        except (EOFError, OSError, ValueError):
            conn.close()
            continue
        count += 1
        with open(os.path.join(folder, "received", "%d.bin" % count), "wb") as f:
            f.write(message)
        reply = next_reply(folder)
        try:
            if reply == "ok":
                conn.sendall(REPLIES["ok"] % action.encode())
            elif reply in REPLIES:
                conn.sendall(REPLIES[reply])
        except OSError:
            pass  # the client gave up reading (the long line)
        conn.close()


if __name__ == "__main__":
    main()
