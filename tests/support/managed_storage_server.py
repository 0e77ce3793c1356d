"""A stand-in for the managed-storage server, served by net_test_server.py
(listener MANAGED, TLS with the test CA).

It works on objects kept in a local folder: each object is named by the path
of the URL a descriptor gives for it (percent-decoded), stored as
<folder>/objects/<md5 hex of that path>. Partial uploads are kept as
<folder>/partials/<md5 hex of the resume key's URL>. Every call appends a
line "<name> machinekey=<key> bucketid=<id> bytes=<body bytes>" to
<folder>/calls.log.

With a storage peer (make_handler's peer: its TLS port and CA file), the
objects live where the real server keeps them: the stand-in reads and writes
them at the peer with the URL path and the signed header block a descriptor
gives (whatever host the URL names), so updated and resumed uploads read back
through the online disk. Partial uploads and the calls log stay local.

Requests need the query loginticket=<TICKET> (decoded); others get 403.
The machine key chooses a behaviour for tests:
  bs<N>              startupdate reports blocks of N bytes (default 4096)
  bad-prefix, bad-xml, bad-blocksize, bad-hashsize, bad-table
                     startupdate answers malformed update information
  fail-gccomplete    gccomplete answers 500
  seq:A,B,...[:tag]  the calls made with this machine key get the answers in
                     turn, the last one repeating: "ok" (the call's normal
                     work), a status ("403", "500": that status, a short text
                     body), "garbage" (200, a body that is not XML),
                     "otherroot" (200, XML whose root is "other"), "nosession"
                     (200, a "gcstart" without "sessionid"), "cut<N>" (a
                     "resumeupload2" keeps only N bytes of its data as the
                     partial upload and answers 500); the tag keeps the
                     counts of two tests apart
  on:C=A,D=B,...[:tag] every call named C gets answer A (the answers of
                     "seq:"), every call named D answer B, other calls their
                     normal work; e.g. "on:startupdate=403:t1",
                     "on:updatefile=304:t2"
"""

import hashlib
import http.client
import itertools
import os
import ssl
import secrets
import threading
import urllib.parse
import xml.etree.ElementTree as ElementTree
from xml.sax.saxutils import escape
import zlib
import http.server

TICKET = "tick/et 1"
HASH_SIZE = 8


def md5hex(data):
    return hashlib.md5(data).hexdigest()


def weak_checksum(block):
    """s1 = sum of the bytes taken as signed, s2 = sum of (length - i) x byte i,
    which is the sum of the running sums."""
    signed = memoryview(block).cast("b")
    s1 = sum(signed)
    s2 = sum(itertools.accumulate(signed))
    return ((s2 & 0xFFFF) << 16) | (s1 & 0xFFFF)


def url_key(url):
    return urllib.parse.unquote(urllib.parse.urlsplit(url.strip()).path)


class PeerError(Exception):
    """The storage peer refused a read or write; status is its answer."""

    def __init__(self, status):
        super().__init__("peer answered %d" % status)
        self.status = status


def header_pairs(block):
    """The "Name: value" lines of a header block."""
    pairs = []
    for line in block.replace("\r\n", "\n").split("\n"):
        name, colon, value = line.partition(":")
        if colon and name.strip():
            pairs.append((name.strip(), value.strip()))
    return pairs


def crypt_metadata(pairs):
    """The "crypt" and "crypt-salt" user metadata among header pairs, under
    any storage's metadata prefix."""
    found = {}
    for name, value in pairs:
        lower = name.lower()
        for key in ("crypt-salt", "crypt"):
            if lower.endswith("-meta-" + key):
                found[key] = value
                break
    return found


class State:
    def __init__(self, folder, peer=None):
        self.folder = folder
        self.peer = peer  # (port, CA file) of the storage peer, or None
        self.lock = threading.Lock()
        self.updates = {}   # update key -> (stored object key, block size)
        self.sessions = {}  # session id -> {object key: repacked bytes}
        self.script_calls = {}  # "seq:" machine key -> calls so far
        for sub in ("objects", "partials"):
            os.makedirs(os.path.join(folder, sub), exist_ok=True)

    def object_file(self, key):
        return os.path.join(self.folder, "objects", md5hex(key.encode()))

    def partial_file(self, key):
        return os.path.join(self.folder, "partials", md5hex(key.encode()))

    def peer_request(self, method, url, headers, body=None):
        """One request to the peer with the descriptor's URL path and headers."""
        port, ca_file = self.peer
        context = ssl.create_default_context(cafile=ca_file)
        connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=60)
        try:
            split = urllib.parse.urlsplit(url.strip())
            target = split.path + ("?" + split.query if split.query else "")
            connection.putrequest(method, target, skip_accept_encoding=True)
            for name, value in header_pairs(headers):
                if name.lower() not in ("host", "content-length"):
                    connection.putheader(name, value)
            if body is not None:
                connection.putheader("Content-Length", str(len(body)))
            connection.endheaders(body)
            reply = connection.getresponse()
            return reply.status, reply.read(), reply.getheaders()
        finally:
            connection.close()

    def load(self, url, headers):
        """The stored object a descriptor names, or None when there is none."""
        return self.load_with_crypt(url, headers)[0]

    def load_with_crypt(self, url, headers):
        """The stored object (or None) and its encryption metadata ("crypt",
        "crypt-salt"; a local object has fixed ones)."""
        if self.peer is None:
            return read_file(self.object_file(url_key(url))), {"crypt": "aes", "crypt-salt": "salt1"}
        status, data, reply_headers = self.peer_request("GET", url, headers)
        if status == 404:
            return None, {}
        if status // 100 != 2:
            raise PeerError(status)
        return data, crypt_metadata(reply_headers)

    def store(self, url, headers, data):
        if self.peer is None:
            write_file(self.object_file(url_key(url)), data)
            return
        status, _, _ = self.peer_request("PUT", url, headers, data)
        if status // 100 != 2:
            raise PeerError(status)

    def log(self, line):
        with self.lock, open(os.path.join(self.folder, "calls.log"), "a") as f:
            f.write(line + "\n")


def read_file(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def write_file(path, data):
    temporary = path + ".tmp" + secrets.token_hex(4)
    with open(temporary, "wb") as f:
        f.write(data)
    os.replace(temporary, path)


def has_credentials(headers):
    return "X-Storage-Token:" in headers or "Authorization:" in headers


def make_handler(folder, peer=None):
    state = State(folder, peer)

    class ManagedHandler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, format, *args):
            pass

        def reply(self, code, body=b"", headers=None):
            self.send_response(code)
            for name, value in (headers or {}).items():
                self.send_header(name, value)
            if code != 304:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            if body and code != 304:
                self.wfile.write(body)

        def read_body(self):
            out = bytearray()
            if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
                while True:
                    line = self.rfile.readline()
                    if not line:
                        break
                    size = int(line.split(b";")[0].strip() or b"0", 16)
                    if size == 0:
                        self.rfile.readline()
                        break
                    out += self.rfile.read(size)
                    self.rfile.readline()
            else:
                length = int(self.headers.get("Content-Length", "0") or "0")
                while len(out) < length:
                    piece = self.rfile.read1(min(65536, length - len(out)))
                    if not piece:
                        break
                    out += piece
            wire = len(out)
            if self.headers.get("Content-Encoding", "").lower() == "deflate":
                out = zlib.decompress(bytes(out))
            return bytes(out), wire

        def do_GET(self):
            self.dispatch()

        def do_POST(self):
            self.dispatch()

        def do_PUT(self):
            self.dispatch()

        def dispatch(self):
            parsed = urllib.parse.urlsplit(self.path)
            query = dict(urllib.parse.parse_qsl(parsed.query, keep_blank_values=True))
            name = parsed.path.rsplit("/", 1)[-1]
            if self.headers.get("Expect", "").lower() == "100-continue":
                pass  # the base class has answered it
            body, wire = self.read_body()
            state.log("%s machinekey=%s bucketid=%s bytes=%d" % (name, query.get("machinekey", ""),
                                                                 query.get("bucketid", ""), wire))
            if not parsed.path.startswith("/zorviktools/") or query.get("loginticket") != TICKET:
                self.reply(403, b"bad ticket")
                return
            handler = getattr(self, "op_" + name, None)
            if handler is None:
                self.reply(404)
                return
            self.query_values = query
            self.cut = None
            if not self.scripted_answer(query.get("machinekey", ""), name):
                try:
                    handler(body)
                except PeerError as e:
                    self.reply(502, str(e).encode())

        def scripted_answer(self, key, name):
            """Answers a call of a "seq:" or "on:" machine key; False when its
            answer is "ok" (the call's normal work)."""
            if key.startswith("on:"):
                answers = dict(item.partition("=")[::2] for item in key[3:].split(":")[0].split(","))
                answer = answers.get(name, "ok")
            elif key.startswith("seq:"):
                answers = key[4:].split(":")[0].split(",")
                with state.lock:
                    n = state.script_calls.get(key, 0)
                    state.script_calls[key] = n + 1
                answer = answers[min(n, len(answers) - 1)]
            else:
                return False
            if answer == "ok":
                return False
            if answer.startswith("cut") and answer[3:].isdigit():
                self.cut = int(answer[3:])
                return False
            if answer.isdigit():
                self.reply(int(answer), b"status %s" % answer.encode())
            elif answer == "garbage":
                self.reply(200, b"not xml <")
            elif answer == "otherroot":
                self.reply(200, b"<other><resumeoffset>5</resumeoffset></other>")
            elif answer == "nosession":
                self.reply(200, b"<gcstart><session>s1</session></gcstart>")
            else:
                self.reply(400, b"unknown scripted answer")
            return True

        # --- block-level update --------------------------------------------------
        def op_startupdate(self, body):
            mode = self.query_values.get("machinekey", "")
            url, _, headers = body.decode("latin-1").partition("\r\n")
            if not has_credentials(headers):
                self.reply(400)
                return
            stored, crypt = state.load_with_crypt(url, headers)
            if stored is None:
                self.reply(403, b"no stored version")
                return
            block_size = int(mode[2:]) if mode.startswith("bs") else 4096
            seed = secrets.randbits(32)
            update_key = secrets.token_hex(8)
            table = bytearray()
            blocks = 0
            for at in range(0, len(stored), block_size):
                block = stored[at:at + block_size]
                table += weak_checksum(block).to_bytes(4, "big")
                table += hashlib.md5(seed.to_bytes(4, "big") + block).digest()[:HASH_SIZE]
                blocks += 1
            fields = {"crypttype": crypt.get("crypt", ""), "cryptsalt": crypt.get("crypt-salt", ""),
                      "filesize": str(len(stored)),
                      "blocksize": str(block_size), "numblocks": str(blocks), "hashsize": str(HASH_SIZE),
                      "hashseed": str(seed), "updatekey": update_key}
            if mode == "bad-blocksize":
                fields["blocksize"] = "0"
            if mode == "bad-hashsize":
                fields["hashsize"] = "40"
            if mode == "bad-table":
                table = table[:-1]
            xml = ("<updateinfo>" + "".join("<%s>%s</%s>" % (k, v, k) for k, v in fields.items())
                   + "</updateinfo>").encode()
            if mode == "bad-xml":
                xml = b"<updateinfo><filesize>"
            header = len(xml) + 4
            if mode == "bad-prefix":
                header = len(xml) + len(table) + 100
            with state.lock:
                state.updates[update_key] = (stored, block_size)
            self.reply(200, header.to_bytes(4, "big") + xml + bytes(table))

        def op_updatefile(self, body):
            if len(body) < 5 or body[0] != 2:
                self.reply(400, b"no descriptor")
                return
            length = int.from_bytes(body[1:5], "big")
            descriptor = body[5:5 + length].decode("latin-1")
            update_key, size, url, headers = (descriptor.split("\n", 3) + ["", "", ""])[:4]
            with state.lock:
                known = state.updates.pop(update_key, None)
            if known is None or not has_credentials(headers):
                self.reply(400, b"unknown update")
                return
            stored, block_size = known
            rebuilt = bytearray()
            at = 5 + length
            while at < len(body):
                kind = body[at]
                if kind == 1 and at + 9 <= len(body):
                    first = int.from_bytes(body[at + 1:at + 5], "big")
                    last = int.from_bytes(body[at + 5:at + 9], "big")
                    rebuilt += stored[first * block_size:(last + 1) * block_size]
                    at += 9
                elif kind == 0 and at + 5 <= len(body):
                    n = int.from_bytes(body[at + 1:at + 5], "big")
                    rebuilt += body[at + 5:at + 5 + n]
                    at += 5 + n
                else:
                    self.reply(400, b"bad record")
                    return
            if len(rebuilt) != int(size):
                self.reply(400, b"size mismatch")
                return
            if rebuilt == stored:
                self.reply(304)  # nothing changed: no new object
                return
            state.store(url, headers, bytes(rebuilt))
            self.reply(200, b"", {"ETag": '"%s"' % md5hex(rebuilt)})

        # --- resumable upload ---------------------------------------------------------
        def op_startresume(self, body):
            url, _, size = body.decode("latin-1").partition("\n")
            held = read_file(state.partial_file(url))
            if not held:
                self.reply(200)
                return
            # The encryption values the interrupted upload's headers gave.
            crypt = crypt_metadata(header_pairs((read_file(state.partial_file(url) + ".headers") or b"")
                                                .decode("latin-1")))
            xml = ("<resumeinfo><crypttype>%s</crypttype><cryptsalt>%s</cryptsalt>"
                   "<resumeoffset>%d</resumeoffset><currenthash>%s</currenthash></resumeinfo>"
                   % (escape(crypt.get("crypt", "")), escape(crypt.get("crypt-salt", "")), len(held),
                      md5hex(held)))
            self.reply(200, xml.encode())

        def op_resumeupload2(self, body):
            frame_length = int.from_bytes(body[:4], "big")
            text = body[4:frame_length].decode("latin-1")
            offset, size, key_url, object_url, headers = (text.split("\n", 4) + [""] * 5)[:5]
            if not has_credentials(headers):
                self.reply(400)
                return
            partial = state.partial_file(key_url)
            held = read_file(partial) or b""
            if int(offset) != len(held):
                self.reply(409, b"offset mismatch")
                return
            data = body[frame_length:]
            if self.cut is not None:
                data = data[:self.cut]  # the connection "broke" after that much
            whole = held + data
            if len(whole) != int(size):
                write_file(partial, whole)
                write_file(partial + ".headers", headers.encode("latin-1"))
                self.reply(500, b"incomplete")
                return
            state.store(object_url, headers, whole)
            for leftover in (partial, partial + ".headers"):
                try:
                    os.unlink(leftover)
                except OSError:
                    pass
            self.reply(200, b"", {"ETag": '"%s"' % md5hex(whole)})

        def op_clearresumeupload(self, body):
            partial = state.partial_file(body.decode("latin-1"))
            for leftover in (partial, partial + ".headers"):
                try:
                    os.unlink(leftover)
                except OSError:
                    pass
            self.reply(200)

        # --- garbage collection ----------------------------------------------------
        def op_gcstart(self, body):
            session = secrets.token_hex(6)
            with state.lock:
                state.sessions[session] = {}
            self.reply(200, ("<gcstart><sessionid>%s</sessionid></gcstart>" % session).encode())

        def session(self):
            with state.lock:
                return state.sessions.get(self.query_values.get("sessionid", ""))

        def session_request(self, body, tag):
            """The session and the parsed request, or (None, None) after a 400."""
            session = self.session()
            try:
                root = ElementTree.fromstring(body)
            except ElementTree.ParseError:
                root = None
            if session is None or root is None or root.tag != tag:
                self.reply(400)
                return None, None
            return session, root

        def op_gcdownload(self, body):
            session, root = self.session_request(body, "download")
            if session is None:
                return
            key = url_key(root.findtext("path", ""))
            headers = root.findtext("headers", "")
            data = state.load(root.findtext("path", ""), headers) if has_credentials(headers) else None
            if data is None:
                self.reply(404)
                return
            # Instructions: "offset:length" ranges to keep, separated by ",".
            kept = bytearray()
            for part in filter(None, root.findtext("instructions", "").split(",")):
                offset, length = (int(v) for v in part.split(":"))
                kept += data[offset:offset + length]
            with state.lock:
                session[key] = bytes(kept)
            self.reply(200)

        def op_gcupload(self, body):
            session, root = self.session_request(body, "upload")
            if session is None:
                return
            key = url_key(root.findtext("path", ""))
            with state.lock:
                data = session.get(key)
            if data is None or not has_credentials(root.findtext("headers", "")):
                self.reply(404)
                return
            state.store(root.findtext("path", ""), root.findtext("headers", ""), data)
            self.reply(200)

        def op_gccomplete(self, body):
            if self.query_values.get("machinekey") == "fail-gccomplete":
                self.reply(500, b"cleanup failed")
                return
            with state.lock:
                state.sessions.pop(self.query_values.get("sessionid", ""), None)
            self.reply(200)

        # --- copy ---------------------------------------------------------------------
        def op_copy(self, body):
            parts = body.decode("latin-1").split("\r\n\r\n")
            if len(parts) < 2:
                self.reply(400)
                return
            source_url, _, source_headers = parts[0].partition("\r\n")
            target_url, _, target_headers = parts[1].partition("\r\n")
            try:
                data = state.load(source_url, source_headers) if has_credentials(source_headers) else None
            except PeerError:
                data = None
            self.send_response(200)
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()

            def chunk(payload):
                self.wfile.write(b"%x\r\n%s\r\n" % (len(payload), payload))

            chunk(b"..")
            if data is None or not has_credentials(source_headers) or not has_credentials(target_headers):
                chunk(b"X")
            else:
                try:
                    state.store(target_url, target_headers, data)
                    chunk(b"..")
                except PeerError:
                    chunk(b"X")
            self.wfile.write(b"0\r\n\r\n")

    return ManagedHandler
