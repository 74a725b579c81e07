#!/usr/bin/python3
"""Makes the picture fixtures of the document tests (run from this folder).

  rows.png        8 x 6, 8-bit RGB: row 0 red, rows 1-2 green, rows 3-5 blue,
                  so that a picture turned upside down shows at once
  rows16.png      the same picture with 16 bits per channel (ImageMagick)
  wide.png        40 x 30, the top half white, the bottom half black
  huge.png        a header that claims 20000 x 20000 pixels (IDAT of one row)
  cut.png         rows.png cut in the middle of its pixel data
  not-a-picture.png  plain text
"""
import struct
import subprocess
import zlib

from PIL import Image


def rows():
    im = Image.new("RGB", (8, 6))
    for y in range(6):
        c = (255, 0, 0) if y == 0 else (0, 255, 0) if y < 3 else (0, 0, 255)
        for x in range(8):
            im.putpixel((x, y), c)
    im.save("rows.png")
    subprocess.run(["convert-im6.q16", "rows.png", "-depth", "16", "PNG48:rows16.png"], check=True)


def wide():
    im = Image.new("RGB", (40, 30), (255, 255, 255))
    for y in range(15, 30):
        for x in range(40):
            im.putpixel((x, y), (0, 0, 0))
    im.save("wide.png")


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def huge():
    w = h = 20000
    ihdr = struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0)
    idat = zlib.compress(b"\0" + b"\0" * 3 * w)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", idat) + chunk(b"IEND", b"")
    open("huge.png", "wb").write(data)


def cut():
    data = open("rows.png", "rb").read()
    at = data.index(b"IDAT") + 12
    open("cut.png", "wb").write(data[:at])


rows()
wide()
huge()
cut()
open("not-a-picture.png", "w").write("This is not a picture.\n")
