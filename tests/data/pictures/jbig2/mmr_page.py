#!/usr/bin/python3
"""Writes a JBIG2 page whose only region is MMR-coded, from a libtiff G4 strip.

Usage: mmr_page.py OUTDIR
writes OUTDIR/page.pbm (the page, 1 black), OUTDIR/page.tif (netpbm's
pamtotiff -g4 of it, one strip) and OUTDIR/mmr.jb2: a file header, the page
information, one immediate generic region segment with the MMR flag set
whose coded data is the TIFF strip (T.6 codes white and black runs as MMR
does), end of page and end of file.
"""
import os
import struct
import subprocess
import sys

import tifffile

out = sys.argv[1]
W, H = 45, 23
bits = [[1 if ((x // 5 + y // 3) % 3 == 0 or x == y) else 0 for x in range(W)] for y in range(H)]
rows = b""
for row in bits:
    padded = row + [0] * 7
    rows += bytes(int("".join(str(b) for b in padded[i:i + 8]), 2) for i in range(0, W, 8))
pbm = os.path.join(out, "page.pbm")
with open(pbm, "wb") as f:
    f.write(b"P4\n%d %d\n" % (W, H) + rows)
tif = os.path.join(out, "page.tif")
with open(tif, "wb") as f:
    subprocess.run(["pamtotiff", "-g4", "-rowsperstrip=%d" % H, pbm], stdout=f, check=True,
                   stderr=subprocess.DEVNULL)
with tifffile.TiffFile(tif) as t:
    p = t.pages[0]
    assert p.compression == 4 and len(p.dataoffsets) == 1, "not one G4 strip"
    with open(tif, "rb") as f:
        f.seek(p.dataoffsets[0])
        strip = f.read(p.databytecounts[0])


def segment(number, kind, page, data):
    return struct.pack(">IBBBI", number, kind, 0, page, len(data)) + data


# Region information (size, place, combination operator), then the generic
# region flags with only MMR set: no adaptive pixels follow.
region = struct.pack(">IIIIBB", W, H, 0, 0, 0, 0x01) + strip
jb2 = b"\x97JB2\r\n\x1a\n\x01" + struct.pack(">I", 1)
jb2 += segment(0, 48, 1, struct.pack(">IIIIBH", W, H, 0, 0, 0, 0))
jb2 += segment(1, 38, 1, region) + segment(2, 49, 1, b"") + segment(3, 51, 0, b"")
with open(os.path.join(out, "mmr.jb2"), "wb") as f:
    f.write(jb2)
