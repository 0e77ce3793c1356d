#!/usr/bin/env python3
"""Reads the ZXR forms of a directory listing and an operation report with
Python's xmlrpc.client, a reader that shares no code with ours, and checks
that it gets the values they were written from.

Usage: check_onlinedisk_zxr.py <onlinedisk_zxr_dump program>

64-bit values arrive as their "_i8:" strings; an attribute list arrives
joined, each name and value followed by "-+-".
"""
import json
import os
import subprocess
import sys
import tempfile
import xmlrpc.client


def int64(text):
    if not text.startswith("_i8:"):
        raise AssertionError(f"not a 64-bit string: {text!r}")
    return int(text[4:])


def split_joined(text):
    if text == "":
        return []
    if not text.endswith("-+-"):
        raise AssertionError(f"joined attributes without the final separator: {text!r}")
    return text[:-3].split("-+-")


def read(path):
    with open(path, "rb") as f:
        (value,), method = xmlrpc.client.loads(f.read())
    assert method is None
    return value


def main(dump):
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([dump, folder], check=True, timeout=60)
        with open(os.path.join(folder, "expected.json"), encoding="utf-8") as f:
            expected = json.load(f)
        listing = read(os.path.join(folder, "listing.xml"))
        report = read(os.path.join(folder, "report.xml"))

    assert len(listing) == len(expected["listing"]) == 10000, len(listing)
    for got, (name, is_directory, size, modified, block, attributes) in zip(listing, expected["listing"]):
        assert set(got) == {"fileName", "isDirectory", "fileSize", "modifiedTime", "blockSize", "attributes"}, got
        assert got["fileName"] == name, (got, name)
        assert got["isDirectory"] is is_directory, got
        assert int64(got["fileSize"]) == size, (got, size)
        assert int64(got["modifiedTime"]) == modified, got
        assert got["blockSize"] == block, got
        assert split_joined(got["attributes"]) == attributes, (got, attributes)
    assert any(int64(e["fileSize"]) > 4 << 30 for e in listing)
    assert any(e["attributes"] == "" for e in listing)

    want = expected["report"]
    assert report["extraOperations"] == want["extraOperations"], report
    assert int64(report["extraSize"]) == want["extraSize"], report
    assert len(report["entries"]) == len(want["entries"])
    for got, (op_type, op_id, path, elapsed, total, maximum) in zip(report["entries"], want["entries"]):
        assert got["opType"] == op_type and got["operationID"] == op_id, got
        assert got["path"] == path, (got, path)
        assert got["elapsedTime"] == elapsed, got
        assert int64(got["totalProgress"]) == total and int64(got["maxProgress"]) == maximum, got
    print(f"xmlrpc.client read {len(listing)} listing entries and {len(report['entries'])} report entries")
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        sys.exit(2)
    sys.exit(main(sys.argv[1]))
