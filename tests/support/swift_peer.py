#!/usr/bin/python3
"""Set-up steps of the storage peer (swift_peer.sh), run with Debian's Python.

  swift_peer.py rings <dir> <account port> <container port> <object port>
      writes account.ring.gz, container.ring.gz and object.ring.gz into <dir>:
      part power 8, one replica, one device "d1" on 127.0.0.1 each
  swift_peer.py ready <proxy port> <ca file> <seconds> <bucket>...
      waits until the proxy answers /healthcheck and a tempauth login works,
      then makes each bucket (a container of the test account); exits 1 when
      that has not happened within the given seconds
"""

import http.client
import json
import ssl
import sys
import time

USER = "test:tester"
KEY = "testing"


def make_rings(folder, ports):
    from swift.common.ring import RingBuilder

    for name, port in zip(("account", "container", "object"), ports):
        builder = RingBuilder(8, 1, 1)
        builder.add_dev({"id": 0, "region": 1, "zone": 1, "ip": "127.0.0.1", "port": int(port),
                         "device": "d1", "weight": 100})
        builder.rebalance()
        builder.get_ring().save("%s/%s.ring.gz" % (folder, name))


def request(port, context, method, path, headers=None):
    connection = http.client.HTTPSConnection("127.0.0.1", port, context=context, timeout=5)
    try:
        connection.request(method, path, headers=headers or {})
        response = connection.getresponse()
        response.read()
        return response.status, response
    finally:
        connection.close()


def ready(port, ca_file, seconds, buckets):
    context = ssl.create_default_context(cafile=ca_file)
    deadline = time.monotonic() + seconds
    last = "no answer"
    while time.monotonic() < deadline:
        try:
            status, _ = request(port, context, "GET", "/healthcheck")
            if status == 200:
                status, response = request(port, context, "GET", "/auth/v1.0",
                                           {"X-Auth-User": USER, "X-Auth-Key": KEY})
                if status == 200:
                    token = response.getheader("X-Auth-Token")
                    account = response.getheader("X-Storage-Url").split("/v1/", 1)[1]
                    made = True
                    for bucket in buckets:
                        status, _ = request(port, context, "PUT", "/v1/%s/%s" % (account, bucket),
                                            {"X-Auth-Token": token})
                        made = made and status in (201, 202)
                    if made:
                        print(json.dumps({"account": account}))
                        return 0
            last = "status %d" % status
        except (OSError, http.client.HTTPException) as e:
            last = str(e)
        time.sleep(0.1)
    print("storage peer not ready: %s" % last, file=sys.stderr)
    return 1


def main(argv):
    if len(argv) == 6 and argv[1] == "rings":
        make_rings(argv[2], argv[3:6])
        return 0
    if len(argv) >= 5 and argv[1] == "ready":
        return ready(int(argv[2]), argv[3], float(argv[4]), argv[5:])
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
