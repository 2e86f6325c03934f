#!/usr/bin/env python3
"""Draws the product's padlock and writes every image the module and its package ship:

    resources/Padlock.ico                   the DLL's icon resource: 16, 20, 24, 32, 48, 256 px
    package/Assets/Square44x44Logo.png      the package's images, named by its manifest
    package/Assets/Square150x150Logo.png
    package/Assets/StoreLogo.png            (50 x 50)

Pure Python 3 standard library: the lock is a few shapes given as signed distance
functions, so every size is drawn from the same geometry with exact anti-aliasing (no
scaling of a bitmap). The output depends only on this script; run it again after a change
and commit what it writes:

    python3 scripts/make-images.py
"""

import math
import os
import struct
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

ICON_SIZES = (16, 20, 24, 32, 48, 256)
# Every size goes into the icon as PNG, which Windows reads in icons since Vista: the
# icon serves Windows 11's Explorer only, and as 32-bit DIBs it would add 16 KB more to
# each DLL.

# (file name, canvas size, share of the canvas the lock fills)
LOGOS = (
    ("Square44x44Logo.png", 44, 1.0),
    ("Square150x150Logo.png", 150, 0.66),
    ("StoreLogo.png", 50, 1.0),
)

# Colours, RGB.
SHACKLE_FILL_TOP = (214, 220, 226)
SHACKLE_FILL_BOTTOM = (132, 144, 156)
SHACKLE_EDGE = (64, 74, 86)
BODY_FILL_TOP = (250, 204, 82)
BODY_FILL_BOTTOM = (214, 146, 24)
BODY_EDGE = (118, 72, 8)
KEYHOLE = (58, 38, 8)


# --- Geometry, in a unit square with y downwards. Negative distance is inside. ---

def rounded_box(px, py, x0, y0, x1, y1, radius):
    cx, cy = (x0 + x1) / 2, (y0 + y1) / 2
    hx, hy = (x1 - x0) / 2 - radius, (y1 - y0) / 2 - radius
    qx, qy = abs(px - cx) - hx, abs(py - cy) - hy
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


# The shackle: a half circle over two straight legs that end inside the body.
SHACKLE_CX, SHACKLE_CY, SHACKLE_R = 0.5, 0.34, 0.215
SHACKLE_HALF_WIDTH = 0.065
SHACKLE_LEG_END = 0.56


def shackle(px, py):
    if py <= SHACKLE_CY:
        centre_line = abs(math.hypot(px - SHACKLE_CX, py - SHACKLE_CY) - SHACKLE_R)
    else:
        centre_line = min(
            segment(px, py, SHACKLE_CX - SHACKLE_R, SHACKLE_CY, SHACKLE_CX - SHACKLE_R, SHACKLE_LEG_END),
            segment(px, py, SHACKLE_CX + SHACKLE_R, SHACKLE_CY, SHACKLE_CX + SHACKLE_R, SHACKLE_LEG_END))
    return centre_line - SHACKLE_HALF_WIDTH


BODY = (0.13, 0.47, 0.87, 0.95, 0.09)


def body(px, py):
    return rounded_box(px, py, *BODY)


def keyhole(px, py):
    head = math.hypot(px - 0.5, py - 0.655) - 0.068
    # The slot widens a little towards its foot.
    t = max(0.0, min(1.0, (py - 0.655) / 0.19))
    half = 0.026 + 0.014 * t
    slot = max(abs(px - 0.5) - half, py - 0.845, 0.655 - py)
    return min(head, slot)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def coverage(distance, pixel):
    """The share of a pixel (of width `pixel` in unit coordinates) inside the shape."""
    return max(0.0, min(1.0, 0.5 - distance / pixel))


def over(dst, colour, alpha):
    """Composites a straight-alpha colour over a straight-alpha pixel."""
    r, g, b, a = dst
    out_a = alpha + a * (1 - alpha)
    if out_a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    k = a * (1 - alpha)
    return (
        (colour[0] * alpha + r * k) / out_a,
        (colour[1] * alpha + g * k) / out_a,
        (colour[2] * alpha + b * k) / out_a,
        out_a,
    )


def draw(size, fill=1.0):
    """Returns size x size RGBA pixels (rows top to bottom, 0..255) of the padlock, which
    fills the share `fill` of the canvas, centred."""
    # The edge is at least one pixel wide, so that the lock keeps its outline at 16 px.
    pixel = 1.0 / (size * fill)
    edge = max(pixel, 0.045)
    offset = (1.0 - fill) / 2
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            px = ((x + 0.5) / size - offset) / fill
            py = ((y + 0.5) / size - offset) / fill
            pixel_value = (0.0, 0.0, 0.0, 0.0)
            d = shackle(px, py)
            if d < pixel:
                pixel_value = over(pixel_value, SHACKLE_EDGE, coverage(d, pixel))
                shade = mix(SHACKLE_FILL_TOP, SHACKLE_FILL_BOTTOM, (py - 0.12) / 0.44)
                pixel_value = over(pixel_value, shade, coverage(d + edge, pixel))
            d = body(px, py)
            if d < pixel:
                pixel_value = over(pixel_value, BODY_EDGE, coverage(d, pixel))
                shade = mix(BODY_FILL_TOP, BODY_FILL_BOTTOM, (py - BODY[1]) / (BODY[3] - BODY[1]))
                pixel_value = over(pixel_value, shade, coverage(d + edge, pixel))
                pixel_value = over(pixel_value, KEYHOLE, coverage(keyhole(px, py), pixel))
            r, g, b, a = pixel_value
            row += bytes((round(r), round(g), round(b), round(a * 255)))
        rows.append(bytes(row))
    return rows


# --- File formats ---

def png(rows, size):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every row
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def ico(images):
    """images: list of (size, PNG data)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        side = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    print("%s (%d bytes)" % (os.path.relpath(path, ROOT), len(data)))


def main():
    images = [(size, png(draw(size), size)) for size in ICON_SIZES]
    write(os.path.join(ROOT, "resources", "Padlock.ico"), ico(images))
    for name, size, fill in LOGOS:
        write(os.path.join(ROOT, "package", "Assets", name), png(draw(size, fill), size))


if __name__ == "__main__":
    main()
