#!/usr/bin/python3
"""An independent Swift API client for the storage tests (Debian's python3-swiftclient).

  swift_peer_client.py ops <port> <ca file> <op>...
      runs each op on the test account and prints one line for it (names and
      bodies in hex):
        put:<container>:<name>:<body>    "<md5 of body>"
        get:<container>:<name>           "<md5> <size>", or "error <status>"
        list:<container>:<prefix>        the names under prefix, blank-separated
        delete:<container>:<name>        "ok"
        slo:<container>:<name>:<size>:<segment size>
                                         stores <size> random bytes as a static
                                         large object: segments in the
                                         container "<container>_segments",
                                         then the manifest; "<md5> <size>"
        delete-slo:<container>:<name>    deletes the manifest and its
                                         segments; "ok"

Logs in at https://127.0.0.1:<port>/auth/v1.0 with the test account's
tempauth user; nothing of the program's requests is shared.
"""

import hashlib
import json
import os
import sys

import swiftclient

import peer_ops

USER = "test:tester"
KEY = "testing"


def run_op(swift, op):
    verb, container, name, fields = peer_ops.parse(op)
    if verb == "put":
        body = bytes.fromhex(fields[0])
        swift.put_object(container, name, body)
        return hashlib.md5(body).hexdigest()
    if verb == "get":
        try:
            return peer_ops.described(swift.get_object(container, name)[1])
        except swiftclient.ClientException as e:
            return "error %s" % e.http_status
    if verb == "list":
        _, objects = swift.get_container(container, prefix=name, full_listing=True)
        return peer_ops.listed(item["name"] for item in objects)
    if verb == "delete":
        swift.delete_object(container, name)
        return "ok"
    if verb == "delete-slo":
        swift.delete_object(container, name, query_string="multipart-manifest=delete")
        return "ok"
    if verb == "slo":
        size, segment = int(fields[0]), int(fields[1])
        segments = container + "_segments"
        swift.put_container(segments)
        whole = hashlib.md5()
        manifest = []
        for index, start in enumerate(range(0, size, segment)):
            data = os.urandom(min(segment, size - start))
            whole.update(data)
            path = "%s/%08d" % (name, index)
            etag = swift.put_object(segments, path, data)
            manifest.append({"path": "/%s/%s" % (segments, path), "etag": etag, "size_bytes": len(data)})
        swift.put_object(container, name, json.dumps(manifest), query_string="multipart-manifest=put")
        return "%s %d" % (whole.hexdigest(), size)
    raise ValueError("unknown op " + op)


def main(argv):
    if len(argv) >= 5 and argv[1] == "ops":
        swift = swiftclient.Connection(authurl="https://127.0.0.1:%s/auth/v1.0" % argv[2], user=USER, key=KEY,
                                       cacert=argv[3], retries=1)
        for op in argv[4:]:
            print(run_op(swift, op))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
