#!/usr/bin/python3
"""Fuji RAW files for the tests: the 124-byte big-endian header (model,
preview, sensor directory and sensor data sections), a sensor directory
(sizes, layout, white balance and an unknown record), and the sensor data
as one of its roads:
  plain16   width x height little-endian u16, no TIFF structure
  tiff16    a TIFF structure with the 0xF00x tags, then u16 samples
  tiff14    the same with 14-bit samples, 16 to 28 bytes (7 LE words)
  tiff12    12-bit samples, three bytes to two samples
  tiff12w   12-bit samples, 8 to 12 bytes (3 LE words); needs a model
            with word-packed samples
  rotated   the turned layout: tag 0x130 marks it, the header word 120 is
            set and the samples are plain u16 (no length check)
  data      the bytes of --data FILE (compressed samples) behind a TIFF
            structure, with --bits
usage: raf.py OUT.raf SENSOR.raw --size W H [--road ROAD] [--raw-size W H]
              [--model TEXT] [--order MM|II] [--nest] [--wb W0 W1 W2 W3]
              [--tiff-wb P0 P1 P2] [--variant] [--preview FILE.jpg]
              [--data FILE --bits N] [--count N] [--seed S]
              [--levels R G B --origin X Y] [--xtrans-record]
SENSOR.raw holds the samples a decoder must give back, little-endian u16,
width x height (0 where no packed group holds a sample); with --road data
it is not written. With --levels every 16-bit sample is the level of its
colour in the 6 x 6 X-Trans arrangement that starts at column X, row Y (the
first pixel of the active area) instead of a random value. --xtrans-record
adds a directory record 0x131 holding the 36 colours of the arrangement
row by row: the decoder skips it, outside readers of these files want it."""
import argparse
import random
import struct

SHORT, LONG = 3, 4
XTRANS = ["121101", "010212", "121101", "101121", "212010", "101121"]


def tiff(order, tags, nest, payload):
    """A TIFF structure: the tags in one IFD, or with nest the tags in a
    second IFD that a 0xF000 entry of the first points at; LONG arrays and
    then the payload follow, and 0xF007 gives the payload's offset."""
    e = ">" if order == "MM" else "<"
    first = [(0xF100, LONG, 7)] if nest else tags
    second_at = 8 + 2 + 12 * (len(first) + (1 if nest else 0)) + 4
    lists_at = second_at + (2 + 12 * len(tags) + 4 if nest else 0)
    payload_at = lists_at + 4 * sum(len(v) for _, _, v in tags if isinstance(v, list))
    extra = b""

    def ifd(entries):
        nonlocal extra
        out = struct.pack(e + "H", len(entries))
        for tag, typ, value in sorted(entries):
            if tag == 0xF007:
                value = payload_at
            if isinstance(value, list):
                out += struct.pack(e + "HHII", tag, LONG, len(value), lists_at + len(extra))
                extra += struct.pack(e + "%dI" % len(value), *value)
            elif typ == SHORT:
                out += struct.pack(e + "HHIHH", tag, SHORT, 1, value, 0)
            else:
                out += struct.pack(e + "HHII", tag, LONG, 1, value)
        return out + struct.pack(e + "I", 0)

    body = b""
    if nest:
        # Big-endian files carry the offset in the first two value bytes.
        body = ifd(first + [(0xF000, SHORT if order == "MM" else LONG, second_at)]) + ifd(tags)
    else:
        body = ifd(tags)
    out = (b"MM" if order == "MM" else b"II") + struct.pack(e + "HI", 42, 8) + body + extra
    assert len(out) == payload_at
    return out + payload


def words_msb_first(values, bits, words):
    acc = 0
    for v in values:
        acc = acc << bits | v
    acc <<= 32 * words - bits * len(values)
    return b"".join(struct.pack("<I", acc >> (32 * (words - 1 - i)) & 0xFFFFFFFF) for i in range(words))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("sensor")
    ap.add_argument("--size", nargs=2, type=int, required=True)
    ap.add_argument("--raw-size", nargs=2, type=int)
    ap.add_argument("--road", default="plain16",
                    choices=["plain16", "tiff16", "tiff14", "tiff12", "tiff12w", "rotated", "data"])
    ap.add_argument("--model", default="FinePix S5600")
    ap.add_argument("--order", default="MM", choices=["MM", "II"])
    ap.add_argument("--nest", action="store_true")
    ap.add_argument("--wb", nargs=4, type=int)
    ap.add_argument("--tiff-wb", nargs=3, type=int)
    ap.add_argument("--variant", action="store_true", help="the second rotation variant")
    ap.add_argument("--preview")
    ap.add_argument("--data")
    ap.add_argument("--bits", type=int, default=14)
    ap.add_argument("--count", type=int, help="the directory's entry count as written")
    ap.add_argument("--seed", type=int)
    ap.add_argument("--levels", nargs=3, type=int)
    ap.add_argument("--origin", nargs=2, type=int, default=[0, 0])
    ap.add_argument("--xtrans-record", action="store_true")
    a = ap.parse_args()
    rng = random.Random(a.seed)
    w, h = a.size
    rw, rh = a.raw_size or a.size
    road = a.road
    sensor = [0] * (w * h)

    if road == "data":
        data = tiff(a.order, [(0xF001, LONG, w), (0xF002, LONG, h), (0xF003, LONG, a.bits), (0xF007, LONG, 0),
                              (0xF008, LONG, 1)], a.nest, open(a.data, "rb").read())
    elif road in ("plain16", "rotated"):
        sensor = [rng.randrange(65536) for _ in range(w * h)]
        data = struct.pack("<%dH" % (w * h), *sensor)
    else:
        bits = {"tiff16": 16, "tiff14": 14, "tiff12": 12, "tiff12w": 12}[road]
        payload = bytearray()
        for y in range(h):
            row = [rng.randrange(1 << bits) for _ in range(w)]
            if a.levels:
                ox, oy = a.origin
                row = [a.levels[int(XTRANS[(y - oy) % 6][(x - ox) % 6])] for x in range(w)]
            if road == "tiff16":
                payload += struct.pack("<%dH" % w, *row)
            elif road == "tiff14":
                row_bytes = (w * 14 + 7) // 8
                line = bytearray()
                for g in range(row_bytes // 28):
                    if (g + 1) * 16 > w:
                        break
                    line += words_msb_first(row[16 * g:16 * g + 16], 14, 7)
                for x in range(len(line) // 28 * 16, w):
                    row[x] = 0
                payload += bytes(line).ljust(row_bytes, b"\0")
            elif road == "tiff12":
                row_bytes = 3 * w // 2
                line = bytearray()
                for x in range(0, w, 2):
                    s0, s1 = row[x], row[x + 1] if x + 1 < w else 0
                    if len(line) + 3 > row_bytes:
                        row[x] = 0
                        if x + 1 < w:
                            row[x + 1] = 0
                        continue
                    line += bytes([s0 & 255, (s1 & 15) << 4 | s0 >> 8, s1 >> 4])
                payload += bytes(line).ljust(row_bytes, b"\0")
            else:
                row_bytes = (3 * w + 23) // 24 * 12
                padded = row + [0] * (row_bytes // 12 * 8 - w)
                payload += b"".join(words_msb_first(padded[8 * g:8 * g + 8], 12, 3) for g in range(row_bytes // 12))
            sensor[y * w:(y + 1) * w] = row
        tags = [(0xF001, LONG, w), (0xF002, LONG, h), (0xF003, LONG, bits), (0xF007, LONG, 0),
                (0xF008, LONG, len(payload)), (0xF00A, LONG, 5)]
        if a.tiff_wb:
            tags.append((0xF00E, LONG, list(a.tiff_wb)))
        data = tiff(a.order, sorted(tags), a.nest, bytes(payload))

    records = [(0x100, struct.pack(">HH", h, w)), (0x121, struct.pack(">HH", rh, rw)),
               (0x1234, b"unknown record")]
    if road == "rotated":
        records.append((0x130, bytes([0x80 if a.variant else 0, 0])))
    else:
        records.append((0x130, bytes([0, 8])))
    if a.xtrans_record:
        records.append((0x131, bytes(int(c) for row in XTRANS for c in row)))
    if a.wb:
        records.append((0x2FF0, struct.pack(">4H", *a.wb)))
    directory = struct.pack(">I", a.count if a.count is not None else len(records))
    directory += b"".join(struct.pack(">HH", t, len(d)) + d for t, d in records)

    preview = open(a.preview, "rb").read() if a.preview else b""
    at = 124
    # The turned layout's header word counts only with every section
    # offset set, the preview's too.
    jpeg_at = at if preview or road == "rotated" else 0
    at += len(preview)
    dir_at = at
    at += len(directory)
    data_at = at
    model = a.model.encode("latin-1")[:32].ljust(32, b"\0")
    head = b"FUJIFILMCCD-RAW " + b"0201FF129502" + model
    head = head.ljust(84, b"\0")
    head += struct.pack(">6I", jpeg_at, len(preview), dir_at, len(directory), data_at, len(data))
    head = head.ljust(120, b"\0") + struct.pack(">I", 1 if road == "rotated" else 0)
    assert len(head) == 124
    open(a.out, "wb").write(head + preview + directory + data)
    if road != "data":
        open(a.sensor, "wb").write(struct.pack("<%dH" % (w * h), *sensor))


if __name__ == "__main__":
    main()
