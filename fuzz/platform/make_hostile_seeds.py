#!/usr/bin/env python3
"""Writes seeds of the MP4 and sound decoder fuzz targets that declare far more
than they hold, made from their valid seeds (no ffmpeg needed): an MP4 run that
claims 50331648 samples, a constant sample size of 1 byte for 50331648 samples,
an emptied size table whose count the reader takes from the next box's header,
composition offsets and random access sample groups that claim 202116108
entries and sync group descriptions that claim 2147483647 in their few bytes,
and a WAV whose header says 5 Hz. A decoder that sizes its buffers from such counts makes a huge
allocation, which the fuzz runs' allocation limit reports."""
import os
import struct

CORPUS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")
CONTAINERS = {b"moov", b"trak", b"mdia", b"minf", b"stbl", b"moof", b"traf"}


def boxes(data, start=0, end=None, path=()):
    """Yields (path, payload offset) of every box, depth first."""
    end = len(data) if end is None else end
    at = start
    while at + 8 <= end:
        size, kind = struct.unpack(">I4s", data[at:at + 8])
        size = end - at if size == 0 else size
        if size < 8:
            return
        yield path + (kind,), at + 8
        if kind in CONTAINERS:
            yield from boxes(data, at + 8, at + size, path + (kind,))
        at += size


def first(data, kind):
    return next(payload for path, payload in boxes(data) if path[-1] == kind)


def read(target, name):
    with open(os.path.join(CORPUS, target, name), "rb") as f:
        return bytearray(f.read())


def write(target, name, data):
    with open(os.path.join(CORPUS, target, name), "wb") as f:
        f.write(data)


def run_claims(data):
    struct.pack_into(">I", data, first(data, b"trun") + 4, 50331648)
    return data


def constant_size(data):
    struct.pack_into(">II", data, first(data, b"stsz") + 4, 1, 50331648)
    return data


def emptied_sizes(data):
    """The first size table shrinks to its header and the rest of it becomes a
    free box: read from there, the table has a constant size ("free") and
    50331648 samples."""
    at = first(data, b"stsz") - 8
    size = struct.unpack_from(">I", data, at)[0]
    struct.pack_into(">I4sI", data, at + 4 + 4, size - 8, b"free", 50331648)
    struct.pack_into(">I", data, at, 8)
    return data


def claims(kind, at, count, grouping=None):
    """The first `kind` table claims `count` entries (its count `at` bytes
    into its payload), of the grouping kind given."""
    def change(data):
        payload = first(data, kind)
        if grouping:
            data[payload + 4:payload + 8] = grouping
        struct.pack_into(">I", data, payload + at, count)
        return data
    return change


def wav_5hz():
    samples = 2000
    tone = b"".join(struct.pack("<h", 8000 if (i // 20) % 2 else -8000) for i in range(samples))
    fmt = struct.pack("<HHIIHH", 1, 1, 5, 10, 2, 16)
    return (b"RIFF" + struct.pack("<I", 36 + len(tone)) + b"WAVEfmt " + struct.pack("<I", 16) + fmt + b"data" +
            struct.pack("<I", len(tone)) + tone)


for target in ("fuzz_mp4_movie", "fuzz_sound_decoder"):
    write(target, "hostile_trun_claims_50331648.mp4", run_claims(read("fuzz_mp4_movie", "fragmented.mp4")))
    write(target, "hostile_stsz_constant_50331648.mp4", constant_size(read("fuzz_mp4_movie", "index_first.mp4")))
    write(target, "hostile_stsz_emptied_50331648.mp4", emptied_sizes(read("fuzz_mp4_movie", "index_first.mp4")))
    # A 2 KB movie whose 56-byte composition offset table claims 202116108 entries.
    write(target, "hostile_ctts_claims_202116108.mp4", claims(b"ctts", 4, 202116108)(read("fuzz_mp4_movie", "video_only.mp4")))
    write(target, "hostile_sbgp_claims_202116108.mp4",
          claims(b"sbgp", 8, 202116108, b"rap ")(read("fuzz_mp4_movie", "index_first.mp4")))
    write(target, "hostile_sgpd_claims_2147483647.mp4",
          claims(b"sgpd", 12, 2147483647, b"sync")(read("fuzz_mp4_movie", "index_first.mp4")))
write("fuzz_sound_decoder", "hostile_stsz_constant_50331648.m4a", constant_size(read("fuzz_sound_decoder", "aac.m4a")))
write("fuzz_sound_decoder", "hostile_wav_5hz.wav", wav_5hz())
