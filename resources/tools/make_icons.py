#!/usr/bin/env python3
"""Draws the program's toolbar, task, cursor and program icons as PNG files.

Plain shapes on a transparent ground, rasterised with 4x4 supersampling;
no third-party modules. Run from anywhere: writes next to this script's
parent folder (resources/)."""
import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SS = 4  # supersampling per axis


class Canvas:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.W, self.H = w * SS, h * SS
        self.px = [[(0, 0, 0, 0)] * self.W for _ in range(self.H)]

    # Shapes take icon coordinates (0..w, 0..h); inside tests work on the fine grid.
    def _fill(self, inside, col, box):
        x0, y0, x1, y1 = box
        X0, Y0 = max(0, int(x0 * SS)), max(0, int(y0 * SS))
        X1, Y1 = min(self.W, int(math.ceil(x1 * SS))), min(self.H, int(math.ceil(y1 * SS)))
        for Y in range(Y0, Y1):
            row = self.px[Y]
            y = (Y + 0.5) / SS
            for X in range(X0, X1):
                if inside((X + 0.5) / SS, y):
                    row[X] = blend(row[X], col)

    def rect(self, x0, y0, x1, y1, col):
        self._fill(lambda x, y: x0 <= x < x1 and y0 <= y < y1, col, (x0, y0, x1, y1))

    def frame(self, x0, y0, x1, y1, t, col):
        self.rect(x0, y0, x1, y0 + t, col)
        self.rect(x0, y1 - t, x1, y1, col)
        self.rect(x0, y0, x0 + t, y1, col)
        self.rect(x1 - t, y0, x1, y1, col)

    def circle(self, cx, cy, r, col):
        self._fill(lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r, col, (cx - r, cy - r, cx + r, cy + r))

    def ring(self, cx, cy, r, t, col, a0=0.0, a1=360.0):
        def inside(x, y):
            d = math.hypot(x - cx, y - cy)
            if not (r - t <= d <= r):
                return False
            a = math.degrees(math.atan2(cy - y, x - cx)) % 360
            return (a0 <= a <= a1) if a0 <= a1 else (a >= a0 or a <= a1)
        self._fill(inside, col, (cx - r, cy - r, cx + r, cy + r))

    def line(self, xa, ya, xb, yb, t, col):
        dx, dy = xb - xa, yb - ya
        L2 = dx * dx + dy * dy or 1e-9

        def inside(x, y):
            u = max(0.0, min(1.0, ((x - xa) * dx + (y - ya) * dy) / L2))
            return math.hypot(x - xa - u * dx, y - ya - u * dy) <= t / 2
        self._fill(inside, col, (min(xa, xb) - t, min(ya, yb) - t, max(xa, xb) + t, max(ya, yb) + t))

    def poly(self, pts, col):
        def inside(x, y):
            c = False
            j = len(pts) - 1
            for i in range(len(pts)):
                xi, yi = pts[i]
                xj, yj = pts[j]
                if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                    c = not c
                j = i
            return c
        xs, ys = [p[0] for p in pts], [p[1] for p in pts]
        self._fill(inside, col, (min(xs), min(ys), max(xs), max(ys)))

    def save(self, path):
        rows = []
        for y in range(self.h):
            out = bytearray([0])
            for x in range(self.w):
                acc = [0.0, 0.0, 0.0, 0.0]
                for sy in range(SS):
                    for sx in range(SS):
                        r, g, b, a = self.px[y * SS + sy][x * SS + sx]
                        acc[0] += r * a
                        acc[1] += g * a
                        acc[2] += b * a
                        acc[3] += a
                a = acc[3] / (SS * SS)
                if acc[3] > 0:
                    out += bytes([round(acc[0] / acc[3]), round(acc[1] / acc[3]), round(acc[2] / acc[3]), round(a)])
                else:
                    out += bytes(4)
            rows.append(bytes(out))
        raw = zlib.compress(b"".join(rows), 9)

        def chunk(kind, data):
            c = struct.pack(">I", len(data)) + kind + data
            return c + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
        png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0))
        png += chunk(b"IDAT", raw) + chunk(b"IEND", b"")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(png)


def blend(dst, src):
    sa = src[3] / 255.0
    da = dst[3] / 255.0
    oa = sa + da * (1 - sa)
    if oa <= 0:
        return (0, 0, 0, 0)
    return tuple(int((src[i] * sa + dst[i] * da * (1 - sa)) / oa) for i in range(3)) + (int(oa * 255),)


INK = (40, 48, 60, 255)
WHITE = (255, 255, 255, 255)
PAPER = (250, 250, 246, 255)
BLUE = (52, 120, 210, 255)
GREEN = (60, 160, 80, 255)
RED = (200, 60, 50, 255)
ORANGE = (235, 150, 40, 255)
YELLOW = (245, 205, 60, 255)
GREY = (140, 146, 156, 255)
SKY = (120, 180, 235, 255)
HILL = (80, 150, 90, 255)


def page(c, fold=True):
    c.poly([(7, 3), (19, 3), (25, 9), (25, 29), (7, 29)], PAPER)
    c.frame(7, 3, 25, 29, 1.2, INK)
    if fold:
        c.poly([(19, 3), (25, 9), (19, 9)], GREY)


def photo(c, x0, y0, x1, y1):
    c.rect(x0, y0, x1, y1, SKY)
    c.poly([(x0, y1), (x0, (y0 + y1) / 2 + 2), ((x0 + x1) / 2, y0 + (y1 - y0) * 0.45), (x1, (y0 + y1) / 2 + 3), (x1, y1)], HILL)
    c.circle(x1 - (x1 - x0) * 0.25, y0 + (y1 - y0) * 0.3, (y1 - y0) * 0.12, YELLOW)
    c.frame(x0, y0, x1, y1, 1.2, INK)


def arrow(c, xa, ya, xb, yb, t, col, head=5):
    c.line(xa, ya, xb, yb, t, col)
    a = math.atan2(yb - ya, xb - xa)
    p1 = (xb + head * math.cos(a), yb + head * math.sin(a))
    p2 = (xb + head * math.cos(a + 2.3), yb + head * math.sin(a + 2.3))
    p3 = (xb + head * math.cos(a - 2.3), yb + head * math.sin(a - 2.3))
    c.poly([p1, p2, p3], col)


def curved_arrow(c, deg, col):
    # Arc of `deg` degrees clockwise from the top, with a head at its end.
    c.ring(16, 17, 10, 3, col, (90 - deg) % 360, 90)
    a = math.radians(90 - deg)
    x, y = 16 + 8.5 * math.cos(a), 17 - 8.5 * math.sin(a)
    t = a - math.pi / 2  # tangent of a clockwise turn
    tx, ty = math.cos(t), -math.sin(t)
    nx, ny = math.cos(a), -math.sin(a)
    c.poly([(x + tx * 5, y + ty * 5), (x + nx * 4.5, y + ny * 4.5), (x - nx * 4.5, y - ny * 4.5)], col)


def magnifier(c, sign):
    c.circle(13, 13, 9, WHITE)
    c.ring(13, 13, 9, 2.5, INK)
    c.line(19.5, 19.5, 28, 28, 4, INK)
    if sign in "+-":
        c.rect(8, 12, 18, 14.5, BLUE)
    if sign == "+":
        c.rect(11.8, 8, 14.3, 18, BLUE)
    if sign == "1":
        c.rect(8.5, 9, 10.5, 17.5, BLUE)
        c.rect(15.5, 9, 17.5, 17.5, BLUE)
        c.rect(12.3, 10.5, 13.8, 12, BLUE)
        c.rect(12.3, 14.5, 13.8, 16, BLUE)
    if sign == "a":
        c.frame(7.5, 9, 18.5, 17, 1.5, BLUE)


def disk(c):
    c.rect(5, 5, 27, 27, BLUE)
    c.rect(10, 5, 22, 13, WHITE)
    c.rect(18, 7, 20, 11, BLUE)
    c.rect(9, 17, 23, 27, PAPER)


def make_toolbar():
    d = os.path.join(ROOT, "mainTBIcons", "BMPS", "png")
    icons = {}

    def icon(name):
        def deco(f):
            icons[name] = f
            return f
        return deco

    @icon("FILENEW")
    def _(c):
        page(c)
        c.circle(23, 24, 5, ORANGE)
        c.rect(22.2, 20.5, 23.8, 27.5, WHITE)
        c.rect(19.5, 23.2, 26.5, 24.8, WHITE)

    @icon("FILEOPEN")
    def _(c):
        c.poly([(3, 9), (12, 9), (14, 11), (27, 11), (27, 27), (3, 27)], ORANGE)
        c.poly([(6, 15), (30, 15), (27, 27), (3, 27)], YELLOW)
        c.frame(3, 9, 27, 27, 1, INK)

    @icon("FILESAVE")
    def _(c):
        disk(c)

    @icon("filesave_img")
    def _(c):
        disk(c)
        photo(c, 10, 18, 22, 26)

    @icon("IMPORT")
    def _(c):
        photo(c, 4, 12, 24, 28)
        arrow(c, 26, 2, 26, 11, 3, GREEN, 5)

    @icon("PRINTER")
    def _(c):
        c.rect(9, 3, 23, 12, PAPER)
        c.frame(9, 3, 23, 12, 1, INK)
        c.rect(4, 11, 28, 23, GREY)
        c.frame(4, 11, 28, 23, 1, INK)
        c.rect(9, 19, 23, 29, PAPER)
        c.frame(9, 19, 23, 29, 1, INK)
        c.circle(24, 15, 1.4, GREEN)

    @icon("ZOOMIN")
    def _(c):
        magnifier(c, "+")

    @icon("ZOOMOUT")
    def _(c):
        magnifier(c, "-")

    @icon("ZOOM11")
    def _(c):
        magnifier(c, "1")

    @icon("ZOOMALL")
    def _(c):
        magnifier(c, "a")

    @icon("ORDER")
    def _(c):
        arrow(c, 4, 11, 24, 11, 3, BLUE, 5)
        arrow(c, 28, 21, 8, 21, 3, ORANGE, 5)

    @icon("ROT90")
    def _(c):
        curved_arrow(c, 270, BLUE)

    @icon("ROT180")
    def _(c):
        curved_arrow(c, 180, BLUE)

    @icon("ROT270")
    def _(c):
        c.ring(16, 17, 10, 3, BLUE, 90, 360)
        c.poly([(16, 3), (16, 12), (10, 7.5)], BLUE)

    for name in ("INFO", "about_mac"):
        @icon(name)
        def _(c):
            c.circle(16, 16, 13, BLUE)
            c.circle(16, 9.5, 2.2, WHITE)
            c.rect(14, 13.5, 18, 25, WHITE)

    for name in ("HELP2", "help2_mac"):
        @icon(name)
        def _(c):
            c.circle(16, 16, 13, GREEN)
            c.ring(16, 12.5, 5.5, 2.6, WHITE, 300, 200)
            c.rect(14.7, 16, 17.3, 20.5, WHITE)
            c.circle(16, 24.5, 1.8, WHITE)

    @icon("replace2")
    def _(c):
        photo(c, 2, 4, 16, 15)
        photo(c, 16, 17, 30, 28)
        arrow(c, 20, 8, 25, 12, 2.5, GREEN, 4)
        arrow(c, 12, 24, 7, 20, 2.5, GREEN, 4)

    @icon("delete2")
    def _(c):
        c.line(7, 7, 25, 25, 5, RED)
        c.line(25, 7, 7, 25, 5, RED)

    @icon("LENS")
    def _(c):
        c.rect(3, 10, 20, 24, INK)
        c.rect(19, 8, 29, 26, GREY)
        c.frame(19, 8, 29, 26, 1, INK)
        c.circle(11, 17, 5, SKY)
        c.ring(11, 17, 5, 1.2, WHITE)

    @icon("STITCH2")
    def _(c):
        photo(c, 2, 8, 18, 24)
        photo(c, 14, 8, 30, 24)
        c.line(16, 5, 16, 27, 2, RED)

    @icon("stitch2_360")
    def _(c):
        c.ring(16, 16, 13, 5, SKY)
        c.ring(16, 16, 13, 1.2, INK)
        c.ring(16, 16, 9, 1.2, INK)
        c.line(16, 1, 16, 10, 2, RED)

    @icon("CROP")
    def _(c):
        c.rect(6, 2, 10, 26, INK)
        c.rect(6, 22, 30, 26, INK)
        c.rect(2, 6, 26, 10, GREY)
        c.rect(22, 6, 26, 30, GREY)

    @icon("RESIZE2")
    def _(c):
        c.frame(3, 3, 29, 29, 1.5, GREY)
        photo(c, 3, 15, 17, 29)
        arrow(c, 17, 15, 24, 8, 2.5, BLUE, 4)

    @icon("HOTSPOTS")
    def _(c):
        photo(c, 2, 6, 30, 26)
        c.circle(16, 15, 5.5, ORANGE)
        c.ring(16, 15, 5.5, 1.5, WHITE)

    @icon("single_img")
    def _(c):
        photo(c, 3, 6, 29, 26)

    @icon("arrow_up_green")
    def _(c):
        arrow(c, 16, 28, 16, 12, 5, GREEN, 9)

    @icon("arrow_down_green")
    def _(c):
        arrow(c, 16, 4, 16, 20, 5, GREEN, 9)

    @icon("CORRECT2")
    def _(c):
        photo(c, 2, 4, 24, 22)
        c.line(12, 28, 28, 12, 4, ORANGE)
        c.poly([(10, 30), (11, 25.5), (14.5, 29)], INK)

    @icon("optimize2")
    def _(c):
        photo(c, 2, 8, 26, 28)
        for a in range(0, 360, 45):
            r = math.radians(a)
            c.line(25, 7, 25 + 6 * math.cos(r), 7 + 6 * math.sin(r), 1.6, YELLOW)
        c.circle(25, 7, 2.5, ORANGE)

    for name, draw in icons.items():
        c = Canvas(32, 32)
        draw(c)
        c.save(os.path.join(d, name + ".png"))


def make_tasks():
    d = os.path.join(ROOT, "taskTypes", "BMPS", "png")
    c = Canvas(64, 32)
    for i in range(3):
        photo(c, 3 + i * 19, 6, 24 + i * 19, 26)
    c.save(os.path.join(d, "singlerow32.png"))
    c = Canvas(64, 32)
    for i in range(3):
        x = 6 + i * 18
        c.rect(x, 4, x + 16, 28, PAPER)
        c.frame(x, 4, x + 16, 28, 1, INK)
        for k in range(4):
            c.rect(x + 3, 9 + k * 4.5, x + 13, 10.5 + k * 4.5, GREY)
    c.save(os.path.join(d, "dokument32.png"))
    c = Canvas(64, 32)
    for row in range(2):
        for i in range(3):
            x = 6 + row * 6 + i * 16
            photo(c, x, 3 + row * 13, x + 15, 15 + row * 13)
    c.save(os.path.join(d, "multirow32.png"))


def make_program_icons():
    def draw(size):
        c = Canvas(size, size)
        s = size / 32.0
        c.poly([(x * s, y * s) for x, y in [(2, 6), (30, 6), (30, 26), (2, 26)]], SKY)
        c.poly([(x * s, y * s) for x, y in [(2, 26), (2, 18), (9, 12), (16, 19), (23, 11), (30, 17), (30, 26)]], HILL)
        c.circle(24 * s, 10 * s, 2.6 * s, YELLOW)
        c.frame(2 * s, 6 * s, 30 * s, 26 * s, max(1.0, 1.4 * s), INK)
        return c
    draw(16).save(os.path.join(ROOT, "OrravixQT", "ProgramIcons", "orravix16.png"))
    draw(128).save(os.path.join(ROOT, "desktop", "orravixqt.png"))
    # The desktop's icon theme sizes, and the same shapes as a vector icon.
    for size in (16, 22, 24, 32, 48, 64, 256):
        draw(size).save(os.path.join(ROOT, "desktop", "orravixqt-%d.png" % size))

    def hexcol(c):
        return "#%02x%02x%02x" % c[:3]
    hills = " ".join("%g,%g" % p for p in [(2, 26), (2, 18), (9, 12), (16, 19), (23, 11), (30, 17), (30, 26)])
    t = 1.4
    svg = (
        '<?xml version="1.0" encoding="UTF-8"?>\n'
        '<svg xmlns="http://www.w3.org/2000/svg" width="128" height="128" viewBox="0 0 32 32">\n'
        '  <rect x="2" y="6" width="28" height="20" fill="%s"/>\n'
        '  <polygon points="%s" fill="%s"/>\n'
        '  <circle cx="24" cy="10" r="2.6" fill="%s"/>\n'
        '  <rect x="%g" y="%g" width="%g" height="%g" fill="none" stroke="%s" stroke-width="%g"/>\n'
        '</svg>\n'
    ) % (hexcol(SKY), hills, hexcol(HILL), hexcol(YELLOW), 2 + t / 2, 6 + t / 2, 28 - t, 20 - t, hexcol(INK), t)
    with open(os.path.join(ROOT, "desktop", "orravixqt.svg"), "w") as f:
        f.write(svg)


def make_cursors():
    d = os.path.join(ROOT, "cursors", "BMPS")
    dirs = {
        "cursor_CRLEFT": (-1, 0), "cursor_CRRIGHT": (1, 0), "cursors_CRUP": (0, -1), "cursor_CRDOWN": (0, 1),
        "cursor_CRLEFTUP": (-1, -1), "cursor_CRRIGHTUP": (1, -1), "cursor_CRLEFTDOWN": (-1, 1),
        "cursors_CRRIGHTDOWN": (1, 1),
    }
    for name, (dx, dy) in dirs.items():
        c = Canvas(32, 32)
        n = math.hypot(dx, dy)
        ux, uy = dx / n, dy / n
        for col, t in ((WHITE, 5), (INK, 2.5)):
            arrow(c, 16 - ux * 6, 16 - uy * 6, 16 + ux * 6, 16 + uy * 6, t, col, 7 if col is WHITE else 5.5)
        c.save(os.path.join(d, name + ".png"))
    c = Canvas(32, 32)
    c.ring(16, 16, 10, 5, WHITE, 30, 330)
    c.ring(16, 16, 9, 2.5, INK, 35, 325)
    c.poly([(27, 9), (27, 17), (20, 13)], INK)
    c.save(os.path.join(d, "cursor_CRROTATE.png"))


if __name__ == "__main__":
    import sys
    if sys.argv[1:] == ["program"]:
        make_program_icons()
        sys.exit(0)
    make_toolbar()
    make_tasks()
    make_program_icons()
    make_cursors()
