#!/usr/bin/env python3
"""Writes the demo game's sounds as small WAV files (standard library only).

Run once when the sounds change; the WAVs are committed and packed by the build.
"""
import math
import os
import struct
import wave

RATE = 22050


def write_wav(path, samples):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def tone(freq, t, length):
    # A soft pluck: quick attack, exponential decay, a little second harmonic.
    env = min(1.0, t / 0.01) * math.exp(-4.0 * t / length)
    return env * (math.sin(2 * math.pi * freq * t) + 0.3 * math.sin(4 * math.pi * freq * t))


def music():
    # Two bars of a pentatonic figure over a low drone; loops cleanly (4 s).
    notes = [523.25, 659.25, 783.99, 659.25, 880.0, 783.99, 659.25, 587.33]
    beat = 0.5
    out = []
    for i in range(int(RATE * beat * len(notes))):
        t = i / RATE
        n = int(t / beat)
        local = t - n * beat
        # 523 whole cycles in the 4 s, so the loop point does not click
        drone = 0.15 * math.sin(2 * math.pi * 130.75 * t)
        out.append(0.25 * tone(notes[n], local, beat) + drone)
    return out


def chime():
    out = []
    for i in range(int(RATE * 0.6)):
        t = i / RATE
        out.append(0.35 * (tone(1318.5, t, 0.6) + tone(1975.5, t, 0.4)))
    return out


def main():
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "sounds")
    os.makedirs(here, exist_ok=True)
    write_wav(os.path.join(here, "theme.wav"), music())
    write_wav(os.path.join(here, "chime.wav"), chime())


if __name__ == "__main__":
    main()
