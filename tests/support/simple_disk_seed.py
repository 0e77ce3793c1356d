#!/usr/bin/python3
"""Seeds online disks of the two simple layouts on the storage peer with boto3.

  simple_disk_seed.py <port> <ca file> <bucket> <prefix> <set>

Stores the objects of one named set under <prefix> and prints one line per
file of the disk's tree: "<sha256 of the content> <path in hex>". The object
names are made here from the layouts' naming rules (depth, escapes, ".dir",
".file", ".attr"; compat: the path itself), independently of the program.

Sets:
  legacy     a legacy tree: folders, escaped names, a file with two attribute
             objects (the earlier stored first, the later a second after it),
             an object decoding to "/a/../b", two names differing only in a
             byte that is not UTF-8
  legacy-check
             a legacy disk without "0.dir": "/._x" of 70 bytes (a one-entry
             AppleDouble header), "/._y" of 71 bytes, "/orphan/deep/f"
  compat     a compat tree
"""

import hashlib
import sys
import time

sys.path.insert(0, __import__("os").path.dirname(__file__))
from s3_peer_client import client  # noqa: E402


def escape(data, slash_escaped=False):
    out = ""
    for b in data:
        c = chr(b)
        if c == "/" and not slash_escaped:
            out += "."
        elif c == ".":
            out += "_-"
        elif c == "_":
            out += "__"
        elif (0x20 <= b <= 0x39 or 0x41 <= b <= 0x7E) and c not in "\"*/":
            out += c
        else:
            out += "_%02x" % b
    return out


def legacy_name(path, kind):
    depth = path.count(b"/")
    text = escape(path) if path else ""
    return "%d%s%s" % (depth, text, ".dir" if kind == "dir" else ".file")


def legacy_attr(path, kind, attributes):
    if attributes.endswith(b"\0"):
        attributes = attributes[:-1]
    return legacy_name(path, kind) + "." + escape(attributes, True) + ".attr"


def apple_double(finder_byte):
    header = bytearray(70)
    header[0:4] = b"\x00\x05\x16\x07"
    header[4:8] = b"\x00\x02\x00\x00"
    header[25] = 1
    header[29] = 9
    header[33] = 38
    header[37] = 32
    header[38:70] = bytes([finder_byte]) * 32
    return bytes(header)


def sets(name):
    """(objects stored first, objects stored a second later, files of the tree)."""
    files = {}
    first = []
    later = []
    if name == "legacy":
        tree = {b"/docs/a.txt": b"alpha " * 50, b"/x_y.z": b"underscore and dot",
                "/\u00c4".encode(): b"umlaut", b"/r\xe9": b"first invalid", b"/r\xe8": b"second invalid",
                b"/docs/sub/deep.bin": bytes(range(256)) * 4, b"/a/ok": b"fine"}
        first += [(legacy_name(b"", "dir"), b"0123456789abcdef")]
        for folder in (b"/docs", b"/docs/sub", b"/a"):
            first.append((legacy_name(folder, "dir"), b"0123456789abcdef"))
        for path, body in tree.items():
            first.append((legacy_name(path, "file"), body))
            files[path] = body
        first.append((legacy_attr(b"/docs/a.txt", "file", b"mtime\x005\x00"), b""))
        later.append((legacy_attr(b"/docs/a.txt", "file", b"mtime\x009\x00"), b""))
        first.append((legacy_attr(b"/docs", "dir", b"color\x00red\x00"), b""))
        # "/a/../b": listed with the children of /a.
        first.append(("2.a._-_-.b.file", b"outside"))
    elif name == "legacy-check":
        for path, body in ((b"/._x", apple_double(0x41)), (b"/._y", b"y" * 71), (b"/orphan/deep/f", b"f")):
            first.append((legacy_name(path, "file"), body))
            files[path] = body
    elif name == "compat":
        first += [("0.dir", b"0123456789abcdef"), ("docs/", b"0123456789abcdef"), ("docs/b c.txt", b"compat file"),
                  ("top.txt", b"top")]
        files = {b"/docs/b c.txt": b"compat file", b"/top.txt": b"top"}
    else:
        raise SystemExit("unknown set " + name)
    return first, later, files


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    port, ca_file, bucket, prefix, name = argv[1:]
    s3 = client(port, ca_file)
    first, later, files = sets(name)
    for key, body in first:
        s3.put_object(Bucket=bucket, Key=prefix + key, Body=body)
    if later:
        # Listings carry whole seconds: the later objects must be a second newer.
        time.sleep(1.1)
        for key, body in later:
            s3.put_object(Bucket=bucket, Key=prefix + key, Body=body)
    for path, body in sorted(files.items()):
        print(hashlib.sha256(body).hexdigest(), path.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
