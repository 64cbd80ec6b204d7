#!/usr/bin/env python3
"""Draws the composing program's icon (Lyrandel) as 8-bit RGBA PNG files at the sizes the
video end card uses: a rounded square in a blue-to-violet gradient carrying three white
strings of a lyre under an arch. Writes crates/rhombel/data/lyrandel-<size>.png.

usage: tools/make-icons.py   (run from anywhere; needs only the standard library)
"""
import math
import os
import struct
import zlib

SIZES = (150, 130)
SUB = 4  # samples per pixel side for the edges


def inside_rounded(x, y, s, r):
    cx = min(max(x, r), s - r)
    cy = min(max(y, r), s - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_mark(x, y, s):
    # Coordinates in 0..1 of the icon.
    u, v = x / s, y / s
    # Arch: a thick ring segment over the top half.
    d = math.hypot(u - 0.5, v - 0.52)
    if 0.25 <= d <= 0.31 and v <= 0.52:
        return True
    # Three strings from the arch down to a base bar.
    for sx in (0.39, 0.5, 0.61):
        if abs(u - sx) <= 0.022 and 0.30 <= v <= 0.74:
            return True
    # Base bar with round ends.
    if 0.74 <= v <= 0.80 and 0.26 <= u <= 0.74:
        return True
    return False


def pixel(px, py, s):
    r = s * 0.22
    cover = 0
    mark = 0
    for j in range(SUB):
        for i in range(SUB):
            x = px + (i + 0.5) / SUB
            y = py + (j + 0.5) / SUB
            if inside_rounded(x, y, s, r):
                cover += 1
                if in_mark(x, y, s):
                    mark += 1
    n = SUB * SUB
    if cover == 0:
        return (0, 0, 0, 0)
    t = (px + py) / (2.0 * s)
    base = (int(0x46 + (0x8A - 0x46) * t), int(0x96 + (0x4B - 0x96) * t), int(0xFF + (0xE6 - 0xFF) * t))
    m = mark / cover
    col = tuple(int(round(c + (255 - c) * m)) for c in base)
    return col + (int(round(255 * cover / n)),)


def png(s, rows):
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", s, s, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "crates", "rhombel", "data")
    for s in SIZES:
        rows = [[pixel(x, y, s) for x in range(s)] for y in range(s)]
        with open(os.path.join(out, f"lyrandel-{s}.png"), "wb") as f:
            f.write(png(s, rows))


if __name__ == "__main__":
    main()
