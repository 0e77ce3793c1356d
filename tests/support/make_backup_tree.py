#!/usr/bin/env python3
"""Makes (or changes) a generated folder tree for backup tests and benchmarks.

  make_backup_tree.py make <folder> <total bytes> <files> [seed]
      Files of mixed sizes in folders of at most 50 entries: mostly text
      (compressible), about a tenth random (incompressible), about a tenth
      copies of an earlier file (duplicates), every 25th with a user
      extended attribute, and one file of 10 MiB ("big/large.bin") when the
      total allows it. Times are fixed (1,600,000,000 plus the file number).
  make_backup_tree.py change <folder> <percent> [seed]
      Touches the times of percent/2 % of the files, rewrites percent/2 %
      with new content, flips one byte in the middle of the 10 MiB file,
      adds 3 files and deletes 3 files.

The same arguments give the same tree. Prints "<files> <bytes>" made.
"""
import os
import random
import sys

BIG_NAME = os.path.join("big", "large.bin")
BIG_SIZE = 10 * 1024 * 1024
BASE_TIME = 1600000000
WORDS = [b"alpha", b"beta", b"gamma", b"delta", b"backup", b"vault", b"chunk", b"block", b"server",
         b"record", b"index", b"folder", b"\n"]
TOKENS = [w + b" " + str(n).encode() + b" " for w in WORDS for n in range(0, 100000, 97)]


def text(rng, n):
    # Tokens average about 12 bytes.
    out = b"".join(rng.choices(TOKENS, k=n // 10 + 8))
    while len(out) < n:
        out += b"".join(rng.choices(TOKENS, k=64))
    return out[:n]


def content(rng, n, kind):
    return rng.randbytes(n) if kind == "random" else text(rng, n)


def files_of(folder):
    result = []
    for root, _, names in os.walk(folder):
        for name in names:
            result.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(result)


def make(folder, total, count, seed):
    rng = random.Random(seed)
    made_bytes = 0
    written = []
    if total >= 4 * BIG_SIZE:
        path = os.path.join(folder, BIG_NAME)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content(rng, BIG_SIZE, "text"))
        os.utime(path, (BASE_TIME, BASE_TIME))
        made_bytes += BIG_SIZE
        count -= 1
    # The expected size below is about 1.48 times the average.
    average = max(1, int((total - made_bytes) / max(1, count) / 1.48))
    for i in range(count):
        sub = os.path.join(folder, "d%03d" % (i // 2500), "s%02d" % ((i // 50) % 50))
        os.makedirs(sub, exist_ok=True)
        roll = rng.random()
        # Mostly small files; a few large ones carry much of the total.
        size = int(rng.expovariate(1.0 / average)) if rng.random() < 0.97 else average * rng.randrange(5, 30)
        if roll < 0.1 and written:
            data = rng.choice(written)
        else:
            data = content(rng, size, "random" if roll < 0.2 else "text")
            if len(written) < 200:
                written.append(data)
        path = os.path.join(sub, "f%06d%s" % (i, rng.choice([".txt", ".log", ".dat", ".jpg", ""])))
        with open(path, "wb") as f:
            f.write(data)
        if i % 25 == 0:
            try:
                os.setxattr(path, "user.zv.tag", b"tag-%d" % i)
            except OSError:
                pass
        os.utime(path, (BASE_TIME + i, BASE_TIME + i))
        made_bytes += len(data)
    print(count + (1 if total >= 4 * BIG_SIZE else 0), made_bytes)


def change(folder, percent, seed):
    rng = random.Random(seed + 1)
    names = [n for n in files_of(folder) if n != BIG_NAME]
    step = max(1, int(round(100 / max(percent / 2, 0.01))))
    picked = names[::step]
    for n, name in enumerate(picked):
        path = os.path.join(folder, name)
        if n % 2 == 0:
            st = os.stat(path)
            os.utime(path, (st.st_atime, st.st_mtime + 7))
        else:
            with open(path, "wb") as f:
                f.write(text(rng, os.path.getsize(path) + 10))
    big = os.path.join(folder, BIG_NAME)
    if os.path.exists(big):
        with open(big, "r+b") as f:
            f.seek(BIG_SIZE // 2)
            byte = f.read(1)
            f.seek(BIG_SIZE // 2)
            f.write(bytes([byte[0] ^ 0x5A]))
    for name in names[-3:]:
        os.remove(os.path.join(folder, name))
    for i in range(3):
        path = os.path.join(folder, "added-%d.txt" % i)
        with open(path, "wb") as f:
            f.write(text(rng, 5000 + i))
    print(len(picked), 0)


def main(argv):
    if len(argv) >= 5 and argv[1] == "make":
        make(argv[2], int(argv[3]), int(argv[4]), int(argv[5]) if len(argv) > 5 else 1)
    elif len(argv) >= 4 and argv[1] == "change":
        change(argv[2], float(argv[3]), int(argv[4]) if len(argv) > 4 else 1)
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
