#!/usr/bin/python3
"""Leaf MOS files for the tests: a TIFF file (little- or big-endian) whose
IFD0 holds one sample a pixel of colour-filter data, 16 or 8 bits,
uncompressed or as lossless JPEG (compression 7 or 99, two components whose
scan selectors are not the frame's component ids, JPEG rows top-down or
with row order 1 the even ones from the top and the odd ones from the
bottom), and whose tag 34310 holds the "PKTS" records: a capture profile
under "camera_profile" and "CamProf_capture_profile" with the rotation,
the mosaic pattern and the row order, and a JPEG preview made by
convert-im6.q16. --zip wraps the file as the entry "0.MOS" of a ZIP
archive, stored (its data at byte 39, as the format requires) or deflated.

usage: mos.py OUT.mos SENSOR.raw --size W H [--bits 16|8] [--big-endian]
              [--compression none|7|99] [--row-order 0|1]
              [--rows-per-strip N | --tiles TW TH]
              [--rotation TEXT] [--start 0-3] [--pattern-first]
              [--no-pattern] [--no-profile] [--preview W H]
              [--nest N] [--zip stored|deflated] [--zip-name NAME] [--seed S]
SENSOR.raw holds the sensor samples as little-endian u16, row-major (W x H)."""
import argparse
import os
import struct
import subprocess
import sys
import zlib

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ljpeg  # noqa: E402

BYTE, ASCII, SHORT, LONG, UNDEFINED = 1, 2, 3, 4, 7


class Writer:
    """Blocks are appended as they come and the IFD last."""

    def __init__(self, be):
        self.e = ">" if be else "<"
        self.buf = bytearray((b"MM" if be else b"II") + struct.pack(self.e + "HI", 42, 0))

    def block(self, data):
        if len(self.buf) & 1:
            self.buf += b"\0"
        at = len(self.buf)
        self.buf += data
        return at

    def ifd(self, entries):
        e = self.e
        if len(self.buf) & 1:
            self.buf += b"\0"
        at = len(self.buf)
        extra_at = at + 2 + 12 * len(entries) + 4
        head, extra = bytearray(struct.pack(e + "H", len(entries))), bytearray()
        for tag in sorted(entries):
            kind, values = entries[tag]
            if kind in (BYTE, UNDEFINED):
                data, count = bytes(values), len(values)
            elif kind == ASCII:
                data, count = values.encode() + b"\0", len(values) + 1
            elif kind == SHORT:
                data, count = struct.pack(e + "%dH" % len(values), *values), len(values)
            else:
                data, count = struct.pack(e + "%dI" % len(values), *values), len(values)
            if len(data) <= 4:
                field = data.ljust(4, b"\0")
            else:
                if (extra_at + len(extra)) & 1:
                    extra += b"\0"
                field = struct.pack(e + "I", extra_at + len(extra))
                extra += data
            head += struct.pack(e + "HHI", tag, kind, count) + field
        head += struct.pack(e + "I", 0)
        self.buf += head + extra
        self.buf[4:8] = struct.pack(e + "I", at)


def record(e, name, data):
    return struct.pack(e + "I", 0x504B5453) + b"\0" * 4 + \
        name.encode().ljust(40, b"\0") + struct.pack(e + "I", len(data)) + data


def mosaic(start):
    # Four positions at bytes 0, 2, 4, 6; the one holding '1' gives the
    # start index 1 (byte 2), 3 (byte 4) or 2 (byte 6), none 0.
    cells = bytearray(b"0 0 0 0 ")
    at = {1: 2, 3: 4, 2: 6}.get(start)
    if at is not None:
        cells[at] = ord("1")
    return bytes(cells)


def preview_jpeg(w, h):
    return subprocess.run(["convert-im6.q16", "-size", "%dx%d" % (w, h), "gradient:red-blue", "-quality", "80",
                           "jpeg:-"], check=True, capture_output=True).stdout


def lossless(block, row_order, bits):
    """One sensor row a JPEG row, as two components (one for an odd width);
    frame ids 0x21, 0x22, scan selectors 1, 2 (indexes from the first
    selector)."""
    rows, cols = block.shape
    jrows = block
    if row_order & 1:
        order = [j // 2 if j % 2 == 0 else rows - 1 - j // 2 for j in range(rows)]
        jrows = block[order]
    vals = jrows.astype(np.int64)
    n = 2 if cols % 2 == 0 else 1
    frame = ljpeg.Frame(cols // n, rows, bits, [(1, 1)] * n)
    data = bytearray(frame.encode([vals[:, c::n] for c in range(n)]))
    sof = data.find(b"\xff\xc3")
    for c in range(n):
        data[sof + 10 + 3 * c] = 0x21 + c
    return bytes(data)


def zip_entry(payload, name, deflated):
    body = zlib.compress(payload)[2:-4] if deflated else payload
    crc = zlib.crc32(payload)
    extra = b"\0\0\0\0"
    local = struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, 0, 8 if deflated else 0, 0, 0, crc, len(body),
                        len(payload), len(name), len(extra)) + name.encode() + extra
    central = struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, 0, 8 if deflated else 0, 0, 0, crc, len(body),
                          len(payload), len(name), 0, 0, 0, 0, 0, 0) + name.encode()
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, 1, 1, len(central), len(local) + len(body), 0)
    return local + body + central + end


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--bits", type=int, default=16)
    ap.add_argument("--big-endian", action="store_true")
    ap.add_argument("--compression", choices=["none", "7", "99"], default="none")
    ap.add_argument("--row-order", type=int, default=0)
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--tiles", nargs=2, type=int)
    ap.add_argument("--rotation")
    ap.add_argument("--start", type=int, default=0)
    ap.add_argument("--pattern-first", action="store_true")
    ap.add_argument("--no-pattern", action="store_true")
    ap.add_argument("--no-profile", action="store_true")
    ap.add_argument("--preview", nargs=2, type=int)
    ap.add_argument("--nest", type=int, default=0)
    ap.add_argument("--zip", choices=["stored", "deflated"])
    ap.add_argument("--zip-name", default="0.MOS")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    W, H = a.size
    bits = a.bits
    sensor = ljpeg.sensor(W, H, bits, a.seed).astype(np.uint16)
    w = Writer(a.big_endian)
    e = w.e

    def pack(block):
        return block.astype(np.uint8).tobytes() if bits == 8 else block.astype(e + "u2").tobytes()

    def piece(block):
        if a.compression == "none":
            return pack(block)
        return lossless(block, a.row_order, bits)

    ifd = {256: (LONG, [W]), 257: (LONG, [H]), 258: (SHORT, [bits]),
           259: (SHORT, [1 if a.compression == "none" else int(a.compression)]), 262: (SHORT, [32803]),
           271: (ASCII, "Leaf"), 277: (SHORT, [1]), 284: (SHORT, [1])}
    if a.tiles:
        tw, th = a.tiles
        offsets, counts = [], []
        for ty in range(0, H, th):
            for tx in range(0, W, tw):
                block = np.zeros((th, tw), dtype=np.uint16)
                part = sensor[ty:ty + th, tx:tx + tw]
                block[:part.shape[0], :part.shape[1]] = part
                data = piece(block)
                offsets.append(w.block(data))
                counts.append(len(data))
        ifd.update({322: (LONG, [tw]), 323: (LONG, [th]), 324: (LONG, offsets), 325: (LONG, counts)})
    else:
        rps = a.rows_per_strip or H
        offsets, counts = [], []
        for y in range(0, H, rps):
            data = piece(sensor[y:y + rps])
            offsets.append(w.block(data))
            counts.append(len(data))
        ifd.update({273: (LONG, offsets), 278: (LONG, [rps]), 279: (LONG, counts)})

    capture = [record(e, "CaptProf_number_of_planes", b"4\0")]
    rot = [record(e, "CaptProf_raw_data_rotation", a.rotation.encode() + b"\0")] if a.rotation is not None else []
    pat = [] if a.no_pattern else [record(e, "CaptProf_mosaic_pattern", mosaic(a.start))]
    capture += pat + rot if a.pattern_first else rot + pat
    inner = [record(e, "Rows_data", struct.pack(e + "I", a.row_order))]
    if not a.no_profile:
        inner.append(record(e, "CamProf_capture_profile", b"".join(capture)))
    tree = record(e, "camera_profile", b"".join(inner))
    for _ in range(a.nest):
        tree = record(e, "camera_profile", tree)
    top = [record(e, "CamProf_name", b"Test back\0"), tree]
    if a.preview:
        top.append(record(e, "JPEG_preview_data", preview_jpeg(*a.preview)))
    ifd[34310] = (UNDEFINED, list(b"".join(top)))
    w.ifd(ifd)
    out = bytes(w.buf)
    if a.zip:
        out = zip_entry(out, a.zip_name, a.zip == "deflated")
    with open(a.out, "wb") as f:
        f.write(out)
    with open(a.sensor, "wb") as f:
        f.write(sensor.astype("<u2").tobytes())


if __name__ == "__main__":
    main()
