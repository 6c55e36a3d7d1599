#!/usr/bin/env python3
"""Makes seeds of fuzz_save_state from a real slot file: the payload of its
"ZNTS" chunk with the read-text bitmap (1 MiB of words) cut to four words so
the seed stays small, and the same without its music and sound files.
zantho-pack save-info tells which u64 0x40000 is the bitmap's length.

  zantho build/dev/games/demo --headless --frames 900 --ms 16   # saves slot 0
  fuzz/world/make_seed.py build/dev/tools/zantho-pack/zantho-pack \\
      build/dev/games/demo/save/zantho_s000.bin fuzz/corpus/fuzz_save_state/demo_nightfall
"""
import os
import struct
import subprocess
import sys
import tempfile

READ_TEXT_WORDS = 0x40000
HEADER = bytes([0xEA, 0x07, 12, 14, 1, 22, 5, 0, 0, 0, 0, 0, 0])


def decodes(pack_tool, payload):
    with tempfile.NamedTemporaryFile(suffix=".bin", delete=False) as f:
        f.write(HEADER + payload + struct.pack("<I", len(payload)) + b"ZNTS")
    try:
        run = subprocess.run([pack_tool, "save-info", "--thumb", "0x0", f.name], capture_output=True)
        return run.returncode == 0
    finally:
        os.unlink(f.name)


def main(pack_tool, src, dst):
    data = open(src, "rb").read()
    if data[-4:] != b"ZNTS":
        sys.exit(f"{src}: no state chunk")
    (length,) = struct.unpack("<I", data[-8:-4])
    payload = data[-8 - length:-8]
    marker = struct.pack("<Q", READ_TEXT_WORDS)
    at = payload.find(marker)
    while at >= 0:
        end = at + 8 + READ_TEXT_WORDS * 4
        if end <= len(payload):
            seed = payload[:at] + struct.pack("<Q", 4) + payload[at + 8:at + 8 + 16] + payload[end:]
            if decodes(pack_tool, seed):
                break
        at = payload.find(marker, at + 1)
    else:
        sys.exit(f"{src}: no read-text bitmap found")
    open(dst, "wb").write(seed)
    # Without sound files: the option of each path becomes "none".
    silent = seed
    for name in (b"sound/theme.wav", b"sound/chime.wav"):
        field = b"\x01" + struct.pack("<Q", len(name)) + name
        silent = silent.replace(field, b"\x00")
    open(dst + "_silent", "wb").write(silent)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    main(*sys.argv[1:])
