#!/usr/bin/python3
"""Writes the factory skin "Sample Skin": OUT/FactorySkins/Sample Skin/{skin.json, background.png}.

The background is a dark stage: a blue-grey wall, an amber glow rising from the floor as from an
amplifier's lamps, a cooler light from the upper left, a faint grille-cloth weave and a vignette.
Every term is a product of a column and a row factor, so the picture costs one multiply-add per
pixel term; an ordered dither keeps the dark gradients free of bands.
"""
import json
import math
import os
import struct
import sys
import zlib

WIDTH, HEIGHT = 1280, 720
SKIN = {
    "version": 1,
    "name": "Sample Skin",
    "panelAlpha": 0.5,
    "glassAmount": 0.3,
    "background": {"image": "background.png", "cx": 0.5, "cy": 0.5, "scale": 1.0},
    "gears": [],
}

WALL_TOP = (18, 20, 27)
WALL_BOTTOM = (28, 22, 20)
AMBER = (150, 78, 22)
COOL = (30, 62, 92)
BAYER = [[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def gauss(t, centre, width):
    d = (t - centre) / width
    return math.exp(-d * d)


def background():
    xs = [(x + 0.5) / WIDTH for x in range(WIDTH)]
    ys = [(y + 0.5) / HEIGHT for y in range(HEIGHT)]
    amber_x = [gauss(x, 0.5, 0.42) for x in xs]
    amber_y = [gauss(y, 1.05, 0.55) for y in ys]
    cool_x = [gauss(x, 0.12, 0.35) for x in xs]
    cool_y = [gauss(y, -0.05, 0.45) for y in ys]
    # Grille cloth: a slight darkening of every fourth column and every fourth row.
    weave_x = [0.93 if x % 4 == 0 else 1.0 for x in range(WIDTH)]
    weave_y = [0.95 if y % 4 == 0 else 1.0 for y in range(HEIGHT)]
    vignette_x = [1.0 - 0.45 * (2 * x - 1) ** 4 for x in xs]
    vignette_y = [1.0 - 0.55 * (2 * y - 1) ** 4 for y in ys]

    rows = []
    for y in range(HEIGHT):
        t = ys[y]
        wall = [WALL_TOP[c] + (WALL_BOTTOM[c] - WALL_TOP[c]) * t for c in range(3)]
        ay, cy = amber_y[y], cool_y[y]
        row_gain = weave_y[y] * vignette_y[y]
        dither = [(b + 0.5) / 16.0 for b in BAYER[y % 4]]
        row = bytearray(1 + 3 * WIDTH)  # filter byte 0
        i = 1
        for x in range(WIDTH):
            a, k = amber_x[x] * ay, cool_x[x] * cy
            gain = weave_x[x] * vignette_x[x] * row_gain
            d = dither[x % 4]
            for c in range(3):
                v = (wall[c] + AMBER[c] * a + COOL[c] * k) * gain + d
                row[i] = 255 if v >= 255 else int(v)
                i += 1
        rows.append(bytes(row))
    return b"".join(rows)


def write_png(path, width, height, raw):
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path + ".tmp", "wb") as f:
        f.write(data)
    os.replace(path + ".tmp", path)


def main():
    folder = os.path.join(sys.argv[1], "FactorySkins", SKIN["name"])
    os.makedirs(folder, exist_ok=True)
    write_png(os.path.join(folder, "background.png"), WIDTH, HEIGHT, background())
    with open(os.path.join(folder, "skin.json"), "w", encoding="utf-8") as f:
        f.write(json.dumps(SKIN, separators=(",", ":")))


if __name__ == "__main__":
    main()
