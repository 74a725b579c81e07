#!/usr/bin/python3
"""Pentax RAW files for the tests: a TIFF file whose IFD0 holds the sensor
strips (12-bit packed, 16-bit words or Huffman-coded differences), Make
and Model, whose Exif IFD holds the CFAPattern and a Pentax maker note
(white balance, sensor crop, Huffman table), and whose IFD1 holds a JPEG
preview.

usage: pef.py OUT.pef SENSOR.raw --size W H [--order MM|II]
              [--compression 1|32773|65535] [--bits N] [--rows-per-strip N]
              [--make TEXT] [--model TEXT] [--cfa CELLS] [--cfa-le-bytes]
              [--wb A B C D] [--area-offset X Y] [--raw-size W H]
              [--table-tag 0x0220|0x022A] [--table-long] [--lengths L...]
              [--no-byte-counts] [--no-table] [--dng] [--preview FILE]
              [--set-count N] [--offset-past-end] [--exif-loop] [--cut N]
              [--seed S]
SENSOR.raw holds the samples as little-endian u16, row-major."""
import argparse
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rawtiff import ASCII, BYTE, LONG, SHORT, UNDEFINED, ifd  # noqa: E402

# Code lengths of the difference categories 0 to 12.
LENGTHS = [2, 3, 3, 3, 3, 3, 4, 5, 6, 7, 8, 9, 10]


def canonical(lengths):
    codes, code, prev = [], 0, lengths[0] if lengths else 0
    for n in sorted(range(len(lengths)), key=lambda c: (lengths[c], c)):
        code <<= lengths[n] - prev
        prev = lengths[n]
        codes.append((n, code))
        code += 1
    return dict(codes)


class Bits:
    def __init__(self):
        self.acc, self.n, self.out = 0, 0, bytearray()

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.acc = self.acc << 1 | (value >> i & 1)
            self.n += 1
            if self.n == 8:
                self.out.append(self.acc)
                self.acc, self.n = 0, 0

    def flush(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def huffman(rows, w, lengths, codes):
    bits = Bits()
    vp = [[0, 0], [0, 0]]
    hp = [0, 0]
    for r, row in enumerate(rows):
        for x in range(w):
            pred = vp[r & 1][x] if x < 2 else hp[x & 1]
            diff = row[x] - pred
            n = abs(diff).bit_length()
            assert n < len(lengths), "no code for a difference of %d bits" % n
            bits.put(codes[n], lengths[n])
            if n:
                bits.put(diff if diff > 0 else diff + (1 << n) - 1, n)
            if x < 2:
                vp[r & 1][x] = row[x]
            hp[x & 1] = row[x]
    return bits.flush() + b"\0" * 4


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--order", default="MM", choices=["MM", "II"])
    ap.add_argument("--compression", type=int, default=32773, choices=[1, 32773, 65535])
    ap.add_argument("--bits", type=int, default=12)
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--make", default="PENTAX Corporation")
    ap.add_argument("--model", default="PENTAX K10D")
    ap.add_argument("--cfa", default="0112", help="2 x 2 cells, row-major")
    ap.add_argument("--cfa-le-bytes", action="store_true", help="dimensions in little-endian byte places")
    ap.add_argument("--wb", nargs=4, type=int)
    ap.add_argument("--area-offset", nargs=2, type=int)
    ap.add_argument("--raw-size", nargs=2, type=int)
    ap.add_argument("--table-tag", default="0x0220")
    ap.add_argument("--table-long", action="store_true", help="a 0x022A value of 300 bytes")
    ap.add_argument("--lengths", nargs="+", type=int, help="code lengths written (default the coder's)")
    ap.add_argument("--no-byte-counts", action="store_true")
    ap.add_argument("--no-table", action="store_true")
    ap.add_argument("--dng", action="store_true", help="a DNGVersion tag")
    ap.add_argument("--preview")
    ap.add_argument("--set-count", type=int)
    ap.add_argument("--offset-past-end", action="store_true")
    ap.add_argument("--exif-loop", action="store_true")
    ap.add_argument("--cut", type=int)
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size
    e = ">" if a.order == "MM" else "<"
    top = (1 << a.bits) - 1
    sensor = [[rng.randrange(top + 1) for _ in range(w)] for _ in range(h)]
    rps = a.rows_per_strip or h
    codes = canonical(LENGTHS)

    buf = bytearray((b"MM" if e == ">" else b"II") + struct.pack(e + "HI", 42, 0))
    offsets, counts = [], []
    for first in range(0, h, rps):
        rows = sensor[first:first + rps]
        flat = [s for row in rows for s in row]
        if a.compression == 65535:
            data = huffman(rows, w, LENGTHS, codes)
        elif a.compression == 32773:
            data = bytearray()
            for i in range(0, len(flat), 2):
                s0, s1 = flat[i], flat[i + 1] if i + 1 < len(flat) else 0
                if e == ">":
                    data += bytes([s0 >> 4, (s0 & 15) << 4 | s1 >> 8, s1 & 255])
                else:
                    data += bytes([s0 & 255, (s1 & 15) << 4 | s0 >> 8, s1 >> 4])
            if len(flat) % 2:
                data = data[:-1]
            data = bytes(data)
        else:
            data = struct.pack(e + "%dH" % len(flat), *flat)
        offsets.append(len(buf))
        counts.append(len(data))
        buf += data
        if len(buf) & 1:
            buf += b"\0"
    if a.set_count is not None:
        counts = [a.set_count] * len(counts)
    if a.offset_past_end:
        offsets[-1] = 0x7FFFFFF0

    # The maker note: "AOC" and the byte order, then an IFD whose value
    # offsets count from the file's start.
    note_entries = []
    if a.wb:
        note_entries.append((0x0201, SHORT, a.wb))
    if a.area_offset:
        note_entries.append((0x0038, SHORT, a.area_offset))
    if a.raw_size:
        note_entries.append((0x0039, SHORT, a.raw_size))
    if a.compression == 65535 and not a.no_table:
        lengths = a.lengths or LENGTHS
        d = len(lengths)
        table = struct.pack(e + "H", (d - 12) & 15) + b"\0" * 12
        table += b"".join(struct.pack(e + "H", codes.get(c, 0) << (12 - LENGTHS[c]) if c < len(LENGTHS) else 0)
                          for c in range(d))
        table += bytes(lengths)
        tag = int(a.table_tag, 0)
        if a.table_long:
            tag = 0x022A
            table = bytes(226) + table
            table += bytes(300 - len(table))
        note_entries.append((tag, UNDEFINED, list(table)))
    ricoh = a.make.startswith("RICOH ")
    head = (b"AOC\0" + (b"MM" if e == ">" else b"II")) if not ricoh else b"RICOH\0\0\0" + (b"MM" if e == ">" else b"II")

    exif_at = len(buf)
    cells = [int(c) for c in a.cfa]
    dims = struct.pack("<HH" if a.cfa_le_bytes else e + "HH", 2, 2)
    exif = [(41730, UNDEFINED, list(dims + bytes(cells)))]
    if a.exif_loop:
        exif.append((34665, LONG, [exif_at]))

    def note(pos):
        return head + ifd(e, pos + len(head), 0, note_entries)
    size = len(note(0))
    exif.append((37500, UNDEFINED, size, ("blob", 0)))
    buf += ifd(e, exif_at, 0, exif, [note])
    if len(buf) & 1:
        buf += b"\0"

    ifd1_at = 0
    if a.preview:
        jpeg = open(a.preview, "rb").read()
        jpeg_at = len(buf)
        buf += jpeg
        if len(buf) & 1:
            buf += b"\0"
        ifd1_at = len(buf)
        buf += ifd(e, ifd1_at, 0, [(259, SHORT, [6]), (513, LONG, [jpeg_at]), (514, LONG, [len(jpeg)])])
    ifd0 = [(256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [a.bits]), (259, SHORT, [a.compression]),
            (262, SHORT, [32803]), (271, ASCII, a.make), (272, ASCII, a.model), (273, LONG, offsets),
            (277, SHORT, [1]), (278, LONG, [rps]), (34665, LONG, [exif_at])]
    if not a.no_byte_counts:
        ifd0.append((279, LONG, counts))
    if a.dng:
        ifd0.append((50706, BYTE, [1, 4, 0, 0]))
    ifd0_at = len(buf)
    buf += ifd(e, ifd0_at, 0, ifd0, next_ifd=ifd1_at)
    buf[4:8] = struct.pack(e + "I", ifd0_at)
    out = bytes(buf)
    if a.cut:
        out = out[:-a.cut]
    open(a.out, "wb").write(out)
    flat = [s for row in sensor for s in row]
    open(a.sensor, "wb").write(struct.pack("<%dH" % len(flat), *flat))


if __name__ == "__main__":
    main()
