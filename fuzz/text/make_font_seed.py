#!/usr/bin/env python3
"""Writes a tiny TrueType font (two glyphs: .notdef and a square for 'A') used as a
fuzzing seed. Usage: make_font_seed.py OUT.ttf"""
import struct, sys

def table_checksum(data):
    data += b'\0' * (-len(data) % 4)
    return sum(struct.unpack('>%dI' % (len(data) // 4), data)) & 0xFFFFFFFF

def glyph_square(x0, y0, x1, y1):
    hdr = struct.pack('>hhhhh', 1, x0, y0, x1, y1)
    body = struct.pack('>H', 3) + struct.pack('>H', 0)  # endPts, no instructions
    body += bytes([1, 1, 1, 1])  # on-curve, long coords
    xs = [x0, x1, x1, x0]; ys = [y0, y0, y1, y1]
    dx = [xs[0]] + [xs[i] - xs[i - 1] for i in range(1, 4)]
    dy = [ys[0]] + [ys[i] - ys[i - 1] for i in range(1, 4)]
    body += b''.join(struct.pack('>h', v) for v in dx) + b''.join(struct.pack('>h', v) for v in dy)
    g = hdr + body
    return g + b'\0' * (-len(g) % 4)

glyphs = [b'', glyph_square(100, 0, 900, 700)]
glyf = b''.join(glyphs)
loca = struct.pack('>HHH', 0, 0, len(glyf) // 2)
head = struct.pack('>IIIIHHqqhhhhHHhhh', 0x00010000, 0x00010000, 0, 0x5F0F3CF5, 0, 1000, 0, 0,
                   0, 0, 1000, 800, 0, 8, 2, 0, 0)
hhea = struct.pack('>IhhhHhhhhhhhhhhhH', 0x00010000, 800, -200, 0, 1000, 0, 0, 1000, 1, 0, 0, 0, 0, 0, 0, 0, 2)
maxp = struct.pack('>IHHHHHHHHHHHHHH', 0x00010000, 2, 4, 1, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0)
hmtx = struct.pack('>HhHh', 500, 0, 1000, 100)
# cmap format 4: 'A' -> glyph 1, plus the closing 0xFFFF segment
fmt4 = struct.pack('>HH', 0x41, 0xFFFF) + struct.pack('>H', 0) + struct.pack('>HH', 0x41, 0xFFFF)
fmt4 += struct.pack('>hh', 1 - 0x41, 1) + struct.pack('>HH', 0, 0)
sub = struct.pack('>HHHHHHH', 4, 14 + len(fmt4), 0, 4, 4, 1, 0) + fmt4
cmap = struct.pack('>HHHHI', 0, 1, 3, 1, 12) + sub
name_str = 'Seed'.encode('utf-16-be')
name = struct.pack('>HHH', 0, 1, 6 + 12) + struct.pack('>HHHHHH', 3, 1, 0x409, 1, len(name_str), 0) + name_str
post = struct.pack('>IIhhIIIII', 0x00030000, 0, 0, 0, 0, 0, 0, 0, 0)
tables = {b'cmap': cmap, b'glyf': glyf, b'head': head, b'hhea': hhea, b'hmtx': hmtx, b'loca': loca,
          b'maxp': maxp, b'name': name, b'post': post}
n = len(tables)
out = struct.pack('>IHHHH', 0x00010000, n, 128, 3, n * 16 - 128)
offset = 12 + 16 * n
dirs, body = b'', b''
for tag in sorted(tables):
    data = tables[tag]
    dirs += struct.pack('>4sIII', tag, table_checksum(data), offset + len(body), len(data))
    body += data + b'\0' * (-len(data) % 4)
open(sys.argv[1], 'wb').write(out + dirs + body)
