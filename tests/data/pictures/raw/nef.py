#!/usr/bin/python3
"""Nikon raw files for the tests: a TIFF structure (either byte order)
whose first IFD holds an RGB thumbnail, whose SubIFDs hold the sensor data
and optionally a JPEG preview (made by convert-im6.q16), and whose Exif IFD
holds a Nikon maker note in one of its three forms with the compression
type, the linearization table, the colour balance, NRW colour data, serial
number and shutter count. The sensor data is packed by one of the
variants, the Huffman-coded one with the six code trees of the format.

usage: nef.py OUT.nef SENSOR.raw --size W H [--order II|MM] [--make TEXT]
              [--model TEXT] [--bits N] [--variant NAME]
              [--compression-type N] [--curve 44|4420|46|none]
              [--curve-points N] [--split-row N] [--maker-note FORM]
              [--subifds N] [--thumbnail W H] [--preview W H]
              [--rows-per-strip N] [--wb-record VERSION W0 W1 W2 W3]
              [--nrw short|long A B C D] [--serial TEXT] [--shutter N]
              [--cfa C0 C1 C2 C3] [--smooth] [--seed S]
A colour-balance record of versions 200 to 216 is enciphered with the
keystream of the serial number and shutter count.
variants: bits (uncompressed, bit-packed rows), fields (uncompressed,
even rows then odd rows, big-endian words), raw16 (uncompressed 16-bit
little-endian), lsb, blocks, 12high, 12pairs, huffman (all TIFF
compression 34713). SENSOR.raw holds what the decoder must collect:
the samples, mapped through the curve for the Huffman variant, as
little-endian u16, row-major."""
import argparse
import os
import random
import struct
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from makerciphers import nikon_keystream  # noqa: E402

BYTE, ASCII, SHORT, LONG, UNDEFINED = 1, 2, 3, 4, 7

TREES = [
    ([0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0],
     [0x05, 0x04, 0x03, 0x06, 0x02, 0x07, 0x01, 0x00, 0x08, 0x09, 0x0B, 0x0A, 0x0C, 0x00]),
    ([0, 1, 5, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0],
     [0x39, 0x5A, 0x38, 0x27, 0x16, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x0B, 0x0C, 0x0C]),
    ([0, 1, 4, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0],
     [0x05, 0x04, 0x06, 0x03, 0x07, 0x02, 0x08, 0x01, 0x09, 0x00, 0x0A, 0x0B, 0x0C]),
    ([0, 1, 4, 3, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0, 0],
     [0x05, 0x06, 0x04, 0x07, 0x08, 0x03, 0x09, 0x02, 0x01, 0x00, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E]),
    ([0, 1, 5, 1, 1, 1, 1, 1, 1, 1, 2, 0, 0, 0, 0, 0],
     [0x08, 0x5C, 0x4B, 0x3A, 0x29, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01, 0x00, 0x0D, 0x0E]),
    ([0, 1, 4, 2, 2, 3, 1, 2, 0, 0, 0, 0, 0, 0, 0, 0],
     [0x07, 0x06, 0x08, 0x05, 0x09, 0x04, 0x0A, 0x03, 0x0B, 0x0C, 0x02, 0x00, 0x01, 0x0D, 0x0E]),
]


def canonical(tree):
    """[(symbol, code, length)] in code order, as the decoder assigns them."""
    counts, symbols = tree
    out, code, k = [], 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            out.append((symbols[k], code, length))
            code += 1
            k += 1
        code <<= 1
    return out


class Bits:
    """Most significant bit first, packed through numpy in chunks."""

    def __init__(self):
        self.parts = []
        self.tail = np.zeros(0, dtype=np.uint8)

    def add(self, values, lengths):
        values = np.asarray(values, dtype=np.uint64)
        lengths = np.asarray(lengths, dtype=np.int64)
        for at in range(0, len(values), 1 << 20):
            v, n = values[at:at + (1 << 20)], lengths[at:at + (1 << 20)]
            shifted = (v << (np.uint64(64) - n.astype(np.uint64))).astype('>u8')
            bits = np.unpackbits(shifted.view(np.uint8)).reshape(-1, 64)
            keep = np.arange(64)[None, :] < n[:, None]
            flat = np.concatenate([self.tail, bits[keep]])
            whole = len(flat) // 8 * 8
            self.parts.append(np.packbits(flat[:whole]).tobytes())
            self.tail = flat[whole:]

    def bytes(self):
        out = b"".join(self.parts)
        if len(self.tail):
            out += np.packbits(self.tail).tobytes()
        return out


def curve_points(form, points, rng):
    """(version bytes, point count, points) of a linearization table."""
    if form == "46":
        return bytes([0x46, 0x20]), 0, []
    pts = sorted(rng.randrange(0, 65536) for _ in range(points))
    # "44": another second version byte, the points are the curve.
    return bytes([0x44, 0x20 if form == "4420" else 0x30]), points, pts


def curve_table(head, n, pts, bits):
    """The curve the decoder makes of the table's points."""
    size = (1 << bits) & 0x7FFF
    if head[0] == 0x46 or n == 0:
        return list(range(size))
    if head[1] != 0x20:
        return list(pts)
    step = size // (n - 1)
    table = [None] * size
    k = 0
    while k < n and k * step < size and k < size:
        table[k * step] = pts[k]
        k += 1
    last = pts[k - 1]
    table = [last if t is None else t for t in table]
    for i in range(size - step):
        f = i % step
        if f:
            b = i - f
            table[i] = (table[b + step] * f + table[b] * (step - f)) // step
    return table


def linearization_blob(head, npoints, pts, predictors, split, order):
    e = ">" if order == "MM" else "<"
    blob = head + struct.pack(e + "4H", *predictors) + struct.pack(e + "H", npoints)
    blob += b"".join(struct.pack(e + "H", p) for p in pts)
    if split is not None:
        blob = blob.ljust(564, b"\0")
        blob = blob[:562] + struct.pack(e + "H", split) + blob[564:]
    return blob


def huffman(values_fn, w, h, bits, version, predictors, split, limit, rng):
    """The coded strip and the decoded running values (as the decoder sees
    them before the curve)."""
    tree_no = (2 if version == 0x46 else 0) + (3 if bits == 14 else 0)
    out = Bits()
    vpred = [[predictors[0], predictors[1]], [predictors[2], predictors[3]]]
    V = np.zeros((h, w), dtype=np.int64)
    target = values_fn()
    plain = canonical(TREES[tree_no])
    by_len = {}
    for s, code, length in plain:
        if s >> 4 == 0:
            by_len.setdefault(s & 15, (code, length))
    # Rows before the split: values chosen, coded by their differences
    # (columns 0 and 1 from the row two above, the others from two
    # columns left).
    first = h if not split else split
    if first:
        rows = target[:first]
        pred = np.empty_like(rows)
        pred[:, 2:] = rows[:, :-2]
        pred[0, :2] = vpred[0]
        if first > 1:
            pred[1, :2] = vpred[1]
        pred[2:, :2] = rows[:-2, :2]
        diff = rows - pred
        m = np.abs(diff)
        length = np.zeros_like(m)
        while m.any():
            length += (m > 0)
            m >>= 1
        raw = np.where(diff >= 0, diff, diff + (np.int64(1) << length) - 1)
        code_of = np.array([by_len.get(n, (0, 0))[0] for n in range(17)], dtype=np.int64)
        clen_of = np.array([by_len.get(n, (0, 0))[1] for n in range(17)], dtype=np.int64)
        if (clen_of[length] == 0).any():
            sys.exit("nef.py: a difference has no code of its length")
        vals = np.empty(2 * rows.size, dtype=np.uint64)
        lens = np.empty(2 * rows.size, dtype=np.int64)
        vals[0::2], lens[0::2] = code_of[length].ravel(), clen_of[length].ravel()
        vals[1::2], lens[1::2] = raw.ravel(), length.ravel()
        out.add(vals, lens)
        V[:first] = rows
        for r in (first - 2, first - 1):
            if r >= 0:
                vpred[r & 1] = [int(rows[r, 0]), int(rows[r, 1])]
    # After the split: a random walk over the next tree's symbols, kept
    # inside the range the decoder accepts.
    if split:
        after = canonical(TREES[tree_no + 1])
        lo, hi = -20, limit + 32 - 16
        for r in range(split, h):
            hp = [0, 0]
            vals, lens = [], []
            for c in range(w):
                base = vpred[r & 1][c] if c < 2 else hp[c & 1]
                while True:
                    s, code, clen = rng.choice(after)
                    n, shl = s & 15, s >> 4
                    nraw = n - shl if n - shl > 0 else 0
                    raw = rng.randrange(1 << nraw) if nraw else 0
                    if n == 0:
                        d = 0
                    else:
                        d = (((raw * 2 + 1) << shl) >> 1) & 0xFFFFFFFF
                        if not d & (1 << (n - 1)):
                            d = (d - (1 << n) + (1 if shl == 0 else 0)) & 0xFFFFFFFF
                    v = (base + d) & 0xFFFF
                    sv = v - 65536 if v >= 32768 else v
                    if lo <= sv < hi:
                        break
                if c < 2:
                    vpred[r & 1][c] = v
                hp[c & 1] = v
                V[r, c] = sv
                vals += [code, raw]
                lens += [clen, nraw]
            out.add(vals, lens)
    return out.bytes(), V


def pack_rows(samples, bits, big, row_bytes):
    """Bit-packed rows in 32-bit words, most significant bit first."""
    out = b""
    for row in samples:
        acc, n, data = 0, 0, bytearray()
        for s in row:
            acc = acc << bits | int(s)
            n += bits
        pad = (-n) % 32
        acc <<= pad
        n += pad
        words = [(acc >> (n - 32 * (i + 1))) & 0xFFFFFFFF for i in range(n // 32)]
        for wd in words:
            data += struct.pack(">I" if big else "<I", wd)
        data = bytes(data[:row_bytes]).ljust(row_bytes, b"\0")
        out += data
    return out


def pack_blocks(samples, bits, big):
    k = 120 // bits
    out = b""
    for row in samples:
        for b in range(0, len(row), k):
            acc = 0
            chunk = row[b:b + k]
            for s in chunk:
                acc = acc << bits | int(s)
            acc <<= 128 - bits * len(chunk)
            words = [(acc >> (96 - 32 * i)) & 0xFFFFFFFF for i in range(4)]
            out += b"".join(struct.pack(">I" if big else "<I", wd) for wd in words)
    return out


def pack_lsb(samples, bits):
    out = bytearray()
    for row in samples:
        if bits == 12:
            for i in range(0, len(row), 2):
                a, b = int(row[i]), int(row[i + 1])
                out += bytes([a & 0xFF, (a >> 8) | (b & 0xF) << 4, b >> 4])
        else:
            for i in range(0, len(row), 4):
                v = 0
                for k in range(4):
                    v |= int(row[i + k]) << (14 * k)
                out += v.to_bytes(7, "little")
    return bytes(out)


def serial_key(text):
    """The serial number text as the decoder takes it (digits; any other
    byte counts as its code modulo 10)."""
    v = 0
    for ch in text.encode("latin-1"):
        if ch == 0:
            break
        v = (v * 10 + (ch - 48 if 48 <= ch <= 57 else ch % 10)) & 0xFFFFFFFF
    return v


# Where the four values of the enciphered versions lie after the start of
# the keystream (the lowest bit cleared; odd: w1 w0 w2 w3, even: w0 w1 w3 w2).
ENCIPHERED_AT = {200: 6, 201: 6, 202: 6, 203: 6, 204: 6, 205: 14, 206: 6, 207: 6, 208: 6, 209: 11, 210: 6,
                 211: 17, 212: 11, 213: 10, 214: 11, 215: 5, 216: 5}


def enciphered_record(version, vals, e, serial, count, rng):
    """A colour-balance record of version 200 to 216: random bytes around
    the four values, enciphered from byte 284 (4 for 205) over 324 bytes."""
    start = 4 if version == 205 else 284
    size = start + 324
    rec = bytearray(("%04d" % version).encode()) + bytearray(rng.randrange(256) for _ in range(size - 4))
    p = ENCIPHERED_AT[version]
    order = [1, 0, 2, 3] if p & 1 else [0, 1, 3, 2]
    at = start + (p & ~1)
    for i, k in enumerate(order):
        rec[at + 2 * i:at + 2 * i + 2] = struct.pack(e + "H", vals[k])
    rec[start:] = nikon_keystream(rec[start:], serial, count)
    return rec


class Tiff:
    """IFDs laid out one after another, each followed by its values."""

    def __init__(self, order):
        self.order = order
        self.e = ">" if order == "MM" else "<"
        self.data = bytearray((b"MM" if order == "MM" else b"II") + struct.pack(self.e + "HI", 42, 0))

    def blob(self, data):
        if len(self.data) % 2:
            self.data += b"\0"
        at = len(self.data)
        self.data += data
        return at

    def ifd(self, entries, base=0):
        """entries: (tag, type, values or bytes); returns the IFD offset.
        Offsets inside are written relative to base."""
        e = self.e
        if len(self.data) % 2:
            self.data += b"\0"
        at = len(self.data)
        entries = sorted(entries, key=lambda x: x[0])
        size = 2 + 12 * len(entries) + 4
        self.data += b"\0" * size
        body = struct.pack(e + "H", len(entries))
        for tag, typ, val in entries:
            if isinstance(val, (bytes, bytearray)):
                raw, count = bytes(val), len(val)
            else:
                fmt = {SHORT: "H", LONG: "I", BYTE: "B"}[typ]
                raw, count = b"".join(struct.pack(e + fmt, v) for v in val), len(val)
            if len(raw) <= 4:
                body += struct.pack(e + "HHI", tag, typ, count) + raw.ljust(4, b"\0")
            else:
                body += struct.pack(e + "HHII", tag, typ, count, self.blob(raw) - base)
        body += struct.pack(e + "I", 0)
        self.data[at:at + size] = body
        return at

    def set_first(self, offset):
        self.data[4:8] = struct.pack(self.e + "I", offset)


def jpeg_of(w, h, rng):
    pixels = bytes(rng.randrange(256) for _ in range(w * h * 3))
    with tempfile.TemporaryDirectory() as d:
        src, dst = os.path.join(d, "p.ppm"), os.path.join(d, "p.jpg")
        open(src, "wb").write(b"P6\n%d %d\n255\n" % (w, h) + pixels)
        subprocess.run(["convert-im6.q16", src, "-strip", dst], check=True)
        return open(dst, "rb").read()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--order", default="II", choices=["II", "MM"])
    ap.add_argument("--make", default="NIKON CORPORATION")
    ap.add_argument("--model", default="NIKON D3X")
    ap.add_argument("--bits", type=int, default=12)
    ap.add_argument("--variant", default="huffman",
                    choices=["bits", "fields", "raw16", "lsb", "blocks", "12high", "12pairs", "huffman"])
    ap.add_argument("--compression-type", type=int)
    ap.add_argument("--curve", default="4420", choices=["4420", "44", "46", "none"])
    ap.add_argument("--curve-points", type=int, default=257)
    ap.add_argument("--split-row", type=int)
    ap.add_argument("--maker-note", default="type2", choices=["plain", "type1", "type2"])
    ap.add_argument("--subifds", type=int, default=2)
    ap.add_argument("--thumbnail", nargs=2, type=int, default=[16, 12])
    ap.add_argument("--no-thumbnail", action="store_true")
    ap.add_argument("--preview", nargs=2, type=int)
    ap.add_argument("--rows-per-strip", type=int)
    ap.add_argument("--wb-record", nargs=5, type=int)
    ap.add_argument("--nrw", nargs=5)
    ap.add_argument("--serial", default="4012345")
    ap.add_argument("--shutter", type=int, default=1234)
    ap.add_argument("--cfa", nargs=4, type=int, default=[0, 1, 1, 2])
    ap.add_argument("--max-value", type=int, help="decoded Huffman values stay below this")
    ap.add_argument("--smooth", action="store_true", help="values near each other (short codes)")
    ap.add_argument("--note-length", type=int, help="the maker note's byte count as the Exif entry gives it")
    ap.add_argument("--bad-tag", choices=["ctype", "shutter"],
                    help="the compression type as a LONG, or a shutter count of 2 bytes")
    ap.add_argument("--strip-count-less", type=int, default=0, help="a byte count that leaves out the last bytes")
    ap.add_argument("--nrw-size", type=int, help="the NRW record's length")
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    nprng = np.random.default_rng(a.seed)
    w, h = a.size
    bits = a.bits
    t = Tiff(a.order)
    e = t.e
    big = a.order == "MM"

    # The sensor data.
    ctype, compression, blob = a.compression_type, 34713, b""
    if a.variant in ("bits", "fields", "raw16"):
        compression = 1
    maxv = (1 << bits) - 1 if bits < 16 else 65535
    if a.variant == "huffman":
        ctype = 1 if ctype is None else ctype
        predictors = [rng.randrange(1 << (bits - 1)) for _ in range(4)]
        if a.curve == "none":
            sys.exit("nef.py: the Huffman variant needs a linearization table")
        head, n, pts = curve_points(a.curve, a.curve_points, rng)
        blob = linearization_blob(head, n, pts, predictors, a.split_row, a.order)
        # A split row stored over a point of a long table is that point.
        pts = [struct.unpack(e + "H", blob[12 + 2 * k:14 + 2 * k])[0] for k in range(n)]
        table = curve_table(head, n, pts, bits)
        limit = len(table)
        top = min(limit, maxv + 1, a.max_value or limit)

        def values():
            if a.smooth:
                base = nprng.integers(top // 4, top // 2)
                v = base + nprng.integers(-40, 40, size=(h, w))
            else:
                v = nprng.integers(0, top, size=(h, w))
            return np.clip(v, 0, top - 1)
        strip, V = huffman(values, w, h, bits, head[0], predictors, a.split_row, limit, rng)
        lookup = np.array(table + [0xFFFF], dtype=np.uint16)
        index = np.clip(V, 0, maxv)
        sensor = lookup[np.where(index < len(table), index, len(table))]
        strips = [strip]
        rps = h
    else:
        S = nprng.integers(0, maxv + 1, size=(h, w))
        sensor = S.astype(np.uint16)
        row_bytes = (bits * w + 7) // 8
        if a.variant == "bits":
            data = pack_rows(S, bits, big, row_bytes)
        elif a.variant == "fields":
            stored = np.zeros_like(S)
            for r in range(h):
                stored[r // 2 if r % 2 == 0 else r // 2 + h // 2] = S[r]
            data = pack_rows(stored, bits, True, row_bytes)
        elif a.variant == "raw16":
            data = S.astype("<u2").tobytes()
        elif a.variant == "lsb":
            ctype = 10 if ctype is None else ctype
            data = pack_lsb(S, bits)
        elif a.variant == "blocks":
            ctype = 2
            data = pack_blocks(S, bits, big)
        elif a.variant == "12high":
            ctype, bits = 7, 12
            sensor = (S & 0xFFF).astype(np.uint16)
            data = (sensor.astype(np.uint32) << 4).astype(">u2").tobytes()
        elif a.variant == "12pairs":
            ctype = 9
            sensor = (S & 0xFFF).astype(np.uint16)
            flat = sensor.flatten().tolist()
            data = b"".join(((flat[i] << 12 | flat[i + 1]).to_bytes(3, "big")) for i in range(0, len(flat), 2))
        rps = a.rows_per_strip or h
        if a.variant in ("bits", "fields", "raw16") and rps < h:
            per_row = len(data) // h
            strips = [data[r * per_row:(r + rps) * per_row] for r in range(0, h, rps)]
        else:
            strips = [data]
            rps = h
    strip_offsets = [t.blob(s) for s in strips]

    # The colour balance, NRW data and the maker note.
    note_entries = []
    if ctype is not None:
        note_entries.append((0x93, LONG, [ctype]) if a.bad_tag == "ctype" else (0x93, SHORT, [ctype]))
    if blob:
        note_entries.append((0x96, UNDEFINED, blob))
    if a.wb_record:
        v = a.wb_record[0]
        vals = a.wb_record[1:]
        if 200 <= v <= 216:
            rec = enciphered_record(v, vals, e, serial_key(a.serial), a.shutter, rng)
        else:
            where = {100: (72, 80, [0, 2, 1, 3]), 102: (10, 34, [0, 1, 3, 2]), 103: (20, 28, [0, 1, 2, 3]),
                     500: (4, 12, [1, 0, 2, 3])}[v]
            rec = bytearray(("%04d" % v).encode().ljust(where[1], b"\0"))
            for i, k in enumerate(where[2]):
                rec[where[0] + 2 * i:where[0] + 2 * i + 2] = struct.pack(e + "H", vals[k])
        note_entries.append((0x97, UNDEFINED, bytes(rec)))
    if a.nrw:
        long_form = a.nrw[0] == "long"
        at, size = (1556, 1572) if long_form else (56, 72)
        rec = bytearray(b"NRW " + (b"0100" if long_form else b"0101"))
        rec = rec.ljust(max(size, at + 16), b"\0")
        rec[at:at + 16] = struct.pack("<4I", *[int(x) for x in a.nrw[1:]])
        rec = rec[:a.nrw_size or size]
        note_entries.append((0x14, UNDEFINED, bytes(rec)))
    note_entries.append((0x1D, ASCII, a.serial.encode() + b"\0"))
    if a.bad_tag == "shutter":
        note_entries.append((0xA7, SHORT, [a.shutter & 0xFFFF]))
    else:
        note_entries.append((0xA7, LONG, [a.shutter]))

    # The preview and thumbnail.
    preview = jpeg_of(a.preview[0], a.preview[1], rng) if a.preview else None
    if preview is not None and a.maker_note == "type1":
        note_entries.append((0x100, UNDEFINED, preview))

    note_at = None
    if a.maker_note == "plain":
        note_at = t.ifd(note_entries)
        note = bytes(t.data[note_at:])
    elif a.maker_note == "type1":
        head_at = t.blob(b"Nikon\0\x01\x00")
        t.ifd(note_entries)
        note_at = head_at
        note = bytes(t.data[head_at:])
    else:
        head_at = t.blob(b"Nikon\0\x02\x10\0\0" + (b"MM" if big else b"II") + struct.pack(e + "HI", 42, 8))
        t.ifd(note_entries, base=head_at + 10)
        note_at = head_at
        note = bytes(t.data[head_at:])
    # The maker note is stored where it already lies: the Exif entry points
    # at those bytes.
    if len(t.data) % 2:
        t.data += b"\0"
    exif_at = len(t.data)
    note_length = len(note) if a.note_length is None else a.note_length
    t.data += struct.pack(e + "H", 1) + struct.pack(e + "HHII", 37500, UNDEFINED, note_length, note_at)
    t.data += struct.pack(e + "I", 0)

    raw_entries = [(254, LONG, [0]), (256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [bits]),
                   (259, SHORT, [compression]), (262, SHORT, [32803]), (273, LONG, strip_offsets),
                   (277, SHORT, [1]), (278, LONG, [rps]), (279, LONG, [len(s) - a.strip_count_less for s in strips]),
                   (33421, SHORT, [2, 2]), (33422, BYTE, bytes(a.cfa))]
    if a.maker_note == "type1":
        first = raw_entries + [(271, ASCII, a.make.encode("latin-1") + b"\0"),
                               (272, ASCII, a.model.encode("latin-1") + b"\0"), (34665, LONG, [exif_at])]
        t.set_first(t.ifd(first))
        open(a.out, "wb").write(bytes(t.data))
        open(a.sensor, "wb").write(sensor.astype("<u2").tobytes())
        return
    raw_ifd = t.ifd(raw_entries)
    preview_ifd = None
    if preview is not None and a.maker_note != "type1":
        jpeg_at = t.blob(preview)
        preview_ifd = t.ifd([(254, LONG, [1]), (259, SHORT, [6]), (513, LONG, [jpeg_at]),
                             (514, LONG, [len(preview)])])
    n = a.subifds
    raw_slot = 3 if n == 4 else (1 if n >= 2 else 0)
    preview_slot = 2 if n in (3, 4) else (0 if n >= 2 else -1)
    subs = []
    for i in range(n):
        if i == raw_slot:
            subs.append(raw_ifd)
        elif i == preview_slot and preview_ifd is not None:
            subs.append(preview_ifd)
        else:
            subs.append(t.ifd([(254, LONG, [1])]))

    first = [(271, ASCII, a.make.encode("latin-1") + b"\0"), (272, ASCII, a.model.encode("latin-1") + b"\0"),
             (330, LONG, subs), (34665, LONG, [exif_at])]
    if not a.no_thumbnail:
        tw, th = a.thumbnail
        thumb = bytes(rng.randrange(256) for _ in range(tw * th * 3))
        thumb_at = t.blob(thumb)
        first += [(254, LONG, [1]), (256, LONG, [tw]), (257, LONG, [th]), (258, SHORT, [8, 8, 8]),
                  (259, SHORT, [1]), (262, SHORT, [2]), (273, LONG, [thumb_at]), (277, SHORT, [3]),
                  (278, LONG, [th]), (279, LONG, [len(thumb)])]
    t.set_first(t.ifd(first))
    open(a.out, "wb").write(bytes(t.data))
    open(a.sensor, "wb").write(sensor.astype("<u2").tobytes())


if __name__ == "__main__":
    main()
