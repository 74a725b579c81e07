#!/usr/bin/python3
"""Hasselblad 3FR files for the tests: a little-endian TIFF file with the
maker's Make and a UniqueCameraModel tag (no DNGVersion), whose raw IFD
(IFD0, or a sub-IFD below an RGB thumbnail) holds 16-bit colour-filter
samples, uncompressed or in the maker's lossless coding: a JPEG stream
(SOI, DHT, SOF3, SOS) whose scan data are 32-bit little-endian words read
from their top bit, each row two running values from 32768 and each
column pair two length symbols followed by the two bit fields.

usage: 3fr.py OUT.3fr SENSOR.raw --size W H [--compression none|3fr]
              [--rows-per-strip N] [--cfa 0112 | --no-cfa]
              [--no-unique-model] [--dng-version] [--make TEXT]
              [--cut PAIRS] [--thumbnail W H] [--seed S]
--cut ends the last row's data after that many column pairs; the rest of
that row then keeps the row before's samples. SENSOR.raw holds the samples
the decoder must give as little-endian u16, row-major (W x H)."""
import argparse
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dng  # noqa: E402
import ljpeg  # noqa: E402

ASCII, BYTE, SHORT, LONG = dng.ASCII, dng.BYTE, dng.SHORT, dng.LONG


def fields(rows, jumps):
    """(symbol, value) of every bit field, row by row: per column pair the
    two differences from the running values. A difference of 32768 at a
    position in jumps is written as the all-ones field of 16 bits."""
    out = []
    for y, row in enumerate(rows):
        w = len(row)
        padded = list(row) + ([0] if w & 1 else [])
        a = b = 32768
        pairs = []
        for x in range(0, w, 2):
            pair = []
            for k, prev in ((0, a), (1, b)):
                v = int(padded[x + k])
                d = (v - prev) & 0xFFFF
                if d >= 32768:
                    d -= 65536
                if d == -32768:
                    pair.append((16, 65535 if (y, x + k) in jumps else 32767))
                elif d == 0:
                    pair.append((0, 0))
                else:
                    s = abs(d).bit_length()
                    pair.append((s, d if d > 0 else d + (1 << s) - 1))
                if k == 0:
                    a = v
                else:
                    b = v
            pairs.append(pair)
        out.append(pairs)
    return out


class Words:
    def __init__(self):
        self.acc, self.n, self.out = 0, 0, bytearray()

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.n += length
        while self.n >= 32:
            self.n -= 32
            self.out += struct.pack("<I", (self.acc >> self.n) & 0xFFFFFFFF)
            self.acc &= (1 << self.n) - 1

    def flush(self, fill):
        if self.n:
            self.put((1 << (32 - self.n)) - 1 if fill else 0, 32 - self.n)
        return bytes(self.out)


def encode(rows, jumps, cut):
    coded = fields(rows, jumps)
    freq = [0] * 17
    for pairs in coded:
        for pair in pairs:
            for s, _ in pair:
                freq[s] += 1
    counts, order = ljpeg.code_lengths(freq)
    table = ljpeg.canonical(counts, order)
    words = Words()
    last = len(coded) - 1
    for y, pairs in enumerate(coded):
        for i, pair in enumerate(pairs):
            if y == last and cut is not None and i >= cut:
                break
            for s, _ in pair:
                code, length = table[s]
                words.put(code, length)
            for s, v in pair:
                words.put(v, s)
    h, w = len(rows), len(rows[0])
    out = bytearray(b"\xff\xd8")
    out += ljpeg.segment(0xC4, bytes([0x00]) + bytes(counts) + bytes(order))
    out += ljpeg.segment(0xC3, struct.pack(">BHHB", 16, h, w, 1) + bytes([1, 0x11, 0]))
    out += ljpeg.segment(0xDA, bytes([1, 1, 0x00, 1, 0, 0]))
    if cut is not None:
        # One-bits that are no code end the data inside the last row.
        out += words.flush(True)
    else:
        out += words.flush(False) + b"\0" * 4 + b"\xff\xd9"
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--compression", choices=["none", "3fr"], default="none")
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--cfa")
    ap.add_argument("--no-cfa", action="store_true")
    ap.add_argument("--no-unique-model", action="store_true")
    ap.add_argument("--dng-version", action="store_true")
    ap.add_argument("--make", default="Hasselblad")
    ap.add_argument("--cut", type=int)
    ap.add_argument("--thumbnail", nargs=2, type=int)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    W, H = a.size
    rng = np.random.default_rng(a.seed)
    sensor = ljpeg.sensor(W, H, 16, a.seed).astype(np.int64)
    # Jumps of half the range, some of them coded as the all-ones field.
    jumps = set()
    for y in range(H):
        for x in range(2, W, 7):
            if rng.random() < 0.3:
                sensor[y, x] = (sensor[y, x - 2] + 32768) % 65536
                if rng.random() < 0.5:
                    jumps.add((y, x))
    sensor = sensor.astype(np.uint16)
    rps = a.rows_per_strip or H
    if a.cut is not None and (a.compression != "3fr" or H < 2 or rps != H):
        sys.exit("3fr: --cut needs the lossless coding, one strip and two rows")

    w = dng.Writer()
    raw = {254: (LONG, [0]), 256: (LONG, [W]), 257: (LONG, [H]), 258: (SHORT, [16]),
           259: (SHORT, [7 if a.compression == "3fr" else 1]), 262: (SHORT, [32803]), 277: (SHORT, [1]),
           284: (SHORT, [1])}
    if not a.no_cfa:
        cells = [int(c) for c in (a.cfa or "0112")]
        raw[33421] = (SHORT, [2, 2])
        raw[33422] = (BYTE, cells)
    expect = sensor.copy()
    offsets, counts = [], []
    for y in range(0, H, rps):
        part = sensor[y:y + rps]
        if a.compression == "3fr":
            data = encode([list(r) for r in part], {(yy - y, x) for yy, x in jumps if y <= yy < y + rps}, a.cut)
        else:
            data = part.astype("<u2").tobytes()
        offsets.append(w.block(data))
        counts.append(len(data))
    if a.cut is not None:
        expect[H - 1, 2 * a.cut:] = expect[H - 2, 2 * a.cut:]
    raw[273] = (LONG, offsets)
    raw[278] = (LONG, [rps])
    raw[279] = (LONG, counts)

    first = {271: (ASCII, a.make), 272: (ASCII, "Test 50")}
    if not a.no_unique_model:
        first[50708] = (ASCII, a.make + " Test 50")
    if a.dng_version:
        first[50706] = (BYTE, [1, 4, 0, 0])
    if a.thumbnail:
        tw, th = a.thumbnail
        yy, xx = np.mgrid[0:th, 0:tw]
        rgb = np.stack([xx * 255 // max(tw - 1, 1), yy * 255 // max(th - 1, 1), np.full_like(xx, 64)], axis=2)
        thumb_at = w.block(rgb.astype(np.uint8).tobytes())
        sub_at = w.ifd(raw)
        first.update({254: (LONG, [1]), 256: (LONG, [tw]), 257: (LONG, [th]), 258: (SHORT, [8, 8, 8]),
                      259: (SHORT, [1]), 262: (SHORT, [2]), 273: (LONG, [thumb_at]), 277: (SHORT, [3]),
                      278: (LONG, [th]), 279: (LONG, [tw * th * 3]), 284: (SHORT, [1]), 330: (LONG, [sub_at])})
    else:
        first.update(raw)
    w.first(w.ifd(first))
    with open(a.out, "wb") as f:
        f.write(w.buf)
    with open(a.sensor, "wb") as f:
        f.write(expect.astype("<u2").tobytes())


if __name__ == "__main__":
    main()
