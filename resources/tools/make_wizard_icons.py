#!/usr/bin/env python3
"""Draws the pictures of the new-project wizard: the five task pictures and
the grey banner of the dialogs' header band.

Uses the canvas of make_icons.py (plain shapes, 4x4 supersampling, no
third-party modules). Writes below resources/."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from make_icons import (BLUE, GREY, INK, ORANGE, PAPER, ROOT, YELLOW,  # noqa: E402
                        Canvas, arrow, photo)


def banner():
    # Grey gradient, light at the top, darker at the bottom, opaque.
    c = Canvas(128, 60)
    for y in range(60):
        v = round(128 - 64 * y / 59)
        c.rect(0, y, 128, y + 1, (v, v + 2, v + 6, 255))
    return c


def single_row():
    c = Canvas(112, 39)
    for i in range(4):
        x = 3 + i * 26
        photo(c, x, 5 + (i % 2) * 2, x + 28, 32 + (i % 2) * 2)
    return c


def multi_row():
    c = Canvas(80, 60)
    for row in range(3):
        for col in range(3):
            x = 2 + col * 22 + (row % 2) * 4
            y = 3 + row * 18
            photo(c, x, y, x + 24, y + 20)
    return c


def document():
    c = Canvas(63, 45)
    for i, (x, y) in enumerate(((3, 3), (22, 8), (40, 3))):
        c.rect(x, y, x + 20, y + 34, PAPER)
        c.frame(x, y, x + 20, y + 34, 1.2, INK)
        for k in range(5):
            c.rect(x + 4, y + 7 + k * 5, x + 16 - (k % 2) * 4, y + 8.5 + k * 5, GREY)
    return c


def import_panorama():
    c = Canvas(96, 45)
    photo(c, 24, 10, 93, 36)
    arrow(c, 2, 23, 14, 23, 4, ORANGE, 8)
    return c


def open_project():
    c = Canvas(70, 45)
    c.poly([(3, 8), (22, 8), (26, 12), (60, 12), (60, 42), (3, 42)], ORANGE)
    photo(c, 14, 4, 50, 26)
    c.poly([(8, 20), (67, 20), (60, 42), (3, 42)], YELLOW)
    c.frame(3, 8, 60, 42, 1.2, INK)
    c.rect(44, 28, 56, 31, BLUE)
    c.rect(44, 34, 56, 37, BLUE)
    return c


if __name__ == "__main__":
    banner().save(os.path.join(ROOT, "background", "BMPS", "png", "VERLAUF6.png"))
    d = os.path.join(ROOT, "projectWizard", "inkscape")
    single_row().save(os.path.join(d, "singlerow_small.png"))
    multi_row().save(os.path.join(d, "multirow_small.png"))
    document().save(os.path.join(d, "dokument_small.png"))
    import_panorama().save(os.path.join(d, "import_pano_small.png"))
    open_project().save(os.path.join(d, "importproject_small.png"))
