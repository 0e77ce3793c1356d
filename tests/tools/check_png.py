#!/usr/bin/env python3
"""Checks a screenshot: a PNG file of the given size (a gallery shot: the
listed outer size less the frame the gallery gives the window; a listed
size below the window's minimum is no scene) that is not one flat colour
(Python standard library only; pixels are never compared with a reference
picture).

Usage: check_png.py FILE.png WIDTHxHEIGHT
       check_png.py --gallery PROGRAM SCENE WIDTHxHEIGHT FILE.png
       check_png.py --batch PROGRAM LISTING
The second form first runs the gallery's scene at that size into FILE.png;
the third runs the gallery once over a listing of "SCENE SIZE FILE.png
[loose]" lines and checks every picture it names (SIZE is WIDTHxHEIGHT, or
"own" and "min", whose pictures may have any size) and the gallery's layout
check of each window (a "loose" shot only prints its problems); the scenes whose
picture is missing (the process ended or hung before it) are shot again by
a fresh gallery process (at most three runs in all), and every scene that
fails is named.
Exit 0 when it holds, 1 with the reasons otherwise.
"""
import os
import re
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
    """The picture's width, height, bytes per pixel and its lines, decoded
    one at a time as they are asked for."""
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
    if header is None:
        raise ValueError("no header")
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or interlace != 0:
        raise ValueError("only 8-bit non-interlaced pictures are read")
    step = CHANNELS[colour]
    raw = zlib.decompress(idat)
    stride = width * step

    def lines():
        previous = bytearray(stride)
        for y in range(height):
            kind = raw[y * (stride + 1)]
            line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
            if kind == 2:
                for x in range(stride):
                    line[x] = (line[x] + previous[x]) & 0xFF
            elif kind != 0:
                for x in range(stride):
                    left = line[x - step] if x >= step else 0
                    up = previous[x]
                    upleft = previous[x - step] if x >= step else 0
                    add = (0, left, up, (left + up) // 2, paeth(left, up, upleft))[kind]
                    line[x] = (line[x] + add) & 0xFF
            yield bytes(line)
            previous = line

    return width, height, step, lines()


# The frame the gallery gives every window, as a window manager would
# (left + right, top + bottom; kFrameExtents in tests/tools/zvm_gallery.cpp):
# a shot of a listed (outer) size shows that size less the frame.
FRAME = (2 + 2, 23 + 2)


def check(path, size):
    """None when the picture holds, else the reason."""
    want = None
    if size not in ("own", "min"):
        outer = tuple(int(v) for v in size.split("x"))
        want = (outer[0] - FRAME[0], outer[1] - FRAME[1])
    try:
        width, height, step, lines = rows(path)
        if want is not None and (width, height) != want:
            return "%s: %dx%d, not %dx%d" % ((path, width, height) + want)
        # Most screenshots show a second colour within their first lines.
        first = None
        for line in lines:
            if first is None:
                first = line[:step]
            if line != first * width:
                return None
    except (OSError, ValueError, zlib.error) as problem:
        return "%s: %s" % (path, problem)
    return "%s: one flat colour" % path


def time_scale():
    """ZORVIK_TEST_TIME_SCALE (tests/support/TestTimeScale.h): 1 to 100."""
    try:
        value = float(os.environ.get("ZORVIK_TEST_TIME_SCALE", "1"))
    except ValueError:
        return 1.0
    return value if 1 <= value <= 100 else 1.0


# A gallery process that fails (its toolkit did not start, it crashed or
# hung) costs only the scenes it had not shot: those are shot again by a
# fresh process, with a fresh connection to the display, at most this many
# runs in all. A picture that was written but is wrong is not shot again.
GALLERY_RUNS = 3
RUN_LIMIT = 280


# The gallery's line before the layout problems of a shot, one a line below
# it, indented (tests/tools/zvm_gallery.cpp).
LAYOUT_LINE = re.compile(r"^zvm_gallery: scene (\S+) (\S+): (\d+) layout problem\(s\)(.*)$")


def layout_problems(output, loose):
    """The failed layout checks the gallery printed: "SCENE SIZE" to the
    count and the first problem; the loose shots among them are added to
    the set loose instead."""
    found = {}
    lines = output.splitlines()
    for i, line in enumerate(lines):
        match = LAYOUT_LINE.match(line)
        if not match:
            continue
        name = match.group(1) + " " + match.group(2)
        if "loose" in match.group(4):
            loose.add(name)
            continue
        first = lines[i + 1].strip() if i + 1 < len(lines) else "?"
        found[name] = "%s layout problem(s), the first: %s" % (match.group(3), first)
    return found


def shoot_batch(program, listing):
    """One gallery process for every "SCENE SIZE FILE.png [loose]" line of
    listing; the scenes it left without a picture again in a fresh process.
    Names every scene that failed in the end."""
    with open(listing) as f:
        shots = [line.split() for line in f if line.strip()]
    for shot in shots:
        if os.path.exists(shot[2]):
            os.remove(shot[2])
    todo = shots
    problems = {}
    loose = set()
    for run in range(1, GALLERY_RUNS + 1):
        if run == 1:
            batch = listing
        else:
            batch = "%s.retry" % listing
            with open(batch, "w") as f:
                f.writelines(" ".join(shot) + "\n" for shot in todo)
            print("shooting %d scene(s) again in a fresh gallery process: %s"
                  % (len(todo), " ".join(shot[0] for shot in todo)))
            sys.stdout.flush()
        # A shot takes about a quarter of a second (148 in 37 s under the
        # sanitizers, layout checks included); the runs together stay inside the test's CTest
        # time-out (900 s), so a hang still gets its report.
        limit = min((60 + 3 * len(todo)) * time_scale(), RUN_LIMIT)
        # The gallery's output is read for its layout checks, and shown.
        try:
            result = subprocess.run([program, "--batch", batch], timeout=limit, stdout=subprocess.PIPE)
            output = result.stdout
            ended = "exit code %d" % result.returncode if result.returncode != 0 else None
        except subprocess.TimeoutExpired as timeout:
            output = timeout.stdout or b""
            ended = "no end within %d s" % limit
        output = output.decode("utf-8", "replace")
        sys.stdout.write(output)
        layout = layout_problems(output, loose)
        if ended:
            print("%s --batch (run %d of at most %d): %s" % (program, run, GALLERY_RUNS, ended))
        for shot in todo:
            scene, size, out = shot[:3]
            problems.pop(scene + " " + size, None)
            problem = check(out, size) or layout.get(scene + " " + size)
            if problem:
                problems[scene + " " + size] = problem
        # A picture that was written but is wrong is the scene's fault and
        # is not shot again; one that is missing was lost with the process.
        todo = [shot for shot in todo if not os.path.exists(shot[2])]
        if not todo:
            break
    for name, problem in sorted(problems.items()):
        print("scene %s failed: %s" % (name, problem))
    print("%d of %d screenshots hold" % (len(shots) - len(problems), len(shots)))
    if loose:
        print("%d loose shot(s) with layout problems: %s" % (len(loose), ", ".join(sorted(loose))))
    # The last process must end well too (a leak found at its exit fails).
    return 1 if problems or ended else 0


def main(argv):
    if len(argv) == 3 and argv[0] == "--batch":
        return shoot_batch(*argv[1:])
    if len(argv) == 5 and argv[0] == "--gallery":
        program, scene, size, out = argv[1:]
        run = subprocess.run([program, "--scene", scene, "--size", size, "--out", out], timeout=60 * time_scale())
        if run.returncode != 0:
            print("%s --scene %s: exit code %d" % (program, scene, run.returncode))
            return 1
        argv = [out, size]
    if len(argv) != 2:
        raise SystemExit(__doc__)
    problem = check(argv[0], argv[1])
    if problem:
        print(problem)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
