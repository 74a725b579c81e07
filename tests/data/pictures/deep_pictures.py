#!/usr/bin/python3
"""Pictures of more than 8 bits a sample, made by outside writers, for the
check that thumbnails show the tones of the full decode: PNG (PIL and
ImageMagick), PPM of 16 and 12 bits, TIFF (tifffile), lossless JPEG of 12
and 16 bits (libjpeg-tools' jpeg) and JPEG 2000 (opj_compress).

Usage: deep_pictures.py OUTDIR
writes the files and OUTDIR/manifest.txt, their names one a line.
"""
import os
import subprocess
import sys

import numpy as np
import tifffile
from PIL import Image

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
H, W = 29, 43
y, x = np.indices((H, W))
names = []


def run(*argv):
    subprocess.run(list(argv), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def pnm(name, v, maxval):
    kind = b"P5" if v.ndim == 2 else b"P6"
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(kind + b"\n%d %d\n%d\n" % (W, H, maxval) + v.astype(">u2").tobytes())


# A narrow range of values, so that a mapping that stretches and one that
# does not give different tones.
grey16 = (20000 + (x * 211 + y * 97) % 9000).astype(np.uint16)
rgb16 = np.stack([grey16, 65535 - grey16, (x * 1500 + y * 700).astype(np.uint16)], axis=-1)
grey12 = (300 + (x * 37 + y * 19) % 1200).astype(np.uint16)

Image.fromarray(grey16).save(os.path.join(OUT, "grey16.png"))
names.append("grey16.png")
pnm("rgb16.ppm", rgb16, 65535)
names.append("rgb16.ppm")
run("convert-im6.q16", os.path.join(OUT, "rgb16.ppm"), "-depth", "16", os.path.join(OUT, "rgb16.png"))
names.append("rgb16.png")
pnm("grey12.pgm", grey12, 4095)
names.append("grey12.pgm")
tifffile.imwrite(os.path.join(OUT, "grey16.tif"), grey16, photometric="minisblack")
tifffile.imwrite(os.path.join(OUT, "rgb16.tif"), rgb16, photometric="rgb")
names += ["grey16.tif", "rgb16.tif"]
for name, src in (("grey12.jpg", "grey12.pgm"), ("rgb16.jpg", "rgb16.ppm")):
    run("jpeg", "-p", "-c", "-q", "100", os.path.join(OUT, src), os.path.join(OUT, name))
    names.append(name)
pnm("grey16.pgm", grey16, 65535)
for ext in ("j2k", "jp2"):
    run("opj_compress", "-n", "3", "-i", os.path.join(OUT, "grey16.pgm"), "-o", os.path.join(OUT, "grey16." + ext))
    names.append("grey16." + ext)

with open(os.path.join(OUT, "manifest.txt"), "w") as f:
    f.write("".join(n + "\n" for n in names))
