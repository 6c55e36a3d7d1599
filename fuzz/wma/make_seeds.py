#!/usr/bin/env python3
"""Writes the seed inputs of the WMA fuzz targets from the shared test vectors
and the committed clips (needs ffmpeg to copy out the audio packets).

usage: make_seeds.py [SHARED_DIR]
"""
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
SHARED = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "..", "shared")
RATES_V12 = [8000, 11025, 16000, 22050, 32000, 44100, 48000]
BIT_RATES = [8000, 16000, 24000, 32000, 48000, 64000, 128000, 192000]
RATES_PRO = [8000, 16000, 22050, 44100, 48000, 96000]


def packets(path, block_align, count):
    raw = subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-i", path, "-map", "0:a", "-c", "copy", "-f", "data",
                          "-"], check=True, capture_output=True).stdout
    return [raw[i:i + block_align] for i in range(0, min(len(raw), block_align * count), block_align)]


def objects(chunks):
    out = b""
    for c in chunks:
        out += bytes([len(c) >> 8, len(c) & 255]) + c
    return out


def seed_v12(name, path, version, stereo, rate, bit_rate, flags, block_align, count):
    head = bytes([(1 if version == 1 else 0) | (2 if stereo else 0), RATES_V12.index(rate), flags,
                  block_align & 255, block_align >> 8, BIT_RATES.index(bit_rate)])
    folder = os.path.join(ROOT, "fuzz", "corpus", "fuzz_wma_decoder")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as fh:
        fh.write(head + objects(packets(path, block_align, count)))


def main():
    tv = os.path.join(SHARED, "testvectors")
    clips = os.path.join(ROOT, "tests", "wma", "fixtures", "clips")
    seed_v12("house_lsp", os.path.join(tv, "wma", "house.wma"), 2, False, 16000, 16000, 0x00, 64, 12)
    seed_v12("ring_reservoir_blocks", os.path.join(tv, "wma", "Ring03Part3.wma"), 2, True, 44100, 128000, 0x0F,
             5945, 3)
    seed_v12("v1_noise", os.path.join(clips, "wmav1_32000_2ch_32k.wma"), 1, True, 32000, 32000, 0x01, 128, 8)
    seed_v12("v2_noise", os.path.join(clips, "wmav2_44100_2ch_32k.wma"), 2, True, 44100, 32000, 0x01, 185, 6)
    folder = os.path.join(ROOT, "fuzz", "corpus", "fuzz_wma_pro_decoder")
    os.makedirs(folder, exist_ok=True)
    head = bytes([1, RATES_PRO.index(44100), 0xE0, 4459 & 255, 4459 >> 8, 16])
    with open(os.path.join(folder, "ladybug_stereo"), "wb") as fh:
        fh.write(head + objects(packets(os.path.join(tv, "wvc1-advanced", "ladybug.wmv"), 4459, 4)))


if __name__ == "__main__":
    main()
