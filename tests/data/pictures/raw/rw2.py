#!/usr/bin/python3
"""Panasonic and Leica RAW files for the tests: the RW2 header (II and
version 0x55), IFD0 with the sensor size (tags 2 and 3), the colour-filter
code (9), the white balance (17 and 18, or 36 to 38), the model, and the
sensor data: 16-bit words in strips, 12-bit groups with a pad byte, or
packed blocks at the raw-data offset of tag 280, made from random choices
of first values, shifts and steps (the width a multiple of 14).

usage: rw2.py OUT.rw2 SENSOR.raw --size W H
              [--layout words|padded|packed] [--rows-per-strip N]
              [--model TEXT] [--model-no-nul] [--cfa N]
              [--wb-levels R B] [--wb R G B] [--no-split]
              [--strip-offsets-none] [--packed-blocks N] [--set-count N]
              [--offset-past-end] [--mm] [--cut N] [--seed S]
SENSOR.raw holds the samples as little-endian u16, row-major."""
import argparse
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rawtiff import ASCII, LONG, SHORT, ifd  # noqa: E402

BLOCK = 0x4000


def put_bits(buf, pos, n, value):
    """Places an n-bit field where a take at bit position pos finds it."""
    for b in range(n):
        at = pos + b
        k = (at >> 3) ^ 0x3FF0
        if value >> b & 1:
            buf[k] |= 1 << (at & 7)


def packed_blocks(w, h, rng, split, only):
    """Packed blocks as a camera writes them, each group of 14 samples in
    exactly 128 bits (so 1024 groups fill a block): the first sample of
    each parity a 12-bit value of at least 16, then 8-bit steps at a shift
    chosen every third sample. Answers the stream bytes and the samples
    they give, rows after the data's end 0."""
    assert w % 14 == 0, "rows of whole groups"
    groups = w // 14 * h
    blocks = (groups + 1023) // 1024
    data = bytearray()
    sensor = [[0] * w for _ in range(h)]
    g = 0
    if only:
        # Fewer blocks than the rows need: the data ends early.
        blocks = only
    for b in range(blocks):
        buf = bytearray(BLOCK)
        pos = 0x20000

        def take(n, v):
            nonlocal pos
            pos -= n
            put_bits(buf, pos, n, v)
        for _ in range(1024):
            if g >= groups:
                break
            r, x0 = divmod(g, w // 14)
            x0 *= 14
            nonzero, pred, sh = [0, 0], [0, 0], 0
            for i in range(14):
                c = i & 1
                if i % 3 == 2 and i:
                    code = rng.randrange(4)
                    take(2, code)
                    sh = 4 >> (3 - code)
                if nonzero[c]:
                    j = rng.randrange(1, 256)
                    take(8, j)
                    pred[c] -= 0x80 << sh
                    if pred[c] < 0 or sh == 4:
                        pred[c] &= (1 << sh) - 1
                    pred[c] += j << sh
                else:
                    v = rng.randrange(16, 4096)
                    take(8, v >> 4)
                    take(4, v & 15)
                    nonzero[c], pred[c] = v >> 4, v
                if r < h:
                    sensor[r][x0 + i] = pred[c] & 0xFFFF
            g += 1
        data += (buf[0x2008:] + buf[:0x2008]) if split else buf
    return bytes(data), sensor


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--layout", default="packed", choices=["words", "padded", "packed"])
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--model", default="DMC-GH4")
    ap.add_argument("--model-no-nul", action="store_true")
    ap.add_argument("--make", default="Panasonic")
    ap.add_argument("--cfa", type=int, default=1)
    ap.add_argument("--wb-levels", nargs=2, type=int, help="tags 17 and 18")
    ap.add_argument("--wb", nargs=3, type=int, help="tags 38, 37, 36 (red, green, blue)")
    ap.add_argument("--no-split", action="store_true", help="packed blocks stored whole (the DMC-L10's)")
    ap.add_argument("--strip-offsets-none", action="store_true", help="StripOffsets 0xFFFFFFFF beside tag 280")
    ap.add_argument("--packed-blocks", type=int, help="write only this many packed blocks")
    ap.add_argument("--set-count", type=int)
    ap.add_argument("--offset-past-end", action="store_true")
    ap.add_argument("--mm", action="store_true", help="a big-endian mark")
    ap.add_argument("--cut", type=int)
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size
    e = "<"
    buf = bytearray(b"II" + struct.pack("<HI", 0x55, 0))
    offsets, counts, raw_at = [], [], None
    rps = a.rows_per_strip or h
    if a.layout == "packed":
        data, sensor = packed_blocks(w, h, rng, not a.no_split, a.packed_blocks)
        raw_at = len(buf)
        buf += data
        if a.strip_offsets_none:
            offsets, counts = [0xFFFFFFFF], [0]
    else:
        sensor = [[rng.randrange(4096) for _ in range(w)] for _ in range(h)]
        if a.layout == "padded":
            flat = [s for row in sensor for s in row]
            data = bytearray()
            for k, i in enumerate(range(0, len(flat), 2)):
                s0, s1 = flat[i], flat[i + 1]
                data += bytes([s0 & 255, (s1 & 15) << 4 | s0 >> 8, s1 >> 4])
                if k % 5 == 4:
                    data += b"\0"
            offsets.append(len(buf))
            counts.append(len(data))
            buf += data
        else:
            for first in range(0, h, rps):
                flat = [s for row in sensor[first:first + rps] for s in row]
                data = struct.pack("<%dH" % len(flat), *flat)
                offsets.append(len(buf))
                counts.append(len(data))
                buf += data
    if a.set_count is not None:
        counts = [a.set_count] * len(counts)
    if a.offset_past_end:
        if offsets:
            offsets[-1] = 0x7FFFFFF0
        else:
            raw_at = 0x7FFFFFF0
    model = a.model.encode("latin-1") + (b"" if a.model_no_nul else b"\0")
    entries = [(2, SHORT, [w]), (3, SHORT, [h]), (9, SHORT, [a.cfa]), (271, ASCII, a.make), (272, ASCII, model)]
    if a.wb_levels:
        entries += [(17, SHORT, [a.wb_levels[1]]), (18, SHORT, [a.wb_levels[0]])]
    if a.wb:
        entries += [(36, SHORT, [a.wb[2]]), (37, SHORT, [a.wb[1]]), (38, SHORT, [a.wb[0]])]
    if offsets:
        entries += [(273, LONG, offsets), (278, LONG, [rps]), (279, LONG, counts)]
    if raw_at is not None:
        entries.append((280, LONG, [raw_at]))
    at = len(buf)
    buf += ifd(e, at, 0, entries)
    buf[4:8] = struct.pack("<I", at)
    if a.mm:
        buf[0:2] = b"MM"
    out = bytes(buf)
    if a.cut:
        out = out[:-a.cut]
    open(a.out, "wb").write(out)
    flat = [s for row in sensor for s in row]
    open(a.sensor, "wb").write(struct.pack("<%dH" % len(flat), *flat))


if __name__ == "__main__":
    main()
