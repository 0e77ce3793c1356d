"""The op grammar of the independent storage clients (s3_peer_client.py and
swift_peer_client.py): "<verb>:<bucket>:<name in hex>[:<field>...]", and
the forms of their answers."""

import hashlib


def parse(op):
    """The verb, the bucket (or container), the name and the other fields."""
    fields = op.split(":")
    name = bytes.fromhex(fields[2]).decode() if len(fields) > 2 else ""
    return fields[0], fields[1], name, fields[3:]


def described(body):
    """"<md5> <size>" of a body."""
    return "%s %d" % (hashlib.md5(body).hexdigest(), len(body))


def listed(names):
    """The names in hex, blank-separated."""
    return " ".join(name.encode().hex() for name in names)
