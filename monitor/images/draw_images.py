#!/usr/bin/env python3
"""Draws the monitor's pictures as PNG files (Python standard library only).

Every picture is drawn from simple shapes on a transparent background, so the
set can be made again on any machine and the PNG files committed beside this
script are the ones the build turns into image records
(make_image_records.py). Run it from anywhere:

    python3 monitor/images/draw_images.py          # rewrite every picture

A name ending in "16" is 16 x 16 pixels, "32" 32 x 32, "48" 48 x 48.
"""
import math
import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

BLUE = (38, 110, 190, 255)
GREEN = (46, 160, 67, 255)
RED = (200, 40, 40, 255)
AMBER = (235, 170, 20, 255)
GREY = (130, 130, 130, 255)
WHITE = (255, 255, 255, 255)
DARK = (40, 40, 40, 255)


def write_png(path, pixels, width, height):
    """pixels: rows of (r, g, b, a) tuples. Filter 0 on every row."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(raw), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


class Canvas:
    def __init__(self, size):
        self.size = size
        self.pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]

    def put(self, x, y, colour):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.pixels[y][x] = colour

    def fill(self, inside, colour):
        """inside(cx, cy) with the pixel's centre in units of the size (0..1)."""
        for y in range(self.size):
            for x in range(self.size):
                if inside((x + 0.5) / self.size, (y + 0.5) / self.size):
                    self.put(x, y, colour)

    def disc(self, cx, cy, radius, colour):
        self.fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2, colour)

    def rect(self, left, top, right, bottom, colour):
        self.fill(lambda x, y: left <= x <= right and top <= y <= bottom, colour)

    def triangle(self, points, colour):
        (ax, ay), (bx, by), (cx, cy) = points

        def side(px, py, qx, qy, x, y):
            return (qx - px) * (y - py) - (qy - py) * (x - px)

        def inside(x, y):
            d1 = side(ax, ay, bx, by, x, y)
            d2 = side(bx, by, cx, cy, x, y)
            d3 = side(cx, cy, ax, ay, x, y)
            return (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0)

        self.fill(inside, colour)

    def ring(self, cx, cy, outer, inner, colour):
        self.fill(lambda x, y: inner ** 2 <= (x - cx) ** 2 + (y - cy) ** 2 <= outer ** 2, colour)

    def save(self, name):
        write_png(os.path.join(HERE, name + ".png"), self.pixels, self.size, self.size)


def cloud(canvas, colour):
    canvas.disc(0.35, 0.55, 0.22, colour)
    canvas.disc(0.6, 0.45, 0.28, colour)
    canvas.rect(0.15, 0.55, 0.85, 0.8, colour)


def badge(canvas, colour):
    canvas.disc(0.75, 0.75, 0.22, colour)


def cross(canvas, colour):
    canvas.fill(lambda x, y: abs(x - y) < 0.09 and 0.25 < x < 0.75, colour)
    canvas.fill(lambda x, y: abs(x + y - 1) < 0.09 and 0.25 < x < 0.75, colour)


def draw_all():
    pictures = {}

    def picture(name, size):
        canvas = Canvas(size)
        pictures[name] = canvas
        return canvas

    # Task-bar states: the cloud in the state's colour, active frames with a
    # turning mark.
    c = picture("taskbar16", 16)
    cloud(c, BLUE)
    for index, angle in ((1, 0.0), (2, math.pi)):
        c = picture("taskbar_active%d_16" % index, 16)
        cloud(c, BLUE)
        c.disc(0.5 + 0.3 * math.cos(angle), 0.5 + 0.3 * math.sin(angle), 0.14, GREEN)
    c = picture("taskbar_offline16", 16)
    cloud(c, GREY)
    c = picture("taskbar_error16", 16)
    cloud(c, BLUE)
    badge(c, RED)
    c = picture("taskbar_connecting16", 16)
    cloud(c, BLUE)
    badge(c, AMBER)

    # Toolbar.
    c = picture("backupstart16", 16)
    c.triangle(((0.25, 0.15), (0.25, 0.85), (0.85, 0.5)), GREEN)
    c = picture("backuppause16", 16)
    c.rect(0.2, 0.15, 0.4, 0.85, BLUE)
    c.rect(0.6, 0.15, 0.8, 0.85, BLUE)
    c = picture("backupstop16", 16)
    c.rect(0.2, 0.2, 0.8, 0.8, RED)
    c = picture("restore16", 16)
    c.ring(0.5, 0.5, 0.42, 0.26, BLUE)
    c.triangle(((0.05, 0.5), (0.35, 0.5), (0.2, 0.75)), BLUE)
    c = picture("kcontrol16", 16)
    c.ring(0.5, 0.5, 0.45, 0.2, GREY)
    c.rect(0.44, 0.0, 0.56, 1.0, GREY)
    c.rect(0.0, 0.44, 1.0, 0.56, GREY)

    # Severity pictures of the error list.
    c = picture("error", 16)
    c.disc(0.5, 0.5, 0.45, RED)
    cross(c, WHITE)
    c = picture("warning", 16)
    c.triangle(((0.5, 0.05), (0.05, 0.92), (0.95, 0.92)), AMBER)
    c.rect(0.45, 0.35, 0.55, 0.65, DARK)
    c.rect(0.45, 0.72, 0.55, 0.82, DARK)
    c = picture("info", 16)
    c.disc(0.5, 0.5, 0.45, BLUE)
    c.rect(0.44, 0.42, 0.56, 0.8, WHITE)
    c.rect(0.44, 0.22, 0.56, 0.32, WHITE)

    # A padlock.
    c = picture("encrypted", 32)
    c.ring(0.5, 0.38, 0.26, 0.15, GREY)
    c.rect(0.2, 0.42, 0.8, 0.9, AMBER)
    c.disc(0.5, 0.62, 0.07, DARK)

    # The base behind the severity icon of the error dialog: a soft frame the
    # toolkit's icon is drawn onto.
    c = picture("errorbase48", 48)
    c.ring(0.5, 0.5, 0.5, 0.44, (200, 200, 210, 160))

    # The window's big icon and the logo.
    c = picture("zorvik32", 32)
    cloud(c, BLUE)
    c.rect(0.4, 0.6, 0.6, 0.72, WHITE)
    c = picture("logo", 64)
    c.disc(0.5, 0.5, 0.48, BLUE)
    cloud(c, WHITE)
    return pictures


def main():
    for name, canvas in sorted(draw_all().items()):
        canvas.save(name)


if __name__ == "__main__":
    main()
