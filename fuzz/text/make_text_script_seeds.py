#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_text_script: a few scripts in the fuzzer's byte form."""
import os
import sys

NAMES = ["TextBuff", "TextClear", "TextColor", "TextFont", "TextFontCount", "TextFontGet", "TextFontName",
         "TextFontSet", "TextFormat", "TextFunction", "TextOutSize", "TextPause", "TextPos", "TextPrint",
         "TextRepaint", "TextShadowDist", "TextSize", "TextSkip", "TextSpace", "TextSpeed", "TextSuspendChr",
         "TextTest", "HistoryGet", "HistorySet", "GaijiLoad", "PrimSetText", "MotionAlpha"]
PIECES = ["あ", "漢", "字", "。", "[", "|", "]", "{", "}", "<", ">", "1", "0", "\n", "a", " ", "g", "ー", "」",
          "{}", "{3}"]


def i(v):
    if -128 <= v < 128:
        return [4, 0, v & 0xFF]
    return [4, 1, v & 0xFF, (v >> 8) & 0xFF]


def s(text_pieces, const=None):
    out = [2 if const is None else 3, len(text_pieces)] + [PIECES.index(p) for p in text_pieces]
    if const is not None:
        out += [0, const]
    return out


def call(name, *args, thread=0):
    out = [NAMES.index(name), len(args)]
    for a in args:
        out += a
    return out + [thread]


def frame(click=False, skip=False, ticks=1):
    return [0xF0 | (1 if click else 0) | (4 if skip else 0), ticks]


def seed(ops):
    body = bytes(b for op in ops for b in op)
    return body + bytes(len(body) // 3)  # the tail: the bytes every file read returns


SEEDS = {
    "ruby_pause_click": seed([
        call("TextBuff", i(0), i(300), i(40)), call("TextColor", i(0), i(2), i(1), i(1)),
        call("TextFunction", i(0), i(1), i(2), i(2)), call("TextSpeed", i(0), i(1)),
        call("TextPrint", i(0), s(["[", "あ", "|", "漢", "]", "{3}", "字", "{}", "。"]), thread=1),
        frame(), frame(ticks=30), frame(click=True), frame(ticks=10), frame(skip=True)]),
    "styles_and_wrap": seed([
        call("TextBuff", i(2), i(60), i(100)), call("TextColor", i(2), i(2), i(1), i(1)),
        call("TextOutSize", i(2), i(4), i(2)), call("TextShadowDist", i(2), i(3)),
        call("TextFormat", i(2), i(2), i(1), i(16), i(4), i(0), i(2)), call("TextSuspendChr", i(2), s(["ー"])),
        call("TextPrint", i(2), s(["あ"] * 6 + ["。", "ー", "\n", "\n", "a", " ", "g"]), thread=2),
        frame(ticks=2), call("TextRepaint"), call("TextClear", i(2)), frame()]),
    "backlog_and_reads": seed([
        call("HistorySet", i(0), s(["a"])), call("HistorySet", i(1), s(["あ"], const=5)),
        call("HistorySet", i(2), i(7)), call("HistorySet"), call("HistoryGet", i(1), i(0)),
        call("TextBuff", i(1), i(100), i(30)), call("TextPrint", i(1), s(["漢"], const=9)),
        call("TextTest", s(["漢"], const=9)), call("GaijiLoad", s(["a"]), i(16), s(["g"])), frame()]),
}

if __name__ == "__main__":
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "corpus",
                                                                   "fuzz_text_script")
    os.makedirs(out_dir, exist_ok=True)
    for name, data in SEEDS.items():
        with open(os.path.join(out_dir, name), "wb") as f:
            f.write(data)
