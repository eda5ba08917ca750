#!/usr/bin/env python3
"""Draws the tool window's icons as PNG files: the hotspot shapes, the lens
flare variants, the circular crop and the back-to-editing arrow. Uses the
canvas of make_icons.py; writes into resources/."""
import math
import os

from make_icons import BLUE, GREY, INK, ORANGE, ROOT, WHITE, YELLOW, Canvas, arrow, photo


def make_hotspots():
    d = os.path.join(ROOT, "hotspots", "BMPS", "png")
    os.makedirs(d, exist_ok=True)
    # Arrows up, right, down, left.
    for n, (dx, dy) in enumerate(((0, -1), (1, 0), (0, 1), (-1, 0)), start=1):
        c = Canvas(32, 32)
        arrow(c, 16 - dx * 9, 16 - dy * 9, 16 + dx * 5, 16 + dy * 5, 6, BLUE, 9)
        c.save(os.path.join(d, "HS%d.png" % n))
    c = Canvas(32, 32)
    c.ring(16, 16, 12, 3, BLUE)
    c.save(os.path.join(d, "HS5.png"))
    c = Canvas(32, 32)
    pts = [(5, 10), (14, 4), (27, 8), (24, 20), (28, 27), (12, 27), (4, 20)]
    for a, b in zip(pts, pts[1:] + pts[:1]):
        c.line(a[0], a[1], b[0], b[1], 2.5, BLUE)
    c.save(os.path.join(d, "HS6.png"))
    c = Canvas(32, 32)
    photo(c, 4, 7, 28, 25)
    c.save(os.path.join(d, "bitmaphotspot.png"))
    # Lens flares: a bright centre with rays and rings that differ per variant.
    for v in range(7):
        c = Canvas(32, 32)
        rays = 4 + v
        for k in range(rays):
            a = math.pi * k / rays
            c.line(16 - 13 * math.cos(a), 16 - 13 * math.sin(a), 16 + 13 * math.cos(a), 16 + 13 * math.sin(a),
                   1.0, ORANGE)
        if v % 2:
            c.ring(16, 16, 9 + v % 3, 1.2, YELLOW)
        c.circle(16, 16, 4 + v % 3, YELLOW)
        c.circle(16, 16, 2, WHITE)
        c.save(os.path.join(d, "flare_typ%d.png" % v))


def make_tool_buttons():
    d = os.path.join(ROOT, "mainTBIcons", "BMPS", "png")
    c = Canvas(32, 32)
    c.circle(16, 16, 12, INK)
    c.circle(16, 16, 10.5, WHITE)
    c.line(5, 27, 27, 5, 2.5, BLUE)
    c.save(os.path.join(d, "CROP_circular.png"))
    c = Canvas(32, 32)
    c.ring(17, 18, 9, 3, BLUE, 270, 90)
    c.line(17, 9, 10, 9, 3, BLUE)
    c.poly([(5, 9), (11, 3), (11, 15)], BLUE)
    c.save(os.path.join(d, "undo.png"))
    c = Canvas(32, 32)
    c.rect(3, 16, 29, 29, (80, 150, 90, 255))
    c.rect(3, 4, 29, 16, (120, 180, 235, 255))
    c.line(3, 16, 29, 16, 2.5, INK)
    c.save(os.path.join(d, "horizon.png"))
    c = Canvas(32, 32)
    for k in range(6):
        a = math.pi * k / 6
        c.line(16 - 12 * math.cos(a), 16 - 12 * math.sin(a), 16 + 12 * math.cos(a), 16 + 12 * math.sin(a), 1.2, ORANGE)
    c.circle(16, 16, 5, YELLOW)
    c.ring(22, 22, 3, 1.2, ORANGE)
    c.save(os.path.join(d, "lensflare2.png"))
    c = Canvas(32, 32)
    c.rect(8, 9, 24, 11.5, INK)
    c.rect(13, 6, 19, 9, INK)
    c.poly([(9.5, 12), (22.5, 12), (21, 28), (11, 28)], GREY)
    for x in (13, 16, 19):
        c.line(x, 14, x, 26, 1.2, INK)
    c.save(os.path.join(d, "TRASH.png"))


def make_details():
    d = os.path.join(ROOT, "details", "BMPS", "png")
    os.makedirs(d, exist_ok=True)
    # Up, right, down, left, as the arrow cross of the details panel.
    for n, (dx, dy) in enumerate(((0, -1), (1, 0), (0, 1), (-1, 0)), start=1):
        c = Canvas(24, 24)
        arrow(c, 12 - dx * 7, 12 - dy * 7, 12 + dx * 3, 12 + dy * 3, 4, BLUE, 7)
        c.save(os.path.join(d, "DETAIL%d.png" % n))
    c = Canvas(24, 24)
    c.ring(12, 12, 7, 2.5, BLUE)
    c.circle(12, 12, 2.5, BLUE)
    c.save(os.path.join(d, "NULL.png"))


if __name__ == "__main__":
    make_hotspots()
    make_tool_buttons()
    make_details()
