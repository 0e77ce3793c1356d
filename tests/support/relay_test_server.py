#!/usr/bin/env python3
"""A stand-in for the relay gateway, on 127.0.0.1 over TLS.

It speaks the relay's side of the wire format: parties hold a long poll open
on "/gateway/receive?ticket=T&token=K" and post one frame per request to
"/gateway/send?token=K". A frame is a 36-byte header followed by its payload:

  offset size field           (big-endian)
    0     4   magic           0xBEEF0000
    4     2   headerLength    36
    6     2   payloadLength
    8     4   composedLength
   12    16   address         destination when sent; the sender when received
   28     1   packetNumber
   29     1   protocol        1 relay control, 2 text, 3 matchmaker, 5 deflated
   30     2   kind            2 request, 3 response
   32     4   messageId

Frames to the zero address are the relay's own: "join\\n<name>" (protocol 1,
kind 2) joins a channel and is answered (protocol 1, kind 3, same message id)
with "<32 hex digits of the channel address>\\n<1 alone | 2 others present>";
the other members then get a presence message from the channel's address,
">someone". A frame to a party's address goes to that party, one to a
channel's address to every other member, each with the sender's address and
a packet number counted per receiving party. Frames to unknown addresses are
dropped. Between frames the long poll sends a blank every --keepalive
seconds; it ends after --poll-seconds.

Test controls (party named by its ticket):
  GET  /test/address?ticket=T        the party's address, 32 hex digits
  POST /test/inject?ticket=T         the body goes into the party's stream as is
  POST /test/fail-sends?ticket=T&count=N&mode=hangup|status
                                     the party's next N posts fail
  GET  /test/sent?ticket=T           frames the party posted since the last
                                     call: "packet payload composed protocol
                                     kind id destination start" lines, start
                                     the hex of the first 64 payload bytes
  POST /test/end-poll?ticket=T       ends the party's long poll normally
  POST /test/kick?ticket=T           ends the party's long poll and refuses
                                     its token from now on (403)
  POST /test/break-joins?ticket=T    join replies to parties with that ticket
                                     are malformed from now on
  POST /test/stamp-joins?ticket=T    join replies to parties with that ticket
                                     come from the relay's own address (not
                                     zero) from now on, each followed by a
                                     second reply to the same message naming
                                     another channel address
  POST /test/refuse-joins?ticket=T&count=N
                                     the next N joins of parties with that
                                     ticket (made already or later) are
                                     answered "join refused\n0", which names
                                     no channel
  POST /test/stall-sends?ticket=T&count=N
                                     the next N posts of parties with that
                                     ticket (made already or later) are read
                                     whole and never answered: each is held
                                     until its client goes (at most a minute)
  GET  /test/stalled?ticket=T        how many such posts are held now
  POST /test/flood?ticket=T&rate=R&seconds=S
                                     strangers (a new address for each frame,
                                     none of them a party) send the newest
                                     party with that ticket R frames a second
                                     for S seconds, by turns a hello
                                     (protocol 3, kind 8) and a one-frame ZXR
                                     call "GetHelloNonce" (protocol 2, kind 2);
                                     the replies go nowhere
  GET  /test/flood?ticket=T          "<sent> <running 0|1>" of that flood
Tickets beginning with "refused" get 403 from "/gateway/receive".

Options that outlive a restart (a test that stops and starts its own
stand-in passes them to every start):
  --join-delay S      every join is answered S seconds late (a relay one
                      round trip away), on a thread of its own
  --send-delay S      every post to "/gateway/send" is routed and answered
                      S seconds late (the round trip of a relay on the
                      internet)
  --hello-ticket T --hello-every S
                      a party of no ticket (address HELLO_SENDER) says hello
                      (protocol 3, kind 8, "hello") to the newest party with
                      ticket T every S seconds; the replies are dropped

  relay_test_server.py start <dir> --certs <folder> [--port <n>]
      starts it in the background with <folder>/server.pem and server.key
      (on a free port, or on port n: a test that stops its own stand-in
      starts it again where its parties look for it), writes
      <dir>/relay.env ("RELAY=<port>") and <dir>/relay.pid
  relay_test_server.py stop <dir>
The server ends by itself after an hour.
"""

import argparse
import http.server
import os
import struct
import subprocess
import sys
import threading
import time
import urllib.parse

import fixture_process

HEADER = struct.Struct("!IHHI16sBBHI")
MAGIC = 0xBEEF0000
ZERO = bytes(16)
RELAY_SELF = bytes.fromhex("52454c4159000000000000000000ffff")  # the relay's own address
HELLO_SENDER = bytes.fromhex("48454c4c4f0000000000000000000001")  # the party of --hello-every
LIFETIME = 3600


class Party:
    def __init__(self, token, ticket):
        self.token = token
        self.ticket = ticket
        self.address = os.urandom(16)
        self.stream = bytearray()
        self.packet = 255
        self.poll_generation = 0
        self.end_poll = False
        self.fail_sends = 0
        self.fail_mode = "hangup"
        self.kicked = False
        self.sent = []


STRANGER_CALL = (b'<?xml version="1.0"?><methodCall><methodName>GetHelloNonce</methodName>'
                 b'<params></params></methodCall>')


class Relay:
    def __init__(self, join_delay=0.0, send_delay=0.0):
        self.join_delay = join_delay
        self.send_delay = send_delay
        self.floods = {}  # ticket -> [frames sent, running]
        self.lock = threading.Condition()
        self.parties = {}  # token -> Party
        self.channels = {}  # name -> (address, [tokens])
        self.broken_joins = set()  # tickets
        self.stamped_joins = set()  # tickets
        self.refused_joins = {}  # ticket -> joins still to refuse
        self.stall_sends = {}  # ticket -> posts still to stall
        self.stalled = {}  # ticket -> posts held now

    def by_ticket(self, ticket):
        """The newest party with that ticket."""
        found = None
        for party in self.parties.values():
            if party.ticket == ticket:
                found = party
        return found

    def by_address(self, address):
        for party in self.parties.values():
            if party.address == address:
                return party
        return None

    def deliver(self, party, sender, header, payload):
        """Queues a frame for party from sender (an address). Lock held."""
        party.packet = (party.packet + 1) % 256
        magic, hlen, plen, composed, _, _, protocol, kind, mid = header
        party.stream += HEADER.pack(magic, hlen, plen, composed, sender, party.packet, protocol, kind, mid) + payload
        self.lock.notify_all()

    def deliver_message(self, party, sender, protocol, kind, mid, text):
        self.deliver(party, sender, (MAGIC, 36, len(text), len(text), sender, 0, protocol, kind, mid), text)

    def control(self, sender, header, payload):
        """A frame to the relay itself. Lock held."""
        protocol, kind, mid = header[6], header[7], header[8]
        if protocol != 1 or kind != 2 or not payload.startswith(b"join\n"):
            return
        if self.join_delay > 0:
            def late():
                time.sleep(self.join_delay)
                with self.lock:
                    self.join(sender, mid, payload)
            threading.Thread(target=late, daemon=True).start()
            return
        self.join(sender, mid, payload)

    def join(self, sender, mid, payload):
        """Answers a join. Lock held."""
        name = payload[5:]
        if self.refused_joins.get(sender.ticket, 0) > 0:
            self.refused_joins[sender.ticket] -= 1
            self.deliver_message(sender, ZERO, 1, 3, mid, b"join refused\n0")
            return
        address, members = self.channels.setdefault(name, (os.urandom(16), []))
        if sender.token not in members:
            members.append(sender.token)
        others = [self.parties[t] for t in members
                  if t != sender.token and t in self.parties and not self.parties[t].kicked]
        reply = b"%s\n%d" % (address.hex().encode(), 2 if others else 1)
        if sender.ticket in self.broken_joins:
            reply = b"not an address\n1"
        if sender.ticket in self.stamped_joins:
            self.deliver_message(sender, RELAY_SELF, 1, 3, mid, reply)
            self.deliver_message(sender, RELAY_SELF, 1, 3, mid, b"%s\n1" % os.urandom(16).hex().encode())
        else:
            self.deliver_message(sender, ZERO, 1, 3, mid, reply)
        for other in others:
            self.deliver_message(other, address, 1, 2, 0, b">someone")

    def route(self, sender, header, payload):
        destination = header[4]
        with self.lock:
            sender.sent.append("%d %d %d %d %d %d %s %s" % (header[5], header[2], header[3], header[6], header[7],
                                                             header[8], destination.hex(), payload[:64].hex()))
            if destination == ZERO:
                self.control(sender, header, payload)
                return
            party = self.by_address(destination)
            if party is not None:
                self.deliver(party, sender.address, header, payload)
                return
            for address, members in self.channels.values():
                if address == destination:
                    for token in members:
                        if token != sender.token and token in self.parties:
                            self.deliver(self.parties[token], sender.address, header, payload)

    def flood(self, ticket, rate, seconds):
        """Strangers' frames to the newest party with that ticket, rate a
        second for seconds (on the caller's thread)."""
        with self.lock:
            state = self.floods[ticket]
        start = time.monotonic()
        for i in range(int(rate * seconds)):
            pause = start + i / rate - time.monotonic()
            if pause > 0:
                time.sleep(pause)
            with self.lock:
                party = self.by_ticket(ticket)
                if party is not None and not party.kicked:
                    stranger = b"STRANGER" + os.urandom(8)
                    if i % 2 == 0:
                        self.deliver_message(party, stranger, 3, 8, i + 1, b"hello")
                    else:
                        self.deliver_message(party, stranger, 2, 2, i + 1, STRANGER_CALL)
                    state[0] += 1
        with self.lock:
            state[1] = False


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    relay = None
    keepalive = 0.1
    poll_seconds = 20.0

    def log_message(self, format, *args):
        pass

    def query(self):
        parsed = urllib.parse.urlsplit(self.path)
        return parsed.path, dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))

    def body(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        data = bytearray()
        while len(data) < length:
            piece = self.rfile.read(length - len(data))
            if not piece:
                break
            data += piece
        return bytes(data)

    def reply(self, code, body=b""):
        self.send_response(code)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if body:
            self.wfile.write(body)

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def dispatch(self):
        path, q = self.query()
        handler = {
            "/gateway/receive": self.receive,
            "/gateway/send": self.send,
            "/test/address": self.test_address,
            "/test/inject": self.test_inject,
            "/test/fail-sends": self.test_fail_sends,
            "/test/sent": self.test_sent,
            "/test/end-poll": self.test_end_poll,
            "/test/kick": self.test_kick,
            "/test/break-joins": self.test_break_joins,
            "/test/stamp-joins": self.test_stamp_joins,
            "/test/refuse-joins": self.test_refuse_joins,
            "/test/stall-sends": self.test_stall_sends,
            "/test/stalled": self.test_stalled,
            "/test/flood": self.test_flood,
        }.get(path)
        if handler is None:
            self.body()
            self.reply(404, b"no such path")
            return
        handler(q)

    # --- the relay --------------------------------------------------------------
    def receive(self, q):
        ticket, token = q.get("ticket", ""), q.get("token", "")
        relay = self.relay
        with relay.lock:
            party = relay.parties.get(token)
            if (not ticket or not token or ticket.startswith("refused")
                    or (party and (party.ticket != ticket or party.kicked))):
                party = None
            elif party is None:
                party = relay.parties[token] = Party(token, ticket)
            if party is not None:
                party.poll_generation += 1
                party.end_poll = False
                generation = party.poll_generation
                relay.lock.notify_all()
        if party is None:
            self.reply(403, b"ticket refused")
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        self.wfile.flush()
        deadline = time.monotonic() + self.poll_seconds
        try:
            while True:
                with relay.lock:
                    relay.lock.wait_for(
                        lambda: party.stream or party.end_poll or party.poll_generation != generation,
                        timeout=self.keepalive)
                    if (party.end_poll or party.kicked or party.poll_generation != generation
                            or time.monotonic() > deadline):
                        break
                    data = bytes(party.stream)
                    party.stream.clear()
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data) if data else b"1\r\n \r\n")
            self.wfile.write(b"0\r\n\r\n")
        except OSError:
            self.close_connection = True

    def send(self, q):
        relay = self.relay
        with relay.lock:
            party = relay.parties.get(q.get("token", ""))
            fail = None
            if party is not None and party.fail_sends > 0:
                party.fail_sends -= 1
                fail = party.fail_mode
            elif party is not None and relay.stall_sends.get(party.ticket, 0) > 0:
                relay.stall_sends[party.ticket] -= 1
                fail = "stall"
        frame = self.body()
        if fail == "stall":
            self.stall(party.ticket)
            return
        if party is None:
            self.reply(403, b"unknown token")
            return
        if fail == "hangup":
            self.close_connection = True
            return
        if fail == "status":
            self.reply(503, b"relay busy")
            return
        if len(frame) < 36:
            self.reply(400, b"short frame")
            return
        header = HEADER.unpack(frame[:36])
        if header[0] != MAGIC or header[2] != len(frame) - 36:
            self.reply(400, b"bad frame")
            return
        if relay.send_delay > 0:
            time.sleep(relay.send_delay)
        relay.route(party, header, frame[36:])
        self.reply(200)

    def stall(self, ticket):
        """Holds a post unanswered until its client closes the connection."""
        relay = self.relay
        with relay.lock:
            relay.stalled[ticket] = relay.stalled.get(ticket, 0) + 1
        try:
            self.connection.settimeout(1.0)
            deadline = time.monotonic() + 60
            while time.monotonic() < deadline:
                try:
                    if not self.connection.recv(1024):
                        break
                except TimeoutError:
                    continue
                except OSError:
                    break
        finally:
            with relay.lock:
                relay.stalled[ticket] -= 1
            self.close_connection = True

    # --- test controls ------------------------------------------------------------
    def party_of(self, q):
        with self.relay.lock:
            return self.relay.by_ticket(q.get("ticket", ""))

    def test_address(self, q):
        party = self.party_of(q)
        self.reply(200 if party else 404, party.address.hex().encode() if party else b"")

    def change_party(self, q, change):
        """Applies change(party, body) to the party the ticket names, under the lock."""
        data = self.body()
        with self.relay.lock:
            party = self.relay.by_ticket(q.get("ticket", ""))
            if party is not None:
                change(party, data)
                self.relay.lock.notify_all()
        self.reply(200 if party else 404)

    def test_inject(self, q):
        self.change_party(q, lambda party, data: party.stream.extend(data))

    def test_fail_sends(self, q):
        def fail(party, _):
            party.fail_sends = int(q.get("count", "1"))
            party.fail_mode = q.get("mode", "hangup")
        self.change_party(q, fail)

    def test_sent(self, q):
        with self.relay.lock:
            party = self.relay.by_ticket(q.get("ticket", ""))
            lines = party.sent if party else []
            if party:
                party.sent = []
        self.reply(200 if party else 404, "".join(line + "\n" for line in lines).encode())

    def test_end_poll(self, q):
        self.change_party(q, lambda party, _: setattr(party, "end_poll", True))

    def test_kick(self, q):
        self.change_party(q, lambda party, _: setattr(party, "kicked", True))

    def test_break_joins(self, q):
        self.change_party(q, lambda party, _: self.relay.broken_joins.add(party.ticket))

    def test_stamp_joins(self, q):
        self.change_party(q, lambda party, _: self.relay.stamped_joins.add(party.ticket))

    def test_refuse_joins(self, q):
        self.body()
        with self.relay.lock:
            self.relay.refused_joins[q.get("ticket", "")] = int(q.get("count", "1"))
        self.reply(200)


    def test_stall_sends(self, q):
        self.body()
        with self.relay.lock:
            self.relay.stall_sends[q.get("ticket", "")] = int(q.get("count", "1"))
        self.reply(200)

    def test_stalled(self, q):
        with self.relay.lock:
            count = self.relay.stalled.get(q.get("ticket", ""), 0)
        self.reply(200, b"%d" % count)

    def test_flood(self, q):
        self.body()
        ticket = q.get("ticket", "")
        if self.command == "POST":
            rate, seconds = float(q.get("rate", "20")), float(q.get("seconds", "1"))
            with self.relay.lock:
                self.relay.floods[ticket] = [0, True]
            threading.Thread(target=self.relay.flood, args=(ticket, rate, seconds), daemon=True).start()
            self.reply(200)
            return
        with self.relay.lock:
            sent, running = self.relay.floods.get(ticket, [0, False])
        self.reply(200, b"%d %d" % (sent, 1 if running else 0))


def serve(args):
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from net_test_server import Server, tls_context

    relay = Relay(args.join_delay, args.send_delay)
    handler = type("RelayHandler", (Handler,), {
        "relay": relay, "keepalive": args.keepalive, "poll_seconds": args.poll_seconds})
    if args.hello_ticket and args.hello_every > 0:
        def say_hello():
            mid = 0
            while True:
                time.sleep(args.hello_every)
                mid += 1
                with relay.lock:
                    party = relay.by_ticket(args.hello_ticket)
                    if party is not None and not party.kicked:
                        relay.deliver_message(party, HELLO_SENDER, 3, 8, mid, b"hello")
        threading.Thread(target=say_hello, daemon=True).start()
    server = Server(handler, tls_context(args.certs, "server"), args.port)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    temporary = os.path.join(args.dir, "relay.env.tmp")
    with open(temporary, "w") as f:
        f.write("RELAY=%d\n" % server.server_address[1])
    os.replace(temporary, os.path.join(args.dir, "relay.env"))
    time.sleep(args.lifetime)
    return 0


def stop(directory):
    return fixture_process.stop(directory, b"relay_test_server")


def start(args):
    os.makedirs(args.dir, exist_ok=True)
    stop(args.dir)
    env_file = os.path.join(args.dir, "relay.env")
    if os.path.exists(env_file):
        os.remove(env_file)
    command = [sys.executable, os.path.abspath(__file__), "serve", args.dir, "--certs", args.certs,
               "--keepalive", str(args.keepalive), "--poll-seconds", str(args.poll_seconds),
               "--lifetime", str(args.lifetime), "--port", str(args.port), "--join-delay", str(args.join_delay),
               "--send-delay", str(args.send_delay),
               "--hello-ticket", args.hello_ticket, "--hello-every", str(args.hello_every)]
    with open(os.path.join(args.dir, "relay.out"), "w") as out:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=out, stderr=out,
                                   start_new_session=True)
    with open(os.path.join(args.dir, "relay.pid"), "w") as f:
        f.write("%d\n" % process.pid)
    for _ in range(1200):  # a minute at most: a loaded machine starts Python slowly
        if os.path.exists(env_file):
            with open(env_file) as f:
                sys.stdout.write(f.read())
            return 0
        if process.poll() is not None:
            break
        time.sleep(0.05)
    sys.stderr.write("relay_test_server.py did not start\n")
    with open(os.path.join(args.dir, "relay.out")) as f:
        sys.stderr.write(f.read())
    stop(args.dir)
    return 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("action", choices=["start", "stop", "serve"])
    parser.add_argument("dir")
    parser.add_argument("--certs", default="")
    parser.add_argument("--keepalive", type=float, default=0.1)
    parser.add_argument("--poll-seconds", type=float, default=20.0)
    parser.add_argument("--lifetime", type=float, default=LIFETIME)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--join-delay", type=float, default=0.0)
    parser.add_argument("--send-delay", type=float, default=0.0)
    parser.add_argument("--hello-ticket", default="")
    parser.add_argument("--hello-every", type=float, default=0.0)
    args = parser.parse_args()
    if args.action == "stop":
        return stop(args.dir)
    if args.action == "serve":
        return serve(args)
    return start(args)


if __name__ == "__main__":
    sys.exit(main())
