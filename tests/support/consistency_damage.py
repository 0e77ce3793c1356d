#!/usr/bin/python3
"""Damages an advanced online disk on the storage peer with boto3, one case of
each kind the consistency check repairs.

  consistency_damage.py <port> <ca file> <bucket> <prefix>

The disk under <prefix> must hold (written through zvdisk): the folder
"/d1" with "/d1/f1.txt", and the files "/a.txt", "/z.txt", "/b.txt",
"/c.txt", "/h.txt", "/e.txt" and "/s.txt" (90 bytes). The object names are
read with the layout's grammar ("<parent>/<marker>/dir|file/<name>/...",
"FILES/<marker>/0") independently of the program. Afterwards:

  missing parent   the entry object of "/d1" is deleted
  doubly linked    the entry of "/b.txt" is copied under the name "b2.txt"
  unlinked data    the entry object of "/c.txt" is deleted
  hanging entry    the data object of "/h.txt" is deleted
  size mismatch    the entry of "/s.txt" claims 100 bytes
  duplicate name   the entry of "/z.txt" is renamed "a.txt"
  empty name       the entry of "/e.txt" has an empty name field
  invalid name     an object "not-an-entry" is stored

Prints one "<name>=<marker>" line per damaged entry (d1, a, b, c, h, s, e).
"""

import sys
import time

sys.path.insert(0, __import__("os").path.dirname(__file__))
from s3_peer_client import client  # noqa: E402


def main(argv):
    port, ca_file, bucket, prefix = argv[1:5]
    prefix = prefix.rstrip("/") + "/"
    s3 = client(port, ca_file)
    keys = []
    for page in s3.get_paginator("list_objects").paginate(Bucket=bucket, Prefix=prefix):
        keys += [item["Key"][len(prefix):] for item in page.get("Contents", [])]
    entries = {}
    for key in keys:
        parts = key.split("/")
        if len(parts) >= 4 and parts[0] != "FILES":
            entries[parts[3]] = (key, parts)

    def copy(old, new):
        s3.copy_object(Bucket=bucket, Key=prefix + new, CopySource={"Bucket": bucket, "Key": prefix + old})

    def delete(name):
        s3.delete_object(Bucket=bucket, Key=prefix + name)

    def rename(old, new):
        copy(old, new)
        delete(old)

    markers = {}
    key, parts = entries["d1"]
    markers["d1"] = parts[1]
    delete(key)

    key, parts = entries["c.txt"]
    markers["c"] = parts[1]
    delete(key)

    key, parts = entries["h.txt"]
    markers["h"] = parts[1]
    delete("FILES/%s/0" % parts[1])

    key, parts = entries["s.txt"]
    markers["s"] = parts[1]
    rename(key, "/".join(parts[:4] + ["100"] + parts[5:]))

    key, parts = entries["e.txt"]
    markers["e"] = parts[1]
    rename(key, "/".join(parts[:3] + [""] + parts[4:]))

    markers["a"] = entries["a.txt"][1][1]
    key, parts = entries["b.txt"]
    markers["b"] = parts[1]
    # Later than the originals, so each copy is the newer entry.
    time.sleep(1.1)
    copy(key, "/".join(parts[:3] + ["b2.txt"] + parts[4:]))
    key, parts = entries["z.txt"]
    rename(key, "/".join(parts[:3] + ["a.txt"] + parts[4:]))

    s3.put_object(Bucket=bucket, Key=prefix + "not-an-entry", Body=b"x")
    # Listed times are rounded up to whole seconds: a check started in this
    # second would take the copies for objects still being written.
    time.sleep(1.1)
    for name in sorted(markers):
        print("%s=%s" % (name, markers[name]))


if __name__ == "__main__":
    main(sys.argv)
