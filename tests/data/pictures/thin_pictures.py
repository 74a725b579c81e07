#!/usr/bin/python3
"""Pictures one or two pixels thin, of one colour, in every format that an
outside writer on the machine makes: ImageMagick (PNG, GIF, BMP, TGA, PCX,
PPM, XPM, TIFF, JPEG, ICO), OpenJPEG's opj_compress (J2K, JP2) and pydicom
(DICOM, RGB samples).

Usage: thin_pictures.py OUTDIR
writes the files and OUTDIR/manifest.txt, a line a file: its name, width,
height, the colour red, green and blue as the peer reads it (PIL, or the
samples written where PIL has no reader or misreads ImageMagick's XPM
colours) and the tolerance (lossy JPEG: 2, else 0), separated by tabs.
"""
import os
import subprocess
import sys

import numpy as np
import pydicom
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

OUT = sys.argv[1]
os.makedirs(OUT, exist_ok=True)
COLOUR = (200, 40, 90)
SIZES = ((1, 200), (300, 2))
lines = []


def run(*argv):
    subprocess.run(list(argv), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def add(name, w, h, colour, tolerance=0):
    lines.append("\t".join([name, str(w), str(h)] + [str(c) for c in colour] + [str(tolerance)]))


def peer_colour(path):
    im = Image.open(path)
    im.load()
    rgb = np.asarray(im.convert("RGB"))
    assert (rgb == rgb[0, 0]).all(), path + " is not of one colour in PIL"
    return tuple(int(c) for c in rgb[0, 0])


fill = "xc:rgb(%d,%d,%d)" % COLOUR
IMAGEMAGICK = ("png", "gif", "bmp", "tga", "pcx", "ppm", "xpm", "tif", "jpg")
# Icons are at most 256 pixels a side.
for w, h, exts in ((1, 200, IMAGEMAGICK + ("ico",)), (300, 2, IMAGEMAGICK), (250, 2, ("ico",))):
    for ext in exts:
        name = "thin%dx%d.%s" % (w, h, ext)
        run("convert-im6.q16", "-size", "%dx%d" % (w, h), fill, "-depth", "8", os.path.join(OUT, name))
        colour = COLOUR if ext == "xpm" else peer_colour(os.path.join(OUT, name))
        add(name, w, h, colour, 2 if ext == "jpg" else 0)

for w, h in SIZES:
    ppm = os.path.join(OUT, "thin%dx%d.ppm" % (w, h))
    for ext in ("j2k", "jp2"):
        name = "thin%dx%d.%s" % (w, h, ext)
        # One resolution level: a side of one or two pixels has no room for
        # more.
        run("opj_compress", "-n", "1", "-i", ppm, "-o", os.path.join(OUT, name))
        add(name, w, h, peer_colour(os.path.join(OUT, name)))

    name = "thin%dx%d.dcm" % (w, h)
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = generate_uid()
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "RGB"
    ds.PlanarConfiguration = 0
    ds.Rows, ds.Columns = h, w
    ds.BitsAllocated = ds.BitsStored = 8
    ds.HighBit = 7
    ds.PixelRepresentation = 0
    ds.PixelData = np.full((h, w, 3), COLOUR, dtype=np.uint8).tobytes()
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds.file_meta = meta
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(os.path.join(OUT, name), write_like_original=False)
    back = pydicom.dcmread(os.path.join(OUT, name)).pixel_array
    assert (back == COLOUR).all()
    add(name, w, h, COLOUR)

with open(os.path.join(OUT, "manifest.txt"), "w") as f:
    f.write("".join(line + "\n" for line in lines))
