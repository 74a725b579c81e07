#!/usr/bin/python3
"""Samsung RAW files for the tests: a TIFF file whose IFD0 names the camera
and points at two sub-IFDs, the first with a JPEG preview, the second with
the sensor data: 16-bit words (32769), 12-bit packed (32770), the
row-coded form with its row-offset table (32770 and tag 0xA010),
Huffman-coded differences (32772) or the block-coded form (32773).

usage: srw.py OUT.srw SENSOR.raw --size W H [--order II|MM]
              [--layout words|packed|rows|huffman|blocks] [--bits N]
              [--rows-per-strip N] [--model TEXT] [--model-no-nul]
              [--make TEXT] [--cfa CELLS] [--pattern-first]
              [--options N] [--huffman-cut N] [--preview FILE]
              [--set-count N] [--offset-past-end] [--no-row-table] [--up-at-top]
              [--sub-ifds N] [--dng] [--cut N] [--seed S]
SENSOR.raw holds the samples as little-endian u16, row-major, as the
decoder must see them (columns and rows a form leaves unwritten hold 0)."""
import argparse
import os
import random
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from rawtiff import ASCII, BYTE, LONG, SHORT, ifd  # noqa: E402

HUFFMAN = [0x304, 0x307, 0x206, 0x205, 0x403, 0x600, 0x709, 0x80A, 0x90B, 0xA0C, 0xA0D, 0x501, 0x408, 0x402]


class MsbBits:
    """Bits most significant first, into bytes."""

    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append(value >> i & 1)

    def byte_bytes(self):
        b = self.bits + [0] * (-len(self.bits) % 8)
        return bytes(int("".join(map(str, b[i:i + 8])), 2) for i in range(0, len(b), 8))

    def word_bytes(self):
        """Little-endian 32-bit words whose bits are taken from the top."""
        b = self.bits + [0] * (-len(self.bits) % 32)
        return b"".join(struct.pack("<I", int("".join(map(str, b[i:i + 32])), 2)) for i in range(0, len(b), 32))


def twos(v, n):
    return v & ((1 << n) - 1)


def need(v):
    """Bits of the smallest two's-complement field that holds v."""
    n = 0
    while not (-(1 << (n - 1)) <= v < (1 << (n - 1)) if n else v == 0):
        n += 1
    return n


def huffman(rows, w, cut):
    codes, start = {}, 0
    for c in HUFFMAN:
        length, n = c >> 8, c & 255
        codes[n] = (start >> (10 - length), length)
        start += 1024 >> length
    bits = MsbBits()
    vp = [[0, 0], [0, 0]]
    hp = [0, 0]
    for r, row in enumerate(rows):
        for x in range(len(row)):
            pred = vp[r & 1][x] if x < 2 else hp[x & 1]
            diff = row[x] - pred
            n = abs(diff).bit_length()
            code, length = codes[n]
            bits.put(code, length)
            if n:
                bits.put(diff if diff > 0 else diff + (1 << n) - 1, n)
            if x < 2:
                vp[r & 1][x] = row[x]
            hp[x & 1] = row[x]
    data = bits.byte_bytes()
    return data[:cut] if cut is not None else data + b"\0" * 4


def swap_pairs(rows, first):
    """Exchanges (r, x + 1) and (r + 1, x) for even rows r (by sensor row)."""
    out = [list(r) for r in rows]
    for i in range(len(out) - 1):
        if (first + i) % 2:
            continue
        a, b = out[i], out[i + 1]
        for x in range(0, len(a) - 1, 2):
            a[x + 1], b[x] = b[x], a[x + 1]
    return out


def row_coded(rows, all_rows, first, w, rng, up_at_top):
    """The rows of a row-coded strip (samples as decoded, before the pair
    exchange), each as its own run of words; answers the data and the row
    offsets."""
    data, offsets = bytearray(), []
    for i, row in enumerate(rows):
        r = first + i
        offsets.append(len(data))
        bits = MsbBits()
        lengths = [7 if i < 2 else 4] * 4

        def at(rr, c):
            return all_rows[rr][c] if rr >= 0 and 0 <= c < w else 0
        for x in range(0, w, 16):
            # Upward prediction in the first two rows reads above the
            # sensor (0) only when asked for.
            d = rng.randrange(2) if r >= 2 or up_at_top else 0
            order = list(range(0, 16, 2)) + list(range(1, 16, 2))
            preds = {}
            for c in order:
                if d:
                    preds[c] = at(r - (2 if c & 1 else 1), x + c)
                else:
                    preds[c] = 128 if x == 0 else row[x - (1 if c & 1 else 2)]
            diffs = {c: ((row[x + c] - preds[c] + 0x8000) & 0xFFFF) - 0x8000 if x + c < w else 0 for c in order}
            needs = [0, 0, 0, 0]
            for c in order:
                k = ((c & 1) << 1) | (c >> 3)
                needs[k] = max(needs[k], need(diffs[c]))
            bits.put(d, 1)
            codes, extra = [], []
            for k in range(4):
                if needs[k] == lengths[k]:
                    codes.append(0)
                elif needs[k] == lengths[k] + 1:
                    codes.append(1)
                    lengths[k] += 1
                elif needs[k] == lengths[k] - 1:
                    codes.append(2)
                    lengths[k] -= 1
                elif needs[k] < lengths[k] and rng.randrange(2):
                    codes.append(0)
                else:
                    codes.append(3)
                    lengths[k] = needs[k]
                    extra.append(needs[k])
            for c in codes:
                bits.put(c, 2)
            for v in extra:
                bits.put(v, 4)
            for c in order:
                n = lengths[((c & 1) << 1) | (c >> 3)]
                bits.put(twos(diffs[c], n), n)
        data += bits.word_bytes()
    return bytes(data), offsets


def block_coded(w, first, nrows, options, initial, sensor, rng):
    """A block-coded strip made from random choices; fills the sensor rows
    with what it decodes to and answers the strip's bytes."""
    head = bytearray(16)
    head[9] = options
    head[12:14] = struct.pack("<H", initial)
    data = bytearray(head)
    offa = [-4, -2, -2, 0, 0, 2, 4]
    offb = [-4, -2, 0, 0, 2, 2, 4]
    for i in range(nrows):
        r = first + i
        row = sensor[r]
        row[:] = [0] * w
        bits = MsbBits()
        mag, mode = 0, 7
        lent = [[7 if i < 2 else 4] * 2 for _ in range(3)]

        def ref(x, o):
            if (x & 1) == (r & 1):
                rr, c = r - 1, x + o + (-1 if r & 1 else 1)
            else:
                rr, c = r - 2, x + o
            c = min(max(c, 0), w - 1)
            return sensor[rr][c] if rr >= 0 else 0
        t = 0
        while t + 15 < w:
            if not options & 4 and t % 64 == 0:
                k = rng.randrange(4)
                if k == 3:
                    mag = rng.randrange(4)
                    bits.put(3, 2)
                    bits.put(mag, 12)
                else:
                    if mag + [0, -2, 2][k] < 0:
                        k = 0
                    bits.put(k, 2)
                    mag += [0, -2, 2][k]
            if options & 2:
                b = rng.randrange(2)
                bits.put(b, 1)
                mode = 7 - 4 * b
            elif rng.randrange(2):
                bits.put(1, 1)
            else:
                mode = rng.randrange(8)
                bits.put(0, 1)
                bits.put(mode, 3)
            cols = [t + (((c & 7) << 1) ^ (c >> 3) ^ (r & 1)) for c in range(16)]
            preds = []
            for c in range(16):
                x = cols[c]
                if mode == 7 or r < 2:
                    preds.append(row[t - 2 + (x & 1)] if t > 0 else initial)
                else:
                    preds.append((ref(x, offa[mode] - 0) + ref(x, offb[mode]) + 1) >> 1)
            scale = mag * 2 + 1
            diffs = []
            for c in range(16):
                target = min(4095, max(0, preds[c] + rng.randrange(-200, 200)))
                diffs.append((target - preds[c] - mag) // scale if rng.randrange(8) else 0)
            lengths = [max(need(d) for d in diffs[4 * k:4 * k + 4]) for k in range(4)]
            if not options & 1 and not any(lengths) and rng.randrange(2):
                bits.put(1, 1)
                lengths = [0, 0, 0, 0]
            else:
                if not options & 1:
                    bits.put(0, 1)
                codes, extra = [], []
                for k in range(4):
                    h = ((r & 1) * 2 | (k & 1)) % 3
                    base = lent[h][0]
                    if lengths[k] == base:
                        code = 0
                    elif lengths[k] == base + 1:
                        code = 1
                    elif lengths[k] == base - 1:
                        code = 2
                    else:
                        code = 3
                        lengths[k] = max(lengths[k], 0)
                    codes.append(code)
                    if code == 3:
                        extra.append(lengths[k])
                    lent[h][0] = lent[h][1]
                    lent[h][1] = lengths[k]
                for c in codes:
                    bits.put(c, 2)
                for v in extra:
                    bits.put(v, 4)
            for c in range(16):
                n = lengths[c >> 2]
                bits.put(twos(diffs[c], n) if n else 0, n)
                row[cols[c]] = (preds[c] + diffs[c] * scale + mag) & 0xFFFF
            t += 16
        data += bits.word_bytes()
        data += bytes(-len(data) % 16)
    return bytes(data)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--order", default="II", choices=["II", "MM"])
    ap.add_argument("--layout", default="packed", choices=["words", "packed", "rows", "huffman", "blocks"])
    ap.add_argument("--bits", type=int, default=12)
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--model", default="NX1")
    ap.add_argument("--model-no-nul", action="store_true")
    ap.add_argument("--make", default="SAMSUNG")
    ap.add_argument("--cfa", default="0112")
    ap.add_argument("--pattern-first", action="store_true", help="the sensor data in the first sub-IFD")
    ap.add_argument("--options", type=int, default=0, help="option byte of the block-coded form")
    ap.add_argument("--huffman-cut", type=int, help="keep this many bytes of the Huffman data")
    ap.add_argument("--preview")
    ap.add_argument("--set-count", type=int)
    ap.add_argument("--offset-past-end", action="store_true")
    ap.add_argument("--no-row-table", action="store_true")
    ap.add_argument("--up-at-top", action="store_true", help="row-coded rows 0 and 1 may predict from above")
    ap.add_argument("--sub-ifds", type=int, default=2)
    ap.add_argument("--dng", action="store_true")
    ap.add_argument("--cut", type=int)
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size
    e = "<" if a.order == "II" else ">"
    top = (1 << a.bits) - 1
    msb = a.model.startswith(("NX10 ", "NX11 ", "NX100 "))
    sensor = [[rng.randrange(top + 1) for _ in range(w)] for _ in range(h)]
    if a.layout in ("huffman", "rows"):
        sensor = [[min(top, max(0, 2000 + (r * 13 + c * 7) % 900 + rng.randrange(-300, 300)))
                   for c in range(w)] for r in range(h)]
    rps = a.rows_per_strip or h
    compression = {"words": 32769, "packed": 32770, "rows": 32770, "huffman": 32772, "blocks": 32773}[a.layout]

    buf = bytearray((b"II" if e == "<" else b"MM") + struct.pack(e + "HI", 42, 0))
    offsets, counts, row_table = [], [], []
    decoded = [list(r) for r in sensor]
    for first in range(0, h, rps):
        rows = list(range(first, min(h, first + rps)))
        if a.layout == "words":
            flat = [sensor[r][c] for r in rows for c in range(w)]
            data = struct.pack("<%dH" % len(flat), *flat)
        elif a.layout == "packed":
            data = bytearray()
            flat = [sensor[r][c] for r in rows for c in range(w)]
            for i in range(0, len(flat), 2):
                s0, s1 = flat[i], flat[i + 1]
                if msb:
                    data += bytes([s0 >> 4, (s0 & 15) << 4 | s1 >> 8, s1 & 255])
                else:
                    data += bytes([s0 & 255, (s1 & 15) << 4 | s0 >> 8, s1 >> 4])
            data = bytes(data)
        elif a.layout == "rows":
            # The rows as coded hold each pair exchanged.
            coded = swap_pairs([sensor[r] for r in rows], first)
            for k, r in enumerate(rows):
                decoded[r] = coded[k]
            data, offs = row_coded(coded, decoded, first, w, rng, a.up_at_top)
            row_table += offs
            # Later strips predict from these rows as exchanged.
            for r in rows:
                decoded[r] = sensor[r]
        elif a.layout == "huffman":
            data = huffman([sensor[r] for r in rows], w, a.huffman_cut)
        else:
            data = block_coded(w, first, len(rows), a.options, rng.randrange(4096), sensor, rng)
        offsets.append(len(buf))
        counts.append(len(data))
        buf += data
        buf += bytes(-len(buf) % 4)
    if a.set_count is not None:
        counts = [a.set_count] * len(counts)
    if a.offset_past_end:
        offsets[-1] = 0x7FFFFFF0

    table_at = 0
    if row_table:
        table_at = len(buf)
        buf += struct.pack("<%dI" % len(row_table), *row_table)
    preview_at, preview_len = 0, 0
    if a.preview:
        jpeg = open(a.preview, "rb").read()
        preview_at, preview_len = len(buf), len(jpeg)
        buf += jpeg + bytes(len(jpeg) & 1)
    cells = [int(c) for c in a.cfa]
    sensor_ifd = [(256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [a.bits]), (259, SHORT, [compression]),
                  (262, SHORT, [32803]), (273, LONG, offsets), (277, SHORT, [1]), (278, LONG, [rps]),
                  (279, LONG, counts), (33421, SHORT, [2, 2]), (33422, BYTE, cells)]
    if table_at and not a.no_row_table:
        sensor_ifd.append((0xA010, LONG, [table_at]))
    preview_ifd = [(256, LONG, [8]), (257, LONG, [8]), (259, SHORT, [6])]
    if a.preview:
        preview_ifd += [(513, LONG, [preview_at]), (514, LONG, [preview_len])]
    first_ifd, second_ifd = (sensor_ifd, preview_ifd) if a.pattern_first else (preview_ifd, sensor_ifd)
    sub1 = len(buf)
    buf += ifd(e, sub1, 0, first_ifd)
    sub2 = len(buf)
    buf += ifd(e, sub2, 0, second_ifd)
    model = a.model.encode("latin-1") + (b"" if a.model_no_nul else b"\0")
    ifd0 = [(271, ASCII, a.make), (272, ASCII, model), (330, LONG, [sub1, sub2][:a.sub_ifds] + [sub2] * (a.sub_ifds - 2))]
    if a.dng:
        ifd0.append((50706, BYTE, [1, 4, 0, 0]))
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
