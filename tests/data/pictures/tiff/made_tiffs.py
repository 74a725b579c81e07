#!/usr/bin/python3
"""TIFF files that no outside writer makes, with what reading each must give.

Missing tags (TIFF's defaults), grey of 1, 2, 4, 7, 12 and 24 bits, planes
of 2 and 4 bits, palettes and an index past the colour map, 24-bit floats,
CMYK with alpha and the BGRA interpretation, Photoshop thumbnail resources,
page chains that loop, absurd sizes, strips past the end, planar
configuration 32768, RowsPerStrip 0, a first strip without a byte count,
unsupported compressions, predictors and sample formats, LZW and deflate
streams far longer than their strips, JPEG strips whose frame is taller,
shorter or narrower than the strip, a cut tiled file, one tile over the
whole picture. The expected pixels follow the reader's stated rules.

usage: made_tiffs.py OUTDIR
Writes OUTDIR/made.txt, one check a line: FILE<TAB>OPERATION<TAB>EXPECTED
  decode | page:N | thumb:W:H     pam:NAME.pam[:TOLERANCE] or refuse:TEXT
  pages                           count:N
  preview                         pam:NAME.pam[:TOLERANCE] or refuse:TEXT
"""
import io
import os
import struct
import sys
import zlib

import numpy as np
from PIL import Image

BYTE, ASCII, SHORT, LONG, RATIONAL, UNDEFINED, SSHORT, IFD, LONG8 = 1, 2, 3, 4, 5, 7, 8, 13, 16
TYPE_FORMAT = {BYTE: "B", ASCII: "B", SHORT: "H", LONG: "I", UNDEFINED: "B", SSHORT: "h", IFD: "I",
               LONG8: "Q", RATIONAL: "I"}


class Tiff:
    """A TIFF file laid out by hand: data blocks and IFDs in the order they
    are added; values that do not fit their entry follow the IFD."""

    def __init__(self, be=False, big=False):
        self.be, self.big = be, big
        self.o = ">" if be else "<"
        self.buf = bytearray(b"MM" if be else b"II")
        if big:
            self.buf += struct.pack(self.o + "HHHQ", 43, 8, 0, 0)
        else:
            self.buf += struct.pack(self.o + "HI", 42, 0)
        self.first = None

    def align(self):
        if len(self.buf) % 2:
            self.buf += b"\0"

    def blob(self, data):
        self.align()
        at = len(self.buf)
        self.buf += data
        return at

    def ifd(self, entries, next_offset=0):
        """entries: (tag, type, values) with values a list of numbers (pairs
        for RATIONAL) or bytes."""
        self.align()
        o, big = self.o, self.big
        count_fmt, entry_fmt, field = ("Q", "HHQ", 8) if big else ("H", "HHI", 4)
        head = 8 if big else 2
        start = len(self.buf)
        size = head + len(entries) * (20 if big else 12) + field
        values = bytearray()
        table = bytearray(struct.pack(o + count_fmt, len(entries)))
        for tag, typ, vals in sorted(entries, key=lambda e: e[0]):
            if isinstance(vals, (bytes, bytearray)):
                raw, count = bytes(vals), len(vals)
            elif typ == RATIONAL:
                raw = b"".join(struct.pack(o + "II", n, d) for n, d in vals)
                count = len(vals)
            else:
                raw = struct.pack(o + TYPE_FORMAT[typ] * len(vals), *vals)
                count = len(vals)
            table += struct.pack(o + entry_fmt, tag, typ, count)
            if len(raw) <= field:
                table += raw + b"\0" * (field - len(raw))
            else:
                at = start + size + len(values)
                values += raw + (b"\0" if len(raw) % 2 else b"")
                table += struct.pack(o + ("Q" if big else "I"), at)
        table += struct.pack(o + ("Q" if big else "I"), next_offset)
        self.buf += table + values
        if self.first is None:
            self.set_first(start)
        return start

    def set_first(self, offset):
        self.first = offset
        if self.big:
            struct.pack_into(self.o + "Q", self.buf, 8, offset)
        else:
            struct.pack_into(self.o + "I", self.buf, 4, offset)

    def set_next(self, ifd, offset):
        o = self.o
        n = struct.unpack_from(o + ("Q" if self.big else "H"), self.buf, ifd)[0]
        at = ifd + (8 + 20 * n if self.big else 2 + 12 * n)
        struct.pack_into(o + ("Q" if self.big else "I"), self.buf, at, offset)

    def bytes(self):
        return bytes(self.buf)


def image_entries(w, h, bits, spp, photometric, offsets, counts, compression=1, rows=None, extra=()):
    e = [(256, LONG, [w]), (257, LONG, [h]), (258, SHORT, [bits] * spp), (259, SHORT, [compression]),
         (262, SHORT, [photometric]), (273, LONG, offsets), (277, SHORT, [spp]),
         (278, LONG, [rows if rows is not None else h]), (279, LONG, counts)]
    return e + list(extra)


def pack_samples(values, bits, width, spp):
    """Rows of samples (h x w*spp) packed most significant bit first, each
    row padded to a byte."""
    out = bytearray()
    for row in values:
        acc, n = 0, 0
        for v in row:
            acc = acc << bits | int(v)
            n += bits
        pad = (-n) % 8
        acc <<= pad
        out += acc.to_bytes((n + pad) // 8, "big")
    return bytes(out)


def write_pam(path, rgba):
    h, w, _ = rgba.shape
    wide = rgba.dtype != np.uint8
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL %d\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (
        w, h, 65535 if wide else 255)
    with open(path, "wb") as f:
        f.write(head.encode() + rgba.astype(">u2" if wide else np.uint8).tobytes())


def grey_rgba(g, full=255):
    g = np.asarray(g)
    return np.stack([g, g, g, np.full(g.shape, full)], -1).astype(np.uint8 if full == 255 else np.uint16)


def simple(values, bits, spp=1, photometric=1, be=False, big=False, extra=(), compression=1, data=None, rows=None):
    """A one-strip file of the samples (h x w*spp)."""
    values = np.asarray(values)
    h, n = values.shape
    w = n // spp
    t = Tiff(be, big)
    strip = data if data is not None else pack_samples(values, bits, w, spp)
    at = t.blob(strip)
    t.ifd(image_entries(w, h, bits, spp, photometric, [at], [len(strip)], compression, rows, extra))
    return t.bytes()


def main():
    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(41)
    checks = []

    def put(name, data):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)

    def expect(name, op, what):
        checks.append("%s\t%s\t%s" % (name, op, what))

    def expect_pam(name, rgba, op="decode", tolerance=0):
        pam = name.rsplit(".", 1)[0] + ("" if op == "decode" else "_" + op.replace(":", "")) + ".pam"
        write_pam(os.path.join(out, pam), rgba)
        expect(name, op, "pam:%s:%d" % (pam, tolerance))

    W, H = 13, 5
    scale = {2: 80, 3: 36, 4: 17, 5: 8, 6: 4, 7: 2}

    # Grey of 1 to 7 bits, contiguous: 1 bit is 0 or 255, 2 to 7 bits
    # v x scale; white-is-zero is the inverse.
    for bits in (1, 2, 4, 7):
        v = rng.integers(0, 1 << bits, (H, W))
        v[0, :2] = [0, (1 << bits) - 1]
        for photometric in (0, 1):
            g = v * 255 if bits == 1 else v * scale[bits]
            if photometric == 0:
                g = 255 - g
            name = "grey%d_%s.tif" % (bits, "white" if photometric == 0 else "black")
            put(name, simple(v, bits, photometric=photometric, be=bits == 4))
            expect_pam(name, grey_rgba(g))

    # Wider grey: 12 bits (shifted up), 24 and 64 bits (top 16 bits), in
    # both byte orders.
    for bits in (12, 24, 64):
        v = rng.integers(0, 1 << min(bits, 62), (H, W), dtype=np.uint64)
        for be in (False, True):
            name = "grey%d_%s.tif" % (bits, "be" if be else "le")
            if bits == 12:
                data, want = pack_samples(v, 12, W, 1), v << 4
            elif bits == 24:
                data = b"".join(int(x).to_bytes(3, "big" if be else "little") for x in v.flat)
                want = v >> 8
            else:
                data = v.astype(">u8" if be else "<u8").tobytes()
                want = v >> 48
            put(name, simple(v, bits, be=be, data=data))
            expect_pam(name, grey_rgba(want.astype(np.uint16), 65535))

    # Separate planes of 2 and 4 bits: v x 255 / (2^b - 1).
    for bits in (2, 4):
        planes = rng.integers(0, 1 << bits, (3, H, W))
        t = Tiff()
        strips = [pack_samples(p, bits, W, 1) for p in planes]
        offsets = [t.blob(s) for s in strips]
        t.ifd(image_entries(W, H, bits, 3, 2, offsets, [len(s) for s in strips], extra=[(284, SHORT, [2])]))
        name = "planes%d.tif" % bits
        put(name, t.bytes())
        rgb = np.moveaxis(planes * 255 // ((1 << bits) - 1), 0, -1)
        expect_pam(name, np.concatenate([rgb, np.full((H, W, 1), 255)], -1).astype(np.uint8))

    # TIFF's defaults: no Compression (1), no BitsPerSample and
    # SamplesPerPixel (one sample of one bit), no RowsPerStrip.
    g = rng.integers(0, 256, (H, W))
    t = Tiff()
    at = t.blob(bytes(g.astype(np.uint8).flat))
    t.ifd([(256, SHORT, [W]), (257, SHORT, [H]), (258, SHORT, [8]), (262, SHORT, [1]), (273, LONG, [at]),
           (279, LONG, [W * H])])
    put("no_compression.tif", t.bytes())
    expect_pam("no_compression.tif", grey_rgba(g))
    bits = rng.integers(0, 2, (H, W))
    t = Tiff()
    data = pack_samples(bits, 1, W, 1)
    at = t.blob(data)
    t.ifd([(256, SHORT, [W]), (257, SHORT, [H]), (262, SHORT, [1]), (273, LONG, [at]), (279, LONG, [len(data)])])
    put("no_bits.tif", t.bytes())
    expect_pam("no_bits.tif", grey_rgba(bits * 255))

    # Palettes: 4-bit indices into a 16-bit colour map (its high bytes); an
    # index past the map.
    cmap = rng.integers(0, 65536, (3, 16))
    idx = rng.integers(0, 16, (H, W))
    name = "palette4.tif"
    put(name, simple(idx, 4, photometric=3, extra=[(320, SHORT, list(cmap.flatten()))]))
    rgb = np.stack([cmap[c][idx] >> 8 for c in range(3)] + [np.full((H, W), 255)], -1)
    expect_pam(name, rgb.astype(np.uint8))
    idx2 = np.zeros((H, W), int)
    idx2[2, 3] = 2
    put("palette_past.tif", simple(idx2, 8, photometric=3, extra=[(320, SHORT, [1, 2, 3, 4, 5, 6])]))
    expect("palette_past.tif", "decode", "refuse:palette index lies past the colour map")
    put("palette_nomap.tif", simple(idx2, 8, photometric=3))
    expect("palette_nomap.tif", "decode", "refuse:no colour map")

    # 24-bit floats (sign, 7 exponent bits counted from 2^-63, 16 mantissa
    # bits): 1.0, 0.5, 0.25 + 1/8, -1, 0, 2, infinity, a subnormal.
    values = [0x3F0000, 0x3E0000, 0x3D8000, 0xBF0000, 0x000000, 0x400000, 0x7F0000, 0x000001]
    want = [65535, 32767, int(0.375 * 65535), 0, 0, 65535, 65535, 0]
    for be in (False, True):
        data = b"".join(v.to_bytes(3, "big" if be else "little") for v in values)
        name = "float24_%s.tif" % ("be" if be else "le")
        put(name, simple(np.array([values]), 24, be=be, data=data, extra=[(339, SHORT, [3])]))
        expect_pam(name, grey_rgba(np.array([want]), 65535))

    # CMYK with alpha, contiguous and as planes; BGRA (65534); grey with
    # alpha (two samples: transparent black).
    s = rng.integers(0, 256, (H, W, 5))
    ink = lambda c: np.floor((((255.0 - s[..., c]) / 255.0) * (255.0 - s[..., 3])) / 255.0 * 255.0)
    cmyk_alpha = np.stack([ink(0), ink(1), ink(2), s[..., 4]], -1).astype(np.uint8)
    put("cmyk5.tif", simple(s.reshape(H, W * 5), 8, spp=5, photometric=5))
    expect_pam("cmyk5.tif", cmyk_alpha)
    t = Tiff(be=True)
    strips = [bytes(s[..., c].astype(np.uint8).flat) for c in range(5)]
    offsets = [t.blob(x) for x in strips]
    t.ifd(image_entries(W, H, 8, 5, 5, offsets, [len(x) for x in strips], extra=[(284, SHORT, [2])]))
    put("cmyk5_planes.tif", t.bytes())
    # The fifth plane is not read: separate planes carry four channels.
    expect_pam("cmyk5_planes.tif", np.concatenate([cmyk_alpha[..., :3], np.full((H, W, 1), 255)], -1)
               .astype(np.uint8))
    b = s[..., :4]
    put("bgra.tif", simple(b.reshape(H, W * 4), 8, spp=4, photometric=65534))
    expect_pam("bgra.tif", np.stack([b[..., 2], b[..., 1], b[..., 0], b[..., 3]], -1).astype(np.uint8))
    put("grey_alpha.tif", simple(s[..., :2].reshape(H, W * 2), 8, spp=2, photometric=1))
    expect_pam("grey_alpha.tif", np.zeros((H, W, 4), np.uint8))

    # RowsPerStrip 0 over 3 strips of 10 rows: 4, 4 and 2 rows.
    g = rng.integers(0, 256, (10, W)).astype(np.uint8)
    t = Tiff()
    parts = [g[0:4], g[4:8], g[8:10]]
    offsets = [t.blob(bytes(p.flat)) for p in parts]
    t.ifd(image_entries(W, 10, 8, 1, 1, offsets, [p.size for p in parts], rows=0))
    put("rows0.tif", t.bytes())
    expect_pam("rows0.tif", grey_rgba(g))

    # A first strip without a byte count (uncompressed: width x rows).
    t = Tiff()
    at = t.blob(bytes(g.flat))
    t.ifd([(256, LONG, [W]), (257, LONG, [10]), (258, SHORT, [8]), (262, SHORT, [1]), (273, LONG, [at])])
    put("no_counts.tif", t.bytes())
    expect_pam("no_counts.tif", grey_rgba(g))

    # Strips past the end: cut when compressed (the stream holds the rows),
    # refused when uncompressed; a strip beyond the end.
    z = zlib.compress(bytes(g.flat))
    t = Tiff()
    ifd = t.ifd(image_entries(W, 10, 8, 1, 1, [0], [len(z) + 5000], compression=8))
    at = t.blob(z)
    buf = bytearray(t.bytes())
    struct.pack_into("<I", buf, ifd + 2 + 12 * 5 + 8, at)
    put("deflate_past_end.tif", bytes(buf))
    expect_pam("deflate_past_end.tif", grey_rgba(g))
    t = Tiff()
    ifd = t.ifd(image_entries(W, 10, 8, 1, 1, [0], [g.size]))
    at = t.blob(bytes(g.flat)[:-20])
    buf = bytearray(t.bytes())
    struct.pack_into("<I", buf, ifd + 2 + 12 * 5 + 8, at)
    put("none_past_end.tif", bytes(buf))
    expect("none_past_end.tif", "decode", "refuse:uncompressed strip runs past the end")
    t = Tiff()
    t.ifd(image_entries(W, 10, 8, 1, 1, [1 << 30], [g.size], compression=8))
    put("strip_beyond.tif", t.bytes())
    expect("strip_beyond.tif", "decode", "refuse:strip lies beyond the end")

    # Streams far longer than their strip: only the strip's bytes are made.
    big_zeros = zlib.compress(b"\0" * (64 << 20), 9)
    put("deflate_bomb.tif", simple(np.zeros((4, 16)), 8, compression=8, data=big_zeros))
    expect_pam("deflate_bomb.tif", grey_rgba(np.zeros((4, 16))))
    put("lzw_bomb.tif", simple(np.zeros((4, 16)), 8, compression=5, data=lzw_encode(b"\0" * (8 << 20))))
    expect_pam("lzw_bomb.tif", grey_rgba(np.zeros((4, 16))))
    put("lzw_short.tif", simple(np.zeros((4, 16)), 8, compression=5, data=lzw_encode(b"\0" * 40)))
    expect("lzw_short.tif", "decode", "refuse:fewer bytes than its rows need")
    put("packbits_cut.tif", simple(np.zeros((4, 16)), 8, compression=32773, data=b"\x05abc"))
    expect("packbits_cut.tif", "decode", "refuse:PackBits")

    # Refused kinds, each with its reason.
    g8 = rng.integers(0, 256, (H, W))
    refusals = [
        ("planar32768.tif", dict(extra=[(284, SHORT, [32768])]), "planar configuration 32768"),
        ("planar3.tif", dict(extra=[(284, SHORT, [3])]), "planar configuration is neither"),
        ("compression2.tif", dict(compression=2), "compression is not one"),
        ("compression_fax3.tif", dict(compression=3), "fax strips need one sample of 1 bit"),
        ("compression_fax4.tif", dict(compression=4), "fax strips need one sample of 1 bit"),
        ("predictor3.tif", dict(extra=[(317, SHORT, [3])]), "predictor"),
        ("signed8.tif", dict(extra=[(339, SHORT, [2])]), "unsigned integers only"),
        ("samples6.tif", dict(spp=6), "samples per pixel"),
    ]
    for name, kw, why in refusals:
        spp = kw.pop("spp", 1)
        put(name, simple(np.tile(g8, spp), 8, spp=spp, **kw))
        expect(name, "decode", "refuse:" + why)
    s16 = rng.integers(0, 65536, (H, W))
    put("signed16.tif", simple(s16, 16, data=s16.astype("<u2").tobytes(), extra=[(339, SHORT, [2])]))
    expect("signed16.tif", "decode", "refuse:unsigned integers or floats")
    put("float8.tif", simple(g8, 8, extra=[(339, SHORT, [3])]))
    expect("float8.tif", "decode", "refuse:unsigned integers only")
    put("float12.tif", simple(g8, 12, extra=[(339, SHORT, [3])]))
    expect("float12.tif", "decode", "refuse:floating-point samples of this width")
    t = Tiff()
    t.ifd([(256, SHORT, [W]), (257, SHORT, [H]), (258, SHORT, [8]), (322, SHORT, [0]), (323, SHORT, [16]),
           (324, LONG, [8]), (325, LONG, [8])])
    put("tile_width0.tif", t.bytes())
    expect("tile_width0.tif", "decode", "refuse:tile width or length")

    # Absurd sizes, refused before anything is allocated for them.
    t = Tiff()
    t.ifd(image_entries(0x7FFFFFFF, 0x7FFFFFFF, 8, 1, 1, [8], [8]))
    put("huge.tif", t.bytes())
    expect("huge.tif", "decode", "refuse:too many pixels")
    t = Tiff()
    t.ifd(image_entries(0x10000, 0x10000, 8, 1, 1, [8], [8]))
    put("huge2.tif", t.bytes())
    expect("huge2.tif", "decode", "refuse:too many pixels")
    t = Tiff()
    t.ifd([(256, LONG, [100]), (257, LONG, [100]), (258, SHORT, [8]), (262, SHORT, [1]), (322, LONG, [1 << 20]),
           (323, LONG, [1 << 20]), (324, LONG, [8]), (325, LONG, [8])])
    put("huge_tile.tif", t.bytes())
    expect("huge_tile.tif", "decode", "refuse:tile has too many pixels")
    t = Tiff()
    t.ifd(image_entries(4000000000, 1, 8, 1, 1, [8], [8]))
    put("width_4g.tif", t.bytes())
    expect("width_4g.tif", "decode", "refuse:too many pixels")

    # Page chains: a loop back to the first page is one page too many; a
    # next IFD past the end ends the chain.
    t = Tiff()
    pages = []
    for i in range(3):
        p = rng.integers(0, 256, (H, W)).astype(np.uint8)
        at = t.blob(bytes(p.flat))
        pages.append((t.ifd(image_entries(W, H, 8, 1, 1, [at], [p.size])), p))
    t.set_next(pages[0][0], pages[1][0])
    t.set_next(pages[1][0], pages[2][0])
    t.set_next(pages[2][0], pages[0][0])
    put("loop.tif", t.bytes())
    expect("loop.tif", "pages", "count:3")
    for i in range(3):
        expect_pam("loop.tif", grey_rgba(pages[i][1]), "page:%d" % i)
    expect("loop.tif", "page:3", "refuse:returns to a page already read")
    t = Tiff()
    p = rng.integers(0, 256, (H, W)).astype(np.uint8)
    at = t.blob(bytes(p.flat))
    t.ifd(image_entries(W, H, 8, 1, 1, [at], [p.size]), next_offset=1 << 28)
    put("next_past_end.tif", t.bytes())
    expect("next_past_end.tif", "pages", "count:1")
    expect("next_past_end.tif", "page:1", "refuse:IFD lies beyond the end")
    expect("next_past_end.tif", "page:70000", "refuse:65535 pages")

    # A page keeps nothing of the page before: a float page with
    # TransferFunction and Predictor, then an 8-bit page without them.
    t = Tiff()
    f = rng.uniform(0, 1, (H, W)).astype("<f4")
    bits32 = f.view("<u4").astype(np.int64)
    fz = zlib.compress(np.concatenate([bits32[:, :1], np.diff(bits32, axis=1) % (1 << 32)], 1)
                       .astype("<u4").tobytes())
    at = t.blob(fz)
    first = t.ifd(image_entries(W, H, 32, 1, 1, [at], [len(fz)], compression=8,
                                extra=[(339, SHORT, [3]), (317, SHORT, [2])]))
    at = t.blob(bytes(p.flat))
    second = t.ifd([(256, LONG, [W]), (257, LONG, [H]), (258, SHORT, [8]), (262, SHORT, [1]), (273, LONG, [at]),
                    (279, LONG, [p.size])])
    t.set_next(first, second)
    put("float_then_8bit.tif", t.bytes())
    expect_pam("float_then_8bit.tif", grey_rgba(np.floor(f.astype(np.float64) * 65535).astype(np.uint16), 65535),
               "page:0")
    expect_pam("float_then_8bit.tif", grey_rgba(p), "page:1")

    # One tile over the whole picture reads as one strip; a cut tiled file
    # keeps the tiles before the cut.
    TW, TH = 16, 16
    pic = rng.integers(0, 256, (TH, TW, 3)).astype(np.uint8)
    t = Tiff()
    at = t.blob(bytes(pic.flat))
    t.ifd([(256, LONG, [TW]), (257, LONG, [TH]), (258, SHORT, [8, 8, 8]), (262, SHORT, [2]), (277, SHORT, [3]),
           (322, LONG, [TW]), (323, LONG, [TH]), (324, LONG, [at]), (325, LONG, [pic.size])])
    put("one_tile.tif", t.bytes())
    expect_pam("one_tile.tif", np.concatenate([pic, np.full((TH, TW, 1), 255, np.uint8)], -1))
    big = rng.integers(0, 256, (32, 48)).astype(np.uint8)
    tiles = [big[y:y + 16, x:x + 16] for y in (0, 16) for x in (0, 16, 32)]
    t = Tiff()
    ifd = t.ifd([(256, LONG, [48]), (257, LONG, [32]), (258, SHORT, [8]), (262, SHORT, [1]), (322, LONG, [16]),
                 (323, LONG, [16]), (324, LONG, [0] * 6), (325, LONG, [256] * 6)])
    offsets = [t.blob(bytes(x.flat)) for x in tiles]
    data = bytearray(t.bytes())
    n = struct.unpack_from("<H", data, ifd)[0]
    for k in range(n):
        tag, typ, count, val = struct.unpack_from("<HHII", data, ifd + 2 + 12 * k)
        if tag == 324:
            struct.pack_into("<6I", data, val, *offsets)
    cut = bytes(data[:offsets[3] + 100])
    put("tiles_cut.tif", cut)
    kept = np.zeros((32, 48, 4), np.uint8)
    kept[:16] = grey_rgba(big[:16])
    expect_pam("tiles_cut.tif", kept)

    # Photoshop image resources with a JPEG thumbnail (resource 1036:
    # a 28-byte header whose compressed size accounts for the rest), in
    # either byte order; the header rule broken; a file without it.
    thumb = rng.integers(0, 256, (12, 20, 3)).astype(np.uint8)
    jpeg = io.BytesIO()
    Image.fromarray(thumb).save(jpeg, "JPEG", quality=95, subsampling=0)
    jpeg = jpeg.getvalue()
    decoded = np.asarray(Image.open(io.BytesIO(jpeg)).convert("RGB"))
    want = np.concatenate([decoded, np.full((12, 20, 1), 255, np.uint8)], -1)

    def resources(jpeg_size_field):
        head = struct.pack(">IIIIIIHH", 1, 20, 12, 60, 720, jpeg_size_field, 24, 1)
        data = head + jpeg
        other = b"8BIM" + struct.pack(">HHI", 1005, 0, 16) + b"\1" * 16
        block = b"8BIM" + struct.pack(">HHI", 1036, 0, len(data)) + data + (b"\0" if len(data) % 2 else b"")
        return other + block

    for be, name, field, ok in ((False, "photoshop_le.tif", len(jpeg), True), (True, "photoshop_be.tif",
                                len(jpeg), True), (False, "photoshop_badsize.tif", len(jpeg) + 1, False)):
        put(name, simple(g8, 8, be=be, extra=[(34377, UNDEFINED, resources(field))]))
        expect_pam(name, grey_rgba(g8))
        if ok:
            expect_pam(name, want, "preview", 2)
            expect_pam(name, want, "thumb:20:12", 2)
        else:
            expect(name, "preview", "refuse:no Photoshop thumbnail")
    put("photoshop_nosig.tif", simple(g8, 8, extra=[(34377, BYTE, b"8BIX" + resources(len(jpeg))[4:])]))
    expect("photoshop_nosig.tif", "preview", "refuse:no Photoshop thumbnail")

    # Grey JPEG strips of a 16 x 8 page: a frame of the page's size, a
    # taller one (its extra rows cut), a shorter one and a narrower one.
    def jpeg_strip(w, h):
        pic = rng.integers(0, 256, (h, w)).astype(np.uint8)
        data = io.BytesIO()
        Image.fromarray(pic).save(data, "JPEG", quality=90)
        return data.getvalue(), np.asarray(Image.open(io.BytesIO(data.getvalue())).convert("L"))

    for name, (jw, jh), why in (("jpeg_strip.tif", (16, 8), None), ("jpeg_taller.tif", (16, 12), None),
                                ("jpeg_shorter.tif", (16, 4), "fewer bytes than its rows need"),
                                ("jpeg_narrower.tif", (12, 8), "not as wide as its picture")):
        data, decoded = jpeg_strip(jw, jh)
        put(name, simple(np.zeros((8, 16)), 8, compression=7, data=data))
        if why:
            expect(name, "decode", "refuse:" + why)
        else:
            expect_pam(name, grey_rgba(decoded[:8]), tolerance=2)

    # SubIFDs of the IFD type and an Exif IFD are read beside the image.
    t = Tiff()
    at = t.blob(bytes(g8.astype(np.uint8).flat))
    sub = t.ifd([(256, LONG, [1]), (257, LONG, [1])])
    exif = t.ifd([(33434, RATIONAL, [(1, 250)])])
    t.set_first(t.ifd(image_entries(W, H, 8, 1, 1, [at], [g8.size],
                                    extra=[(330, IFD, [sub]), (34665, LONG, [exif]),
                                           (271, ASCII, b"Maker\0")])))
    put("subifds.tif", t.bytes())
    expect_pam("subifds.tif", grey_rgba(g8))

    with open(os.path.join(out, "made.txt"), "w") as f:
        f.write("\n".join(checks) + "\n")


def lzw_encode(data):
    """TIFF LZW: codes most significant bit first, 9 bits wide at first and
    one bit wider from the code after entry 510 (1022, 2046) on; a clear
    code when the table is full."""
    out = bytearray()
    acc, nbits, width = 0, 0, 9

    def emit(code):
        nonlocal acc, nbits
        acc = acc << width | code
        nbits += width
        while nbits >= 8:
            nbits -= 8
            out.append(acc >> nbits & 0xFF)
        acc &= (1 << nbits) - 1

    emit(256)
    table, nxt, prefix = {}, 258, None
    for c in data:
        if prefix is None:
            prefix = c
            continue
        code = table.get((prefix, c))
        if code is not None:
            prefix = code
            continue
        emit(prefix)
        table[(prefix, c)] = nxt
        nxt += 1
        if nxt + 1 >= 1 << width and width < 12:
            width += 1
        if nxt >= 4093:
            emit(256)
            table, nxt, width = {}, 258, 9
        prefix = c
    if prefix is not None:
        emit(prefix)
    emit(257)
    if nbits:
        out.append(acc << (8 - nbits) & 0xFF)
    return bytes(out)


if __name__ == "__main__":
    main()
