#!/usr/bin/python3
"""Writes bare LZW code streams made by outside encoders (netpbm's
pamtogif, PIL's GIF writer and libtiff's LZW compression) with the bytes
they decode to.

usage: make_lzw_streams.py OUTDIR

For each case NAME it writes NAME.lzw (the code stream), NAME.out (the
decoded bytes, as PIL reads them back) and a line "NAME KIND MINCODESIZE"
to OUTDIR/cases.txt; KIND is gif or tiff (MINCODESIZE 0 for tiff)."""
import io
import os
import random
import shutil
import subprocess
import sys

from PIL import Image


def gif_palette(data):
    flags = data[10]
    n = 2 << (flags & 7)
    return [bytes(data[13 + 3 * i:16 + 3 * i]) for i in range(n)] if flags & 0x80 else []


def gif_code_stream(data):
    """The minimum code size and the joined data sub-blocks of the first
    image in a GIF file."""
    pos = 6
    flags = data[10]
    pos = 13
    if flags & 0x80:
        pos += 3 * (2 << (flags & 7))
    while True:
        b = data[pos]
        if b == 0x21:  # extension: label, then sub-blocks
            pos += 2
            while data[pos]:
                pos += data[pos] + 1
            pos += 1
        elif b == 0x2C:  # image descriptor
            lflags = data[pos + 9]
            pos += 10
            if lflags & 0x80:
                pos += 3 * (2 << (lflags & 7))
            min_code = data[pos]
            pos += 1
            out = bytearray()
            while data[pos]:
                n = data[pos]
                out += data[pos + 1:pos + 1 + n]
                pos += n + 1
            return min_code, bytes(out)
        else:
            raise ValueError("unexpected GIF block %r" % b)


def noisy(w, h, colours, seed, runs):
    rnd = random.Random(seed)
    px = bytearray()
    while len(px) < w * h:
        v = rnd.randrange(colours)
        px += bytes([v]) * (rnd.randrange(1, runs + 1))
    return bytes(px[:w * h])


def main():
    outdir = sys.argv[1]
    cases = []

    def emit(name, kind, min_code, stream, plain):
        with open(os.path.join(outdir, name + ".lzw"), "wb") as f:
            f.write(stream)
        with open(os.path.join(outdir, name + ".out"), "wb") as f:
            f.write(plain)
        cases.append("%s %s %d" % (name, kind, min_code))

    # pamtogif sizes its codes to the colours: minimum code sizes 2 to 8.
    # The decoded bytes are the colour indices, found from the pixels and
    # the file's colour table.
    if shutil.which("pamtogif"):
        for colours, w, h, runs in [(2, 64, 64, 9), (4, 200, 100, 3), (8, 97, 31, 2), (16, 320, 240, 4),
                                    (32, 150, 150, 2), (64, 100, 80, 2), (128, 256, 256, 1),
                                    (256, 300, 200, 1), (3, 1, 1, 1)]:
            rnd = random.Random(colours)
            pal = []
            while len(pal) < colours:
                c = bytes(rnd.randrange(256) for _ in range(3))
                if c not in pal:
                    pal.append(c)
            idx = noisy(w, h, colours, colours + w, runs)
            ppm = b"P6 %d %d 255\n" % (w, h) + b"".join(pal[i] for i in idx)
            gif = subprocess.run(["pamtogif"], input=ppm, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, check=True).stdout
            table = gif_palette(gif)
            where = {}
            for i, c in enumerate(table):
                where.setdefault(c, i)
            min_code, stream = gif_code_stream(gif)
            plain = bytes(where[pal[i]] for i in idx)
            emit("pamtogif_%d_%dx%d" % (colours, w, h), "gif", min_code, stream, plain)
    else:
        sys.stderr.write("pamtogif not found: its cases are left out\n")

    # PIL always writes 8-bit codes; its large noisy pictures fill the code
    # table many times.
    for colours, w, h, runs in [(2, 64, 64, 9), (4, 200, 100, 3), (16, 320, 240, 4), (64, 100, 80, 2),
                                (256, 400, 300, 1), (256, 300, 200, 40), (3, 1, 1, 1)]:
        im = Image.new("P", (w, h))
        im.putpalette([(i * 37) % 256 for i in range(3 * colours)])
        im.putdata(list(noisy(w, h, colours, colours * 1000 + w, runs)))
        buf = io.BytesIO()
        im.save(buf, "GIF", optimize=True, interlace=False)
        data = buf.getvalue()
        min_code, stream = gif_code_stream(data)
        back = Image.open(io.BytesIO(data))
        emit("pil_%d_%dx%d" % (colours, w, h), "gif", min_code, stream, back.tobytes())

    # TIFF: no predictor, grey and RGB; each strip is a code stream of its
    # own (the first two of each picture are taken).
    for mode, w, h, runs in [("L", 300, 200, 3), ("RGB", 160, 120, 2), ("L", 640, 480, 60), ("L", 7, 3, 1)]:
        if mode == "L":
            im = Image.frombytes("L", (w, h), noisy(w, h, 256, w, runs))
        else:
            im = Image.frombytes("RGB", (w, h), noisy(w * 3, h, 256, w, runs))
        buf = io.BytesIO()
        im.save(buf, "TIFF", compression="tiff_lzw")
        back = Image.open(io.BytesIO(buf.getvalue()))
        offsets = back.tag_v2[273]
        counts = back.tag_v2[279]
        rows = back.tag_v2.get(278, h)
        stride = w * len(mode)
        data = buf.getvalue()
        plain = back.tobytes()
        for i in range(min(2, len(offsets))):
            stream = data[offsets[i]:offsets[i] + counts[i]]
            emit("tiff_%s_%dx%d_%d" % (mode, w, h, i), "tiff", 0, stream,
                 plain[i * rows * stride:(i + 1) * rows * stride])

    with open(os.path.join(outdir, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")


if __name__ == "__main__":
    main()
