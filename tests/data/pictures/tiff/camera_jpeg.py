#!/usr/bin/python3
"""Writes a JPEG file as a camera writes it: a main picture and a thumbnail
encoded by cjpeg, and an Exif APP1 segment with about forty tags in IFD0,
the Exif IFD (with a maker note) and the interoperability IFD, a GPS IFD
with seconds, and IFD1 with the thumbnail.

usage: camera_jpeg.py OUT.jpg [--size W H] [--thumb W H] [--big-endian]
                      [--exif-only OUT.exif]"""
import argparse
import struct
import subprocess
import sys


def ppm(w, h, seed):
    """Gradients and a pattern; rows are built from 256 templates, so that
    pictures of many megapixels are made quickly."""
    red = bytes(((x * 255 // max(w - 1, 1) + seed) & 255) for x in range(w))
    templates = []
    for k in range(min(h, 256)):
        row = bytearray(3 * w)
        row[0::3] = red
        row[2::3] = bytes((((x ^ k) * 7 + seed * 3) & 255) for x in range(w))
        templates.append(row)
    out = bytearray(b"P6\n%d %d\n255\n" % (w, h))
    for y in range(h):
        row = templates[y & 255]
        row[1::3] = bytes([(y * 255 // max(h - 1, 1)) & 255]) * w
        out += row
    return bytes(out)


def cjpeg(w, h, seed, quality):
    return subprocess.run(["cjpeg", "-quality", str(quality)], input=ppm(w, h, seed),
                          stdout=subprocess.PIPE, check=True).stdout


class Tiff:
    """Classic TIFF IFDs laid out one after the other, values after each."""

    def __init__(self, big_endian):
        self.e = ">" if big_endian else "<"
        self.out = bytearray((b"MM" if big_endian else b"II") + struct.pack(self.e + "HI", 42, 8))

    def pack(self, fmt, *v):
        return struct.pack(self.e + fmt, *v)

    def ifd(self, entries, next_offset=0):
        """entries: (tag, type, count, value bytes); answers the IFD's
        offset and the file positions of each value field."""
        if len(self.out) & 1:
            self.out += b"\0"
        at = len(self.out)
        values_at = at + 2 + 12 * len(entries) + 4
        body, values, fields = self.pack("H", len(entries)), bytearray(), []
        for tag, typ, count, value in sorted(entries):
            fields.append(at + 2 + 12 * len(fields) + 8)
            body += self.pack("HHI", tag, typ, count)
            if len(value) <= 4:
                body += value.ljust(4, b"\0")
            else:
                if len(values) & 1:
                    values += b"\0"
                body += self.pack("I", values_at + len(values))
                values += value
        body += self.pack("I", next_offset)
        self.out += body + values
        return at, dict(zip([e[0] for e in sorted(entries)], fields))

    def put32(self, pos, v):
        self.out[pos:pos + 4] = self.pack("I", v)

    # Entries.
    def ascii(self, tag, text):
        b = text.encode("latin-1") + b"\0"
        return (tag, 2, len(b), b)

    def short(self, tag, *v):
        return (tag, 3, len(v), self.pack("%dH" % len(v), *v))

    def long(self, tag, *v):
        return (tag, 4, len(v), self.pack("%dI" % len(v), *v))

    def rational(self, tag, *pairs):
        return (tag, 5, len(pairs), b"".join(self.pack("II", n, d) for n, d in pairs))

    def srational(self, tag, *pairs):
        return (tag, 10, len(pairs), b"".join(self.pack("ii", n, d) for n, d in pairs))

    def undefined(self, tag, b):
        return (tag, 7, len(b), b)

    def byte(self, tag, *v):
        return (tag, 1, len(v), bytes(v))


def maker_note(t):
    """A maker note in the form of a Nikon type 3 note: its own TIFF
    header and IFD, with offsets relative to that header."""
    inner = Tiff(t.e == ">")
    inner.ifd([inner.undefined(1, b"0210"), inner.short(2, 0, 400), inner.ascii(4, "FINE   "),
               inner.ascii(5, "AUTO        "), inner.undefined(0x97, bytes(range(256)) * 2)])
    return b"Nikon\0\x02\x10\0\0" + bytes(inner.out)


def exif_block(big_endian, thumb):
    t = Tiff(big_endian)
    interop, _ = t.ifd([t.ascii(1, "R98"), t.undefined(2, b"0100")])
    exif, _ = t.ifd([
        t.rational(33434, (1, 250)), t.rational(33437, (56, 10)), t.short(34850, 2), t.short(34855, 800),
        t.undefined(36864, b"0231"), t.ascii(36867, "2023:07:14 09:08:07"), t.ascii(36868, "2023:07:14 09:08:07"),
        t.undefined(37121, b"\x01\x02\x03\x00"), t.srational(37377, (7965784, 1000000)),
        t.rational(37378, (4970854, 1000000)), t.srational(37380, (-2, 6)), t.rational(37381, (36, 10)),
        t.short(37383, 5), t.short(37385, 16), t.rational(37386, (500, 10)), t.undefined(37500, maker_note(t)),
        t.undefined(37510, b"ASCII\0\0\0holiday"), t.ascii(37520, "42"), t.undefined(40960, b"0100"),
        t.short(40961, 1), t.long(40962, 6000), t.long(40963, 4000), t.long(40965, interop), t.short(41495, 2),
        t.short(41986, 0), t.short(41987, 0), t.short(41989, 75), t.short(41990, 0),
        t.ascii(42036, "24-70mm f/2.8")])
    gps, _ = t.ifd([
        t.byte(0, 2, 3, 0, 0), t.ascii(1, "S"), t.rational(2, (48, 1), (51, 1), (2988, 100)), t.ascii(3, "W"),
        t.rational(4, (2, 1), (17, 1), (4032, 100)), t.byte(5, 1), t.rational(6, (1250, 100)),
        t.rational(7, (9, 1), (8, 1), (7, 1)), t.ascii(29, "2023:07:14")])
    ifd1, f1 = t.ifd([t.short(259, 6), t.rational(282, (72, 1)), t.rational(283, (72, 1)), t.short(296, 2),
                      t.long(513, 0), t.long(514, len(thumb))])
    ifd0, _ = t.ifd([
        t.ascii(270, "Harbour at dusk"), t.ascii(271, "Acme Optical"), t.ascii(272, "Acme D850 \"Pro\""),
        t.short(274, 8), t.rational(282, (300, 1)), t.rational(283, (300, 1)), t.short(296, 2),
        t.ascii(305, "Firmware 1.10"), t.ascii(306, "2024:02:29 23:59:58"), t.ascii(315, "A. Photographer"),
        t.short(531, 2), t.ascii(33432, "(c) A. Photographer"), t.long(34665, exif), t.long(34853, gps)],
        next_offset=ifd1)
    t.put32(4, ifd0)
    t.put32(f1[513], len(t.out))
    t.out += thumb
    return bytes(t.out)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--size", nargs=2, type=int, default=[320, 240])
    ap.add_argument("--thumb", nargs=2, type=int, default=[160, 120])
    ap.add_argument("--big-endian", action="store_true")
    ap.add_argument("--exif-only")
    a = ap.parse_args()
    thumb = cjpeg(a.thumb[0], a.thumb[1], 40, 75)
    block = exif_block(a.big_endian, thumb)
    if len(block) + 8 > 65535:
        sys.exit("camera_jpeg: the Exif block does not fit one segment")
    main_jpeg = cjpeg(a.size[0], a.size[1], 0, 90)
    app1 = b"\xff\xe1" + struct.pack(">H", len(block) + 8) + b"Exif\0\0" + block
    with open(a.out, "wb") as f:
        f.write(main_jpeg[:2] + app1 + main_jpeg[2:])
    if a.exif_only:
        with open(a.exif_only, "wb") as f:
            f.write(block)


if __name__ == "__main__":
    main()
