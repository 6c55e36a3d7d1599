#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_motion_snapshot: saved visual states built
field by field, naming the pictures the fuzzer's game folder serves."""
import os
import struct
import sys


def u8(v): return struct.pack('<B', v)
def i16(v): return struct.pack('<h', v)
def u16(v): return struct.pack('<H', v)
def u32(v): return struct.pack('<I', v)
def u64(v): return struct.pack('<Q', v)
def f32(v): return struct.pack('<f', v)
def boolean(v): return u8(1 if v else 0)
def string(s): b = s.encode(); return u64(len(b)) + b
def seq(items): return u64(len(items)) + b''.join(items)


def prim(typ=0, draw=False, alpha=0, parent=-1, sprt=-1, prev=-1, next=-1, first=-1, last=-1,
         x=0, y=0, w=0, h=0, texture_id=0, tile=0, attr=0):
    return (u8(typ) + boolean(draw) + u8(alpha) + boolean(False) + boolean(False) +
            b''.join(i16(v) for v in (parent, sprt, prev, next, first, last, x, y, w, h, 0, 0, 0, 0, 0,
                                      1000, 1000, texture_id, 0, tile, 0)) + u32(attr))


def graph(id=0, tone=(0, 0, 0), ready=False, path='', size=(0, 0), kind=0, rgba=None):
    out = u16(id) + bytes(tone) + boolean(ready) + string(path)
    out += b''.join(i16(v) for v in (0, 0, size[0], size[1], size[0], size[1], 0, 0)) + u32(kind)
    out += u8(0) if rgba is None else u8(1) + u64(len(rgba)) + rgba
    return out


def parts(items=(), motions=(), free_ids=(), free_top=0):
    return seq(list(items)) + seq(list(motions)) + u64(len(free_ids)) + bytes(free_ids) + u8(free_top)


def parts_item(prim_id=0, tone=(0, 0, 0), running=False, name='', loaded=False):
    return i16(prim_id) + bytes(tone) + boolean(running) + string(name) + boolean(loaded)


def parts_motion(running, parts_id, entry_id, id, elapsed, duration):
    return boolean(running) + u8(parts_id) + u8(entry_id) + u8(id) + u32(elapsed) + u32(duration)


def dissolve(typ=0, color=0, dur=0, elapsed=0, alpha=0.0, p=None, mask=None):
    return (u8(typ) + u32(color) + u32(dur) + u32(elapsed) + f32(alpha) + (p or prim()) + (mask or graph()))


def dissolve2(mode=0, color=0, dur=1, elapsed=0, alpha=0.0, fade_back=False):
    return u8(mode) + u32(color) + u32(dur) + u32(elapsed) + f32(alpha) + boolean(fade_back)


def state(colors=(), custom_root=0, prims=(), ids=(), graphs=(), parts_rec=None, d1=None, d2=None):
    return (seq([bytes(c) for c in colors]) + u16(custom_root) + seq(list(prims)) + seq([u16(i) for i in ids]) +
            seq(list(graphs)) + (parts_rec or parts()) + (d1 or dissolve()) + (d2 or dissolve2()))


def busy(sparse):
    colors = [(0, 0, 0, 0)] * 256
    colors[1] = (0, 0, 0, 255)
    colors[2] = (255, 255, 255, 255)
    colors[9] = (200, 100, 50, 255)
    tree = [
        prim(1, True, 255, first=1, last=1),
        prim(1, True, 255, parent=0, first=2, last=3),
        prim(4, True, 255, parent=1, next=3, x=4, y=4, texture_id=7),
        prim(2, True, 200, parent=1, prev=2, x=10, y=10, w=8, h=8, tile=9),
    ]
    ids = [0, 1, 2, 3] if sparse else []
    rgba = bytes([10, 20, 30, 255] * 4)
    graphs = [graph(7, (100, 100, 100), True, 'a.hzc', (4, 4), 1),
              graph(9, (0, 0, 0), True, '', (2, 2), 4, rgba)]
    items = [parts_item()] * 64
    items[2] = parts_item(9, (80, 80, 80), False, 'p.hzc', True)
    motions = [parts_motion(i == 0, 2 if i == 0 else 0, 1 if i == 0 else 0, i, 40 if i == 0 else 0,
                            5000 if i == 0 else 0) for i in range(8)]
    p = parts(items, motions, list(range(8)), 1)
    d1 = dissolve(3, 9, 800, 120, 0.25, prim(w=640, h=480), graph(0, (100, 100, 100), True, 'm.hzc', (4, 4), 2))
    return state(colors, 0, tree, ids, graphs, p, d1, dissolve2(2, 1, 600, 40, 0.5, True))


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), '..', 'corpus',
                                                             'fuzz_motion_snapshot')
    os.makedirs(out, exist_ok=True)
    seeds = {'empty': state(), 'busy_dense': busy(False), 'busy_sparse': busy(True)}
    for name, data in seeds.items():
        with open(os.path.join(out, name), 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
