#!/usr/bin/python3
"""Writes the four placeholder logo PNGs of the maker at their stated sizes.

A ring with a bold "H" inside and an accent bar, in the dark palette (window 0x14161a) for the black
logos and in the primary text colour (0xe8eaed) for the white ones, on a transparent background.
"""
import os
import struct
import sys
import zlib

ACCENT = (0x5A, 0x9F, 0xD4, 0xFF)
DARK = (0x14, 0x16, 0x1A, 0xFF)
LIGHT = (0xE8, 0xEA, 0xED, 0xFF)
CLEAR = (0, 0, 0, 0)


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def draw(width, height, ink):
    """Rows of RGBA bytes: each row is built from spans, and equal rows are shared."""
    cx, cy = width / 2.0, height / 2.0
    radius = min(width, height) * 0.42
    ring = radius * 0.12
    inner = radius - ring
    stroke = radius * 0.16
    bar_left, bar_right = cx - radius * 0.42, cx + radius * 0.42
    top, bottom = cy - radius * 0.45, cy + radius * 0.45
    accent_top, accent_bottom = cy + radius * 0.58, cy + radius * 0.66
    cache = {}
    rows = []
    for y in range(height):
        yc = y + 0.5
        spans = []
        dy = yc - cy
        if abs(dy) < radius:
            outer_half = (radius * radius - dy * dy) ** 0.5
            inner_half = (inner * inner - dy * dy) ** 0.5 if abs(dy) < inner else 0.0
            if inner_half > 0:
                spans.append((cx - outer_half, cx - inner_half, ink))
                spans.append((cx + inner_half, cx + outer_half, ink))
            else:
                spans.append((cx - outer_half, cx + outer_half, ink))
        if top <= yc < bottom:
            spans.append((bar_left, bar_left + stroke, ink))
            spans.append((bar_right - stroke, bar_right, ink))
            if abs(dy) < stroke / 2:
                spans.append((bar_left, bar_right, ink))
        if accent_top <= yc < accent_bottom:
            spans.append((cx - radius * 0.3, cx + radius * 0.3, ACCENT))
        key = tuple((int(a), int(b), c) for a, b, c in spans)
        row = cache.get(key)
        if row is None:
            pixels = bytearray(bytes(CLEAR) * width)
            for a, b, colour in key:
                a, b = max(0, a), min(width, b)
                if b > a:
                    pixels[a * 4:b * 4] = bytes(colour) * (b - a)
            row = b"\x00" + bytes(pixels)
            cache[key] = row
        rows.append(row)
    return b"".join(rows)


def write_png(path, width, height, ink):
    raw = draw(width, height, ink)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    if os.path.exists(path) and open(path, "rb").read() == data:
        return
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 2:
        raise SystemExit("usage: make_logos.py <output folder>")
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    write_png(os.path.join(out, "halveksound_logo_black.png"), 2481, 1950, DARK)
    write_png(os.path.join(out, "halveksound_logo_black_circle.png"), 1184, 1184, DARK)
    write_png(os.path.join(out, "halveksound_logo_white.png"), 2481, 1950, LIGHT)
    write_png(os.path.join(out, "halveksound_logo_white_circle.png"), 1184, 1184, LIGHT)


if __name__ == "__main__":
    main()
