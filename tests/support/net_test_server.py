#!/usr/bin/env python3
"""Servers the network tests talk to, all on 127.0.0.1 in one process.

Listeners (each on a free port, written as NAME=PORT lines to <dir>/ports.env
once all of them accept connections):
  PLAIN          HTTP with the fault-injection paths below
  TLS            the same over TLS, with a certificate of the test CA
  UNTRUSTED      the same over TLS, with a self-signed certificate
  CHECK_OK, CHECK_OK_MORE, CHECK_LOWER, CHECK_EMPTY, CHECK_503
                 TLS servers whose "/check.txt" answers "OK", "OK and more",
                 "ok", an empty body, and status 503
  MANAGED        the stand-in of the managed-storage server (TLS), see
                 managed_storage_server.py
  SOCKS          a SOCKS4, SOCKS4a and SOCKS5 proxy (SOCKS5 user "zuser",
                 password "zpass" when the client offers credentials); the
                 name "proxy-only.invalid" resolves to 127.0.0.1 here only

Paths of the HTTP servers (query parameters in brackets):
  /check.txt                 "OK"
  /bytes[n, chunked, range]  n pattern bytes (i % 251); chunked=1 without a
                             length; range=a-b answers 206 with Content-Range;
                             a Range request header is honoured
  /stall[n]                  announces 2n bytes, sends n, then sends nothing
  /status[code, body]        that status with that body
  /html503                   503 with an HTML error page
  /s3error                   403 with an XML error document
  /redirect[to, code]        a redirect (302 unless code) to "to"
  /loop                      a redirect to itself
  /hangup                    closes the connection without an answer
  /headers                   200, the request's header lines as the body
  /upload                    reads the body (inflating Content-Encoding:
                             deflate) and answers "received=R decoded=D md5=M"
  /sink                      reads and drops the body: "received=R"
  /reject403[after, close]   reads "after" body bytes, answers 403 (closing
                             the connection when close=1) and drains
  /early200[after, close]    the same with a 200
  /s3fault/<kind>/<key>      an S3 object store gone wrong, by kind:
                               badetag    PUT and GET answer 200 with an ETag
                                          that is not the MD5 of the content
                               noetag     GET and HEAD answer 200 without ETag
                               copyerror  PUT answers 200 with an S3 error
                                          document (a copy that failed late)
                               skewed     403 "RequestTimeTooSkewed" with the
                                          server's ServerTime when the request's
                                          Date is more than 300 s off, else
                                          200 with "in time" and its ETag
                               emptypiece a ranged GET answers 206 with a total
                                          length of 100 and no byte
  /s3fault?...               a bucket listing that never moves on: the same
                             truncated page of one key, whatever the marker
  /cffault/<container>?...   a Cloud Files listing that never moves on: the
                             same full page of 500 objects, whatever the marker
  /a/b.png                   a 2x3 PNG picture sent as "text/html"
  /pictures/<kind>           pictures for the monitor, by kind: png (the same
                             picture as "image/png"), text (a text that is no
                             picture, as "image/png"), large (5 MiB as
                             "image/png")
  /cfpage/<kind>/<container> a Cloud Files listing page (any query), by kind:
                               notxml     XML cut off inside an object
                               empty      an empty body
                               comment    a comment and no element
                               controls   three objects whose names hold CR,
                                          0x05 and CR LF, as raw bytes
Every reply carries X-Peer-Port, the client's port, so tests can see whether
a connection was reused.

Update-feed stand-ins, one TLS listener (test CA) per scenario, made and
ended through the PLAIN listener:
  POST /updatefeed_new       body: a scenario (JSON, see UpdateFeedServer);
                             answers the new listener's port
  GET  /updatefeed_log[port] the requests that listener saw, one
                             "METHOD /path?query" line each, oldest first
  POST /updatefeed_close[port]

Used by tests/support/net_test_servers.sh; exits by itself after --lifetime
seconds so that an interrupted test run leaves nothing behind.
"""

import argparse
import email.utils
import hashlib
import json
import http.server
import os
import select
import socket
import socketserver
import ssl
import struct
import sys
import threading
import time
import urllib.parse
import zlib
from xml.sax.saxutils import escape, quoteattr

import managed_storage_server

PATTERN = bytes(i % 251 for i in range(251 * 64))
SOCKS_USER = b"zuser"
SOCKS_PASSWORD = b"zpass"
PROXY_ONLY_NAME = b"proxy-only.invalid"


def pattern_bytes(start, length):
    out = bytearray()
    offset = start % 251
    while len(out) < length:
        take = min(length - len(out), len(PATTERN) - offset)
        out += PATTERN[offset:offset + take]
        offset = 0
    return bytes(out)


# Large bodies go out in blocks of a whole number of pattern periods, so every
# block starts at pattern offset 0 and one block serves them all.
BLOCK = PATTERN * 64


def small_png():
    """A 2x3 picture, red above blue, as a PNG file."""
    raw = b"".join(b"\0" + (b"\xff\0\0" if y < 1 else b"\0\0\xff") * 2 for y in range(3))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 2, 3, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))

class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    check_reply = (200, b"OK")

    def log_message(self, format, *args):
        pass

    def handle_expect_100(self):
        # A refusal of the whole body answers without "100 Continue".
        if "after=0&" in self.path or self.path.endswith("after=0"):
            return True
        return super().handle_expect_100()

    # --- helpers -----------------------------------------------------------
    def query(self):
        parsed = urllib.parse.urlsplit(self.path)
        return parsed.path, dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))

    def reply(self, code, body=b"", headers=None, content_type="text/plain"):
        self.send_response(code)
        self.send_header("X-Peer-Port", str(self.client_address[1]))
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        if code not in (204, 304) and not (100 <= code < 200):
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD" and body:
            self.wfile.write(body)

    def count_body(self):
        """Reads and drops the request body; answers its length as sent."""
        total = 0
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while True:
                size = int(self.rfile.readline().split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    return total
                while size > 0:
                    piece = self.rfile.read1(min(size, 1 << 20))
                    if not piece:
                        return total
                    size -= len(piece)
                    total += len(piece)
                self.rfile.readline()
        length = int(self.headers.get("Content-Length", "0") or "0")
        while total < length:
            piece = self.rfile.read1(min(1 << 20, length - total))
            if not piece:
                break
            total += len(piece)
        return total

    def read_body(self, limit=None):
        """The request body as sent (chunked or with a length), at most limit bytes."""
        out = bytearray()
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            while limit is None or len(out) < limit:
                size_line = self.rfile.readline()
                if not size_line:
                    break
                size = int(size_line.split(b";")[0].strip() or b"0", 16)
                if size == 0:
                    self.rfile.readline()
                    break
                out += self.rfile.read(size)
                self.rfile.readline()
            return bytes(out)
        length = int(self.headers.get("Content-Length", "0") or "0")
        if limit is not None:
            length = min(length, limit)
        while len(out) < length:
            chunk = self.rfile.read1(min(65536, length - len(out)))
            if not chunk:
                break
            out += chunk
        return bytes(out)

    def drain(self, seconds=10):
        self.connection.settimeout(seconds)
        try:
            while self.rfile.read1(65536):
                pass
        except OSError:
            pass
        self.close_connection = True

    # --- dispatch ------------------------------------------------------------
    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_PUT(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def dispatch(self):
        path, q = self.query()
        if path.startswith("/s3fault/"):
            self.s3fault(path.split("/")[2])
            return
        if path == "/s3fault" or path.startswith("/cffault/"):
            self.stuck_listing(path == "/s3fault")
            return
        if path.startswith("/cfpage/"):
            self.cfpage(path.split("/")[2])
            return
        if path == "/a/b.png" or path.startswith("/pictures/"):
            self.picture(path)
            return
        handler = getattr(self, "path_" + path.strip("/").replace(".", "_"), None)
        if handler is None:
            self.read_body()
            self.reply(404, b"no such path")
            return
        handler(q)

    def path_check_txt(self, q):
        code, body = self.check_reply
        self.reply(code, body)

    def path_bytes(self, q):
        n = int(q.get("n", "0"))
        if q.get("range"):
            first, last = (int(x) for x in q["range"].split("-"))
            self.reply(206, pattern_bytes(first, last - first + 1),
                       {"Content-Range": "bytes %d-%d/%d" % (first, last, n)}, "application/octet-stream")
            return
        wanted = self.headers.get("Range", "")
        if wanted.startswith("bytes=") and wanted.endswith("-"):
            first = int(wanted[6:-1])
            self.reply(206, pattern_bytes(first, n - first),
                       {"Content-Range": "bytes %d-%d/%d" % (first, n - 1, n)}, "application/octet-stream")
            return
        if q.get("chunked") == "1":
            self.send_response(200)
            self.send_header("X-Peer-Port", str(self.client_address[1]))
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            data = pattern_bytes(0, n)
            for i in range(0, len(data), 65536):
                piece = data[i:i + 65536]
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
            self.wfile.write(b"0\r\n\r\n")
            return
        self.send_response(200)
        self.send_header("X-Peer-Port", str(self.client_address[1]))
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(n))
        self.end_headers()
        if self.command == "HEAD":
            return
        sent = 0
        while sent < n:
            piece = memoryview(BLOCK)[:min(len(BLOCK), n - sent)]
            self.wfile.write(piece)
            sent += len(piece)

    def path_stall(self, q):
        n = int(q.get("n", "100"))
        self.send_response(200)
        self.send_header("Content-Length", str(2 * n))
        self.end_headers()
        self.wfile.write(pattern_bytes(0, n))
        self.wfile.flush()
        self.wait_for_client_to_give_up()

    def wait_for_client_to_give_up(self):
        """Sends nothing more until the client closes (or a minute passed)."""
        self.connection.settimeout(60)
        try:
            self.connection.recv(1)
        except OSError:
            pass
        self.close_connection = True

    def path_status(self, q):
        self.read_body()
        self.reply(int(q.get("code", "200")), q.get("body", "").encode())

    def path_html503(self, q):
        self.read_body()
        page = (b"<html><title>Service Unavailable</title>"
                b"<body><h1>Service Unavailable</h1><p>HTTP Error 503.</p></body></html>")
        self.reply(503, page, content_type="text/html")

    def path_s3error(self, q):
        self.read_body()
        document = (b'<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>AccessDenied</Code>'
                    b"<Message>Access Denied</Message><ServerTime>2024-05-01T10:00:00Z</ServerTime>"
                    b"<RequestId>4442587FB7D0A2F9</RequestId></Error>")
        self.reply(403, document, content_type="application/xml")

    def path_redirect(self, q):
        self.read_body()
        self.reply(int(q.get("code", "302")), b"moved", {"Location": q.get("to", "/")})

    def path_hangup(self, q):
        self.close_connection = True

    def path_loop(self, q):
        self.read_body()
        self.reply(302, b"again", {"Location": "/loop"})

    def path_headers(self, q):
        self.read_body()
        self.reply(200, "".join("%s: %s\r\n" % item for item in self.headers.items()).encode())

    def path_upload(self, q):
        raw = self.read_body()
        decoded = raw
        if self.headers.get("Content-Encoding", "").lower() == "deflate":
            decoded = zlib.decompress(raw)
        digest = hashlib.md5(decoded).hexdigest()
        body = ("received=%d decoded=%d md5=%s method=%s" % (len(raw), len(decoded), digest, self.command)).encode()
        self.reply(200, body, {"ETag": '"%s"' % digest})

    def path_sink(self, q):
        self.reply(200, b"received=%d" % self.count_body())

    def answer_early(self, q, code):
        self.read_body(int(q.get("after", "0")))
        self.reply(code, b"<Error><Code>AccessDenied</Code><Message>Refused</Message></Error>",
                   {"Connection": "close"} if q.get("close") == "1" else {})
        self.wfile.flush()
        # The client's send stalls for a moment, so it reads the answer
        # before its body is through.
        time.sleep(0.3)
        self.drain()

    def picture(self, path):
        self.read_body()
        if path == "/a/b.png":
            self.reply(200, small_png(), content_type="text/html")
        elif path == "/pictures/png":
            self.reply(200, small_png(), content_type="image/png")
        elif path == "/pictures/text":
            self.reply(200, b"this is no picture", content_type="image/png")
        elif path == "/pictures/large":
            self.reply(200, small_png() + b"\0" * (5 << 20), content_type="image/png")
        else:
            self.reply(404, b"no such picture")

    def cfpage(self, kind):
        self.read_body()

        def entry(name):
            return (b"<object><name>" + name + b"</name><hash>0cc175b9c0f1b6a831c399e269772661</hash>"
                    b"<bytes>1</bytes><content_type>application/octet-stream</content_type>"
                    b"<last_modified>2026-01-02T03:04:05.000000</last_modified></object>")

        pages = {
            "notxml": b'<?xml version="1.0" encoding="UTF-8"?>\n<container name="box"><object><name>a</name>',
            "empty": b"",
            "comment": b"<!-- no listing -->",
            "controls": (b'<?xml version="1.0" encoding="UTF-8"?>\n<container name="box">' + entry(b"a\rb")
                         + entry(b"c\x05d") + entry(b"e\r\nf") + b"</container>"),
        }
        if kind not in pages:
            self.reply(404, b"no such page")
            return
        self.reply(200, pages[kind], None, "application/xml; charset=utf-8")

    def s3fault(self, kind):
        content = self.read_body()
        if kind == "badetag":
            body = b"" if self.command == "PUT" else b"fault"
            digest = hashlib.md5(content if self.command == "PUT" else body).hexdigest()
            wrong = ("0" if digest[0] != "0" else "1") + digest[1:]
            self.reply(200, body, {"ETag": '"%s"' % wrong})
        elif kind == "noetag":
            self.reply(200, b"" if self.command == "HEAD" else b"data")
        elif kind == "copyerror":
            self.reply(200, b'<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>InternalError</Code>'
                       b"<Message>We encountered an internal error. Please try again.</Message></Error>",
                       content_type="application/xml")
        elif kind == "skewed":
            now = time.time()
            sent = email.utils.parsedate_to_datetime(self.headers.get("Date", "")).timestamp()
            if abs(sent - now) > 300:
                server_time = time.strftime("%Y-%m-%dT%H:%M:%S.000Z", time.gmtime(now))
                document = ('<?xml version="1.0" encoding="UTF-8"?>\n<Error><Code>RequestTimeTooSkewed</Code>'
                            "<Message>The difference between the request time and the current time is too large."
                            "</Message><ServerTime>%s</ServerTime></Error>" % server_time).encode()
                self.reply(403, document, content_type="application/xml")
            else:
                body = b"in time"
                self.reply(200, body, {"ETag": '"%s"' % hashlib.md5(body).hexdigest()})
        elif kind == "emptypiece":
            self.reply(206, b"", {"Content-Range": "bytes 0-99/100"})
        else:
            self.reply(404, b"no such fault")

    def stuck_listing(self, s3):
        if s3:
            body = ('<?xml version="1.0" encoding="UTF-8"?>\n<ListBucketResult '
                    'xmlns="http://s3.amazonaws.com/doc/2006-03-01/"><Name>s3fault</Name><IsTruncated>true'
                    "</IsTruncated><Contents><Key>stuck/a</Key><LastModified>2018-02-17T12:00:00.000Z"
                    '</LastModified><ETag>"5d41402abc4b2a76b9719d911017c592"</ETag><Size>5</Size></Contents>'
                    "</ListBucketResult>")
        else:
            body = '<?xml version="1.0" encoding="UTF-8"?>\n<container name="stuck">%s</container>' % "".join(
                "<object><name>n%03d</name><hash>5d41402abc4b2a76b9719d911017c592</hash><bytes>5</bytes>"
                "<last_modified>2018-02-17T12:00:00.000000</last_modified></object>" % i for i in range(500))
        self.reply(200, body.encode(), content_type="application/xml")

    def path_reject403(self, q):
        self.answer_early(q, 403)

    def path_early200(self, q):
        self.answer_early(q, 200)

    # --- update-feed stand-ins -----------------------------------------------
    def path_updatefeed_new(self, q):
        scenario = json.loads(self.read_body() or b"{}")
        server = UpdateFeedServer(scenario, TRUSTED[0])
        with FEEDS_LOCK:
            FEEDS[server.port] = server
        # A short poll, so that closing it does not keep the test waiting.
        threading.Thread(target=server.serve_forever, kwargs={"poll_interval": 0.02}, daemon=True).start()
        self.reply(200, str(server.port).encode())

    def feed_of(self, q):
        with FEEDS_LOCK:
            return FEEDS.get(int(q.get("port", "0")))

    def path_updatefeed_log(self, q):
        server = self.feed_of(q)
        if server is None:
            self.reply(404, b"no such feed")
            return
        with server.lock:
            lines = list(server.requests)
        self.reply(200, "".join(line + "\n" for line in lines).encode())

    def path_updatefeed_close(self, q):
        self.read_body()
        with FEEDS_LOCK:
            server = FEEDS.pop(int(q.get("port", "0")), None)
        if server is not None:
            server.shutdown()
            server.server_close()
        self.reply(200, b"closed")


def make_check_handler(code, body):
    return type("CheckHandler", (Handler,), {"check_reply": (code, body)})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, handler, context=None, port=0):
        super().__init__(("127.0.0.1", port), handler)
        self.context = context

    def get_request(self):
        sock, address = super().get_request()
        if self.context is not None:
            # The handshake runs on the handler's thread, at its first read.
            sock = self.context.wrap_socket(sock, server_side=True, do_handshake_on_connect=False)
        return sock, address

    def handle_error(self, request, client_address):
        pass


# --- update feed ------------------------------------------------------------------

FEEDS = {}
FEEDS_LOCK = threading.Lock()
TRUSTED = [None]  # the TLS context of the test CA's certificate, set by main

# What a scenario's feed says unless it says otherwise. "{host}" is the
# stand-in's "127.0.0.1:port"; "{md5}", "{MD5}" and "{length}" are the MD5
# (lower or upper case) and the size of the scenario's installer file.
FEED_DEFAULTS = {
    "title": "Zorvik Server Dazived 3.24",
    "releaseNotesLink": "https://{host}/notes/3.24.html",
    "url": "https://{host}/downloads/ZorvikSetup.exe",
    "length": "{length}",
    "version": "98",
    "shortVersionString": "3.24",
    "md5": "{md5}",
    "signature": None,
}
INSTALLER_PATH = "/downloads/ZorvikSetup.exe"


class UpdateFeedServer(Server):
    """One update feed with its installer files, as a scenario describes it:
      feed          values replacing FEED_DEFAULTS (null leaves a piece out)
      raw_feed      a body served instead of the feed
      feed_answers  what the first feed requests get instead of the feed:
                    a status number, "hangup" (closed without an answer) or
                    "stall" (nothing, until the client gives up)
      installer     the path of the file the placeholders describe
      files         path -> {"size": n pattern bytes, "answers": as for the
                    feed, "cut_after": n (then the connection is reset),
                    "trickle": true (1 KB every 20 ms)}
    The installer path holds 100000 bytes unless files says otherwise."""

    def __init__(self, scenario, context):
        super().__init__(UpdateFeedHandler, context)
        self.port = self.server_address[1]
        self.scenario = scenario
        self.lock = threading.Lock()
        self.requests = []
        self.feed_answers = list(scenario.get("feed_answers", []))
        self.files = scenario.get("files", {INSTALLER_PATH: {"size": 100000}})
        self.file_answers = {path: list(f.get("answers", [])) for path, f in self.files.items()}
        self.installer = scenario.get("installer", INSTALLER_PATH)

    def next_answer(self, answers):
        with self.lock:
            return answers.pop(0) if answers else None

    def feed_body(self):
        if "raw_feed" in self.scenario:
            return self.scenario["raw_feed"].encode()
        size = self.files.get(self.installer, {}).get("size", 0)
        content = pattern_bytes(0, size)
        digest = hashlib.md5(content).hexdigest()
        values = dict(FEED_DEFAULTS, **self.scenario.get("feed", {}))
        for name, value in values.items():
            if value is not None:
                values[name] = (str(value).replace("{host}", "127.0.0.1:%d" % self.port)
                                .replace("{md5}", digest).replace("{MD5}", digest.upper())
                                .replace("{length}", str(size)))
        item = ["<title>%s</title>" % escape(values["title"]) if values["title"] is not None else "",
                "<sparkle:releaseNotesLink>%s</sparkle:releaseNotesLink>" % escape(values["releaseNotesLink"])
                if values["releaseNotesLink"] is not None else "",
                "<pubDate>Mon, 03 Jun 2024 10:00:00 +0000</pubDate>"]
        attributes = [("url", "url"), ("length", "length"), ("sparkle:version", "version"),
                      ("sparkle:shortVersionString", "shortVersionString"), ("md5", "md5"),
                      ("signature", "signature")]
        if self.scenario.get("enclosure", True):
            item.append("<enclosure %s type=\"application/octet-stream\"/>" % " ".join(
                "%s=%s" % (wire, quoteattr(values[key])) for wire, key in attributes if values[key] is not None))
        text = ('<?xml version="1.0" encoding="utf-8"?>\n'
                '<rss version="2.0" xmlns:sparkle="urn:zorvik:update-feed">\n'
                "<channel><title>Zorvik Server Dazived updates</title>\n"
                "<item>%s</item>\n"
                "<item><title>older</title><enclosure url=\"https://127.0.0.1/old.exe\" sparkle:version=\"90\"/></item>\n"
                "</channel></rss>\n") % "".join(item)
        return text.encode()


class UpdateFeedHandler(Handler):
    def dispatch(self):
        with self.server.lock:
            self.server.requests.append("%s %s" % (self.command, self.path))
        path, _ = self.query()
        if path == "/updatecheck.aspx":
            if not self.special_answer(self.server.next_answer(self.server.feed_answers)):
                self.reply(200, self.server.feed_body(), content_type="application/rss+xml")
            return
        spec = self.server.files.get(path)
        if spec is None:
            self.reply(404, b"no such file")
            return
        if self.special_answer(self.server.next_answer(self.server.file_answers[path])):
            return
        content = pattern_bytes(0, spec.get("size", 0))
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(len(content)))
        self.end_headers()
        if "cut_after" in spec:
            self.wfile.write(content[:spec["cut_after"]])
            self.wfile.flush()
            time.sleep(0.1)
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            self.connection.close()
            self.close_connection = True
            return
        step = 1024 if spec.get("trickle") else len(content)
        for i in range(0, len(content), max(step, 1)):
            self.wfile.write(content[i:i + step])
            if spec.get("trickle"):
                self.wfile.flush()
                time.sleep(0.02)

    def special_answer(self, answer):
        """Gives a scheduled non-answer; False when there is none."""
        if answer is None:
            return False
        if answer == "hangup":
            self.close_connection = True
        elif answer == "stall":
            self.wait_for_client_to_give_up()
        else:
            self.reply(int(answer), b"try again later")
        return True


# --- SOCKS ------------------------------------------------------------------------

def recv_exact(sock, n):
    data = b""
    while len(data) < n:
        piece = sock.recv(n - len(data))
        if not piece:
            raise ConnectionError("closed")
        data += piece
    return data


def recv_until_nul(sock):
    data = b""
    while True:
        c = recv_exact(sock, 1)
        if c == b"\0":
            return data
        data += c


def resolve(name):
    if name == PROXY_ONLY_NAME:
        return "127.0.0.1"
    return socket.gethostbyname(name.decode())


def relay(a, b):
    sockets = [a, b]
    try:
        while True:
            ready, _, _ = select.select(sockets, [], [], 120)
            if not ready:
                return
            for s in ready:
                data = s.recv(65536)
                if not data:
                    return
                (b if s is a else a).sendall(data)
    except OSError:
        return


class SocksHandler(socketserver.BaseRequestHandler):
    def handle(self):
        client = self.request
        try:
            version = recv_exact(client, 1)[0]
            if version == 4:
                target = self.socks4(client)
            elif version == 5:
                target = self.socks5(client)
            else:
                return
            if target is None:
                return
            with socket.create_connection(target, timeout=10) as upstream:
                upstream.settimeout(None)
                if version == 4:
                    client.sendall(b"\x00\x5a" + b"\0" * 6)
                else:
                    client.sendall(b"\x05\x00\x00\x01" + b"\0" * 6)
                relay(client, upstream)
        except (OSError, ConnectionError, ValueError):
            return

    def socks4(self, client):
        command, port = struct.unpack("!BH", recv_exact(client, 3))
        address = recv_exact(client, 4)
        recv_until_nul(client)  # user id
        if address[:3] == b"\0\0\0" and address[3] != 0:  # SOCKS4a: the proxy resolves
            host = resolve(recv_until_nul(client))
        else:
            host = socket.inet_ntoa(address)
        if command != 1:
            client.sendall(b"\x00\x5b" + b"\0" * 6)
            return None
        return (host, port)

    def socks5(self, client):
        methods = recv_exact(client, recv_exact(client, 1)[0])
        if 2 in methods:
            client.sendall(b"\x05\x02")
            recv_exact(client, 1)
            user = recv_exact(client, recv_exact(client, 1)[0])
            password = recv_exact(client, recv_exact(client, 1)[0])
            good = user == SOCKS_USER and password == SOCKS_PASSWORD
            client.sendall(b"\x01\x00" if good else b"\x01\x01")
            if not good:
                return None
        elif 0 in methods:
            client.sendall(b"\x05\x00")
        else:
            client.sendall(b"\x05\xff")
            return None
        _, command, _, kind = recv_exact(client, 4)
        if kind == 1:
            host = socket.inet_ntoa(recv_exact(client, 4))
        elif kind == 3:
            host = resolve(recv_exact(client, recv_exact(client, 1)[0]))
        elif kind == 4:
            host = socket.inet_ntop(socket.AF_INET6, recv_exact(client, 16))
        else:
            return None
        port = struct.unpack("!H", recv_exact(client, 2))[0]
        if command != 1:
            client.sendall(b"\x05\x07\x00\x01" + b"\0" * 6)
            return None
        return (host, port)


class SocksServer(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


def tls_context(directory, name):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(directory, name + ".pem"), os.path.join(directory, name + ".key"))
    return context


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True)
    parser.add_argument("--lifetime", type=float, default=3600)
    args = parser.parse_args()

    trusted = tls_context(args.dir, "server")
    TRUSTED[0] = trusted
    servers = {
        "PLAIN": Server(Handler),
        "TLS": Server(Handler, trusted),
        "UNTRUSTED": Server(Handler, tls_context(args.dir, "untrusted")),
        "CHECK_OK": Server(make_check_handler(200, b"OK"), trusted),
        "CHECK_OK_MORE": Server(make_check_handler(200, b"OK and more"), trusted),
        "CHECK_LOWER": Server(make_check_handler(200, b"ok"), trusted),
        "CHECK_EMPTY": Server(make_check_handler(200, b""), trusted),
        "CHECK_503": Server(make_check_handler(503, b"down"), trusted),
        "SOCKS": SocksServer(("127.0.0.1", 0), SocksHandler),
        "MANAGED": Server(managed_storage_server.make_handler(os.path.join(args.dir, "managed")), trusted),
    }
    for server in servers.values():
        threading.Thread(target=server.serve_forever, daemon=True).start()

    lines = "".join("%s=%d\n" % (name, server.server_address[1]) for name, server in servers.items())
    temporary = os.path.join(args.dir, "servers.env.tmp")
    with open(temporary, "w") as f:
        f.write(lines)
    os.replace(temporary, os.path.join(args.dir, "servers.env"))
    time.sleep(args.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
