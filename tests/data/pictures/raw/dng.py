#!/usr/bin/python3
"""Digital negatives for the tests: a little-endian TIFF file whose raw
IFD holds colour-filter sensor data (16 or 8 bits, uncompressed or as
lossless JPEG strips or tiles of 1, 2 or 4 components), or a linear raw
RGB image, with the colour-filter, level, crop and white-balance tags,
optionally below an RGB thumbnail in IFD0 (the raw image then in a
sub-IFD).

usage: dng.py OUT.dng SENSOR.raw --size W H [--bits 16|8]
              [--compression none|ljpeg] [--tiles TW TH | --rows-per-strip N]
              [--components 1|2|4] [--cfa 0112] [--cfa-dim ROWS COLS]
              [--black N] [--white N] [--active-area T L B R]
              [--crop-origin X Y] [--crop-size W H] [--neutral R G B]
              [--thumbnail W H] [--linear] [--version A.B.C.D]
              [--make TEXT] [--model TEXT] [--seed S]
SENSOR.raw holds the sensor samples as little-endian u16, row-major (W x H,
or W x H x 3 for linear raw)."""
import argparse
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ljpeg  # noqa: E402

BYTE, ASCII, SHORT, LONG, RATIONAL, SRATIONAL = 1, 2, 3, 4, 5, 10
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, SRATIONAL: 8}


def pack_values(kind, values):
    if kind == ASCII:
        return values.encode("latin-1") + b"\0", len(values) + 1
    if kind == BYTE:
        return bytes(values), len(values)
    if kind == SHORT:
        return struct.pack("<%dH" % len(values), *values), len(values)
    if kind == LONG:
        return struct.pack("<%dI" % len(values), *values), len(values)
    if kind in (RATIONAL, SRATIONAL):
        fmt = "<ii" if kind == SRATIONAL else "<II"
        return b"".join(struct.pack(fmt, n, d) for n, d in values), len(values)
    raise ValueError(kind)


class Writer:
    """Blocks are appended as they come; an IFD is written after the data
    it points to, so every offset is known when it is written."""

    def __init__(self):
        self.buf = bytearray(b"II*\0\0\0\0\0")

    def align(self):
        if len(self.buf) & 1:
            self.buf += b"\0"

    def block(self, data):
        self.align()
        at = len(self.buf)
        self.buf += data
        return at

    def ifd(self, entries, next_ifd=0):
        """entries: {tag: (type, values)}; answers the IFD's offset."""
        self.align()
        at = len(self.buf)
        n = len(entries)
        extra_at = at + 2 + 12 * n + 4
        head = bytearray(struct.pack("<H", n))
        extra = bytearray()
        for tag in sorted(entries):
            kind, values = entries[tag]
            data, count = pack_values(kind, values)
            if len(data) <= 4:
                field = data.ljust(4, b"\0")
            else:
                if (extra_at + len(extra)) & 1:
                    extra += b"\0"
                field = struct.pack("<I", extra_at + len(extra))
                extra += data
            head += struct.pack("<HHI", tag, kind, count) + field
        head += struct.pack("<I", next_ifd)
        self.buf += head + extra
        return at

    def first(self, offset):
        self.buf[4:8] = struct.pack("<I", offset)


def rational(x):
    from fractions import Fraction
    f = Fraction(x).limit_denominator(1000000)
    return (f.numerator, f.denominator)


def encode_ljpeg(samples, components, bits):
    """One lossless JPEG of a rows x cols block of sensor samples: each
    JPEG row holds the samples of one sensor row (two with 4 components),
    the components interleaved column by column."""
    rows, cols = samples.shape
    per_row = cols * (2 if components == 4 else 1)
    flat = samples.reshape(-1)
    jrows = flat.size // per_row
    vals = flat[: jrows * per_row].reshape(jrows, per_row).astype(np.int64)
    frame = ljpeg.Frame(per_row // components, jrows, bits, [(1, 1)] * components)
    return frame.encode([vals[:, c::components] for c in range(components)])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--bits", type=int, default=16)
    ap.add_argument("--compression", choices=["none", "ljpeg"], default="none")
    ap.add_argument("--tiles", nargs=2, type=int)
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--components", type=int, default=2)
    ap.add_argument("--cfa", default="0112")
    ap.add_argument("--cfa-dim", nargs=2, type=int, default=[2, 2])
    ap.add_argument("--black", type=int)
    ap.add_argument("--white", type=int)
    ap.add_argument("--active-area", nargs=4, type=int)
    ap.add_argument("--crop-origin", nargs=2, type=int)
    ap.add_argument("--crop-size", nargs=2, type=int)
    ap.add_argument("--neutral", nargs=3, type=float)
    ap.add_argument("--thumbnail", nargs=2, type=int)
    ap.add_argument("--linear", action="store_true")
    ap.add_argument("--version", default="1.4.0.0")
    ap.add_argument("--make", default="Kavrin Test")
    ap.add_argument("--model", default="Sensor One")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    W, H = a.size
    bits = a.bits
    top = (1 << bits) - 1 if bits < 16 else 65535
    channels = 3 if a.linear else 1
    black = a.black or 0
    sensor = ljpeg.sensor(W, H, min(bits, 16), a.seed, channels)
    sensor = np.clip(sensor + black, 0, top).astype(np.uint16)
    if a.compression == "ljpeg" and (a.linear or bits < 2):
        sys.exit("dng: lossless JPEG is written for colour-filter data of 2 to 16 bits")

    w = Writer()
    raw = {}
    raw[254] = (LONG, [0])
    raw[256] = (LONG, [W])
    raw[257] = (LONG, [H])
    raw[258] = (SHORT, [bits] * channels)
    raw[259] = (SHORT, [7 if a.compression == "ljpeg" else 1])
    raw[262] = (SHORT, [34892 if a.linear else 32803])
    raw[277] = (SHORT, [channels])
    raw[284] = (SHORT, [1])
    if not a.linear:
        cells = [int(ch) for ch in a.cfa]
        raw[33421] = (SHORT, [a.cfa_dim[0], a.cfa_dim[1]])
        raw[33422] = (BYTE, cells)
        raw[50710] = (BYTE, [0, 1, 2])
        raw[50711] = (SHORT, [1])
    if a.black is not None:
        raw[50714] = (LONG, [a.black])
    if a.white is not None:
        raw[50717] = (LONG, [a.white])
    if a.crop_origin:
        raw[50719] = (LONG, a.crop_origin)
    if a.crop_size:
        raw[50720] = (LONG, a.crop_size)
    if a.active_area:
        raw[50829] = (LONG, a.active_area)

    def pack(block):
        if bits == 8:
            return block.astype(np.uint8).tobytes()
        if bits == 16:
            return block.astype("<u2").tobytes()
        sys.exit("dng: uncompressed data is written with 8 or 16 bits")

    if a.tiles:
        tw, th = a.tiles
        offsets, counts = [], []
        for ty in range(0, H, th):
            for tx in range(0, W, tw):
                block = np.zeros((th, tw) + (() if channels == 1 else (3,)), dtype=np.uint16)
                part = sensor[ty:ty + th, tx:tx + tw]
                block[:part.shape[0], :part.shape[1]] = part
                data = encode_ljpeg(block, a.components, bits) if a.compression == "ljpeg" else pack(block)
                offsets.append(w.block(data))
                counts.append(len(data))
        raw[322] = (LONG, [tw])
        raw[323] = (LONG, [th])
        raw[324] = (LONG, offsets)
        raw[325] = (LONG, counts)
    else:
        rps = a.rows_per_strip or H
        offsets, counts = [], []
        for y in range(0, H, rps):
            part = sensor[y:y + rps]
            data = encode_ljpeg(part, a.components, bits) if a.compression == "ljpeg" else pack(part)
            offsets.append(w.block(data))
            counts.append(len(data))
        raw[273] = (LONG, offsets)
        raw[278] = (LONG, [rps])
        raw[279] = (LONG, counts)

    first = {}
    first[271] = (ASCII, a.make)
    first[272] = (ASCII, a.model)
    first[50706] = (BYTE, [int(v) for v in a.version.split(".")])
    first[50707] = (BYTE, [1, 1, 0, 0])
    first[50708] = (ASCII, a.make + " " + a.model)
    if a.neutral:
        first[50728] = (RATIONAL, [rational(v) for v in a.neutral])
    # A colour matrix lets outside readers develop the file.
    first[50721] = (SRATIONAL, [(10000, 10000), (0, 10000), (0, 10000), (0, 10000), (10000, 10000), (0, 10000),
                                (0, 10000), (0, 10000), (10000, 10000)])
    if a.thumbnail:
        tw, th = a.thumbnail
        y, x = np.mgrid[0:th, 0:tw]
        rgb = np.stack([x * 255 // max(tw - 1, 1), y * 255 // max(th - 1, 1), np.full_like(x, 128)], axis=2)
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
        f.write(sensor.astype("<u2").tobytes())


if __name__ == "__main__":
    main()
