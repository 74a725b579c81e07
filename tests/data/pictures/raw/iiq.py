#!/usr/bin/python3
"""Phase One raw files for the tests: a little-endian file whose first
bytes are a TIFF header (IFD0 an uncompressed RGB preview, or an empty
picture-less IFD), the "IIII" "CwaR" marker at byte 8 and a directory of
16-byte entries (sensor size, margins, format, raw data and its row table,
black level, row and column black tables, white balance). Each row of
random sensor values is bit coded: every 8 columns a code length per
column parity (the shortest that holds the group's differences, or 14 for
plain 16-bit values), the last width mod 8 columns plain.

usage: iiq.py OUT.iiq SENSOR.raw --size W H [--format N] [--all14]
              [--black N] [--row-black SPLIT] [--column-black SPLIT]
              [--margins L T AW AH] [--wb R G B] [--preview W H]
              [--max V] [--seed S]
SENSOR.raw holds the samples the decoder must give (value x 4 after the
format-5 expansion, less black, plus the table corrections, limited to
0..65535) as little-endian u16, row-major."""
import argparse
import random
import struct

LENGTHS = [8, 7, 6, 9, 11, 10, 5, 12, 14, 13]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def words(self):
        b = self.bits + [0] * (-len(self.bits) % 32)
        out = b""
        for i in range(0, len(b), 32):
            w = 0
            for bit in b[i:i + 32]:
                w = w << 1 | bit
            out += struct.pack("<I", w)
        return out


def put_length(bits, length):
    i = LENGTHS.index(length)
    zeros, b = i // 2 + 1, i % 2
    bits.put(0, zeros)
    if zeros < 5:
        bits.put(1, 1)
    bits.put(b, 1)


def encode_row(values, all14):
    w = len(values)
    coded = w & ~7
    bits = Bits()
    pred = [0, 0]
    length = [0, 0]
    for c in range(w):
        k = c & 1
        if c >= coded:
            length = [14, 14]
        elif c % 8 == 0:
            for p in (0, 1):
                want = 14
                if not all14:
                    pr = pred[p]
                    diffs = []
                    for j in range(c + p, c + 8, 2):
                        diffs.append(values[j] - pr - 1)
                        pr = values[j]
                    for n in sorted(set(LENGTHS) - {14}):
                        if all(-(1 << (n - 1)) <= d < (1 << (n - 1)) for d in diffs):
                            want = n
                            break
                if want == length[p]:
                    bits.put(1, 1)
                else:
                    put_length(bits, want)
                    length[p] = want
        if length[k] == 14:
            bits.put(values[c], 16)
        else:
            n = length[k]
            bits.put(values[c] - pred[k] - 1 + (1 << (n - 1)), n)
        pred[k] = values[c]
    return bits.words()


def tiff_preview(pw, ph, rng, at):
    """IFD0 at offset at (relative to the file start) and its pixels."""
    pixels = bytes(rng.randrange(256) for _ in range(pw * ph * 3))
    entries = [(256, 3, 1, pw), (257, 3, 1, ph), (258, 3, 3, 0), (259, 3, 1, 1), (262, 3, 1, 2),
               (273, 4, 1, 0), (277, 3, 1, 3), (278, 3, 1, ph), (279, 4, 1, len(pixels))]
    ifd_len = 2 + 12 * len(entries) + 4
    bps_at = at + ifd_len
    pix_at = bps_at + 6
    out = struct.pack("<H", len(entries))
    for tag, typ, count, value in entries:
        if tag == 258:
            value = bps_at
        if tag == 273:
            value = pix_at
        if typ == 3 and count == 1:
            out += struct.pack("<HHIHH", tag, typ, count, value, 0)
        else:
            out += struct.pack("<HHII", tag, typ, count, value)
    out += struct.pack("<I", 0) + struct.pack("<3H", 8, 8, 8) + pixels
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--format", type=int, default=3)
    ap.add_argument("--all14", action="store_true")
    ap.add_argument("--black", type=int, default=0)
    ap.add_argument("--row-black", type=int)
    ap.add_argument("--column-black", type=int)
    ap.add_argument("--margins", nargs=4, type=int)
    ap.add_argument("--wb", nargs=3, type=float)
    ap.add_argument("--preview", nargs=2, type=int)
    ap.add_argument("--max", type=int, default=16383)
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size

    # Smooth rows with jumps, so that both short and long codes occur.
    values = []
    for r in range(h):
        row = []
        v = rng.randrange(a.max + 1)
        for c in range(w):
            if rng.random() < 0.15:
                v = rng.randrange(a.max + 1)
            else:
                v = min(a.max, max(0, v + rng.randrange(-20, 21)))
            row.append(v)
        values.append(row)
    if a.format == 5:
        for row in values:
            row[0], row[-1] = 255, 256

    body = b""  # everything after the marker; positions are relative to byte 8
    marker_len = 12

    def place(data):
        nonlocal body
        pos = marker_len + len(body)
        body += data + b"\0" * (-len(data) % 4)
        return pos

    rows = [encode_row(r, a.all14) for r in values]
    table, raw = [], b""
    for r in rows:
        table.append(len(raw))
        raw += r
    raw_at = place(raw)
    table_at = place(struct.pack("<%dI" % h, *table))
    entries = [(0x108, 4, w), (0x109, 4, h), (0x10E, 4, a.format), (0x10F, len(raw), raw_at),
               (0x21C, 4 * h, table_at), (0x21D, 4, a.black)]
    row_black = col_black = None
    if a.row_black is not None:
        row_black = [rng.randrange(-40, 41) for _ in range(2 * h)]
        entries += [(0x222, 4, a.row_black), (0x223, 4 * h, place(struct.pack("<%dh" % (2 * h), *row_black)))]
    if a.column_black is not None:
        col_black = [rng.randrange(-40, 41) for _ in range(2 * w)]
        entries += [(0x224, 4, a.column_black), (0x225, 4 * w, place(struct.pack("<%dh" % (2 * w), *col_black)))]
    if a.margins:
        left, top, aw, ah = a.margins
        entries += [(0x10A, 4, left), (0x10B, 4, top), (0x10C, 4, aw), (0x10D, 4, ah)]
    if a.wb:
        entries.append((0x107, 12, place(struct.pack("<3f", *a.wb))))
    entries.append((0x999, 4, 7))  # an unknown tag, skipped
    directory = struct.pack("<II", len(entries), 0) + b"".join(
        struct.pack("<IIII", tag, 0, size, value) for tag, size, value in entries)
    d = place(directory)
    preview = b""
    if a.preview:
        ifd_at = 8 + marker_len + len(body)
        preview = tiff_preview(a.preview[0], a.preview[1], rng, ifd_at)
    else:
        ifd_at = 0
    head = b"II" + struct.pack("<HI", 42, ifd_at) + b"IIII" + b"CwaR" + struct.pack("<I", d)
    open(a.out, "wb").write(head + body + preview)

    expand = [int(i * i / 3.969 + 0.5) for i in range(256)]
    out = []
    for r in range(h):
        for c in range(w):
            v = values[r][c]
            if a.format == 5 and v <= 255:
                v = expand[v]
            s = v * 4 - a.black
            if col_black:
                s += col_black[c + (0 if r < a.column_black else w)]
            if row_black:
                s += row_black[r] if c < a.row_black else row_black[h + r]
            out.append(min(65535, max(0, s)))
    open(a.sensor, "wb").write(struct.pack("<%dH" % (w * h), *out))


if __name__ == "__main__":
    main()
