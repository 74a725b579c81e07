#!/usr/bin/python3
"""Bilevel TIFF files in every fax coding libtiff and fax2tiff write, with
the pixels libtiff decodes them to.

Random block pictures (widths that are not a multiple of 8, one to a few
hundred rows) are written 1-bit by tifffile with photometric 0 and 1, then
rewritten by tiffcp as T.4 one- and two-dimensional, with and without fill
bits, and T.6; in either bit order, in several strips and in tiles. The raw
fax data of one-strip files is wrapped again by fax2tiff. The oracle is
libtiff's tiff2rgba, read by tifffile.

usage: fax_tiffs.py OUTDIR
Writes OUTDIR/cases.txt, one case a line:
  FILE<TAB>EXPECTED.pam<TAB>TOLERANCE<TAB>PAGE
"""
import os
import subprocess
import sys

import numpy as np
import tifffile


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_pam(path, rgba):
    h, w, _ = rgba.shape
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)
    with open(path, "wb") as f:
        f.write(head.encode() + rgba.astype(np.uint8).tobytes())


def blocks(rng, h, w, n):
    """Text-like content: random black rectangles and single pixels."""
    img = np.zeros((h, w), bool)
    for _ in range(n):
        y, x = rng.integers(0, h), rng.integers(0, w)
        img[y:y + rng.integers(1, 12), x:x + rng.integers(1, 60)] = True
    img[rng.integers(0, h, 20), rng.integers(0, w, 20)] ^= True
    return img


def raw_strip(path):
    with tifffile.TiffFile(path) as t:
        p = t.pages[0]
        assert len(p.dataoffsets) == 1
        with open(path, "rb") as f:
            f.seek(p.dataoffsets[0])
            return f.read(p.databytecounts[0])


def main():
    out = sys.argv[1]
    rng = np.random.default_rng(41)
    cases = []

    def oracle(name):
        rgba_path = os.path.join(out, name + ".rgba.tif")
        run("tiff2rgba", "-c", "none", os.path.join(out, name), rgba_path)
        rgba = tifffile.imread(rgba_path)
        pam = name + ".pam"
        write_pam(os.path.join(out, pam), rgba)
        os.remove(rgba_path)
        cases.append((name, pam))

    shapes = [(37, 203), (1, 1), (5, 17), (300, 250), (12, 1733), (40, 64), (60, 5300)]
    for si, (h, w) in enumerate(shapes):
        img = blocks(rng, h, w, max(4, h * w // 400))
        if si == 1:
            img[:] = True
        if si == 6:
            # Runs of every length class up to past two 2560 make-ups.
            img[:] = False
            for y in range(h):
                x = 0
                while x < w:
                    n = int(rng.integers(0, 2700)) if y % 2 else int(rng.integers(0, 64))
                    img[y, x + int(rng.integers(0, 2700)):][:n] = True
                    x += 6000
        for phot in ("miniswhite", "minisblack"):
            src = "src%d_%s.tif" % (si, phot)
            # Black is True: miniswhite stores it as 1, minisblack as 0.
            data = img if phot == "miniswhite" else ~img
            tifffile.imwrite(os.path.join(out, src), data, photometric=phot)
            for codec in ("g3", "g3:2d", "g3:fill", "g3:2d:fill", "g4"):
                for extra in ([], ["-f", "lsb2msb"], ["-r", "7"], ["-t", "-w", "32", "-l", "32"]):
                    if extra and extra[0] == "-t" and not 32 <= w < 4000:
                        continue
                    tag = "_".join(x.strip("-") for x in extra)
                    name = "%s_%s%s.tif" % (src[:-4], codec.replace(":", "_"), "_" + tag if tag else "")
                    run("tiffcp", "-c", codec, *extra, os.path.join(out, src), os.path.join(out, name))
                    oracle(name)
                    if not extra and codec in ("g3", "g3:2d", "g4") and phot == "miniswhite":
                        raw = os.path.join(out, name + ".raw")
                        one = os.path.join(out, "one.tif")
                        run("tiffcp", "-c", codec, "-r", str(h), os.path.join(out, src), one)
                        with open(raw, "wb") as f:
                            f.write(raw_strip(one))
                        os.remove(one)
                        inp = {"g3": ["-3", "-1"], "g3:2d": ["-3", "-2"], "g4": ["-4"]}[codec]
                        for outp in (["-7", "-5"], ["-7", "-6"], ["-7", "-6", "-p"], ["-8"]):
                            wrapped = "%s_fax2tiff%s.tif" % (name[:-4], "".join(outp).replace("-", "_"))
                            run("fax2tiff", "-M", "-X", str(w), *inp, *outp, "-o", os.path.join(out, wrapped), raw)
                            oracle(wrapped)
                        os.remove(raw)
    with open(os.path.join(out, "cases.txt"), "w") as f:
        for name, pam in cases:
            f.write("%s\t%s\t0\t0\n" % (name, pam))


if __name__ == "__main__":
    main()
