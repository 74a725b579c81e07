#!/usr/bin/python3
"""Minolta RAW files for the tests: the MRM (big-endian) or MRI
(little-endian) header, a PRD block with the sensor size, a WBG block with
four white-balance levels, optionally a TTW block holding a TIFF structure
(Make, Model and an optional JPEG preview), then random 12-bit samples,
packed three bytes to two samples or in 16-bit words, in the TIFF
structure's byte order (the header's without one).

usage: mrw.py OUT.mrw SENSOR.raw --size W H [--order MM|II]
              [--tiff-order MM|II] [--packed] [--no-ttw] [--model TEXT]
              [--make TEXT] [--wb L0 L1 L2 L3] [--preview FILE.jpg]
              [--preview-length N] [--extra-block] [--short-prd]
              [--cut N] [--seed S]
SENSOR.raw holds the samples written as little-endian u16, row-major; the
last sample of an odd count in the packed form is written as 0 (no byte
holds it)."""
import argparse
import random
import struct

SHORT, LONG, ASCII, UNDEFINED = 3, 4, 2, 7


def tiff(order, make, model, preview, preview_length):
    """A TIFF structure with one IFD; the preview follows the IFD."""
    e = ">" if order == "MM" else "<"
    entries = []
    tail = b""
    count = 3 + (1 if preview is not None else 0)
    ifd_end = 8 + 2 + 12 * count + 4

    def value(data):
        nonlocal tail
        off = ifd_end + len(tail)
        tail += data + (b"\0" if len(data) % 2 else b"")
        return off

    def ascii_entry(tag, text):
        data = text.encode("latin-1") + b"\0"
        if len(data) <= 4:
            entries.append(struct.pack(e + "HHI", tag, ASCII, len(data)) + data.ljust(4, b"\0"))
        else:
            entries.append(struct.pack(e + "HHII", tag, ASCII, len(data), value(data)))

    ascii_entry(0x10F, make)
    ascii_entry(0x110, model)
    if preview is not None:
        off = value(preview)
        entries.append(struct.pack(e + "HHII", 0x201, LONG, 1, off))
        entries.append(struct.pack(e + "HHII", 0x202, LONG, 1, preview_length))
    else:
        entries.append(struct.pack(e + "HHIHH", 0x112, SHORT, 1, 1, 0))
    entries.sort(key=lambda b: struct.unpack(e + "H", b[:2])[0])
    head = (b"MM" if order == "MM" else b"II") + struct.pack(e + "HI", 42, 8)
    assert len(entries) == count
    return head + struct.pack(e + "H", count) + b"".join(entries) + struct.pack(e + "I", 0) + tail


def block(e, tag, data):
    return b"\0" + tag + struct.pack(e + "I", len(data)) + data


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--order", default="MM", choices=["MM", "II"])
    ap.add_argument("--tiff-order", choices=["MM", "II"])
    ap.add_argument("--packed", action="store_true")
    ap.add_argument("--no-ttw", action="store_true")
    ap.add_argument("--make", default="Minolta")
    ap.add_argument("--model", default="DiMAGE A2")
    ap.add_argument("--wb", nargs=4, type=int, default=[400, 256, 256, 300])
    ap.add_argument("--preview")
    ap.add_argument("--preview-length", type=int)
    ap.add_argument("--extra-block", action="store_true", help="an unknown block before PRD")
    ap.add_argument("--short-prd", action="store_true", help="a PRD block of 15 bytes")
    ap.add_argument("--cut", type=int, help="drop this many bytes from the end")
    ap.add_argument("--seed", type=int)
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size
    e = ">" if a.order == "MM" else "<"
    tiff_order = a.tiff_order or a.order
    sensor_big = (tiff_order == "MM") if not a.no_ttw else (a.order == "MM")

    # PRD: version, sensor height and width, picture height and width,
    # data size, pixel size, storage method, two unknown fields, pattern.
    prd = b"21810002" + struct.pack(e + "HHHH", h, w, h, w)
    prd += struct.pack(e + "BBBBHH", 12 if a.packed else 16, 12, 0x59 if a.packed else 0x52, 0, 0, 1)
    if a.short_prd:
        prd = prd[:15]
    wbg = bytes([0, 0, 0, 0]) + struct.pack(e + "4H", *a.wb)
    body = b""
    if a.extra_block:
        body += block(e, b"PAD", bytes(rng.randrange(256) for _ in range(10)))
    body += block(e, b"PRD", prd) + block(e, b"WBG", wbg)
    if not a.no_ttw:
        preview = open(a.preview, "rb").read() if a.preview else None
        plen = a.preview_length if a.preview_length is not None else (len(preview) if preview else 0)
        body += block(e, b"TTW", tiff(tiff_order, a.make, a.model, preview, plen))
    header = b"\0MRM" if a.order == "MM" else b"\0MRI"
    head = header + struct.pack(e + "I", len(body)) + body

    n = w * h
    samples = [rng.randrange(4096) for _ in range(n)]
    if a.packed:
        if n % 2:
            samples[-1] = 0
        data = bytearray()
        for i in range(0, n - 1, 2):
            s0, s1 = samples[i], samples[i + 1]
            if sensor_big:
                data += bytes([s0 >> 4, (s0 & 15) << 4 | s1 >> 8, s1 & 255])
            else:
                data += bytes([s0 & 255, (s1 & 15) << 4 | s0 >> 8, s1 >> 4])
        if n % 2:
            data += b"\0"
    else:
        data = struct.pack((">" if sensor_big else "<") + "%dH" % n, *samples)
    out = head + bytes(data)
    if a.cut:
        out = out[:-a.cut]
    open(a.out, "wb").write(out)
    open(a.sensor, "wb").write(struct.pack("<%dH" % n, *samples))


if __name__ == "__main__":
    main()
