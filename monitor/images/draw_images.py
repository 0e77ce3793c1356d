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
CLEAR = (0, 0, 0, 0)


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


def check_box(canvas, border, fill, mark=None, thick=False):
    """A 16 x 16 box drawn pixel by pixel: border, inner fill, and a tick or a cross."""
    for i in range(2, 14):
        for j in (2, 13):
            canvas.put(i, j, border)
            canvas.put(j, i, border)
    for y in range(3, 13):
        for x in range(3, 13):
            canvas.put(x, y, fill)
    if mark == "tick":
        # A user's own choice: a heavy green tick; through a parent: a thin dark one.
        width = 3 if thick else 2
        colour = GREY if border == GREY else (0, 130, 40, 255) if thick else DARK
        points = [(4, 8), (5, 9), (6, 10), (7, 9), (8, 8), (9, 7), (10, 6), (11, 5)]
        for x, y in points:
            for d in range(width):
                canvas.put(x, y - d, colour)
    elif mark == "cross":
        for i in range(4, 12):
            canvas.put(i, i, RED)
            canvas.put(i, 15 - i, RED)
            canvas.put(i + 1 if i < 11 else i, i, RED)
            canvas.put(i + 1 if i < 11 else i, 15 - i, RED)


def folder(canvas, colour):
    canvas.rect(0.06, 0.22, 0.45, 0.35, colour)
    canvas.rect(0.06, 0.3, 0.94, 0.85, colour)


def emblem(canvas, kind):
    """A small sign in the folder's lower right, one per folder type."""
    if kind == "heart":
        canvas.disc(0.55, 0.58, 0.1, RED)
        canvas.disc(0.75, 0.58, 0.1, RED)
        canvas.triangle(((0.45, 0.62), (0.85, 0.62), (0.65, 0.85)), RED)
    elif kind == "image":
        canvas.rect(0.45, 0.5, 0.9, 0.85, WHITE)
        canvas.triangle(((0.48, 0.82), (0.65, 0.58), (0.82, 0.82)), GREEN)
    elif kind == "camera":
        canvas.rect(0.45, 0.55, 0.92, 0.85, DARK)
        canvas.disc(0.68, 0.7, 0.1, WHITE)
    elif kind == "table":
        canvas.rect(0.45, 0.5, 0.9, 0.88, WHITE)
        canvas.rect(0.45, 0.62, 0.9, 0.66, GREEN)
        canvas.rect(0.45, 0.76, 0.9, 0.8, GREEN)
        canvas.rect(0.64, 0.5, 0.68, 0.88, GREEN)
    elif kind == "page":
        canvas.rect(0.5, 0.45, 0.88, 0.92, WHITE)
        canvas.rect(0.56, 0.58, 0.82, 0.62, GREY)
        canvas.rect(0.56, 0.72, 0.82, 0.76, GREY)
    elif kind == "wrench":
        canvas.ring(0.75, 0.55, 0.15, 0.07, DARK)
        canvas.fill(lambda x, y: abs((x - 0.75) + (y - 0.55)) < 0.08 and 0.45 < x < 0.7 and y > 0.6, DARK)
    elif kind == "music":
        canvas.disc(0.6, 0.8, 0.09, DARK)
        canvas.rect(0.66, 0.45, 0.7, 0.8, DARK)
        canvas.rect(0.66, 0.45, 0.88, 0.52, DARK)
    elif kind == "font":
        canvas.triangle(((0.5, 0.9), (0.7, 0.42), (0.9, 0.9)), DARK)
        canvas.triangle(((0.6, 0.9), (0.7, 0.62), (0.8, 0.9)), AMBER)
    elif kind == "star":
        canvas.triangle(((0.5, 0.62), (0.9, 0.62), (0.7, 0.95)), BLUE)
        canvas.triangle(((0.5, 0.82), (0.9, 0.82), (0.7, 0.45)), BLUE)
    elif kind == "user":
        person(canvas, 0.7, 0.5, 0.28, BLUE)
    elif kind == "delete":
        canvas.fill(lambda x, y: abs((x - 0.7) - (y - 0.68)) < 0.08 and 0.48 < x < 0.92 and 0.46 < y < 0.9, RED)
        canvas.fill(lambda x, y: abs((x - 0.7) + (y - 0.68)) < 0.08 and 0.48 < x < 0.92 and 0.46 < y < 0.9, RED)


def person(canvas, cx, top, size, colour):
    canvas.disc(cx, top + size * 0.3, size * 0.3, colour)
    canvas.fill(lambda x, y: (x - cx) ** 2 + (y - (top + size * 1.25)) ** 2 <= (size * 0.55) ** 2
                and y <= top + size * 1.25, colour)


def draw_all():
    pictures = {}

    def picture(name, size):
        canvas = Canvas(size)
        pictures[name] = canvas
        return canvas

    draw_new_disk(picture)
    draw_bandwidth(picture)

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
    # Restoring: files come back down from the online disk (the cloud of the
    # task-bar pictures).
    c = picture("restore16", 16)
    c.disc(0.3, 0.34, 0.18, BLUE)
    c.disc(0.6, 0.27, 0.23, BLUE)
    c.rect(0.1, 0.34, 0.9, 0.5, BLUE)
    c.rect(0.34, 0.4, 0.66, 0.66, CLEAR)
    c.rect(0.41, 0.44, 0.59, 0.66, GREEN)
    c.triangle(((0.2, 0.62), (0.8, 0.62), (0.5, 0.94)), GREEN)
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

    # Check boxes of the selection tree and lists: each state clearly its own.
    LIGHT = (245, 245, 245, 255)
    SHADE = (200, 200, 200, 255)
    for name, border, fill, mark, thick in (
            ("cb_unchecked", DARK, WHITE, None, False),
            ("cb_checked", DARK, WHITE, "tick", False),
            ("cb_checked_thick", DARK, WHITE, "tick", True),
            ("cb_checked_thick_graybg", DARK, SHADE, "tick", True),
            ("cb_checked_graybg", DARK, SHADE, "tick", False),
            ("cb_checked_gray", GREY, LIGHT, "tick", False),
            ("cb_unchecked_gray", GREY, SHADE, None, False),
            ("cb_redx", DARK, WHITE, "cross", False)):
        check_box(picture(name, 16), border, fill, mark, thick)

    # Folder icons by folder type, and the tree's special nodes.
    c = picture("folder", 16)
    folder(c, AMBER)
    for name, kind in (("folder_heart", "heart"), ("folder_image", "image"), ("folder_camera", "camera"),
                       ("folder_table", "table"), ("folder_page", "page"), ("folder_wrench", "wrench"),
                       ("folder_music", "music"), ("folder_font", "font"), ("folder_star", "star"),
                       ("folder_user", "user"), ("folder_delete", "delete")):
        c = picture(name, 16)
        folder(c, AMBER)
        emblem(c, kind)
    c = picture("drive", 16)
    c.rect(0.06, 0.35, 0.94, 0.75, GREY)
    c.rect(0.7, 0.5, 0.82, 0.6, GREEN)
    c = picture("drive_network", 16)
    c.rect(0.06, 0.2, 0.94, 0.55, GREY)
    c.rect(0.7, 0.32, 0.82, 0.42, GREEN)
    c.rect(0.46, 0.55, 0.54, 0.8, DARK)
    c.rect(0.15, 0.8, 0.85, 0.88, DARK)
    c = picture("desktop", 16)
    c.rect(0.06, 0.12, 0.94, 0.7, DARK)
    c.rect(0.12, 0.18, 0.88, 0.64, BLUE)
    c.rect(0.4, 0.7, 0.6, 0.82, GREY)
    c.rect(0.25, 0.82, 0.75, 0.9, GREY)
    c = picture("computer", 16)
    c.rect(0.06, 0.1, 0.7, 0.6, DARK)
    c.rect(0.12, 0.16, 0.64, 0.54, (120, 180, 235, 255))
    c.rect(0.76, 0.1, 0.94, 0.9, GREY)
    c.rect(0.15, 0.7, 0.6, 0.9, GREY)
    c = picture("group", 16)
    person(c, 0.33, 0.15, 0.5, GREEN)
    person(c, 0.67, 0.25, 0.5, BLUE)

    # The restore windows: a document, its 19 file-type variants (a coloured
    # band per type, 0 the plain document), the "add below" arrow, the
    # folder-up button (the vault and network-drive pictures are drawn
    # with the configuration pictures below).
    c = picture("file", 16)
    c.rect(0.2, 0.08, 0.8, 0.92, WHITE)
    c.rect(0.2, 0.08, 0.8, 0.14, GREY)
    c.rect(0.2, 0.86, 0.8, 0.92, GREY)
    c.rect(0.2, 0.08, 0.26, 0.92, GREY)
    c.rect(0.74, 0.08, 0.8, 0.92, GREY)
    band = [GREY, BLUE, GREEN, RED, AMBER, DARK, (120, 60, 170, 255), (0, 150, 160, 255),
            (230, 110, 160, 255), (120, 90, 50, 255)]
    for index in range(19):
        c = picture("filetype%d" % index, 16)
        c.rect(0.2, 0.08, 0.8, 0.92, WHITE)
        c.rect(0.2, 0.08, 0.26, 0.92, GREY)
        c.rect(0.74, 0.08, 0.8, 0.92, GREY)
        c.rect(0.2, 0.08, 0.8, 0.14, GREY)
        c.rect(0.2, 0.86, 0.8, 0.92, GREY)
        if index:
            c.rect(0.3, 0.55, 0.7, 0.8, band[index % len(band)])
            if index >= len(band):
                c.rect(0.3, 0.3, 0.7, 0.4, band[index % len(band)])
    c = picture("down_arrow", 16)
    c.rect(0.4, 0.1, 0.6, 0.55, GREEN)
    c.triangle(((0.15, 0.5), (0.85, 0.5), (0.5, 0.92)), GREEN)
    c = picture("folder_up", 16)
    folder(c, AMBER)
    c.triangle(((0.3, 0.7), (0.7, 0.7), (0.5, 0.38)), DARK)
    c.rect(0.45, 0.68, 0.55, 0.8, DARK)
    # The setup wizard's pages: the welcome picture, a broken link, the
    # storage account's neutral glyph (a stack of boxes), a key, and the
    # online disk full and new.
    c = picture("setup_start", 48)
    cloud(c, BLUE)
    c.triangle(((0.38, 0.55), (0.62, 0.55), (0.5, 0.38)), WHITE)
    c.rect(0.45, 0.55, 0.55, 0.72, WHITE)
    c = picture("connect_no", 32)
    c.ring(0.3, 0.5, 0.22, 0.12, GREY)
    c.ring(0.7, 0.5, 0.22, 0.12, GREY)
    cross(c, RED)
    c = picture("aws_logo_small", 32)
    c.rect(0.15, 0.6, 0.85, 0.85, AMBER)
    c.rect(0.25, 0.35, 0.75, 0.58, AMBER)
    c.rect(0.35, 0.12, 0.65, 0.33, AMBER)
    c = picture("key", 16)
    c.ring(0.3, 0.5, 0.25, 0.1, AMBER)
    c.rect(0.5, 0.44, 0.95, 0.56, AMBER)
    c.rect(0.8, 0.56, 0.9, 0.75, AMBER)
    c = picture("trashcan_full", 32)
    c.rect(0.2, 0.3, 0.8, 0.92, GREY)
    c.rect(0.15, 0.2, 0.85, 0.28, DARK)
    c.rect(0.3, 0.4, 0.7, 0.5, BLUE)
    c.rect(0.3, 0.56, 0.7, 0.66, BLUE)
    c.rect(0.3, 0.72, 0.7, 0.82, BLUE)
    c = picture("trashcan_new", 32)
    c.rect(0.2, 0.3, 0.8, 0.92, GREY)
    c.rect(0.15, 0.2, 0.85, 0.28, DARK)
    c.rect(0.45, 0.42, 0.55, 0.82, GREEN)
    c.rect(0.3, 0.57, 0.7, 0.67, GREEN)
    draw_configuration(picture)
    draw_backup_pages(picture)
    draw_disk_pages(picture)
    draw_welcome_links(picture)
    return pictures


def draw_configuration(picture):
    """The configuration dialog: tree images (16 x 16) and page icons (32 x 32)."""
    for kind in ("kcmsystem", "kgpg_identity", "network", "pipe", "trashcan_empty", "encrypted", "nfs_unmount",
                 "nfs_mount", "save_all", "filesync", "autobackup", "korganizer", "clock", "view_text", "kfm",
                 "kfmbw", "trashcan_add"):
        configuration_symbol(picture(kind + "16", 16), kind)
    configuration_symbol(picture("trashcan_empty_gray", 16), "trashcan_empty_gray")
    for kind in ("kcmsystem", "kgpg_identity", "network", "pipe", "trashcan_empty", "nfs_unmount", "nfs_mount",
                 "save_all", "filesync", "autobackup", "korganizer", "clock", "view_text", "kcontrol", "kfm",
                 "kfmbw", "trashcan_add"):
        configuration_symbol(picture(kind, 32), kind)


def draw_bandwidth(picture):
    """The bandwidth page's two directions: a cloud with an arrow up (upload)
    and one with an arrow down (download)."""
    for name, colour, tip, base in (("up", BLUE, 0.08, 0.62), ("down", GREEN, 0.92, 0.38)):
        c = picture(name, 32)
        cloud(c, GREY)
        c.rect(0.42, min(tip, base) + (0.2 if tip < base else 0.0), 0.58,
               max(tip, base) - (0.0 if tip < base else 0.2), colour)
        edge = 0.3 if tip < base else 0.7
        c.triangle(((0.22, edge), (0.78, edge), (0.5, tip)), colour)


def draw_backup_pages(picture):
    """The backup pages' groups: new job, save to file, start, delete, remove (32 x 32)."""
    c = picture("newjob32", 32)
    c.rect(0.2, 0.1, 0.75, 0.9, WHITE)
    c.rect(0.2, 0.1, 0.75, 0.16, GREY)
    c.rect(0.55, 0.5, 0.65, 0.95, GREEN)
    c.rect(0.4, 0.67, 0.8, 0.77, GREEN)
    c = picture("filesave32", 32)
    c.rect(0.12, 0.12, 0.88, 0.88, BLUE)
    c.rect(0.28, 0.12, 0.72, 0.42, WHITE)
    c.rect(0.25, 0.6, 0.75, 0.88, GREY)
    c = picture("backupstart32", 32)
    c.disc(0.5, 0.5, 0.42, GREEN)
    c.triangle(((0.38, 0.28), (0.38, 0.72), (0.74, 0.5)), WHITE)
    c = picture("cancel32", 32)
    c.disc(0.5, 0.5, 0.42, RED)
    c.rect(0.25, 0.43, 0.75, 0.57, WHITE)
    c = picture("edit_remove32", 32)
    c.rect(0.15, 0.42, 0.85, 0.58, RED)


def draw_welcome_links(picture):
    """The welcome page's links: a film, help, a chat and an invitation (32 x 32)."""
    c = picture("kaboodle", 32)  # a film frame with a play mark
    c.rect(0.08, 0.2, 0.92, 0.8, DARK)
    c.rect(0.18, 0.28, 0.82, 0.72, (120, 180, 235, 255))
    c.triangle(((0.4, 0.36), (0.4, 0.64), (0.64, 0.5)), WHITE)
    c = picture("help", 32)  # a blue disc with a question mark
    c.disc(0.5, 0.5, 0.44, BLUE)
    c.ring(0.5, 0.36, 0.18, 0.08, WHITE)
    c.rect(0.5, 0.42, 0.6, 0.6, WHITE)
    c.rect(0.44, 0.7, 0.56, 0.8, WHITE)
    c = picture("chat", 32)  # two speech bubbles
    c.disc(0.38, 0.38, 0.3, BLUE)
    c.triangle(((0.15, 0.55), (0.3, 0.6), (0.1, 0.78)), BLUE)
    c.disc(0.66, 0.62, 0.26, GREEN)
    c.triangle(((0.8, 0.78), (0.7, 0.86), (0.92, 0.94)), GREEN)
    c = picture("kdmconfig", 32)  # two people
    person(c, 0.34, 0.15, 0.6, BLUE)
    person(c, 0.68, 0.3, 0.55, GREEN)


def draw_disk_pages(picture):
    """The online disk pages' groups: upgrade (two arrows up), connect (a plug
    to a cloud) and another computer's vault (a grey cabinet) (32 x 32)."""
    c = picture("duparrow32", 32)
    for left in (0.12, 0.52):
        c.triangle(((left, 0.45), (left + 0.36, 0.45), (left + 0.18, 0.12)), GREEN)
        c.rect(left + 0.1, 0.45, left + 0.26, 0.88, GREEN)
    c = picture("connect_creating", 32)
    cloud(c, BLUE)
    c.rect(0.44, 0.05, 0.56, 0.35, DARK)
    c.rect(0.36, 0.05, 0.42, 0.18, DARK)
    c.rect(0.58, 0.05, 0.64, 0.18, DARK)
    c = picture("kfm32", 32)
    c.rect(0.2, 0.1, 0.8, 0.9, GREY)
    for top in (0.18, 0.45, 0.72):
        c.rect(0.28, top, 0.72, top + 0.12, WHITE)
        c.rect(0.45, top + 0.04, 0.55, top + 0.08, DARK)


def draw_new_disk(picture):
    """The new online disk's location notes and security choice: two flags
    and two bullets (its key is the setup pages' one)."""
    c = picture("us", 24)
    for stripe in range(7):
        top = 0.2 + stripe * 0.6 / 7
        c.rect(0.0, top, 1.0, top + 0.6 / 7, RED if stripe % 2 == 0 else WHITE)
    c.rect(0.0, 0.2, 0.45, 0.2 + 0.6 * 4 / 7, BLUE)
    c = picture("europeanunion", 24)
    c.rect(0.0, 0.2, 1.0, 0.8, (0, 51, 153, 255))
    for star in range(12):
        angle = star * math.pi / 6
        c.disc(0.5 + 0.2 * math.cos(angle), 0.5 + 0.2 * math.sin(angle), 0.04, (255, 204, 0, 255))
    c = picture("bullet_green", 16)
    c.disc(0.5, 0.5, 0.25, GREEN)
    c = picture("bullet_orange", 16)
    c.disc(0.5, 0.5, 0.25, (240, 130, 20, 255))
    # The setup's completion: a white tick on a green disc.
    c = picture("apply", 48)
    c.disc(0.5, 0.5, 0.46, GREEN)
    c.triangle([(0.22, 0.5), (0.3, 0.42), (0.46, 0.72)], WHITE)
    c.triangle([(0.3, 0.42), (0.46, 0.72), (0.43, 0.58)], WHITE)
    c.triangle([(0.43, 0.58), (0.46, 0.72), (0.78, 0.3)], WHITE)
    c.triangle([(0.43, 0.58), (0.78, 0.3), (0.7, 0.24)], WHITE)


def configuration_symbol(c, kind):
    """The symbol of one configuration page, drawn to the canvas's size."""
    if kind == "kcmsystem":  # a window with a gear
        c.rect(0.08, 0.12, 0.92, 0.82, DARK)
        c.rect(0.14, 0.24, 0.86, 0.76, (120, 180, 235, 255))
        c.ring(0.62, 0.62, 0.3, 0.12, GREY)
    elif kind == "kgpg_identity":  # a card with a person
        c.rect(0.06, 0.2, 0.94, 0.8, (240, 225, 180, 255))
        person(c, 0.3, 0.3, 0.45, BLUE)
        c.rect(0.55, 0.38, 0.86, 0.44, DARK)
        c.rect(0.55, 0.54, 0.86, 0.6, DARK)
    elif kind == "network":  # three linked nodes
        c.rect(0.46, 0.2, 0.54, 0.75, DARK)
        c.rect(0.2, 0.68, 0.8, 0.76, DARK)
        c.disc(0.5, 0.2, 0.16, BLUE)
        c.disc(0.2, 0.75, 0.16, BLUE)
        c.disc(0.8, 0.75, 0.16, BLUE)
    elif kind == "pipe":  # a pipe with a valve
        c.rect(0.05, 0.4, 0.95, 0.62, GREY)
        c.rect(0.42, 0.2, 0.58, 0.4, RED)
        c.rect(0.3, 0.12, 0.7, 0.22, RED)
    elif kind in ("trashcan_empty", "trashcan_empty_gray", "trashcan_add"):  # an online disk: a cloud drum
        colour = GREY if kind.endswith("gray") else BLUE
        c.rect(0.18, 0.25, 0.82, 0.85, colour)
        c.rect(0.12, 0.15, 0.88, 0.25, DARK)
        c.rect(0.3, 0.4, 0.7, 0.46, WHITE)
        if kind == "trashcan_add":
            c.disc(0.75, 0.75, 0.24, GREEN)
            c.rect(0.72, 0.6, 0.78, 0.9, WHITE)
            c.rect(0.6, 0.72, 0.9, 0.78, WHITE)
    elif kind == "encrypted":  # a padlock
        c.ring(0.5, 0.38, 0.26, 0.15, GREY)
        c.rect(0.2, 0.42, 0.8, 0.9, AMBER)
        c.disc(0.5, 0.62, 0.07, DARK)
    elif kind in ("nfs_unmount", "nfs_mount"):  # a network drive, plugged in or not
        c.rect(0.06, 0.2, 0.94, 0.55, GREY)
        c.rect(0.7, 0.32, 0.82, 0.42, GREEN if kind == "nfs_mount" else RED)
        c.rect(0.46, 0.55, 0.54, 0.8, DARK)
        c.rect(0.15, 0.8, 0.85, 0.88, DARK)
    elif kind == "save_all":  # stacked pages
        for offset, colour in ((0.0, GREY), (0.12, (180, 180, 180, 255)), (0.24, WHITE)):
            c.rect(0.1 + offset, 0.08 + offset, 0.62 + offset, 0.66 + offset, colour)
        c.rect(0.4, 0.45, 0.78, 0.5, DARK)
    elif kind == "filesync":  # two turning arrows
        c.ring(0.5, 0.5, 0.42, 0.26, GREEN)
        c.triangle(((0.05, 0.5), (0.35, 0.5), (0.2, 0.75)), GREEN)
        c.triangle(((0.65, 0.5), (0.95, 0.5), (0.8, 0.25)), GREEN)
    elif kind == "autobackup":  # a drive with an arrow up
        c.rect(0.06, 0.55, 0.94, 0.9, GREY)
        c.triangle(((0.5, 0.05), (0.2, 0.35), (0.8, 0.35)), GREEN)
        c.rect(0.42, 0.3, 0.58, 0.55, GREEN)
    elif kind == "korganizer":  # a calendar
        c.rect(0.1, 0.15, 0.9, 0.9, WHITE)
        c.rect(0.1, 0.15, 0.9, 0.32, RED)
        for row in range(3):
            for col in range(3):
                x = 0.2 + col * 0.22
                y = 0.42 + row * 0.15
                c.rect(x, y, x + 0.12, y + 0.08, GREY)
    elif kind == "clock":
        c.disc(0.5, 0.5, 0.45, DARK)
        c.disc(0.5, 0.5, 0.38, WHITE)
        c.rect(0.46, 0.2, 0.54, 0.54, DARK)
        c.rect(0.46, 0.46, 0.75, 0.54, DARK)
    elif kind == "view_text":  # a page of lines
        c.rect(0.18, 0.06, 0.82, 0.94, WHITE)
        for y in (0.2, 0.35, 0.5, 0.65, 0.8):
            c.rect(0.28, y, 0.72, y + 0.05, DARK)
    elif kind == "kcontrol":  # a gear
        c.ring(0.5, 0.5, 0.45, 0.2, GREY)
        c.rect(0.44, 0.0, 0.56, 1.0, GREY)
        c.rect(0.0, 0.44, 1.0, 0.56, GREY)
    elif kind in ("kfm", "kfmbw"):  # a safe; another computer's in grey
        colour = AMBER if kind == "kfm" else GREY
        c.rect(0.1, 0.12, 0.9, 0.88, colour)
        c.rect(0.18, 0.2, 0.82, 0.8, DARK)
        c.ring(0.5, 0.5, 0.2, 0.1, colour)


def draw_banner():
    """The configuration dialog's banner: 801 x 62, a blue band with clouds."""
    width, height = 801, 62
    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            t = x / (width - 1)
            colour = (int(20 + 40 * t), int(70 + 80 * t), int(150 + 70 * t), 255)
            for cx, cy, r in ((40, 34, 16), (62, 26, 20), (84, 36, 14)):
                if (x - cx) ** 2 + (y - cy) ** 2 <= r * r:
                    colour = WHITE
            if 40 <= x <= 84 and 36 <= y <= 50:
                colour = WHITE
            row.append(colour)
        rows.append(row)
    write_png(os.path.join(HERE, "config_banner.png"), rows, width, height)


def main():
    for name, canvas in sorted(draw_all().items()):
        canvas.save(name)
    draw_banner()


if __name__ == "__main__":
    main()
