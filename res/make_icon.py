#!/usr/bin/env python3
"""Draws the Graylark icon and writes res/graylark.ico.

The emblem is a grey monitor on a stand whose blue screen carries a green
check mark. It is drawn on a 16-unit grid, so that its straight edges fall on
whole pixels at every size, and rendered with supersampling.

The file holds 17 images, each an uncompressed DIB (BITMAPINFOHEADER, height
doubled, colour image then 1-bit AND mask), in this order:
  1 bpp: 48, 32, 16
  4 bpp: 256, 48, 32, 16
  8 bpp: 256, 48, 32, 16
  32 bpp: 256, 128, 64, 48, 32, 16
The directory writes the size 256 as 0. No image is stored as PNG.

Python 3 standard library only; the output is the same on every run:
  python3 res/make_icon.py [output.ico]
"""

import math
import os
import struct
import sys

IMAGES = [
    (1, 48), (1, 32), (1, 16),
    (4, 256), (4, 48), (4, 32), (4, 16),
    (8, 256), (8, 48), (8, 32), (8, 16),
    (32, 256), (32, 128), (32, 64), (32, 48), (32, 32), (32, 16),
]

# --- The emblem, in grid units (0..16, y downwards) -------------------------

BEZEL = (1.0, 1.0, 15.0, 12.0, 1.5)     # left, top, right, bottom, corner radius
SCREEN = (2.0, 2.0, 14.0, 11.0, 0.5)
NECK = (6.5, 12.0, 9.5, 13.5, 0.0)
BASE = (4.0, 13.0, 12.0, 15.0, 1.0)
CHECK = [(4.6, 6.6), (7.0, 9.0), (11.4, 4.4)]
CHECK_WIDTH = 2.0


def in_rounded_rect(x, y, rect):
    left, top, right, bottom, radius = rect
    if x < left or x >= right or y < top or y >= bottom:
        return False
    if radius <= 0:
        return True
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius * radius


def distance_to_segment(x, y, a, b):
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    t = ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)
    t = min(max(t, 0.0), 1.0)
    return math.hypot(x - (ax + t * dx), y - (ay + t * dy))


def in_check(x, y):
    half = CHECK_WIDTH / 2
    return any(distance_to_segment(x, y, CHECK[i], CHECK[i + 1]) <= half
               for i in range(len(CHECK) - 1))


def mix(c0, c1, t):
    return tuple(a + (b - a) * t for a, b in zip(c0, c1))


# Colour schemes: what each part of the emblem is painted with, as a function
# of the grid position. The mono scheme is for the 1-bit images, where the
# screen turns white and the check black.
def colour_scheme(part, x, y):
    if part == "check":
        return mix((126, 230, 96), (46, 170, 58), (y - 4.0) / 6.0)
    if part == "screen":
        return mix((66, 140, 214), (22, 58, 120), (y - 2.0) / 9.0)
    if part == "base":
        return mix((150, 156, 166), (92, 98, 108), (y - 13.0) / 2.0)
    if part == "neck":
        return (96, 102, 112)
    return mix((112, 118, 128), (64, 68, 78), (y - 1.0) / 11.0)  # bezel


def mono_scheme(part, x, y):
    return (255, 255, 255) if part == "screen" else (0, 0, 0)


# The 4-bit images take flat colours straight from their palette.
def sixteen_colour_scheme(part, x, y):
    return {"check": (0, 255, 0), "screen": (0, 0, 128),
            "base": (192, 192, 192)}.get(part, (128, 128, 128))


def paint(x, y, scheme):
    """The colour at one grid position, or None where the icon is clear."""
    if in_rounded_rect(x, y, SCREEN):
        if in_check(x, y):
            return scheme("check", x, y)
        return scheme("screen", x, y)
    if in_rounded_rect(x, y, BEZEL):
        return scheme("bezel", x, y)
    if in_rounded_rect(x, y, NECK):
        return scheme("neck", x, y)
    if in_rounded_rect(x, y, BASE):
        return scheme("base", x, y)
    return None


def render(size, scheme):
    """Rows of (r, g, b, a) pixels, top row first; colours not premultiplied."""
    samples = 4 if size >= 128 else 6
    scale = 16.0 / size
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            covered = 0
            total = [0.0, 0.0, 0.0]
            for sy in range(samples):
                y = (py + (sy + 0.5) / samples) * scale
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) * scale
                    c = paint(x, y, scheme)
                    if c is not None:
                        covered += 1
                        total[0] += c[0]
                        total[1] += c[1]
                        total[2] += c[2]
            if covered == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(v / covered)) for v in total)
                           + (int(round(255 * covered / (samples * samples))),))
        rows.append(row)
    return rows


# --- Palettes ---------------------------------------------------------------

PALETTE_1 = [(0, 0, 0), (255, 255, 255)]

PALETTE_4 = [  # the 16 colours of the classic Windows palette
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def palette_8():
    """Black and white, then fine ramps of the gradients that the colour scheme
    paints, so that the 8-bit images keep their shading without bands."""
    colours = [(0, 0, 0), (255, 255, 255)]
    ramps = [("check", 4.0, 10.0, 60), ("screen", 2.0, 11.0, 60),
             ("bezel", 1.0, 12.0, 60), ("base", 13.0, 15.0, 40), ("neck", 12.0, 12.0, 1)]
    for part, top, bottom, steps in ramps:
        for i in range(steps):
            y = top + (bottom - top) * i / max(steps - 1, 1)
            colour = tuple(int(round(v)) for v in colour_scheme(part, 8.0, y))
            if colour not in colours:
                colours.append(colour)
    # Where the check meets the screen, small images blend the two.
    for i in range(8):
        y = 4.0 + 6.0 * i / 7
        for t in (0.33, 0.67):
            colour = tuple(int(round(v)) for v in
                           mix(colour_scheme("check", 8.0, y), colour_scheme("screen", 8.0, y), t))
            if colour not in colours:
                colours.append(colour)
    grey = 0
    while len(colours) < 256:
        grey += 8
        if (grey, grey, grey) not in colours:
            colours.append((grey, grey, grey) if grey < 256 else (0, 0, 0))
    return colours[:256]


def nearest(palette, colour, cache):
    index = cache.get(colour)
    if index is None:
        index = min(range(len(palette)),
                    key=lambda i: sum((a - b) ** 2 for a, b in zip(palette[i], colour)))
        cache[colour] = index
    return index


# --- DIB encoding -----------------------------------------------------------

def stride(width, bpp):
    return ((width * bpp + 31) // 32) * 4


def pack_indices(indices, bpp, width):
    out = bytearray(stride(width, bpp))
    per_byte = 8 // bpp
    for i, value in enumerate(indices):
        shift = 8 - bpp * (i % per_byte + 1)
        out[i // per_byte] |= value << shift
    return bytes(out)


def encode_image(bpp, size, pixels):
    """One icon image: BITMAPINFOHEADER, palette, colour rows, AND-mask rows."""
    opaque = [[p[3] >= 128 for p in row] for row in pixels]
    palette = {1: PALETTE_1, 4: PALETTE_4, 8: palette_8()}.get(bpp, [])
    colour_rows = []
    cache = {}
    for y, row in enumerate(pixels):
        if bpp == 32:
            line = bytearray()
            for r, g, b, a in row:
                line += bytes((b, g, r, a)) if a else b"\0\0\0\0"
            colour_rows.append(bytes(line))
        else:
            # Clear pixels are black, so that the AND mask leaves the screen.
            indices = [nearest(palette, p[:3], cache) if opaque[y][x] else 0
                       for x, p in enumerate(row)]
            colour_rows.append(pack_indices(indices, bpp, size))
    mask_rows = [pack_indices([0 if o else 1 for o in row], 1, size) for row in opaque]
    # DIB rows run bottom-up.
    bits = b"".join(reversed(colour_rows)) + b"".join(reversed(mask_rows))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, len(bits), 0, 0, 0, 0)
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in palette)
    return header + table + bits


def build_icon():
    renders = {}
    images = []
    schemes = {1: mono_scheme, 4: sixteen_colour_scheme}
    for bpp, size in IMAGES:
        scheme = schemes.get(bpp, colour_scheme)
        key = (size, scheme)
        if key not in renders:
            renders[key] = render(size, scheme)
        images.append((bpp, size, encode_image(bpp, size, renders[key])))

    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for bpp, size, data in images:
        dim = 0 if size == 256 else size
        colours = 1 << bpp if bpp < 8 else 0
        entries += struct.pack("<BBBBHHII", dim, dim, colours, 0, 1, bpp, len(data), offset)
        offset += len(data)
    return directory + entries + b"".join(data for _, _, data in images)


def main():
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "graylark.ico")
    data = build_icon()
    with open(target, "wb") as f:
        f.write(data)
    print(f"{target}: {len(IMAGES)} images, {len(data)} bytes")


if __name__ == "__main__":
    main()
