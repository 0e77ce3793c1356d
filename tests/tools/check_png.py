#!/usr/bin/env python3
"""Checks a screenshot: a PNG file of the given size that is not one flat
colour (Python standard library only; pixels are never compared with a
reference picture).

Usage: check_png.py FILE.png WIDTHxHEIGHT
       check_png.py --gallery PROGRAM SCENE WIDTHxHEIGHT FILE.png
The second form first runs the gallery's scene at that size into FILE.png.
Exit 0 when it holds, 1 with the reason otherwise.
"""
import subprocess
import struct
import sys
import zlib

CHANNELS = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def rows(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace != 0:
        raise ValueError("only 8-bit non-interlaced pictures are read")
    step = CHANNELS[colour]
    raw = zlib.decompress(idat)
    stride = width * step
    previous = bytearray(stride)
    out = []
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for x in range(stride):
            left = line[x - step] if x >= step else 0
            up = previous[x]
            upleft = previous[x - step] if x >= step else 0
            add = (0, left, up, (left + up) // 2, paeth(left, up, upleft))[kind]
            line[x] = (line[x] + add) & 0xFF
        out.append(bytes(line))
        previous = line
    return width, height, step, out


def main(argv):
    if len(argv) == 5 and argv[0] == "--gallery":
        program, scene, size, out = argv[1:]
        run = subprocess.run([program, "--scene", scene, "--size", size, "--out", out], timeout=60)
        if run.returncode != 0:
            print("%s --scene %s: exit code %d" % (program, scene, run.returncode))
            return 1
        argv = [out, size]
    if len(argv) != 2:
        raise SystemExit(__doc__)
    want_w, want_h = (int(v) for v in argv[1].split("x"))
    try:
        width, height, step, lines = rows(argv[0])
    except (OSError, ValueError) as problem:
        print("%s: %s" % (argv[0], problem))
        return 1
    if (width, height) != (want_w, want_h):
        print("%s: %dx%d, not %dx%d" % (argv[0], width, height, want_w, want_h))
        return 1
    colours = set()
    for line in lines:
        colours.update(line[i:i + step] for i in range(0, len(line), step))
        if len(colours) > 1:
            return 0
    print("%s: one flat colour" % argv[0])
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
