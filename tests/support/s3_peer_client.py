#!/usr/bin/python3
"""An independent S3 client for the storage tests (boto3, Debian's python3-boto3).

  s3_peer_client.py get <port> <ca file> <bucket> <key>
      prints {"md5", "size", "etag", "content_type", "metadata"} of the object
  s3_peer_client.py body <port> <ca file> <bucket> <key>
      prints {"body" (hex), "metadata"} of the object
  s3_peer_client.py put <port> <ca file> <bucket> <key> <body> [name=value...]
      stores body (UTF-8) with the metadata given; prints {"etag"}
  s3_peer_client.py fill <port> <ca file> <bucket> <prefix>:<count>...
      stores <count> one-byte objects "<prefix>k00000", "<prefix>k00001", ...
      for each pair, several at a time; prints {"stored"}
  s3_peer_client.py ops <port> <ca file> <op>...
      runs each op and prints one line for it (names and bodies in hex):
        put:<bucket>:<key>:<body>     "<md5 of body>"
        get:<bucket>:<key>            "<md5> <size>", or "error <status>"
        list:<bucket>:<prefix>        the keys under prefix, blank-separated
        delete:<bucket>:<key>         "ok"
        createbucket:<bucket>         "ok"
        headbucket:<bucket>           "yes" when the bucket exists, else "no"
        multipart:<bucket>:<key>:<part size>:<parts>
                                      stores random parts in a multipart
                                      upload; "<md5> <size>" of the whole

Talks to https://127.0.0.1:<port> with the test account's keys, path-style,
with boto3's own default signing (signature version 4), so nothing of the
program's signing is shared.
"""

import concurrent.futures
import hashlib
import http.client
import json
import os
import ssl
import sys
import urllib.parse

import boto3
from botocore.client import Config

import peer_ops

ACCESS_KEY = "test:tester"
SECRET_KEY = "testing"


def client(port, ca_file):
    return boto3.client("s3", endpoint_url="https://127.0.0.1:%s" % port, aws_access_key_id=ACCESS_KEY,
                        aws_secret_access_key=SECRET_KEY, region_name="us-east-1", verify=ca_file,
                        config=Config(s3={"addressing_style": "path"}, retries={"max_attempts": 1}))


def fill(port, ca_file, bucket, specs):
    # Through the Swift API of the same account: small PUTs on kept
    # connections, several at a time.
    context = ssl.create_default_context(cafile=ca_file)
    auth = http.client.HTTPSConnection("127.0.0.1", int(port), context=context)
    auth.request("GET", "/auth/v1.0", headers={"X-Auth-User": ACCESS_KEY, "X-Auth-Key": SECRET_KEY})
    reply = auth.getresponse()
    reply.read()
    token = reply.getheader("X-Auth-Token")
    account = reply.getheader("X-Storage-Url").split("/", 3)[3]
    keys = []
    for spec in specs:
        prefix, count = spec.rsplit(":", 1)
        keys += ["%sk%05d" % (prefix, i) for i in range(int(count))]
    workers = 16

    def put_share(share):
        connection = http.client.HTTPSConnection("127.0.0.1", int(port), context=context)
        for key in keys[share::workers]:
            for _ in range(5):
                connection.request("PUT", "/%s/%s/%s" % (account, bucket, urllib.parse.quote(key)), body=b"x",
                                   headers={"X-Auth-Token": token})
                answer = connection.getresponse()
                answer.read()
                if answer.status == 201:
                    break
            else:
                raise RuntimeError("PUT %s: %d" % (key, answer.status))

    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        list(pool.map(put_share, range(workers)))
    return len(keys)


def run_op(s3, op):
    verb, bucket, key, fields = peer_ops.parse(op)
    if verb == "put":
        body = bytes.fromhex(fields[0])
        s3.put_object(Bucket=bucket, Key=key, Body=body)
        return hashlib.md5(body).hexdigest()
    if verb == "get":
        try:
            return peer_ops.described(s3.get_object(Bucket=bucket, Key=key)["Body"].read())
        except s3.exceptions.ClientError as e:
            return "error %s" % e.response["ResponseMetadata"]["HTTPStatusCode"]
    if verb == "list":
        keys = []
        for page in s3.get_paginator("list_objects").paginate(Bucket=bucket, Prefix=key):
            keys += [item["Key"] for item in page.get("Contents", [])]
        return peer_ops.listed(keys)
    if verb == "delete":
        s3.delete_object(Bucket=bucket, Key=key)
        return "ok"
    if verb == "createbucket":
        s3.create_bucket(Bucket=bucket)
        return "ok"
    if verb == "headbucket":
        try:
            s3.head_bucket(Bucket=bucket)
            return "yes"
        except s3.exceptions.ClientError:
            return "no"
    if verb == "multipart":
        part_size, parts = int(fields[0]), int(fields[1])
        upload = s3.create_multipart_upload(Bucket=bucket, Key=key)["UploadId"]
        whole = hashlib.md5()
        done = []
        for number in range(1, parts + 1):
            data = os.urandom(part_size)
            whole.update(data)
            reply = s3.upload_part(Bucket=bucket, Key=key, UploadId=upload, PartNumber=number, Body=data)
            done.append({"PartNumber": number, "ETag": reply["ETag"]})
        s3.complete_multipart_upload(Bucket=bucket, Key=key, UploadId=upload, MultipartUpload={"Parts": done})
        return "%s %d" % (whole.hexdigest(), part_size * parts)
    raise ValueError("unknown op " + op)


def main(argv):
    if len(argv) >= 5 and argv[1] == "ops":
        s3 = client(argv[2], argv[3])
        for op in argv[4:]:
            print(run_op(s3, op))
        return 0
    if len(argv) >= 6 and argv[1] == "fill":
        print(json.dumps({"stored": fill(argv[2], argv[3], argv[4], argv[5:])}))
        return 0
    if len(argv) == 6 and argv[1] == "get":
        reply = client(argv[2], argv[3]).get_object(Bucket=argv[4], Key=argv[5])
        body = reply["Body"].read()
        print(json.dumps({"md5": hashlib.md5(body).hexdigest(), "size": len(body), "etag": reply["ETag"].strip('"'),
                          "content_type": reply.get("ContentType", ""), "metadata": reply.get("Metadata", {}),
                          "content_disposition": reply.get("ContentDisposition", "")}))
        return 0
    if len(argv) == 6 and argv[1] == "body":
        reply = client(argv[2], argv[3]).get_object(Bucket=argv[4], Key=argv[5])
        print(json.dumps({"body": reply["Body"].read().hex(), "metadata": reply.get("Metadata", {})}))
        return 0
    if len(argv) >= 7 and argv[1] == "put":
        metadata = dict(item.split("=", 1) for item in argv[7:])
        reply = client(argv[2], argv[3]).put_object(Bucket=argv[4], Key=argv[5], Body=argv[6].encode(),
                                                    Metadata=metadata)
        print(json.dumps({"etag": reply["ETag"].strip('"')}))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
