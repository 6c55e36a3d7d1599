#!/usr/bin/env python3
"""Draws the demo game's pictures as PNG files (standard library only).

Run once when the pictures change; the PNGs are committed and the build turns
them into the game's own picture format.
"""
import math
import os
import struct
import zlib


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)
        for x in range(width):
            rows.extend(pixel(x, y))
    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def sky(x, y):
    t = y / 479
    return (int(40 + 80 * t), int(60 + 120 * t), int(140 + 100 * t), 255)


def hills(x, y):
    h = 60 + 25 * math.sin(x / 53.0) + 15 * math.sin(x / 17.0 + 1.3)
    if y < 160 - h:
        return (0, 0, 0, 0)
    shade = 70 + int(40 * (y / 160))
    return (30, shade + 40, 40, 255)


def star(x, y):
    cx, cy = 31.5, 31.5
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    a = math.atan2(dy, dx)
    edge = 18 + 10 * math.cos(5 * a)
    if r > edge:
        return (0, 0, 0, 0)
    glow = max(0.0, 1.0 - r / edge)
    return (255, int(200 + 55 * glow), int(60 + 120 * glow), 255)


def night(x, y):
    t = y / 479
    # a few fixed stars scattered by a hash of the position
    h = (x * 73856093 ^ y * 19349663) & 0xFFFF
    if h < 6 and y < 360:
        return (255, 255, 230, 255)
    mx, my = x - 480, y - 110
    if mx * mx + my * my < 40 * 40:
        return (240, 235, 200, 255)
    return (int(10 + 20 * t), int(12 + 30 * t), int(40 + 60 * t), 255)


def mask(x, y):
    # A soft diagonal wipe: the mask value is carried in the alpha channel.
    v = (x / 639 * 0.7 + y / 479 * 0.3) * 255
    return (255, 255, 255, int(v))


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "pictures")
    os.makedirs(here, exist_ok=True)
    write_png(os.path.join(here, "sky.png"), 640, 480, sky)
    write_png(os.path.join(here, "hills.png"), 640, 160, hills)
    write_png(os.path.join(here, "star.png"), 64, 64, star)
    write_png(os.path.join(here, "night.png"), 640, 480, night)
    write_png(os.path.join(here, "mask.png"), 640, 480, mask)


if __name__ == "__main__":
    main()
