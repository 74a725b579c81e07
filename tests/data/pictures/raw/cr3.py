#!/usr/bin/python3
"""Canon CR3 files for the tests: the file-type box, "moov" with a "uuid"
box holding "CMT1" (a TIFF structure with the picture's width and height)
and "CMT2", a top-level "uuid" box with the "PRVW" preview JPEG, and
"mdat" beginning with the full-size JPEG.

usage: cr3.py OUT.cr3 --jpeg FILE.jpg [--preview FILE.jpg] [--size W H]
              [--size-bytes 2|4|8] [--minor N] [--mdat-64] [--nest N]
              [--child-size N] [--top-box TYPE] [--top-size N]
              [--preview-length N] [--no-moov] [--no-mdat] [--cut N]"""
import argparse
import struct

# The UUID of the box that carries the metadata boxes in "moov", and that
# of the preview's box.
CANON_UUID = bytes.fromhex("85c0b687820f11e08111f4ce462b6a48")
PREVIEW_UUID = bytes.fromhex("eaf42b5e1c984b88b9fbb7dc406e4d16")


def box(kind, content, size=None):
    return struct.pack(">I", len(content) + 8 if size is None else size) + kind + content


def box64(kind, content):
    return struct.pack(">I", 1) + kind + struct.pack(">Q", len(content) + 16) + content


def tiff(width, height, nbytes):
    """A little-endian TIFF structure with one IFD: ImageWidth, ImageLength."""
    entries = []
    for tag, v in ((256, width), (257, height)):
        if nbytes == 2:
            entries.append(struct.pack("<HHIHH", tag, 3, 1, v, 0))
        elif nbytes == 4:
            entries.append(struct.pack("<HHII", tag, 4, 1, v))
        else:  # 8 bytes: two LONGs, no form the decoder takes
            entries.append(struct.pack("<HHII", tag, 4, 2, 26 + 12 * 3))
    entries.append(struct.pack("<HHII", 0x10F, 2, 4, 0x6E6F6143))  # "Caon", filler
    return b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", len(entries)) + b"".join(entries) + b"\0" * 4 + b"\0" * 8


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("--jpeg", required=True)
    ap.add_argument("--preview")
    ap.add_argument("--size", nargs=2, type=int, default=[6000, 4000])
    ap.add_argument("--size-bytes", type=int, default=2)
    ap.add_argument("--minor", type=int, default=1)
    ap.add_argument("--brands", type=int, default=2, help="compatible brands in the file-type box (crx , isom, ...)")
    ap.add_argument("--mdat-64", action="store_true")
    ap.add_argument("--nest", type=int, default=1, help="uuid boxes around CMT1")
    ap.add_argument("--child-size", type=int, help="the size field of a child after CMT2")
    ap.add_argument("--top-box", help="a top-level box of this type before mdat")
    ap.add_argument("--top-size", type=int, help="its size field")
    ap.add_argument("--preview-length", type=int)
    ap.add_argument("--no-moov", action="store_true")
    ap.add_argument("--no-mdat", action="store_true")
    ap.add_argument("--cut", type=int)
    a = ap.parse_args()

    ftyp = box(b"ftyp", b"crx " + struct.pack(">I", a.minor) + (b"crx " + b"isom" * 8)[:4 * a.brands])
    cmt1 = box(b"CMT1", tiff(a.size[0], a.size[1], a.size_bytes))
    cmt2 = box(b"CMT2", tiff(a.size[0], a.size[1], a.size_bytes))
    inner = cmt1
    for _ in range(max(a.nest - 1, 0)):
        inner = box(b"uuid", CANON_UUID + inner)
    children = box(b"CNCV", b"CanonCR3_001/00.09.00/00.00.00") + inner + cmt2
    if a.child_size is not None:
        children += struct.pack(">I", a.child_size) + b"CMT3" + b"\0" * 16
    moov = box(b"moov", box(b"uuid", CANON_UUID + children) if a.nest else children)
    out = ftyp
    if not a.no_moov:
        out += moov
    if a.preview:
        jpg = open(a.preview, "rb").read()
        length = len(jpg) if a.preview_length is None else a.preview_length
        prvw = struct.pack(">I", len(jpg) + 24) + b"PRVW" + b"\0" * 12 + struct.pack(">I", length) + jpg
        out += box(b"uuid", PREVIEW_UUID + b"\0" * 8 + prvw)
    out += box(b"free", b"\0" * 8)
    if a.top_box:
        size = a.top_size if a.top_size is not None else 16
        out += struct.pack(">I", size & 0xFFFFFFFF) + a.top_box.encode() + b"\0" * 8
    if not a.no_mdat:
        jpg = open(a.jpeg, "rb").read()
        out += box64(b"mdat", jpg) if a.mdat_64 else box(b"mdat", jpg)
    if a.cut:
        out = out[:-a.cut]
    open(a.out, "wb").write(out)


if __name__ == "__main__":
    main()
