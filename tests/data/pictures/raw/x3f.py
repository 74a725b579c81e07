#!/usr/bin/python3
"""X3F files for the tests: the "FOVb" header, image sections ("SECi"
headers) for the raw image and JPEG previews, a "SECd" directory at the end
and its offset in the last four bytes. The raw image is random data of
format 5 (a table of 1024 signed 16-bit values, then one word of three
10-bit table indices per pixel) or format 30 (three planes, red, green and
blue, of differences coded with 13 prefix codes); any other format gets
random bytes.

usage: x3f.py OUT.x3f EXPECTED.raw --size W H [--format N]
              [--table-range LO HI] [--symbols S...] [--lengths L0..L12]
              [--no-code-at PLANE ROW COL] [--end-in-plane BYTES]
              [--preview FILE.jpg W H]... [--raw-at INDEX] [--no-raw]
              [--raw-type T] [--second-raw] [--short-preview]
              [--other-entry] [--seed S]
EXPECTED.raw holds what the raw data decodes to before any development:
red, green and blue as little-endian u16 per pixel, rows from the top
(empty for other formats). --preview adds a format-18 preview section
recording W x H, in the order given; --raw-at puts the raw entry at that
place among the previews (default: last)."""
import argparse
import random
import struct

# A prefix code of the 13 symbols (lengths at most 8) that leaves some of
# the 256 look-up positions uncovered.
DEFAULT_LENGTHS = [3, 3, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8]


def codes_of(lengths):
    """Canonical codes, left-aligned in 8 bits: symbol -> (length, byte)."""
    order = sorted(range(len(lengths)), key=lambda s: (lengths[s], s))
    code, last, out = 0, 0, {}
    for s in order:
        L = lengths[s]
        code <<= L - last
        last = L
        out[s] = (L, (code << (8 - L)) & 0xFF)
        code += 1
    assert code <= (1 << last), "lengths break the prefix rule"
    return out


def uncovered(codes):
    covered = set()
    for L, k in codes.values():
        covered.update(range(k, min(256, k + (1 << (8 - L)))))
    return [p for p in range(256) if p not in covered]


class Bits:
    def __init__(self):
        self.out = bytearray()
        self.acc = 0
        self.n = 0

    def put(self, value, n):
        self.acc = (self.acc << n) | (value & ((1 << n) - 1))
        self.n += n
        while self.n >= 8:
            self.n -= 8
            self.out.append((self.acc >> self.n) & 0xFF)
        self.acc &= (1 << self.n) - 1

    def flush(self):
        if self.n:
            self.put(0, 8 - self.n)
        return bytes(self.out)


def plane30(rng, w, h, codes, symbols, no_code_at):
    """One coded plane and the values it decodes to (rows top-first)."""
    bits = Bits()
    pred = [512] * 4
    values = []
    bad = uncovered(codes)
    ended = False
    for r in range(h):
        run = [0, 0]
        row = []
        for c in range(w):
            d = 0
            if not ended and no_code_at == (r, c):
                # A position no code covers: the rest of the plane is 0.
                bits.put(bad[0], 8)
                ended = True
            elif not ended:
                s = rng.choice(symbols)
                L, k = codes[s]
                bits.put(k >> (8 - L), L)
                if s:
                    v = rng.randrange(1 << s)
                    bits.put(v, s)
                    d = v if v >> (s - 1) else v + 1 - (1 << s)
            if c < 2:
                i = 2 * (r & 1) + c
                pred[i] = (pred[i] + d) & 0xFFFF
                run[c] = pred[i]
            else:
                run[c & 1] = (run[c & 1] + d) & 0xFFFF
            row.append(run[c & 1])
        values.append(row)
    return bits.flush(), values


def decode_plane(data, w, h, lengths):
    """A plane decoded as the decoder reads it: an 8-bit look-up for each
    symbol (all 8 bits must be there), then the symbol's bits; once the
    bytes end every difference is 0. Also says where the bytes ended: at a
    symbol, at its extra bits or not at all."""
    lookup = [None] * 256
    for s, (L, k) in codes_of(lengths).items():
        for p in range(k, min(256, k + (1 << (8 - L)))):
            lookup[p] = (L, s)
    pos, ended, how = 0, False, "none"
    total = 8 * len(data)

    def peek(n):
        v = 0
        for i in range(pos, pos + n):
            v = v << 1 | (data[i >> 3] >> (7 - (i & 7)) & 1)
        return v

    pred, values = [512] * 4, []
    for r in range(h):
        run, row = [0, 0], []
        for c in range(w):
            d = 0
            if not ended:
                if total - pos < 8 or lookup[peek(8)] is None:
                    ended, how = True, "symbol"
                else:
                    L, s = lookup[peek(8)]
                    pos += L
                    if s:
                        if total - pos < s:
                            ended, how = True, "extra"
                        else:
                            v = peek(s)
                            pos += s
                            d = v if v >> (s - 1) else v + 1 - (1 << s)
            if c < 2:
                i = 2 * (r & 1) + c
                pred[i] = (pred[i] + d) & 0xFFFF
                run[c] = pred[i]
            else:
                run[c & 1] = (run[c & 1] + d) & 0xFFFF
            row.append(run[c & 1])
        values.append(row)
    return values, how


def format30(rng, w, h, a):
    lengths = a.lengths or DEFAULT_LENGTHS
    codes = codes_of(lengths)
    symbols = a.symbols if a.symbols is not None else list(range(13))
    planes, expected = [], []
    for p in range(3):
        at = tuple(a.no_code_at[1:]) if a.no_code_at and a.no_code_at[0] == p else None
        data, values = plane30(rng, w, h, codes, symbols, at)
        if p == 2 and a.end_in_plane is not None:
            data = data[:a.end_in_plane]
        planes.append(data)
        expected.append(values)
    body = bytearray(rng.randrange(256) for _ in range(8))
    for s in range(13):
        L, k = codes[s]
        body += bytes([L, k])
    body += b"\0\0" + struct.pack("<3I", *[len(p) for p in planes])
    assert len(body) == 48
    for i, p in enumerate(planes):
        body += p
        if i < 2 or a.end_in_plane is None:
            body += b"\0" * (-len(body) % 16)
    return bytes(body), expected


def format5(rng, w, h, a):
    lo, hi = a.table_range
    table = [rng.randint(lo, hi) for _ in range(1024)]
    body = bytearray(struct.pack("<1024h", *table))
    expected = [[], [], []]
    for r in range(h):
        sums = [0, 0, 0]  # blue, green, red
        rows = [[], [], []]
        for c in range(w):
            idx = [rng.randrange(1024) for _ in range(3)]
            body += struct.pack("<I", idx[0] | idx[1] << 10 | idx[2] << 20 | rng.randrange(4) << 30)
            for k in range(3):
                sums[k] = (sums[k] + table[idx[k]] + 2**31) % 2**32 - 2**31
            for k, ch in enumerate((2, 1, 0)):
                v = sums[ch]
                rows[k].append(0 if v < 0 else v & 0xFFFF)
        for k in range(3):
            expected[k].append(rows[k])
    return bytes(body), expected


def jpeg_size(data):
    i = 2
    while i + 4 <= len(data):
        if data[i] != 0xFF:
            raise SystemExit("not a JPEG")
        m = data[i + 1]
        n = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= m <= 0xCF and m not in (0xC4, 0xC8, 0xCC):
            h, w = struct.unpack(">HH", data[i + 5:i + 9])
            return w, h
        i += 2 + n
    raise SystemExit("JPEG without a frame")


def section(image_type, fmt, w, h, data):
    return b"SECi" + struct.pack("<6I", 0x00010000, image_type, fmt, w, h, w * 4) + data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("expected")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--format", type=int, default=30)
    ap.add_argument("--table-range", nargs=2, type=int, default=[-3000, 4000])
    ap.add_argument("--symbols", nargs="+", type=int)
    ap.add_argument("--lengths", nargs=13, type=int)
    ap.add_argument("--no-code-at", nargs=3, type=int)
    ap.add_argument("--end-in-plane", type=int, help="format 30: the blue plane cut to this many bytes, the "
                    "raw section last in the file")
    ap.add_argument("--preview", nargs=3, action="append", default=[])
    ap.add_argument("--raw-at", type=int)
    ap.add_argument("--no-raw", action="store_true")
    ap.add_argument("--raw-type", type=int, default=3)
    ap.add_argument("--second-raw", action="store_true",
                    help="an earlier raw section of another size that the last one overrides")
    ap.add_argument("--short-preview", action="store_true", help="a preview entry of 20 bytes")
    ap.add_argument("--other-entry", action="store_true", help="a PROP section the decoder skips")
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size

    if a.format == 5:
        raw, expected = format5(rng, w, h, a)
    elif a.format == 30:
        raw, expected = format30(rng, w, h, a)
    else:
        raw, expected = bytes(rng.randrange(256) for _ in range(w * h)), None

    out = bytearray(b"FOVb" + struct.pack("<I", 0x00040000) + bytes(32))
    entries = []

    def add(kind, data):
        out.extend(b"\0" * (-len(out) % 16))
        entries.append((len(out), len(data), kind))
        out.extend(data)

    sections = []
    for path, pw, ph in a.preview:
        jpeg = open(path, "rb").read()
        sections.append((b"IMA2", section(2, 18, int(pw), int(ph), jpeg)))
    raw_section = (b"IMA2", section(a.raw_type, a.format, w, h, raw))
    if not a.no_raw:
        sections.insert(len(sections) if a.raw_at is None else a.raw_at, raw_section)
    if a.second_raw:
        sections.insert(0, (b"IMAG", section(a.raw_type, a.format, w + 3, h + 1, raw)))
    if a.short_preview:
        sections.insert(0, (b"IMA2", section(2, 18, 2, 2, b"")[:20]))
    if a.other_entry:
        sections.insert(1, (b"PROP", b"SECp" + bytes(rng.randrange(256) for _ in range(24))))
    last = None
    if a.end_in_plane is not None:
        # The raw section after the directory, up to the end of the file:
        # the blue plane runs into the directory offset and the end of the
        # data.
        sections.remove(raw_section)
        last = raw_section
    for kind, data in sections:
        add(kind, data)

    out.extend(b"\0" * (-len(out) % 4))
    directory = len(out)
    count = len(entries) + (1 if last else 0)
    if last:
        at = directory + 12 + 12 * count
        entries.append((at, len(last[1]) + 4, last[0]))
    out += b"SECd" + struct.pack("<II", 0x00020000, count)
    for off, length, kind in entries:
        out += struct.pack("<II", off, length) + kind
    if last:
        out += last[1]
    out += struct.pack("<I", directory)
    if last:
        sizes = struct.unpack("<3I", out[at + 28 + 36:at + 28 + 48])
        blue = at + 28 + 48 + sum(-(-n // 16) * 16 for n in sizes[:2])
        expected[2], how = decode_plane(out[blue:], w, h, a.lengths or DEFAULT_LENGTHS)
        print("blue plane ends:", how)
    open(a.out, "wb").write(out)

    with open(a.expected, "wb") as f:
        if expected:
            red, green, blue = expected
            for r in range(h):
                for c in range(w):
                    f.write(struct.pack("<3H", red[r][c], green[r][c], blue[r][c]))


if __name__ == "__main__":
    main()
