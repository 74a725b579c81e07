#!/usr/bin/python3
"""Sony RAW files for the tests: a TIFF file whose IFD0 holds Make, Model,
a JPEG preview, the SubIFDs offset and the private-data offset (0xC634),
whose sub-IFD describes the sensor data, and whose private data holds an
MRW-style block with four white-balance values (directly, or through a
private IFD's 0x7250 entry, beside the SR2 entries); the SR2 block is
random bytes, or an enciphered sub-IFD with its own white balance. The samples are
random and written as 16-bit words, 12-bit packed, Huffman-coded columns
or 16-sample blocks (little-endian files only).

usage: arw.py OUT.arw SENSOR.raw --size W H [--order II|MM]
              [--layout words|packed|huffman|blocks] [--bits N]
              [--rows-per-strip N] [--model TEXT] [--make TEXT]
              [--cfa CELLS] [--exif-cfa] [--wb A B C D] [--mrw-order MM|II]
              [--wb-via direct|ifd] [--sr2 KEY [--sr2-wb A B C D]]
              [--a100] [--preview FILE] [--set-count N] [--offset-past-end]
              [--self-private] [--dng] [--two-coded-strips] [--cut N] [--seed S]
SENSOR.raw holds the samples as little-endian u16, row-major (rows the
coded forms leave unwritten hold 0)."""
import argparse
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makerciphers import sr2_pad  # noqa: E402
from rawtiff import ASCII, BYTE, LONG, SHORT, UNDEFINED, ifd  # noqa: E402

CODES = [0xF11, 0xF10, 0xE0F, 0xD0E, 0xC0D, 0xB0C, 0xA0B, 0x90A, 0x809,
         0x708, 0x607, 0x506, 0x405, 0x304, 0x303, 0x300, 0x202, 0x201]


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


def huffman_codes():
    """Difference length -> (code, code length), from the look-up order."""
    codes, start = {}, 0
    for c in CODES:
        length, n = c >> 8, c & 255
        codes[n] = (start >> (15 - length), length)
        start += 32768 >> length
    return codes


def huffman(sensor, w, h, rng):
    codes = huffman_codes()
    bits = Bits()
    v = 0
    for col in range(w - 1, -1, -1):
        row = 0
        while row <= h + 8:
            target = sensor[row][col] if row < h else max(0, min(4095, v + rng.randrange(-40, 40)))
            diff = target - v
            n = abs(diff).bit_length()
            code, length = codes[n]
            bits.put(code, length)
            if n:
                bits.put(diff if diff > 0 else diff + (1 << n) - 1, n)
            v = target
            row += 2
            if row == h + 8:
                row = 1
    return bits.flush() + b"\0" * 8


def blocks_row(w, rng, out_row):
    """A row of 16-sample blocks; fills out_row with what they decode to."""
    data = bytearray(w)
    # Columns no block reaches stay 0.
    out_row[:] = [0] * w
    c0, at = 0, 0
    while c0 < w - 30:
        mn = rng.randrange(0, 0x7FF)
        kind = rng.randrange(4)
        mx = mn + [rng.randrange(0, 128), rng.randrange(128, 1100), -rng.randrange(1, 50), 0x7FF - mn][kind]
        mx = max(0, min(0x7FF, mx))
        span = mx - mn
        sh = 0 if span < 128 else 1 if span < 256 else 2 if span < 512 else 3 if span < 1024 else 4
        imax, imin = rng.sample(range(16), 2)
        acc = mx | mn << 11 | imax << 22 | imin << 26
        bit = 30
        for i in range(16):
            if i == imax:
                value = mx
            elif i == imin:
                value = mn
            else:
                q = rng.randrange(128)
                acc |= q << bit
                bit += 7
                value = min(mn + (q << sh), 0x7FF)
            out_row[c0 + 2 * i] = value >> 1
        data[at:at + 16] = acc.to_bytes(16, "little")
        at += 16
        c0 += 31 if c0 & 1 else 1
    return bytes(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--order", default="II", choices=["II", "MM"])
    ap.add_argument("--layout", default="packed", choices=["words", "packed", "huffman", "blocks"])
    ap.add_argument("--bits", type=int, default=12)
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--model", default="DSLR-A700")
    ap.add_argument("--make", default="SONY")
    ap.add_argument("--cfa", default="0112")
    ap.add_argument("--exif-cfa", action="store_true", help="the pattern as an Exif CFAPattern")
    ap.add_argument("--wb", nargs=4, type=int)
    ap.add_argument("--mrw-order", default="MM", choices=["MM", "II"])
    ap.add_argument("--wb-via", default="ifd", choices=["direct", "ifd"])
    ap.add_argument("--sr2", type=lambda s: int(s, 0), help="SR2 entries with this key")
    ap.add_argument("--sr2-wb", nargs=4, type=int, help="the SR2 block: a sub-IFD with this white balance")
    ap.add_argument("--a100", action="store_true", help="the sensor data at the SubIFDs offset")
    ap.add_argument("--preview")
    ap.add_argument("--set-count", type=int)
    ap.add_argument("--offset-past-end", action="store_true")
    ap.add_argument("--self-private", action="store_true", help="a private IFD that points at itself")
    ap.add_argument("--dng", action="store_true")
    ap.add_argument("--two-coded-strips", action="store_true", help="the Huffman data named as two strips")
    ap.add_argument("--cut", type=int)
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size
    e = "<" if a.order == "II" else ">"
    mark = b"II" if e == "<" else b"MM"
    top = (1 << a.bits) - 1 if a.layout == "words" else 4095
    sensor = [[rng.randrange(top + 1) for _ in range(w)] for _ in range(h)]
    if a.layout == "huffman":
        # Smooth columns keep the running value inside 0 to 4095.
        sensor = [[min(4095, max(0, 2048 + (r * 37 + c * 11) % 700 + rng.randrange(-200, 200)))
                   for c in range(w)] for r in range(h)]
        if h % 2:
            # Odd rows are not visited: they stay 0.
            for r in range(1, h, 2):
                sensor[r] = [0] * w
    levels14 = a.model.startswith(("ILCE-1", "ILCE-9M2", "ILCE-7RM3", "ILCE-7RM4", "ILCE-7RM5", "DSC-RX1RM2",
                                   "ILCE-7SM2", "ILCE-7SM3", "ILCE-7M3", "ILCE-7RM2", "ILCA-99M2")) and a.bits > 13
    rps = a.rows_per_strip or h

    buf = bytearray(mark + struct.pack(e + "HI", 42, 0))
    offsets, counts = [], []
    if a.layout == "huffman":
        data = huffman(sensor, w, h, rng)
        offsets.append(len(buf))
        counts.append(len(data))
        buf += data
        if a.two_coded_strips:
            offsets, counts, rps = offsets * 2, counts * 2, (h + 1) // 2
    else:
        for first in range(0, h, rps):
            rows = range(first, min(h, first + rps))
            if a.layout == "blocks":
                assert e == "<"
                data = b"".join(blocks_row(w, rng, sensor[r]) for r in rows)
            else:
                flat = [sensor[r][c] for r in rows for c in range(w)]
                if a.layout == "words":
                    data = struct.pack(("<" if levels14 else ">") + "%dH" % len(flat), *flat)
                else:
                    data = bytearray()
                    for i in range(0, len(flat), 2):
                        s0, s1 = flat[i], flat[i + 1]
                        if e == ">":
                            data += bytes([s0 >> 4, (s0 & 15) << 4 | s1 >> 8, s1 & 255])
                        else:
                            data += bytes([s0 & 255, (s1 & 15) << 4 | s0 >> 8, s1 >> 4])
                    data = bytes(data)
            offsets.append(len(buf))
            counts.append(len(data))
            buf += data
            if len(buf) & 1:
                buf += b"\0"
    if a.set_count is not None:
        counts = [a.set_count] * len(counts)
    if a.offset_past_end:
        offsets[-1] = 0x7FFFFFF0
    if len(buf) & 1:
        buf += b"\0"

    # The MRW-style block with a PRD sub-block before the WBG one.
    private_at = 0
    if a.wb or a.sr2 is not None or a.self_private:
        me = ">" if a.mrw_order == "MM" else "<"
        mrw_at = len(buf)
        prd = b"\0PRD" + struct.pack(me + "I", 8) + bytes(8)
        wbg = b"\0WBG" + struct.pack(me + "I", 12) + bytes(4) + struct.pack(me + "4H", *(a.wb or [1, 1, 1, 1]))
        body = prd + wbg
        buf += (b"\0MRM" if me == ">" else b"\0MRI") + struct.pack(me + "I", len(body)) + body
        private_at = mrw_at
        if a.wb_via == "ifd" or a.sr2 is not None or a.self_private:
            private_at = len(buf)
            entries = [(0x7250, LONG, [mrw_at])] if a.wb else []
            if a.sr2 is not None:
                sr2_at = private_at + 200
                if a.sr2_wb:
                    # The SR2 sub-IFD: the white balance and another
                    # four values before it, stored at file offsets.
                    block = ifd(e, 0, sr2_at, [(0x7303, SHORT, [rng.randrange(1, 4096) for _ in range(4)]),
                                               (0x7310, SHORT, [512, 512, 512, 512]),
                                               (0x7313, SHORT, a.sr2_wb)])
                    block += bytes(-len(block) % 4)
                    block = sr2_pad(block, a.sr2)
                else:
                    block = bytes(rng.randrange(256) for _ in range(40))
                entries += [(0x7200, LONG, [sr2_at]), (0x7201, LONG, [len(block)]),
                            (0x7221, UNDEFINED, list(struct.pack(e + "I", a.sr2))),
                            (0x7251, LONG, [1])]
            if a.self_private:
                entries.append((0xC634, BYTE, list(struct.pack(e + "I", private_at))))
            body = ifd(e, private_at, 0, entries)
            buf += body
            if a.sr2 is not None:
                buf += bytes(sr2_at - len(buf)) + block
        if len(buf) & 1:
            buf += b"\0"

    preview_at, preview_len = 0, 0
    if a.preview:
        jpeg = open(a.preview, "rb").read()
        preview_at, preview_len = len(buf), len(jpeg)
        buf += jpeg
        if len(buf) & 1:
            buf += b"\0"
    sub_at = len(buf)
    sub = [(256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [a.bits]),
           (259, SHORT, [1 if a.layout == "words" else 32767]), (262, SHORT, [32803]),
           (273, LONG, offsets), (277, SHORT, [1]), (278, LONG, [rps]), (279, LONG, counts)]
    cells = [int(c) for c in a.cfa]
    if not a.exif_cfa:
        sub += [(33421, SHORT, [2, 2]), (33422, BYTE, cells)]
    buf += ifd(e, sub_at, 0, sub)
    exif_at = 0
    if a.exif_cfa:
        exif_at = len(buf)
        dims = struct.pack(e + "HH", 2, 2)
        buf += ifd(e, exif_at, 0, [(41730, UNDEFINED, list(dims + bytes(cells)))])
    ifd1_at = len(buf)
    buf += ifd(e, ifd1_at, 0, [(256, LONG, [8]), (257, LONG, [8])])
    ifd0 = [(271, ASCII, a.make), (272, ASCII, a.model),
            (330, LONG, [offsets[0] if a.a100 else sub_at])]
    if a.preview:
        ifd0 += [(513, LONG, [preview_at]), (514, LONG, [preview_len])]
    if private_at:
        ifd0.append((0xC634, BYTE, list(struct.pack(e + "I", private_at))))
    if exif_at:
        ifd0.append((34665, LONG, [exif_at]))
    if a.dng:
        ifd0.append((50706, BYTE, [1, 4, 0, 0]))
    if a.a100:
        # The A100 file's sizes are in IFD0.
        ifd0 += [(256, LONG, [w]), (257, LONG, [h - 8]), (33421, SHORT, [2, 2]), (33422, BYTE, cells)]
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
