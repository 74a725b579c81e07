#!/usr/bin/python3
"""Canon CRW files for the tests: the CIFF header, a root heap with the
raw data record (514 bytes, then optionally the low-bits block, then the
Huffman-coded samples), an optional JPEG preview and the image heap, which
holds the image record and the Exif heap (white-balance index and levels,
sensor record, model id, decoder table, make and model).

The samples are coded as the decoder reads them: blocks of 64, a first
value relative to the previous block's and later values as runs, each
sample the running sum of its column parity from 512 at every row start,
with the code tables of the chosen variant. With --lowbits each sample
gets two more low bits from the block before the coded stream.

usage: crw.py OUT.crw SENSOR.raw --sensor W H [--image W H] [--border L T]
              [--model-id ID] [--table N] [--order II|MM] [--lowbits]
              [--wb-index I] [--wb-record-bytes N] [--wb L0 L1 L2 L3]
              [--no-wb] [--preview FILE.jpg] [--no-preview]
              [--make TEXT] [--model TEXT] [--model-id-in-heap]
              [--data-offset N] [--decoder-offset N] [--flat] [--cut N] [--seed S]
SENSOR.raw holds the whole sensor as little-endian u16, row-major."""
import argparse
import random
import struct

FIRST = [
    ([0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0],
     "04 03 05 06 02 07 01 08 09 00 0A 0B FF"),
    ([0, 2, 2, 3, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0],
     "03 02 04 01 05 00 06 07 09 08 0A 0B FF"),
    ([0, 0, 6, 3, 1, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0],
     "06 05 07 04 08 03 09 02 00 0A 01 0B FF"),
]
LATER = [
    ([0, 2, 2, 2, 1, 4, 2, 1, 2, 5, 1, 1, 0, 0, 0, 139],
     "03 04 02 05 01 06 07 08 12 13 11 14 09 15 22 00 21 16 0A F0 23 17 24 31 32 18 19 33 25 41 34 42 "
     "35 51 36 37 38 29 79 26 1A 39 56 57 28 27 52 55 58 43 76 59 77 54 61 F9 71 78 75 96 97 49 B7 53 "
     "D7 74 B6 98 47 48 95 69 99 91 FA B8 68 B5 B9 D6 F7 D8 67 46 45 94 89 F8 81 D5 F6 B4 88 B1 2A 44 "
     "72 D9 87 66 D4 F5 3A A7 73 A9 A8 86 62 C7 65 C8 C9 A1 F4 D1 E9 5A 92 85 A6 E7 93 E8 C1 C6 7A 64 "
     "E1 4A 6A E6 B3 F1 D3 A5 8A B2 9A BA 84 A4 63 E5 C5 F3 D2 C4 82 AA DA E4 F2 CA 83 A3 A2 C3 EA C2 "
     "E2 E3"),
    ([0, 2, 2, 1, 4, 1, 4, 1, 3, 3, 1, 0, 0, 0, 0, 140],
     "02 03 01 04 05 12 11 06 13 07 08 14 22 09 21 00 23 15 31 32 0A 16 F0 24 33 41 42 19 17 25 18 51 "
     "34 43 52 29 35 61 39 71 62 36 53 26 38 1A 37 81 27 91 79 55 45 28 72 59 A1 B1 44 69 54 58 D1 FA "
     "57 E1 F1 B9 49 47 63 6A F9 56 46 A8 2A 4A 78 99 3A 75 74 86 65 C1 76 B6 96 D6 89 85 C9 F5 95 B4 "
     "C7 F7 8A 97 B8 73 B7 D8 D9 87 A7 7A 48 82 84 EA F4 A6 C5 5A 94 A4 C6 92 C3 68 B5 C8 E4 E5 E6 E9 "
     "A2 A3 E3 C2 66 67 93 AA D4 D5 E7 F8 88 9A D7 77 C4 64 E2 98 A5 CA DA E8 F3 F6 A9 B2 B3 F2 D2 83 "
     "BA D3"),
    ([0, 0, 6, 2, 1, 3, 3, 2, 5, 1, 2, 2, 8, 10, 0, 117],
     "04 05 03 06 02 07 01 08 09 12 13 14 11 15 0A 16 17 F0 00 22 21 18 23 19 24 32 31 25 33 38 37 34 "
     "35 36 39 79 57 58 59 28 56 78 27 41 29 77 26 42 76 99 1A 55 98 97 F9 48 54 96 89 47 B7 49 FA 75 "
     "68 B6 67 69 B9 B8 D8 52 D7 88 B5 74 51 46 D9 F8 3A D6 87 45 7A 95 D5 F6 86 B4 A9 94 53 2A A8 43 "
     "F5 F7 D4 66 A7 5A 44 8A C9 E8 C8 E7 9A 6A 73 4A 61 C7 F4 C6 65 E9 72 E6 71 91 93 A6 DA 92 85 62 "
     "F3 C5 B2 A4 84 BA 64 A5 B3 D2 81 E5 D3 AA C4 CA F2 B1 E4 D1 83 63 EA C3 E2 82 F1 A3 C2 A1 C1 E3 "
     "A2 E1"),
]


def codes(spec):
    """symbol -> (code, length) of a canonical code."""
    counts, text = spec
    symbols = [int(s, 16) for s in text.split()]
    assert len(symbols) == sum(counts)
    table, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            table[symbols[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return table


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, length):
        self.acc = (self.acc << length) | (value & ((1 << length) - 1))
        self.n += length
        while self.n >= 8:
            self.n -= 8
            b = (self.acc >> self.n) & 255
            self.out.append(b)
            if b == 0xFF:
                self.out.append(0)
        self.acc &= (1 << self.n) - 1

    def finish(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def value_bits(x):
    """Bit length and bits of a difference (negative: x + 2^L - 1)."""
    length = abs(x).bit_length()
    return length, (x if x >= 0 else x + (1 << length) - 1)


def encode(samples, width, table):
    first, later = codes(FIRST[table]), codes(LATER[table])
    bits = Bits()
    count = len(samples)
    base = [512, 512]
    carry = 0
    for b in range(0, count, 64):
        diff = [0] * 64
        for j in range(64):
            k = b + j
            if k % width == 0:
                base = [512, 512]
            if k < count:
                diff[j] = samples[k] - base[j & 1]
                base[j & 1] = samples[k]
        coded = diff[0] - carry
        carry = diff[0]
        length, v = value_bits(coded)
        code, n = first[length]
        bits.put(code, n)
        if length:
            bits.put(v, length)
        last = max([j for j in range(1, 64) if diff[j]] or [0])
        run = 0
        for j in range(1, last + 1):
            if not diff[j]:
                run += 1
                continue
            while run >= 16:
                code, n = later[0xF0]
                bits.put(code, n)
                run -= 16
            length, v = value_bits(diff[j])
            code, n = later[run << 4 | length]
            bits.put(code, n)
            bits.put(v, length)
            run = 0
        if last < 63:
            code, n = later[0]
            bits.put(code, n)
    return bits.finish() + b"\0" * 8


class Heap:
    """Data blocks, then the directory and its offset at the end."""

    def __init__(self, e):
        self.e = e
        self.data = bytearray()
        self.records = []

    def add(self, tag, data):
        at = len(self.data)
        self.data += data
        if len(self.data) & 1:
            self.data += b"\0"
        self.records.append(struct.pack(self.e + "HII", tag, len(data), at))

    def held(self, tag, a, b=0):
        # Data in the record is stored little-endian in either order.
        self.records.append(struct.pack(self.e + "H", 0x4000 | tag) + struct.pack("<II", a, b))

    def bytes(self):
        d = bytes(self.data)
        return d + struct.pack(self.e + "H", len(self.records)) + b"".join(self.records) + struct.pack(self.e + "I",
                                                                                                       len(d))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--sensor", dest="size", nargs=2, type=int, required=True)
    ap.add_argument("--image", nargs=2, type=int)
    ap.add_argument("--border", nargs=2, type=int, default=[0, 0])
    ap.add_argument("--model-id", type=lambda s: int(s, 0), default=0x1000000)
    ap.add_argument("--table", type=int, default=0)
    ap.add_argument("--order", choices=["II", "MM"], default="II")
    ap.add_argument("--lowbits", action="store_true")
    ap.add_argument("--wb-index", type=int)
    ap.add_argument("--wb-record-bytes", type=int, default=96)
    ap.add_argument("--wb", nargs=4, type=int, default=[600, 400, 500, 410])
    ap.add_argument("--no-wb", action="store_true")
    ap.add_argument("--preview")
    ap.add_argument("--make", default="Canon")
    ap.add_argument("--model", default="Canon PowerShot TEST")
    ap.add_argument("--model-id-in-heap", action="store_true")
    ap.add_argument("--data-offset", type=int, default=514)
    ap.add_argument("--decoder-offset", type=int, help="the data offset written, other than --data-offset")
    ap.add_argument("--flat", action="store_true", help="every sample 512 (zero differences)")
    ap.add_argument("--cut", type=int)
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    e = ">" if a.order == "MM" else "<"
    W, H = a.size
    iw, ih = a.image or (W - a.border[0], H - a.border[1])
    n = W * H
    if a.flat:
        high = [512] * n
    else:
        # Smooth rows with noise, so that runs of small differences occur.
        high = []
        for y in range(H):
            for x in range(W):
                high.append(max(0, min(1023, 200 + (x * 3 + y * 2) % 600 + rng.randrange(-40, 41)))
                            if rng.random() < 0.9 else rng.randrange(1024))
    # Samples past the last whole byte of the low-bits block get none.
    low = [rng.randrange(4) if k < n // 4 * 4 else 0 for k in range(n)] if a.lowbits and not a.flat else [0] * n
    coded = encode(high, W, min(a.table, 2) if a.table >= 0 else 2)
    lowblock = bytearray(n // 4)
    if a.lowbits:
        for k in range(n // 4 * 4):
            lowblock[k // 4] |= low[k] << (2 * (k & 3))
    raw = bytes(a.data_offset) + (bytes(lowblock) if a.lowbits else b"") + coded
    final = [h * 4 + lo for h, lo in zip(high, low)] if a.lowbits else high

    exif = Heap(e)
    make = (a.make + "\0" + a.model + "\0").encode("latin-1")
    exif.add(0x080A, make)
    if a.wb_index is not None:
        rec = bytearray(14)
        rec[12:14] = struct.pack(e + "H", a.wb_index)
        exif.add(0x102A, bytes(rec))
    exif.add(0x1031, struct.pack("<7H", 14, W, H, 0, 0, a.border[0], a.border[1]))
    if not a.no_wb:
        index = a.wb_index if a.wb_index is not None else 1
        if index > 9:
            index = 1 if index == 14 else 6
        rec = bytearray(a.wb_record_bytes)
        at = 2 + index * 8 if a.wb_record_bytes >= index * 8 + 10 else 2
        rec[at:at + 8] = struct.pack("<4H", *a.wb)
        exif.add(0x10A9, bytes(rec))
    if a.model_id_in_heap:
        exif.add(0x1834, struct.pack("<I", a.model_id))
    else:
        exif.held(0x1834, a.model_id)
    offset = a.data_offset if a.decoder_offset is None else a.decoder_offset
    exif.add(0x1835, struct.pack("<IIII", a.table, 0, offset, 0))

    image = Heap(e)
    # Width, height, pixel aspect 1.0, rotation 0.
    image.add(0x1810, struct.pack(e + "IIfI", iw, ih, 1.0, 0) + bytes(12))
    image.add(0x300B, exif.bytes())

    root = Heap(e)
    root.add(0x2005, raw)
    if a.preview:
        root.add(0x2007, open(a.preview, "rb").read())
    root.add(0x300A, image.bytes())
    head = (b"II" if a.order == "II" else b"MM") + struct.pack(e + "I", 26) + b"HEAPCCDR" + struct.pack(e + "I", 0x10002)
    head += bytes(26 - len(head))
    out = head + root.bytes()
    if a.cut:
        out = out[:-a.cut]
    open(a.out, "wb").write(out)
    open(a.sensor, "wb").write(struct.pack("<%dH" % n, *final))


if __name__ == "__main__":
    main()
