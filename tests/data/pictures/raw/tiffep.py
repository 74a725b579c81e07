#!/usr/bin/python3
"""TIFF/EP colour-filter files for the tests: a little-endian TIFF file
whose first IFD is an 8-bit RGB picture with the TIFF/EP standard id and
SubIFDs, one page each: colour-filter data of 16 bits, 8 bits, packed 12
bits (compression 32769: blocks of 10 big-endian 12-bit samples in 15
bytes and one byte skipped) or lossless JPEG (two components, one sensor
row a JPEG row), or an 8-bit RGB page.

usage: tiffep.py OUT.tif PREFIX --page KIND W H [--page KIND W H ...]
                 [--preview W H] [--std-id bytes4|bytes3|long|none]
                 [--cfa 0112] [--cfa-dim ROWS COLS] [--rows-per-strip N]
                 [--short-count] [--tiles TW TH] [--no-subifds] [--seed S]
KIND: cfa16, cfa8, packed12, ljpeg, rgb. --short-count gives the first
page's single uncompressed strip a byte count one row short. PREFIX.N.raw
holds page N's samples as little-endian u16, row-major (W x H, or W x H x 3
for rgb)."""
import argparse
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dng  # noqa: E402
import ljpeg  # noqa: E402

BYTE, ASCII, SHORT, LONG = dng.BYTE, dng.ASCII, dng.SHORT, dng.LONG


def pack12(samples):
    """Samples (a flat array) in blocks of 10: two samples in three bytes,
    high bits first, five such groups and a skipped byte (0xA5)."""
    s = list(int(v) for v in samples) + [0] * (-len(samples) % 10)
    out = bytearray()
    for b in range(0, len(s), 10):
        for i in range(b, b + 10, 2):
            x, y = s[i], s[i + 1]
            out += bytes([x >> 4, (x & 15) << 4 | y >> 8, y & 255])
        out.append(0xA5)
    return bytes(out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("prefix")
    ap.add_argument("--page", nargs=3, action="append", required=True)
    ap.add_argument("--preview", nargs=2, type=int, default=[32, 24])
    ap.add_argument("--std-id", choices=["bytes4", "bytes3", "long", "none"], default="bytes4")
    ap.add_argument("--cfa", default="0112")
    ap.add_argument("--cfa-dim", nargs=2, type=int, default=[2, 2])
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--short-count", action="store_true")
    ap.add_argument("--tiles", nargs=2, type=int)
    ap.add_argument("--no-subifds", action="store_true")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    w = dng.Writer()
    subs = []
    for n, (kind, pw, ph) in enumerate(a.page):
        W, H = int(pw), int(ph)
        rps = a.rows_per_strip or H
        bits = {"cfa16": 16, "cfa8": 8, "packed12": 12, "ljpeg": 14, "rgb": 8}[kind]
        channels = 3 if kind == "rgb" else 1
        samples = ljpeg.sensor(W, H, bits, a.seed + n, channels).astype(np.uint16)
        ifd = {254: (LONG, [0]), 256: (LONG, [W]), 257: (LONG, [H]), 258: (SHORT, [16 if bits == 14 else bits] *
                                                                                     channels),
               259: (SHORT, [{"ljpeg": 7, "packed12": 32769}.get(kind, 1)]), 262: (SHORT, [2 if channels == 3
                                                                                        else 32803]),
               277: (SHORT, [channels]), 284: (SHORT, [1])}
        if kind != "rgb":
            ifd[33421] = (SHORT, a.cfa_dim)
            ifd[33422] = (BYTE, [int(c) for c in a.cfa])

        def encode(block):
            if kind == "ljpeg":
                return dng.encode_ljpeg(block, 2, 14)
            if kind == "packed12":
                return pack12(block.reshape(-1))
            if bits == 8:
                return block.astype(np.uint8).tobytes()
            return block.astype("<u2").tobytes()

        offsets, counts = [], []
        if a.tiles:
            tw, th = a.tiles
            for ty in range(0, H, th):
                for tx in range(0, W, tw):
                    block = np.zeros((th, tw) + (() if channels == 1 else (3,)), dtype=np.uint16)
                    part = samples[ty:ty + th, tx:tx + tw]
                    block[:part.shape[0], :part.shape[1]] = part
                    data = encode(block)
                    offsets.append(w.block(data))
                    counts.append(len(data))
            ifd.update({322: (LONG, [a.tiles[0]]), 323: (LONG, [a.tiles[1]]), 324: (LONG, offsets),
                        325: (LONG, counts)})
        else:
            for y in range(0, H, rps):
                data = encode(samples[y:y + rps])
                offsets.append(w.block(data))
                counts.append(len(data))
            if a.short_count and n == 0:
                counts[0] -= W * (2 if bits == 16 else 1) * channels
            ifd.update({273: (LONG, offsets), 278: (LONG, [rps]), 279: (LONG, counts)})
        subs.append(w.ifd(ifd))
        with open("%s.%d.raw" % (a.prefix, n), "wb") as f:
            f.write(samples.astype("<u2").tobytes())

    tw, th = a.preview
    yy, xx = np.mgrid[0:th, 0:tw]
    rgb = np.stack([xx * 255 // max(tw - 1, 1), yy * 255 // max(th - 1, 1), np.full_like(xx, 32)], axis=2)
    at = w.block(rgb.astype(np.uint8).tobytes())
    first = {254: (LONG, [1]), 256: (LONG, [tw]), 257: (LONG, [th]), 258: (SHORT, [8, 8, 8]), 259: (SHORT, [1]),
             262: (SHORT, [2]), 271: (ASCII, "Kavrin Test"), 272: (ASCII, "EP One"), 273: (LONG, [at]),
             277: (SHORT, [3]), 278: (LONG, [th]), 279: (LONG, [tw * th * 3]), 284: (SHORT, [1]),
             330: (LONG, subs)}
    if a.no_subifds:
        del first[330]
    if a.std_id == "bytes4":
        first[37398] = (BYTE, [1, 0, 0, 0])
    elif a.std_id == "bytes3":
        first[37398] = (BYTE, [1, 0, 0])
    elif a.std_id == "long":
        first[37398] = (LONG, [0x10000])
    w.first(w.ifd(first))
    with open(a.out, "wb") as f:
        f.write(w.buf)


if __name__ == "__main__":
    main()
