#!/usr/bin/python3
"""Writes JBIG2 files for the decoder's tests, with nothing but this file.

An MQ arithmetic encoder (terminated with FF AC), generic-region coding for
templates 0 to 3 with nominal or moved adaptive pixels and with or without
typical prediction (TPGDON), page information, end of page and end of file
segments, one or several pages, with or without the file header, and
segment headers in their short and long forms.

Usage: jbig2gen.py OUTDIR
writes the standard cases into OUTDIR and a manifest OUTDIR/cases.txt:
    case NAME FILE.jb2 HEADER PAGES
    page NAME INDEX WIDTH HEIGHT FILE.pbm
where HEADER is 1 for a file with the file header (0: a bare segment
stream), and each page's PBM (P4, 1 is black) is the page as the encoder
composed it: white, its regions painted over it in order, each replacing
what it covers, cut at the page's edges.
"""
import random
import struct
import sys

# Qe, NMPS, NLPS, SWITCH of the 47 probability states.
QE_TABLE = [
    (0x5601, 1, 1, 1), (0x3401, 2, 6, 0), (0x1801, 3, 9, 0), (0x0AC1, 4, 12, 0),
    (0x0521, 5, 29, 0), (0x0221, 38, 33, 0), (0x5601, 7, 6, 1), (0x5401, 8, 14, 0),
    (0x4801, 9, 14, 0), (0x3801, 10, 14, 0), (0x3001, 11, 17, 0), (0x2401, 12, 18, 0),
    (0x1C01, 13, 20, 0), (0x1601, 29, 21, 0), (0x5601, 15, 14, 1), (0x5401, 16, 14, 0),
    (0x5101, 17, 15, 0), (0x4801, 18, 16, 0), (0x3801, 19, 17, 0), (0x3401, 20, 18, 0),
    (0x3001, 21, 19, 0), (0x2801, 22, 19, 0), (0x2401, 23, 20, 0), (0x2201, 24, 21, 0),
    (0x1C01, 25, 22, 0), (0x1801, 26, 23, 0), (0x1601, 27, 24, 0), (0x1401, 28, 25, 0),
    (0x1201, 29, 26, 0), (0x1101, 30, 27, 0), (0x0AC1, 31, 28, 0), (0x09C1, 32, 29, 0),
    (0x08A1, 33, 30, 0), (0x0521, 34, 31, 0), (0x0441, 35, 32, 0), (0x02A1, 36, 33, 0),
    (0x0221, 37, 34, 0), (0x0141, 38, 35, 0), (0x0111, 39, 36, 0), (0x0085, 40, 37, 0),
    (0x0049, 41, 38, 0), (0x0025, 42, 39, 0), (0x0015, 43, 40, 0), (0x0009, 44, 41, 0),
    (0x0005, 45, 42, 0), (0x0001, 45, 43, 0), (0x5601, 46, 46, 0),
]

ID = b"\x97JB2\r\n\x1a\n"

# Adaptive pixels at their nominal positions, per template.
NOMINAL_AT = {
    0: [(3, -1), (-3, -1), (2, -2), (-2, -2)],
    1: [(3, -1)],
    2: [(2, -1)],
    3: [(2, -1)],
}

# The context of typical prediction's SLTP bit, per template.
TPGDON_CONTEXT = {0: 0x9B25, 1: 0x0795, 2: 0x00E5, 3: 0x0195}

CONTEXT_BITS = {0: 16, 1: 13, 2: 10, 3: 10}


class MQEncoder:
    """The MQ coder's encoder: INITENC, CODEMPS, CODELPS, RENORME, BYTEOUT
    and FLUSH, the output then marked FF AC."""

    def __init__(self):
        self.a = 0x8000
        self.c = 0
        self.ct = 12
        self.out = bytearray()
        self.b = 0  # the byte before the first one: never written

    def _last(self):
        return self.out[-1] if self.out else self.b

    def _set_last(self, v):
        if self.out:
            self.out[-1] = v
        else:
            self.b = v

    def _byteout(self):
        if self._last() == 0xFF:
            self.out.append((self.c >> 20) & 0xFF)
            self.c &= 0xFFFFF
            self.ct = 7
        elif self.c < 0x8000000:
            self.out.append((self.c >> 19) & 0xFF)
            self.c &= 0x7FFFF
            self.ct = 8
        else:
            self._set_last(self._last() + 1)
            if self._last() == 0xFF:
                self.c &= 0x7FFFFFF
                self.out.append((self.c >> 20) & 0xFF)
                self.c &= 0xFFFFF
                self.ct = 7
            else:
                self.out.append((self.c >> 19) & 0xFF)
                self.c &= 0x7FFFF
                self.ct = 8

    def _renorme(self):
        while True:
            self.a = (self.a << 1) & 0xFFFFFFFF
            self.c = (self.c << 1) & 0xFFFFFFFF
            self.ct -= 1
            if self.ct == 0:
                self._byteout()
            if self.a & 0x8000:
                break

    def encode(self, states, cx, d):
        """Codes bit d in context cx; states[cx] is [index, mps]."""
        st = states[cx]
        qe, nmps, nlps, switch = QE_TABLE[st[0]]
        if d == st[1]:
            self.a -= qe
            if self.a & 0x8000 == 0:
                if self.a < qe:
                    self.a = qe
                else:
                    self.c += qe
                st[0] = nmps
                self._renorme()
            else:
                self.c += qe
        else:
            self.a -= qe
            if self.a < qe:
                self.c += qe
            else:
                self.a = qe
            if switch:
                st[1] = 1 - st[1]
            st[0] = nlps
            self._renorme()

    def finish(self, marker=True):
        tempc = self.c + self.a
        self.c |= 0xFFFF
        if self.c >= tempc:
            self.c -= 0x8000
        self.c = (self.c << self.ct) & 0xFFFFFFFF
        self._byteout()
        self.c = (self.c << self.ct) & 0xFFFFFFFF
        self._byteout()
        out = bytes(self.out)
        if out.endswith(b"\xff"):
            out = out[:-1]
        return out + (b"\xff\xac" if marker else b"")


def pixel(bm, w, h, x, y):
    if x < 0 or y < 0 or x >= w or y >= h:
        return 0
    return bm[y][x]


def context(bm, w, h, x, y, template, at):
    """The context of pixel (x, y): its neighbours, lowest bit first."""
    p = lambda dx, dy: pixel(bm, w, h, x + dx, y + dy)
    a = [p(ax, ay) for ax, ay in at]
    if template == 0:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), p(-4, 0), a[0], p(2, -1), p(1, -1), p(0, -1), p(-1, -1), p(-2, -1),
                a[1], a[2], p(1, -2), p(0, -2), p(-1, -2), a[3]]
    elif template == 1:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), a[0], p(2, -1), p(1, -1), p(0, -1), p(-1, -1), p(-2, -1), p(2, -2),
                p(1, -2), p(0, -2), p(-1, -2)]
    elif template == 2:
        bits = [p(-1, 0), p(-2, 0), a[0], p(1, -1), p(0, -1), p(-1, -1), p(-2, -1), p(1, -2), p(0, -2), p(-1, -2)]
    else:
        bits = [p(-1, 0), p(-2, 0), p(-3, 0), p(-4, 0), a[0], p(1, -1), p(0, -1), p(-1, -1), p(-2, -1), p(-3, -1)]
    v = 0
    for i, b in enumerate(bits):
        v |= b << i
    return v


def encode_generic(bm, w, h, template, at, tpgdon, marker=True):
    """The arithmetic-coded data of a generic region (rows top first)."""
    enc = MQEncoder()
    states = [[0, 0] for _ in range(1 << CONTEXT_BITS[template])]
    ltp = 0
    for y in range(h):
        if tpgdon:
            above = bm[y - 1] if y > 0 else [0] * w
            typical = 1 if bm[y] == above else 0
            enc.encode(states, TPGDON_CONTEXT[template], ltp ^ typical)
            ltp = typical
            if ltp:
                continue
        for x in range(w):
            enc.encode(states, context(bm, w, h, x, y, template, at), bm[y][x])
    return enc.finish(marker)


def region_data(bm, w, h, x, y, template=0, at=None, tpgdon=False, mmr=False, coded=None, combop=4):
    """The data of an immediate generic region segment."""
    at = at or NOMINAL_AT[template]
    flags = (1 if mmr else 0) | (template << 1) | (8 if tpgdon else 0)
    head = struct.pack(">IIIIBB", w, h, x, y, combop, flags)
    n = 4 if template == 0 else 1
    for ax, ay in at[:n]:
        head += struct.pack(">bb", ax, ay)
    if coded is None:
        coded = b"" if mmr else encode_generic(bm, w, h, template, at, tpgdon)
    return head + coded


def page_info(w, h, flags=0x40):
    return struct.pack(">IIIIBH", w, h, 0, 0, flags, 0)


class Stream:
    """A run of segments numbered from 0 (or from `first`)."""

    def __init__(self, first=0):
        self.number = first
        self.out = bytearray()

    def segment(self, type_, page, data, refs=(), long_refs=False, page4=False, length=None):
        num = self.number
        self.number += 1
        flags = type_ | (0x40 if page4 or page > 255 else 0)
        head = struct.pack(">IB", num, flags)
        if long_refs or len(refs) > 4:
            head += struct.pack(">I", 0xE0000000 | len(refs))
            head += bytes((len(refs) + 8) // 8)
        else:
            head += bytes([len(refs) << 5])
        size = 1 if num <= 256 else 2 if num <= 65536 else 4
        for r in refs:
            head += r.to_bytes(size, "big")
        head += struct.pack(">I", page) if flags & 0x40 else bytes([page])
        head += struct.pack(">I", len(data) if length is None else length)
        self.out += head + data
        return num

    def bytes(self):
        return bytes(self.out)


def file_header(pages, flags=0x01):
    return ID + bytes([flags]) + struct.pack(">I", pages)


def random_bitmap(rng, w, h, density=0.3, repeat=0.0):
    """Random pixels; rows repeat the row above with probability `repeat`,
    and runs make the content look like marks on paper."""
    bm = []
    for y in range(h):
        if y > 0 and rng.random() < repeat:
            bm.append(list(bm[-1]))
            continue
        row, on = [], 0
        for x in range(w):
            if rng.random() < 0.25:
                on = 1 if rng.random() < density else 0
            row.append(on)
        bm.append(row)
    return bm


def compose(pw, ph, regions):
    """The page as painted: regions (bm, w, h, x, y) replace what they cover."""
    page = [[0] * pw for _ in range(ph)]
    for bm, w, h, x, y in regions:
        for r in range(h):
            if y + r >= ph:
                break
            for c in range(w):
                if x + c < pw:
                    page[y + r][x + c] = bm[r][c]
    return page


def pbm(page, w, h):
    out = bytearray(b"P4\n%d %d\n" % (w, h))
    for row in page:
        for x0 in range(0, w, 8):
            b = 0
            for i in range(8):
                if x0 + i < w and row[x0 + i]:
                    b |= 0x80 >> i
            out.append(b)
    return bytes(out)


def build(pages, header=True, first_segment=0, filler=0, long_refs=False, page4=False):
    """A file of pages, each (width, height, [region kwargs ...]): page
    information, its regions, end of page; end of file last. filler
    segments of a type passed over come first, so that segment numbers
    grow past 256 or 65536 and referred-to numbers take 2 or 4 bytes."""
    s = Stream(first_segment)
    fillers = [s.segment(62, 1, b"\x00\x00\x00\x00") for _ in range(filler)]
    composed = []
    for index, (pw, ph, regions) in enumerate(pages):
        page = index + 1
        info = s.segment(48, page, page_info(pw, ph), page4=page4)
        painted = []
        for reg in regions:
            bm = reg["bm"]
            w, h = len(bm[0]), len(bm)
            kw = {k: v for k, v in reg.items() if k not in ("bm", "x", "y")}
            # The long form with seven referred-to segments: one byte of
            # retention flags however its length is rounded.
            refs = [info] + fillers[-6:] if long_refs else [info]
            s.segment(38, page, region_data(bm, w, h, reg.get("x", 0), reg.get("y", 0), **kw), refs=refs,
                      long_refs=long_refs, page4=page4)
            if not kw.get("mmr"):
                painted.append((bm, w, h, reg.get("x", 0), reg.get("y", 0)))
        s.segment(49, page, b"", page4=page4)
        composed.append((pw, ph, compose(pw, ph, painted)))
    s.segment(51, 0, b"")
    data = (file_header(len(pages)) if header else b"") + s.bytes()
    return data, composed


def standard_cases(rng):
    """(name, header, pages, build options) of the cases the tests read."""
    cases = []
    for template in range(4):
        for moved in (False, True):
            for tpgdon in (False, True):
                w, h = 61 + 8 * template, 37
                bm = random_bitmap(rng, w, h, repeat=0.4 if tpgdon else 0.1)
                at = None
                if moved:
                    at = {0: [(-1, -2), (4, -1), (1, -1), (-4, -2)], 1: [(-3, -2)], 2: [(3, -1)], 3: [(-5, -1)]}[
                        template]
                name = "t%d-%s%s" % (template, "moved" if moved else "nominal", "-tpgdon" if tpgdon else "")
                cases.append((name, True, [(w, h, [dict(bm=bm, template=template, at=at, tpgdon=tpgdon)])], {}))
    # Template 2 with its adaptive pixel at (3, -1), which has a fast path of
    # its own, and template 1 and 2 regions whose widths end inside a byte.
    for template, w in ((1, 9), (2, 15), (0, 1), (3, 7)):
        bm = random_bitmap(rng, w, 23, repeat=0.3)
        cases.append(("narrow-t%d-w%d" % (template, w), True, [(w, 23, [dict(bm=bm, template=template, tpgdon=True)])],
                      {}))
    # Several pages, the second without a header.
    pages = [(40, 30, [dict(bm=random_bitmap(rng, 40, 30))]),
             (33, 21, [dict(bm=random_bitmap(rng, 33, 21), template=1, tpgdon=True)]),
             (17, 50, [dict(bm=random_bitmap(rng, 17, 50), template=2)])]
    cases.append(("three-pages", True, pages, {}))
    cases.append(("bare", False, [(45, 28, [dict(bm=random_bitmap(rng, 45, 28), template=0, tpgdon=True)])], {}))
    # Regions overlapping (the later one replaces white as well as black)
    # and regions cut at the right and bottom edges.
    a = random_bitmap(rng, 40, 30, density=0.8)
    b = random_bitmap(rng, 30, 20, density=0.1)
    c = random_bitmap(rng, 25, 18, density=0.5)
    cases.append(("overlap-cut", True, [(50, 35, [dict(bm=a, x=2, y=1), dict(bm=b, x=10, y=8, template=3),
                                                 dict(bm=c, x=35, y=25, template=1)])], {}))
    # An all-white region with typical prediction and one row.
    cases.append(("one-row", True, [(20, 1, [dict(bm=[[0] * 20], tpgdon=True)])], {}))
    cases.append(("one-row-black", True, [(20, 1, [dict(bm=[[1, 0] * 10], tpgdon=True)])], {}))
    # Segment headers in their long forms: numbers past 256, long
    # referred-to counts, 4-byte page associations.
    cases.append(("long-headers", True, [(24, 16, [dict(bm=random_bitmap(rng, 24, 16))])],
                  dict(filler=300, long_refs=True, page4=True)))
    cases.append(("four-byte-numbers", False, [(16, 8, [dict(bm=random_bitmap(rng, 16, 8), template=2)])],
                  dict(filler=65537, long_refs=True)))
    return cases


def main():
    out = sys.argv[1]
    rng = random.Random(45)
    lines = []
    for name, header, pages, opts in standard_cases(rng):
        data, composed = build(pages, header=header, **opts)
        open("%s/%s.jb2" % (out, name), "wb").write(data)
        lines.append("case %s %s.jb2 %d %d" % (name, name, 1 if header else 0, len(composed)))
        for i, (pw, ph, page) in enumerate(composed):
            open("%s/%s.p%d.pbm" % (out, name, i), "wb").write(pbm(page, pw, ph))
            lines.append("page %s %d %d %d %s.p%d.pbm" % (name, i, pw, ph, name, i))
    open(out + "/cases.txt", "w").write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
