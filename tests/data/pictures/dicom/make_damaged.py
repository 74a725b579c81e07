#!/usr/bin/python3
"""Damaged DICOM files for the readers' tests, built element by element.

Usage: make_damaged.py OUTDIR

Writes deep nesting, lengths that wrap a 32-bit sum, frames too large to
decode (also one whose 32-bit size wraps), out-of-order tags and unknown
VRs, in PS3.10 files (explicit VR after the preamble and "DICM") and bare
implicit VR data sets. OUTDIR/reasons.txt names each file, the reader
that must take it (32 for the file reader, 33 for the bare one) and the
reason it must refuse it with, separated by tabs.
"""
import os
import struct
import sys

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
LONG = {b"OB", b"OD", b"OF", b"OL", b"OW", b"SQ", b"UC", b"UN", b"UR", b"UT"}
UNDEFINED = 0xFFFFFFFF


def el(group, element, vr, value, length=None):
    n = len(value) if length is None else length
    head = struct.pack("<HH", group, element) + vr
    head += struct.pack("<HI", 0, n) if vr in LONG else struct.pack("<H", n)
    return head + value


def iel(group, element, value, length=None):
    return struct.pack("<HHI", group, element, len(value) if length is None else length) + value


def us(element, v):
    return el(0x0028, element, b"US", struct.pack("<H", v))


def ul(element, v):
    return el(0x0028, element, b"UL", struct.pack("<I", v))


def ius(element, v):
    return iel(0x0028, element, struct.pack("<H", v))


def item(body, length=None):
    return struct.pack("<HHI", 0xFFFE, 0xE000, len(body) if length is None else length) + body


ITEM_END = struct.pack("<HHI", 0xFFFE, 0xE00D, 0)
SEQ_END = struct.pack("<HHI", 0xFFFE, 0xE0DD, 0)


def dicom_file(data_set):
    syntax = b"1.2.840.10008.1.2.1\0"
    meta = el(0x0002, 0x0010, b"UI", syntax)
    return b"\0" * 128 + b"DICM" + el(0x0002, 0x0000, b"UL", struct.pack("<I", len(meta))) + meta + data_set


def image(rows=2, cols=2, implicit=False, pixels=b"\x0a\x14\x1e\x28"):
    if implicit:
        return (ius(0x0002, 1) + ius(0x0010, rows) + ius(0x0011, cols) + ius(0x0100, 8) + ius(0x0101, 8) +
                iel(0x7FE0, 0x0010, pixels))
    return (us(0x0002, 1) + us(0x0010, rows) + us(0x0011, cols) + us(0x0100, 8) + us(0x0101, 8) +
            el(0x7FE0, 0x0010, b"OB", pixels))


def nested(levels, implicit):
    body = iel(0x0008, 0x0100, b"AB") if implicit else el(0x0008, 0x0100, b"SH", b"AB")
    for _ in range(levels):
        if implicit:
            body = iel(0x0008, 0x1140, b"", UNDEFINED) + item(body + ITEM_END, UNDEFINED) + SEQ_END
        else:
            body = el(0x0008, 0x1140, b"SQ", b"", UNDEFINED) + item(body + ITEM_END, UNDEFINED) + SEQ_END
    return body


files = [
    ("deep-nesting.dcm", 32, dicom_file(nested(65, False) + image()), "sequences nest more than 64 levels deep"),
    ("deep-nesting-bare", 33, nested(65, True) + image(implicit=True), "sequences nest more than 64 levels deep"),
    ("wrapped-element.dcm", 32,
     dicom_file(el(0x0008, 0x0060, b"CS", b"OT") + el(0x0009, 0x1000, b"OB", b"abcd", 0xFFFFFFF0) + image()),
     "an element's value runs past its data set or the file"),
    ("wrapped-item.dcm", 32,
     dicom_file(el(0x0008, 0x1140, b"SQ", item(el(0x0008, 0x0100, b"SH", b"AB"), 0xFFFFFFF8)) + image()),
     "an item runs past its sequence"),
    ("wrapped-sequence.dcm", 32, dicom_file(el(0x0008, 0x1140, b"SQ", item(b""), 0xFFFFFFF8) + image()),
     "a sequence runs past its data set"),
    ("wrapped-bare", 33, image(implicit=True)[:10] + iel(0x0028, 0x0010, b"\x02\x00", 0xFFFFFFF8),
     "an element's length is above 2^31 - 2"),
    ("huge-frame.dcm", 32,
     dicom_file(us(0x0002, 1) + ul(0x0010, 0xFFFFFFFF) + ul(0x0011, 0xFFFFFFFF) + us(0x0100, 8) + us(0x0101, 8) +
                el(0x7FE0, 0x0010, b"OB", b"\0" * 64)),
     "the frame is larger than a picture may be"),
    ("huge-frame-wrap.dcm", 32,
     dicom_file(us(0x0002, 3) + us(0x0010, 65535) + us(0x0011, 65535) + us(0x0100, 16) + us(0x0101, 16) +
                el(0x7FE0, 0x0010, b"OW", b"\0" * 4096)),
     "the frame is larger than a picture may be"),
    ("out-of-order.dcm", 32,
     dicom_file(el(0x0010, 0x0010, b"PN", b"AB") + el(0x0008, 0x0060, b"CS", b"OT") + image()),
     "an element's group comes before the previous one"),
    ("out-of-order-element.dcm", 32,
     dicom_file(el(0x0008, 0x0070, b"LO", b"AB") + el(0x0008, 0x0060, b"CS", b"OT") + image()),
     "an element comes before the previous one of its group"),
    ("out-of-order-bare", 33, image(implicit=True)[:10] + iel(0x0008, 0x0060, b"OT") + image(implicit=True)[10:],
     "an element's group comes before the previous one"),
    ("unknown-vr.dcm", 32, dicom_file(el(0x0008, 0x0119, b"UC", b"AB") + image()),
     "an element has a VR this reader does not know"),
]

with open(os.path.join(OUT, "reasons.txt"), "w") as f:
    for name, reader, data, reason in files:
        with open(os.path.join(OUT, name), "wb") as g:
            g.write(data)
        f.write("%s\t%d\t%s\n" % (name, reader, reason))
