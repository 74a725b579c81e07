#!/usr/bin/python3
"""Olympus RAW files for the tests: the ORF header, IFD0 with the sensor
strips, an Exif IFD with an Olympus maker note (old, new or OM form) that
holds the white balance, an ImageProcessing sub-IFD and a JPEG preview.
The samples are random and written in one of the layouts: 12-bit packed
(least or most significant bits first, or in byte-reversed 32-bit words),
12-bit with a pad byte after every fifth group, 16-bit words, or the
maker's predictive code. A 12-bit file with photometric 2 and a model
stores its even rows first, then its odd rows.

usage: orf.py OUT.orf SENSOR.raw --size W H [--order II|MM] [--sig RO|RS]
              [--bits N] [--photometric N] [--model TEXT | --no-model] [--model-no-nul]
              [--make TEXT]
              [--layout packed|words|padded|coded] [--rows-per-strip N]
              [--zero-count] [--makernote old|new|om|none] [--wb R B]
              [--ip-wb R B [G1 G2]] [--ip-black A B C D] [--preview FILE]
              [--far-entry] [--exif-loop] [--coded-cut N [--coded-cut-row R]]
              [--set-count N] [--offset-past-end] [--cut N]
              [--seed S]
SENSOR.raw holds the samples as little-endian u16, row-major, as the
sensor holds them (a coded strip's cut rows hold what the decoder reads)."""
import argparse
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rawtiff import ASCII, LONG, SHORT, UNDEFINED, ifd  # noqa: E402


def pack12(s0, s1, msb):
    if msb:
        return bytes([s0 >> 4, (s0 & 15) << 4 | s1 >> 8, s1 & 255])
    return bytes([s0 & 255, (s1 & 15) << 4 | s0 >> 8, s1 >> 4])


def row_bytes(row, layout, msb, swapped):
    out = bytearray()
    if layout == "words":
        for s in row:
            out += struct.pack(">H" if msb else "<H", s)
    elif swapped:
        for x in range(0, len(row), 8):
            g = bytearray()
            for k in range(0, 8, 2):
                g += pack12(row[x + k], row[x + k + 1], True)
            for k in range(0, 12, 4):
                out += g[k:k + 4][::-1]
    else:
        for k, x in enumerate(range(0, len(row), 2)):
            out += pack12(row[x], row[x + 1], msb)
            if layout == "padded" and k % 5 == 4:
                out += b"\0"
    return bytes(out)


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


def predict(rows, r, x):
    if r < 2 and x < 2:
        return 0
    if r < 2:
        return rows[r][x - 2]
    if x < 2:
        return rows[r - 2][x]
    left, up, ul = rows[r][x - 2], rows[r - 2][x], rows[r - 2][x - 2]
    if left < ul < up or up < ul < left:
        if abs(left - ul) > 32 or abs(up - ul) > 32:
            return left + up - ul
        return (left + up) >> 1
    return left if abs(left - ul) > abs(up - ul) else up


def encode(rows, w):
    """The predictive code of the rows of one strip; answers the bytes and
    the bit position where each row starts."""
    bits = Bits()
    starts = []
    escapes = [0]
    for r, row in enumerate(rows):
        starts.append(len(bits.out) * 8 + bits.n)
        carry = [[0, 0, 0], [0, 0, 0]]
        for x in range(w):
            c = carry[x & 1]
            i = 2 if c[2] < 3 else 0
            nbits = 2 + i
            while (c[0] & 0xFFFF) >> (nbits + i):
                nbits += 1
            residual = row[x] - predict(rows, r, x)
            diff, low = residual >> 2, residual & 3
            t = diff - c[1]
            sign = t < 0
            c0 = ~t if sign else t
            high = c0 >> nbits
            bits.put(low | (4 if sign else 0), 3)
            escapes[0] += high >= 12
            if high < 12:
                bits.put(1, high + 1)
            else:
                assert high < 1 << (15 - nbits)
                bits.put(0, 12)
                bits.put(high << 1, 16 - nbits)
            bits.put(c0 & ((1 << nbits) - 1), nbits)
            c[0] = c0
            c[1] = (diff * 3 + c[1]) >> 5
            c[2] = 0 if c0 > 16 else c[2] + 1
    assert len(rows) * w < 64 or escapes[0], "no escaped length"
    return bits.flush(), starts


def makernote(e, form, start, a, preview):
    """The maker note written at file offset start."""
    head = {"old": b"OLYMP\0\1\0", "new": b"OLYMPUS\0" + (b"II" if e == "<" else b"MM") + b"\3\0",
            "om": b"OM SYSTEM\0\0\0" + (b"II" if e == "<" else b"MM") + b"\4\0"}[form]
    # Old form offsets count from the file, the others from the note.
    origin = start if form == "old" else 0
    entries, blobs = [], []
    if a.wb:
        entries.append((0x1017, SHORT, [a.wb[0], 256]))
        entries.append((0x1018, SHORT, [a.wb[1], 256]))
    if a.ip_wb or a.ip_black:
        sub = []
        if a.ip_wb:
            sub.append((0x0100, SHORT, a.ip_wb))
        if a.ip_black:
            sub.append((0x0600, SHORT, a.ip_black))
        sub.append((0x0200, LONG, [7, 7, 7]))
        blobs.append(lambda pos: ifd(e, pos, origin, sub))
        entries.append((0x2040, LONG, 1, ("blob", len(blobs) - 1)))
    if preview is not None:
        blobs.append(preview)
        entries.append((0x0100, UNDEFINED, len(preview), ("blob", len(blobs) - 1)))
    if a.far_entry:
        # Its stored offset counts from the note's start, as the form says,
        # and points at the note's last 4 bytes: a reader that fetched it
        # inside the IFD's window would run out of the window.
        entries.append((0x0300, LONG, 1, ("at", 0)))
    size = len(head) + len(ifd(e, len(head), origin, entries, blobs)) + 4
    entries = [x if x[3:] != (("at", 0),) else (0x0300, LONG, 1, ("at", origin + size - 4)) for x in entries]
    note = head + ifd(e, len(head), origin, entries, blobs) + b"\0" * 4
    return note


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--order", default="II", choices=["II", "MM"])
    ap.add_argument("--sig", default="RO", choices=["RO", "RS"])
    ap.add_argument("--bits", type=int, default=12)
    ap.add_argument("--photometric", type=int, default=32803)
    ap.add_argument("--model", default="E-M5 ")
    ap.add_argument("--no-model", action="store_true")
    ap.add_argument("--make", default="OLYMPUS IMAGING CORP.")
    ap.add_argument("--model-no-nul", action="store_true", help="the Model value without its 0 byte")
    ap.add_argument("--layout", default="packed", choices=["packed", "words", "padded", "coded"])
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--zero-count", action="store_true", help="one strip with byte count 0")
    ap.add_argument("--makernote", default="new", choices=["old", "new", "om", "none"])
    ap.add_argument("--wb", nargs=2, type=int, help="0x1017 and 0x1018 (x 256)")
    ap.add_argument("--ip-wb", nargs="+", type=int, help="ImageProcessing 0x0100 (2 or 4 values)")
    ap.add_argument("--ip-black", nargs=4, type=int)
    ap.add_argument("--preview")
    ap.add_argument("--far-entry", action="store_true", help="an unused maker-note entry at the note's end")
    ap.add_argument("--exif-loop", action="store_true", help="the Exif IFD points at itself")
    ap.add_argument("--coded-cut", type=int, help="end the coded data this many bits into the last strip's row")
    ap.add_argument("--coded-cut-row", type=int, help="... of this row (default the last)")
    ap.add_argument("--set-count", type=int, help="every strip byte count stored as this")
    ap.add_argument("--offset-past-end", action="store_true", help="the last strip offset past the file's end")
    ap.add_argument("--cut", type=int, help="drop this many bytes from the end")
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size
    e = "<" if a.order == "II" else ">"
    model = None if a.no_model else a.model
    swapped = model is not None and model.startswith(("XZ-10", "XZ-2", "SH-2"))
    msb = False
    two_fields = False
    if model is not None:
        if a.bits == 12:
            msb = True
            two_fields = a.photometric == 2 and a.layout != "coded"
        elif a.bits == 16:
            msb = e == ">"
    top = 4095 if a.layout != "words" else (1 << a.bits) - 1
    sensor = [[rng.randrange(top + 1) for _ in range(w)] for _ in range(h)]
    if a.layout == "coded":
        # Runs of small steps with jumps between them, so that the code
        # meets both its short and its escaped lengths, around mid-range so
        # that zeros read past a cut stay in range.
        sensor = [[2048 + (rng.randrange(-600, 600) if rng.random() < 0.2 else rng.randrange(-8, 8))
                   for _ in range(w)] for _ in range(h)]
    order = ([r for r in range(0, h, 2)] + [r for r in range(1, h, 2)]) if two_fields else list(range(h))
    rps = a.rows_per_strip or h
    # Strips of rps rows, a field's last strip holding what it lacks.
    strips_rows = []
    fields = [order[:(h + 1) // 2], order[(h + 1) // 2:]] if two_fields else [order]
    for f in fields:
        for k in range(0, len(f), rps):
            strips_rows.append(f[k:k + rps])

    buf = bytearray(b"II" if e == "<" else b"MM")
    buf += struct.pack(e + "H", 0x4F52 if a.sig == "RO" else 0x5352) + b"\0\0\0\0"
    offsets, counts = [], []
    for k, rows in enumerate(strips_rows):
        if a.layout == "coded":
            data, starts = encode([sensor[r] for r in rows], w)
            data = b"\x55" * 7 + data + b"\0" * 4
            if a.coded_cut is not None and k == len(strips_rows) - 1:
                ri = len(rows) - 1 if a.coded_cut_row is None else a.coded_cut_row
                end = starts[ri] + a.coded_cut
                data = data[:7 + end // 8]
        else:
            data = b"".join(row_bytes(sensor[r], a.layout, msb, swapped) for r in rows)
        offsets.append(len(buf))
        counts.append(len(data))
        buf += data
        if len(buf) & 1:
            buf += b"\0"
    preview = open(a.preview, "rb").read() if a.preview else None
    if a.set_count is not None:
        counts = [a.set_count] * len(counts)
    if a.offset_past_end:
        offsets[-1] = 0x7FFFFFF0

    ifd0 = [(256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [a.bits]), (262, SHORT, [a.photometric]),
            (259, SHORT, [1]), (273, LONG, offsets), (278, LONG, [rps]),
            (279, LONG, [0] if a.zero_count else counts)]
    if model is not None:
        ifd0.append((272, ASCII, model.encode("latin-1") + (b"" if a.model_no_nul else b"\0")))
    if a.make:
        ifd0.append((271, ASCII, a.make))
    if a.makernote != "none" or a.exif_loop:
        exif_at = len(buf)
        exif = []
        if a.exif_loop:
            exif.append((34665, LONG, [exif_at]))
        blobs = []
        if a.makernote != "none":
            probe = ifd(e, exif_at, 0, exif + [(37500, UNDEFINED, 1, ("blob", 0))], [b"\0" * 8])
            note_at = exif_at + len(probe) - 8
            note = makernote(e, a.makernote, note_at, a, preview)
            blobs.append(note)
            exif.append((37500, UNDEFINED, len(note), ("blob", 0)))
        buf += ifd(e, exif_at, 0, exif, blobs)
        if len(buf) & 1:
            buf += b"\0"
        ifd0.append((34665, LONG, [exif_at]))
    ifd0_at = len(buf)
    buf += ifd(e, ifd0_at, 0, ifd0)
    buf[4:8] = struct.pack(e + "I", ifd0_at)

    out = bytes(buf)
    if a.cut:
        out = out[:-a.cut]
    open(a.out, "wb").write(out)
    flat = [s for row in sensor for s in row]
    open(a.sensor, "wb").write(struct.pack("<%dH" % len(flat), *flat))


if __name__ == "__main__":
    main()
