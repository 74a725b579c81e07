#!/usr/bin/python3
"""Canon CR2 files for the tests: a little-endian TIFF structure with
IFD0 (sizes, Make, Model, orientation, an optional JPEG, the Exif IFD),
IFD1 (an optional JPEG thumbnail), IFD2 and IFD3 (the sensor data: one
lossless JPEG stream, optionally in slices), the Exif IFD with the pixel
size and the Canon maker note (shot record 4, model id 16, white balance
41 or 16385, balance values 164, sensor record 224, and for the early
layout the sensor data offset 129).

The sensor data is made by ljpeg.py: the raw array it fills is the sensor
array (W x H positions, or for the early layout 2W x H positions that the
decoder reads as W x 2H), or for --ycbcr three values per position.

usage: cr2.py OUT.cr2 SENSOR.raw --sensor W H [--components 1|2|4]
              [--precision P] [--slices N W L] [--slice-tag N W L]
              [--ycbcr 422|420]
              [--early] [--model-id ID] [--make TEXT] [--model TEXT]
              [--exif-size W H] [--exif-long] [--ifd0-size W H]
              [--wb R G B G2] [--wb-tag 41|16385|none] [--color-values N]
              [--color-type short|undefined] [--shot-index I]
              [--wb-values A B C D] [--border L] [--mask X0 Y0 X1 Y1]
              [--record-words N] [--orientation N] [--preview FILE.jpg]
              [--thumbnail FILE.jpg] [--exif-pointer-short] [--cut N]
              [--seed S]
SENSOR.raw holds the raw array as little-endian u16, row-major."""
import argparse
import os
import struct
import sys
from types import SimpleNamespace

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import ljpeg  # noqa: E402

BYTE, ASCII, SHORT, LONG, UNDEFINED = 1, 2, 3, 4, 7
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, UNDEFINED: 1}
# The white-balance entry of tag 41 for each shot-record index.
ENTRY = "012347800000005896"


class Tiff:
    """Blocks and IFDs appended in the order written; offsets are from the
    start of the file."""

    def __init__(self):
        self.buf = bytearray(b"II*\0\0\0\0\0")

    def align(self):
        if len(self.buf) & 1:
            self.buf += b"\0"

    def block(self, data):
        self.align()
        at = len(self.buf)
        self.buf += data
        return at

    def ifd(self, entries, next_ifd=0):
        """entries: [(tag, type, bytes)]; answers the IFD's offset."""
        self.align()
        at = len(self.buf)
        entries = sorted(entries, key=lambda e: e[0])
        extra_at = at + 2 + 12 * len(entries) + 4
        head = bytearray(struct.pack("<H", len(entries)))
        extra = bytearray()
        for tag, kind, data in entries:
            count = len(data) // SIZES[kind]
            if len(data) <= 4:
                field = data.ljust(4, b"\0")
            else:
                if (extra_at + len(extra)) & 1:
                    extra += b"\0"
                field = struct.pack("<I", extra_at + len(extra))
                extra += data
            head += struct.pack("<HHI", tag, kind, count) + field
        head += struct.pack("<I", next_ifd)
        self.buf += head + extra
        return at


def shorts(*v):
    return struct.pack("<%dH" % len(v), *v)


def longs(*v):
    return struct.pack("<%dI" % len(v), *v)


def ascii(text):
    return text.encode("latin-1") + b"\0"


def sensor_stream(a, rng):
    """The lossless JPEG and the raw array it makes."""
    W, H = a.sensor
    n = a.components
    if a.ycbcr:
        ns = SimpleNamespace(raw=(W, H), frame=(W, H), components=3, precision=15, slices=a.slices,
                             row_order=0, restart=0)
        if a.ycbcr == "422":
            return ljpeg.samples_422(ns, rng)
        return ljpeg.samples_420(ns, rng)
    if a.early:
        raw = (2 * W, H)
        frame = (2 * W // n, H)
    else:
        raw = (W, H)
        frame = (W // n, H)
    ns = SimpleNamespace(raw=raw, frame=frame, components=n, precision=a.precision, slices=a.slices, row_order=0,
                         restart=0)
    return ljpeg.samples_layout(ns, rng)


def maker_note(t, a, early_offset):
    """The maker note IFD written into t; answers (offset, length)."""
    R, G, B, G2 = a.wb
    entries = []
    shot = [0] * 21
    shot[7] = a.shot_index
    entries.append((4, SHORT, shorts(*shot)))
    entries.append((16, LONG, longs(a.model_id)))
    if a.wb_tag == "41":
        table = bytearray(312)
        d = int(ENTRY[a.shot_index]) if a.shot_index < len(ENTRY) else 0
        table[8 + 32 * d:8 + 32 * d + 16] = longs(G, R, B, G2)
        entries.append((41, BYTE, bytes(table)))
    if a.early:
        entries.append((129, LONG, longs(early_offset)))
    if a.wb_values:
        entries.append((164, SHORT, shorts(*a.wb_values)))
    W, H = a.sensor
    words = [0] * max(13, a.record_words)
    words[0] = 2 * len(words)
    words[1], words[2] = W, H
    words[5] = a.border
    if a.mask:
        words[9], words[10], words[11], words[12] = a.mask
    entries.append((224, SHORT, shorts(*words)))
    if a.wb_tag == "16385":
        n = a.color_values
        at = {582: 50, 653: 68, 5120: 142}.get(n, 126)
        rec = bytearray(2 * n if a.color_type == "short" else n)
        rec[at:at + 8] = shorts(R, G, G2, B)
        entries.append((16385, SHORT if a.color_type == "short" else UNDEFINED, bytes(rec)))
    at = t.ifd(entries)
    return at, len(t.buf) - at


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("expect")
    ap.add_argument("--sensor", nargs=2, type=int, required=True)
    ap.add_argument("--components", type=int, default=2)
    ap.add_argument("--precision", type=int, default=14)
    ap.add_argument("--slices", nargs=3, type=int)
    ap.add_argument("--slice-tag", nargs=3, type=int, help="tag 50752 as written, other than --slices")
    ap.add_argument("--ycbcr", choices=["422", "420"])
    ap.add_argument("--early", action="store_true")
    ap.add_argument("--model-id", type=lambda s: int(s, 0), default=0x80000176)
    ap.add_argument("--make", default="Canon")
    ap.add_argument("--model", default="Canon EOS TESTCAM")
    ap.add_argument("--exif-size", nargs=2, type=int)
    ap.add_argument("--exif-long", action="store_true")
    ap.add_argument("--ifd0-size", nargs=2, type=int)
    ap.add_argument("--wb", nargs=4, type=int, default=[2000, 1024, 1500, 1024])
    ap.add_argument("--wb-tag", choices=["41", "16385", "none"], default="16385")
    ap.add_argument("--color-values", type=int, default=1000)
    ap.add_argument("--color-type", choices=["short", "undefined"], default="short")
    ap.add_argument("--shot-index", type=int, default=0)
    ap.add_argument("--wb-values", nargs=4, type=int)
    ap.add_argument("--border", type=int, default=0)
    ap.add_argument("--mask", nargs=4, type=int)
    ap.add_argument("--record-words", type=int, default=17)
    ap.add_argument("--orientation", type=int)
    ap.add_argument("--preview")
    ap.add_argument("--thumbnail")
    ap.add_argument("--exif-pointer-short", action="store_true")
    ap.add_argument("--no-maker-note", action="store_true")
    ap.add_argument("--cut", type=int)
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = np.random.default_rng(a.seed)
    data, expect = sensor_stream(a, rng)

    t = Tiff()
    raw_at = t.block(data)
    ifd3 = t.ifd([(259, SHORT, shorts(6)), (273, LONG, longs(raw_at)), (279, LONG, longs(len(data)))] +
                 ([(50752, SHORT, shorts(*(a.slice_tag or a.slices)))] if a.slices and not a.early else []))
    ifd2 = t.ifd([(256, SHORT, shorts(1)), (257, SHORT, shorts(1)), (259, SHORT, shorts(1))], ifd3)
    ifd1_entries = [(259, SHORT, shorts(6))]
    if a.early:
        ifd1_entries += [(273, LONG, longs(raw_at)), (279, LONG, longs(len(data)))]
    if a.thumbnail:
        thumb = open(a.thumbnail, "rb").read()
        th_at = t.block(thumb)
        ifd1_entries += [(513, LONG, longs(th_at)), (514, LONG, longs(len(thumb)))]
    ifd1 = t.ifd(ifd1_entries, 0 if a.early else ifd2)
    exif_entries = []
    if not a.no_maker_note:
        # Made by exif_ifd for the offset it lands at.
        exif_entries.append((37500, UNDEFINED, b""))
    ew, eh = a.exif_size or a.sensor
    kind = LONG if a.exif_long else SHORT
    pack = longs if a.exif_long else shorts
    exif_entries += [(40962, kind, pack(ew)), (40963, kind, pack(eh))]
    exif = exif_ifd(t, exif_entries, a, raw_at)
    w0, h0 = a.ifd0_size or (a.sensor[0] // 2, a.sensor[1] // 2)
    ifd0 = [(256, SHORT, shorts(w0)), (257, SHORT, shorts(h0)), (259, SHORT, shorts(6)), (271, ASCII, ascii(a.make)),
            (272, ASCII, ascii(a.model)),
            (34665, SHORT if a.exif_pointer_short else LONG, shorts(exif) if a.exif_pointer_short else longs(exif))]
    if a.orientation:
        ifd0.append((274, SHORT, shorts(a.orientation)))
    if a.preview:
        jpg = open(a.preview, "rb").read()
        p_at = t.block(jpg)
        ifd0 += [(273, LONG, longs(p_at)), (279, LONG, longs(len(jpg)))]
    at0 = t.ifd(ifd0, ifd1)
    t.buf[4:8] = struct.pack("<I", at0)
    out = bytes(t.buf)
    if a.cut:
        out = out[:-a.cut]
    open(a.out, "wb").write(out)
    open(a.expect, "wb").write(expect.astype("<u2").tobytes())


def exif_ifd(t, entries, a, raw_at):
    """The Exif IFD; a maker note among its entries is rebuilt for the
    offset its value lands at, so its own offsets point into the file."""
    note = [e for e in entries if e[0] == 37500]
    if not note:
        return t.ifd(entries)
    t.align()
    at = len(t.buf)
    n = len(entries)
    value_at = at + 2 + 12 * n + 4
    # The maker note's IFD, written at value_at in a scratch writer with
    # the same offsets, then copied in as the value.
    scratch = Tiff()
    scratch.buf = bytearray(value_at)
    note_at, note_len = maker_note(scratch, a, raw_at)
    assert note_at == value_at
    body = bytes(scratch.buf[note_at:])
    entries = [(tag, kind, body if tag == 37500 else data) for tag, kind, data in entries]
    got = t.ifd(entries)
    assert got == at and bytes(t.buf[value_at:value_at + len(body)]) == body, "maker note moved"
    return at


if __name__ == "__main__":
    main()
