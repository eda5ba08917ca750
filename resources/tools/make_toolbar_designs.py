#!/usr/bin/env python3
"""Draws the viewer library's toolbar pictures: fourteen play-button designs
(0.png .. 13.png, 40 x 32) and the three toolbar layouts (lay1.png 100 x 46,
lay2.png 50 x 44, lay3.png 70 x 94). Writes into viewerexport/resources."""
import colorsys
import os

from make_icons import Canvas

OUT = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                   "viewerexport", "resources", "BMPS", "tbdesigns", "png")


def rgb(h, s, v, a=255):
    r, g, b = colorsys.hsv_to_rgb(h, s, v)
    return (int(r * 255), int(g * 255), int(b * 255), a)


def button(c, x0, y0, x1, y1, face, mark, round_=False):
    if round_:
        r = min(x1 - x0, y1 - y0) / 2
        c.circle((x0 + x1) / 2, (y0 + y1) / 2, r, face)
    else:
        c.rect(x0, y0, x1, y1, face)
        c.frame(x0, y0, x1, y1, 1, (40, 40, 40, 255))
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    s = min(x1 - x0, y1 - y0) * 0.28
    c.poly([(cx - s * 0.7, cy - s), (cx + s, cy), (cx - s * 0.7, cy + s)], mark)


def designs():
    for i in range(14):
        c = Canvas(40, 32)
        hue = (i * 0.071) % 1.0
        dark = i % 2 == 1
        face = rgb(hue, 0.15 if i < 4 else 0.7, 0.25 if dark else 0.9)
        mark = (255, 255, 255, 255) if dark else (30, 30, 30, 255)
        button(c, 4, 2, 36, 30, face, mark, round_=i >= 10)
        c.save(os.path.join(OUT, "%d.png" % i))


def layouts():
    grey, mark = (90, 90, 90, 255), (240, 240, 240, 255)
    c = Canvas(100, 46)
    for k in range(8):
        button(c, 2 + k * 12, 17, 12 + k * 12, 29, grey, mark)
    c.save(os.path.join(OUT, "lay1.png"))
    c = Canvas(50, 44)
    for k in range(8):
        r, col = divmod(k, 3)
        button(c, 4 + col * 14, 2 + r * 14, 16 + col * 14, 14 + r * 14, grey, mark)
    c.save(os.path.join(OUT, "lay2.png"))
    c = Canvas(70, 94)
    c.ring(35, 24, 20, 6, grey)
    for dx, dy in ((0, -14), (14, 0), (0, 14), (-14, 0)):
        c.circle(35 + dx, 24 + dy, 3, mark)
    c.rect(32, 50, 38, 90, grey)
    c.rect(26, 66, 44, 72, mark)
    c.save(os.path.join(OUT, "lay3.png"))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    designs()
    layouts()
