#!/usr/bin/env python3
"""A stand-in of the maker's services for benchmarks: HTTPS on 127.0.0.1 with
the storage peer's certificate (argument: the peer's folder), printing its
port. GET /options.txt answers options with the chunk validation off; the
account service's login (/sublogin.ashx) gives a ticket, its disk list
(/bucketlist.ashx) no disks; every other request (online check, backup
events) answers 200 "OK"."""
import http.server
import os
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"  # answers "Expect: 100-continue" at once

    def reply(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        if self.path.startswith("/options.txt"):
            body = b"<options><chunkvalidation>0</chunkvalidation></options>"
        elif self.path.startswith("/sublogin.ashx"):
            body = b"<Success><LoginTicket>T-1</LoginTicket><UserID>7</UserID></Success>"
        elif self.path.startswith("/bucketlist.ashx"):
            body = b"<Success></Success>"
        else:
            body = b"OK"
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    do_GET = do_POST = do_PUT = reply

    def log_message(self, *args):
        pass


def main(folder):
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, "server.pem"), os.path.join(folder, "server.key"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main(sys.argv[1])
