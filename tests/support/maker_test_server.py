#!/usr/bin/env python3
"""Stand-ins for the maker's web services, for the tests of their clients.

Written from the services' wire formats: the published options, the account
service, the request-signing service (with the bandwidth reports) and the
change-notification service.

One control listener (plain HTTP on 127.0.0.1, written as MAKER_CONTROL=PORT
to <dir>/maker.env) makes sessions. A session is a TLS listener of its own on
a free port, with a certificate of the test CA, that plays one service with
the state a test gave it; tests that run at the same time never see each
other's requests.

Control paths:
  POST   /session?service=S   body: the session's state as JSON; answers the port
  GET    /session/P           the requests session P received, oldest first:
                              <requests><request method="GET" path="/x?y">
                              <header name="Date">...</header>...
                              <body>BASE64</body></request>...</requests>
                              (a request a service noted on carries note="...")
  POST   /session/P/faults    body: a JSON list of faults, appended
  POST   /session/P/events    body: JSON {"channel": C, "events": [[seq, text], ...]}
  DELETE /session/P           closes the session

Faults: each answers one request, in order, before the service sees it (the
request is still recorded): {"status": code, "body": text},
{"hangup": true} (the connection is closed without an answer) or
{"stall": true} (the request is never answered: it is held until its client
goes, at most a minute).

Services and their state:
  options   GET /options.txt answers "options" (404 when it is null or
            absent); GET /check.txt answers "OK".
  account   "accounts": [{"domain", "username", "password", "ticket",
            "accountUsername", "isSubAccount", "accountKey",
            "accountKeyType", "subAccountKey", "userId", "buckets": [...],
            "awsAccounts": [...]}]; a login reply holds the elements whose
            keys are present. A bucket is an object of element names and
            texts, in order; "_element" renames the element (default
            "Bucket"). "storageAccessKey", "storageSecretKey", "plusServer"
            describe the disks createbucket makes.
            /sublogin.ashx, /bucketlist.ashx, /managebucket.ashx,
            /manageawsaccount.ashx; a request with a ticket no login gave is
            refused with 403. manageawsaccount "put" (nickname and
            accesskey required) replaces the account of that nickname and
            keeps "secretKey" when the request carries one (an empty or
            absent secretkey: the maker keeps none); "get" lists them with
            HasSecretKey.
  signing   "ticket": the login ticket it accepts; "secrets": {bucket id:
            S3 secret key}. POST /zorviktools/signserver answers the Base64
            HMAC-SHA1 of the string to sign (the body after its first line
            feed) under the secret of the bucket; POST /zorviktools/bwreport2
            checks and keeps "id,kind,bytes|" items; GET
            /zorviktools/reloadbuckets answers "OK".
  reports   the backup-report and backup-event services. "ticket": the
            login ticket they accept. POST
            /services/submitbackupreport.ashx answers "OK" when the query's
            loginticket is the ticket (else 403); POST /api/event?tag=T&message=M
            parses the body with Python's json module and notes the result
            on the recorded request ("json" or "json-error: <reason>"); it
            answers 200 either way (the sender does not examine the reply).
  events    "key": the event-service key; "channels": {C: [[seq, text]]};
            "raw": {C: body} answers that body to every poll of C. Every
            request must carry Date, User-Agent, X-API-Version 2010-08-02 and
            "Authorization: HMAC-SHA1 " with the Base64 HMAC-SHA1 of
            "channel LF date LF user agent" under the key (else 403).
            POST /C with <Event><Message>text</Message></Event> appends the
            text with the next sequence number; GET
            /C?lastKnownSequenceNumber=n answers the events above n in stored
            order as <Events><Event><SequenceNumber/><Message/></Event></Events>.

  updates   the update feed. "feed": the RSS text GET /updatecheck.aspx
            answers (404 without one).

Beside the storage peer (the certificate folder holds the peer's peer.env),
the managed-storage stand-in (managed_storage_server.py) also runs here on a
TLS listener of its own, written as MANAGED=PORT to maker.env, and keeps the
objects at the peer; its calls log is <dir>/managed/calls.log.

Started by tests/support/maker_test_servers.sh; exits by itself after
--lifetime seconds.
"""

import argparse
import base64
import hashlib
import hmac
import json
import os
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import managed_storage_server  # noqa: E402
from net_test_server import Handler, Server, tls_context  # noqa: E402

REPORT_KINDS = ("un", "rd", "wr", "plcrd", "plcwr", "plsrd", "plswr", "plswrc", "get", "put")
LOGIN_PARAMETERS = ("hostname", "username", "password", "timestamp", "reportusage", "computername", "machineid",
                    "keyhash", "productid", "versionid", "platformid", "firstuse", "usageflags")


def element(name, text, attributes=""):
    return "<%s%s>%s</%s>" % (name, attributes, escape(str(text)), name)


def hmac_sha1_base64(key, text):
    return base64.b64encode(hmac.new(key.encode(), text.encode(), hashlib.sha1).digest()).decode()


class Session:
    def __init__(self, service, state, context):
        self.service = service
        self.state = state
        self.lock = threading.Lock()
        self.requests = []
        self.faults = list(state.get("faults", []))
        self.next_bucket_id = 1000
        handler = type("SessionHandler", (SessionHandler,), {"session": self})
        self.server = Server(handler, context)
        self.port = self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


class SessionHandler(Handler):
    session = None

    def dispatch(self):
        body = self.read_body()
        session = self.session
        record = [self.command, self.path, list(self.headers.items()), body, None]
        self.record = record
        with session.lock:
            session.requests.append(record)
            fault = session.faults.pop(0) if session.faults else None
        if fault is not None:
            if fault.get("hangup"):
                self.close_connection = True
                return
            if fault.get("stall"):
                self.stall()
                return
            self.reply(int(fault.get("status", 200)), fault.get("body", "").encode())
            return
        path, q = self.query()
        with session.lock:
            code, text = getattr(self, "serve_" + session.service)(path, q, body, session.state)
        self.reply(code, text.encode(), content_type="text/xml" if text.startswith("<") else "text/plain")

    def stall(self):
        """Holds the request unanswered until its client closes the connection."""
        self.close_connection = True
        self.connection.settimeout(1.0)
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            try:
                if not self.connection.recv(1024):
                    return
            except TimeoutError:
                continue
            except OSError:
                return

    # --- the published options ---------------------------------------------------
    def serve_options(self, path, q, body, state):
        if path == "/check.txt":
            return 200, "OK"
        if path == "/options.txt" and state.get("options") is not None:
            return 200, state["options"]
        return 404, "not found"

    # --- the account service -------------------------------------------------------
    def account_of_ticket(self, q, state):
        ticket = q.get("loginticket")
        for account in state.get("accounts", []):
            if ticket is not None and account.get("ticket") == ticket and account.get("loggedIn"):
                return account
        return None

    def serve_account(self, path, q, body, state):
        if self.command != "GET":
            return 405, "GET only"
        if path == "/sublogin.ashx":
            return self.login(q, state)
        account = self.account_of_ticket(q, state)
        if account is None:
            return 403, "<Error><Code>InvalidTicket</Code><Message>Invalid login ticket</Message></Error>"
        if path == "/bucketlist.ashx":
            if q.get("personalaws") != "0":
                return 400, "personalaws"
            return 200, "<Success>%s</Success>" % "".join(self.bucket_xml(b) for b in account.get("buckets", []))
        if path == "/managebucket.ashx":
            return self.manage_bucket(q, state, account)
        if path == "/manageawsaccount.ashx":
            return self.manage_aws(q, account)
        return 404, "not found"

    def login(self, q, state):
        if any(name not in q for name in LOGIN_PARAMETERS):
            return 400, "missing parameter"
        for account in state.get("accounts", []):
            if (account.get("domain", "") == q["hostname"] and account.get("username") == q["username"]
                    and account.get("password") == q["password"]):
                break
        else:
            return 403, "<Error><Code>LoginFailed</Code><Message>Wrong user name or password</Message></Error>"
        account["loggedIn"] = True
        parts = []
        if account.get("ticket") is not None:
            parts.append(element("LoginTicket", account["ticket"]))
        if "accountUsername" in account:
            parts.append(element("Username", account["accountUsername"]))
        if "isSubAccount" in account:
            parts.append(element("IsSubAccount", account["isSubAccount"]))
        if "accountKey" in account:
            kind = account.get("accountKeyType")
            parts.append(element("AccountKey", account["accountKey"], "" if kind is None else " type=%s" % quoteattr(kind)))
        if "subAccountKey" in account:
            parts.append(element("SubAccountKey", account["subAccountKey"]))
        if "userId" in account:
            parts.append(element("UserID", account["userId"]))
        return 200, "<Success>%s</Success>" % "".join(parts)

    @staticmethod
    def bucket_xml(bucket):
        name = bucket.get("_element", "Bucket")
        return "<%s>%s</%s>" % (name, "".join(element(k, v) for k, v in bucket.items() if k != "_element"), name)

    def manage_bucket(self, q, state, account):
        buckets = account.setdefault("buckets", [])
        request = q.get("request")
        if request == "createbucket":
            kind, location, name = q.get("buckettype"), q.get("location"), q.get("bucketname", "")
            if kind not in ("s3managed", "cloudfiles") or location not in ("us", "eu") or not name:
                return 400, "bad createbucket request"
            access = state.get("storageAccessKey", "test:tester")
            if kind == "s3managed":
                full = "zv2-%s-%s/%s" % (hashlib.md5(access.encode()).hexdigest(), location, name)
            else:
                full = "cfzv2-%s-%s" % (location, name)
            if any(b.get("BucketName") == full for b in buckets):
                return 409, "<Error><Code>BucketExists</Code><Message>The online disk exists</Message></Error>"
            self.session.next_bucket_id += 1
            bucket = {"BucketName": full, "AccessKey": access, "SecretKey": state.get("storageSecretKey", "testing"),
                      "AccountType": "s3shared" if kind == "s3managed" else "cloudfiles",
                      "BucketID": str(self.session.next_bucket_id)}
            if state.get("plusServer"):
                bucket["PlusServer"] = state["plusServer"]
            buckets.append(bucket)
            return 200, self.bucket_xml(bucket)
        if request == "deletebucket":
            for bucket in buckets:
                if bucket.get("BucketName") == q.get("bucketname"):
                    buckets.remove(bucket)
                    return 200, "<Success/>"
            return 404, "<Error><Code>NoSuchBucket</Code><Message>No such online disk</Message></Error>"
        return 400, "unknown request"

    def manage_aws(self, q, account):
        stored = account.setdefault("awsAccounts", [])
        if q.get("request") == "put":
            if not q.get("nickname") or not q.get("accesskey"):
                return 400, "nickname and access key required"
            entry = {"nickname": q["nickname"], "accessKey": q["accesskey"], "hasSecret": bool(q.get("secretkey")),
                     "secretKey": q.get("secretkey", "")}
            stored[:] = [a for a in stored if a["nickname"] != entry["nickname"]] + [entry]
            return 200, "<Success/>"
        if q.get("request") == "get":
            items = "".join("<AwsAccount>%s%s%s</AwsAccount>" % (
                element("Nickname", a["nickname"]), element("AccessKey", a["accessKey"]),
                element("HasSecretKey", "1" if a["hasSecret"] else "0")) for a in stored)
            return 200, "<Success><AwsAccounts>%s</AwsAccounts></Success>" % items
        return 400, "unknown request"

    # --- the signing service -------------------------------------------------------
    def serve_signing(self, path, q, body, state):
        if q.get("loginticket") != state.get("ticket"):
            return 403, "<Error><Code>InvalidTicket</Code><Message>Invalid login ticket</Message></Error>"
        if path == "/zorviktools/signserver" and self.command == "POST":
            secret = state.get("secrets", {}).get(q.get("bucketid", ""))
            if secret is None:
                return 403, "<Error><Code>AccessDenied</Code><Message>Not your online disk</Message></Error>"
            text = body.decode("utf-8", "replace")
            if "\n" not in text:
                return 400, "no string to sign"
            return 200, hmac_sha1_base64(secret, text.split("\n", 1)[1])
        if path == "/zorviktools/reloadbuckets" and self.command == "GET":
            return 200, "OK"
        if path == "/zorviktools/bwreport2" and self.command == "POST":
            items = body.decode().split("|")
            if items[-1] != "":
                return 400, "report must end with |"
            for item in items[:-1]:
                fields = item.split(",")
                if (len(fields) != 3 or not fields[0].lstrip("-").isdigit() or fields[1] not in REPORT_KINDS
                        or not fields[2].isdigit() or int(fields[2]) <= 0):
                    return 400, "bad report item %s" % item
            return 200, "OK"
        return 404, "not found"

    # --- the backup-report and backup-event services ----------------------------------
    def serve_reports(self, path, q, body, state):
        if self.command != "POST":
            return 405, "POST only"
        if path == "/services/submitbackupreport.ashx":
            if q.get("loginticket") != state.get("ticket"):
                return 403, "<Error><Code>InvalidTicket</Code><Message>Invalid login ticket</Message></Error>"
            return 200, "OK"
        if path == "/api/event":
            try:
                json.loads(body.decode("utf-8"))
                self.record[4] = "json"
            except (UnicodeDecodeError, ValueError) as e:
                self.record[4] = "json-error: %s" % e
            return 200, "OK"
        return 404, "not found"

    # --- the update feed ----------------------------------------------------------------
    def serve_updates(self, path, q, body, state):
        if path == "/updatecheck.aspx" and self.command == "GET" and state.get("feed") is not None:
            return 200, state["feed"]
        return 404, "not found"

    # --- the change-notification service ------------------------------------------------
    def serve_events(self, path, q, body, state):
        channel = urllib.parse.unquote(path[1:])
        date = self.headers.get("Date", "")
        agent = self.headers.get("User-Agent", "")
        wanted = "HMAC-SHA1 " + hmac_sha1_base64(state.get("key", ""), "%s\n%s\n%s" % (channel, date, agent))
        if (not date or self.headers.get("X-API-Version") != "2010-08-02"
                or not hmac.compare_digest(self.headers.get("Authorization", ""), wanted)):
            return 403, "<Error><Code>Forbidden</Code><Message>Bad signature</Message></Error>"
        events = state.setdefault("channels", {}).setdefault(channel, [])
        if self.command == "POST":
            try:
                root = ET.fromstring(body)
            except ET.ParseError:
                return 400, "<Error><Code>BadEvent</Code><Message>Not XML</Message></Error>"
            message = root.find("Message")
            if root.tag != "Event" or message is None:
                return 400, "<Error><Code>BadEvent</Code><Message>No message</Message></Error>"
            events.append([max([e[0] for e in events] + [0]) + 1, message.text or ""])
            return 200, "OK"
        if channel in state.get("raw", {}):
            return 200, state["raw"][channel]
        last = int(q.get("lastKnownSequenceNumber", "0"))
        items = "".join("<Event>%s%s</Event>" % (element("SequenceNumber", seq), element("Message", text))
                        for seq, text in events if seq > last)
        return 200, "<Events>%s</Events>" % items


class ControlHandler(Handler):
    sessions = {}
    sessions_lock = threading.Lock()
    context = None

    def dispatch(self):
        path, q = self.query()
        body = self.read_body()
        parts = path.strip("/").split("/")
        try:
            if parts == ["session"] and self.command == "POST":
                session = Session(q["service"], json.loads(body or b"{}"), self.context)
                with self.sessions_lock:
                    self.sessions[session.port] = session
                self.reply(200, str(session.port).encode())
                return
            with self.sessions_lock:
                session = self.sessions.get(int(parts[1])) if len(parts) >= 2 and parts[1].isdigit() else None
            if parts[0] != "session" or session is None:
                self.reply(404, b"no such session")
                return
            if len(parts) == 2 and self.command == "GET":
                self.reply(200, self.requests_xml(session).encode(), content_type="text/xml")
            elif len(parts) == 2 and self.command == "DELETE":
                with self.sessions_lock:
                    self.sessions.pop(session.port, None)
                # shutdown waits for the serving loop's next poll: not the test.
                threading.Thread(target=session.close, daemon=True).start()
                self.reply(200, b"closed")
            elif parts[2:] == ["faults"] and self.command == "POST":
                with session.lock:
                    session.faults.extend(json.loads(body))
                self.reply(200, b"ok")
            elif parts[2:] == ["events"] and self.command == "POST":
                change = json.loads(body)
                with session.lock:
                    session.state.setdefault("channels", {}).setdefault(change["channel"], []).extend(
                        change["events"])
                self.reply(200, b"ok")
            else:
                self.reply(404, b"no such control path")
        except (KeyError, ValueError) as e:
            self.reply(400, str(e).encode())

    @staticmethod
    def requests_xml(session):
        with session.lock:
            recorded = list(session.requests)
        out = ["<requests>"]
        for method, path, headers, body, note in recorded:
            noted = "" if note is None else " note=%s" % quoteattr(note)
            out.append("<request method=%s path=%s%s>" % (quoteattr(method), quoteattr(path), noted))
            out.extend("<header name=%s>%s</header>" % (quoteattr(n), escape(v)) for n, v in headers)
            out.append("<body>%s</body></request>" % base64.b64encode(body).decode())
        out.append("</requests>")
        return "".join(out)


def peer_settings(folder):
    """(proxy port, CA file) of the storage peer whose folder this is, or None."""
    try:
        with open(os.path.join(folder, "peer.env")) as f:
            values = dict(line.strip().split("=", 1) for line in f if "=" in line)
    except OSError:
        return None
    return int(values["PROXY"]), os.path.join(folder, "ca.pem")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--dir", required=True, help="where maker.env is written")
    parser.add_argument("--certs", required=True, help="the folder of the test CA's server.pem and server.key")
    parser.add_argument("--lifetime", type=float, default=3600)
    args = parser.parse_args()

    ControlHandler.context = tls_context(args.certs, "server")
    control = Server(ControlHandler)
    threading.Thread(target=control.serve_forever, daemon=True).start()
    lines = "MAKER_CONTROL=%d\n" % control.server_address[1]
    peer = peer_settings(args.certs)
    if peer is not None:
        managed = Server(managed_storage_server.make_handler(os.path.join(args.dir, "managed"), peer),
                         ControlHandler.context)
        threading.Thread(target=managed.serve_forever, daemon=True).start()
        lines += "MANAGED=%d\n" % managed.server_address[1]
    temporary = os.path.join(args.dir, "maker.env.tmp")
    with open(temporary, "w") as f:
        f.write(lines)
    os.replace(temporary, os.path.join(args.dir, "maker.env"))
    time.sleep(args.lifetime)
    return 0


if __name__ == "__main__":
    sys.exit(main())
