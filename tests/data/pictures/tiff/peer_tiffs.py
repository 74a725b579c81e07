#!/usr/bin/python3
"""TIFF files written by outside tools, with the pixels each must decode to.

Random sample pictures are written by tifffile (both byte orders), then
rewritten by libtiff's tiffcp in every compression and layout, and by
netpbm's pamtotiff from PNM files. The expected pixels come from outside
readers where they decode as this program is meant to (libtiff's tiff2rgba
for 8-bit pictures), else from the samples themselves by the reader's
stated rules (16-bit samples as they stand, floats clamped to 0..1 times
65535, CMYK and CIELab by the reader's arithmetic, since peers apply colour
management).

usage: peer_tiffs.py OUTDIR
Writes OUTDIR/cases.txt, one case a line:
  FILE<TAB>EXPECTED.pam<TAB>TOLERANCE<TAB>PAGE
and OUTDIR/pages.txt: FILE<TAB>PAGE COUNT<TAB>EXPECTED.pam of each page.
"""
import os
import subprocess
import sys

import numpy as np
import tifffile

W, H = 45, 33


def run(*argv):
    subprocess.run(argv, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def write_pam(path, rgba):
    """A P7 RGB_ALPHA file, 8 or 16 bits a sample."""
    h, w, _ = rgba.shape
    wide = rgba.dtype != np.uint8
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL %d\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (
        w, h, 65535 if wide else 255)
    body = rgba.astype(">u2" if wide else np.uint8).tobytes()
    with open(path, "wb") as f:
        f.write(head.encode() + body)


def rgba_of(samples, alpha_max):
    """Grey or RGB(A) samples as RGBA with full alpha where there is none."""
    if samples.ndim == 2:
        samples = np.stack([samples] * 3, -1)
    if samples.shape[2] == 3:
        a = np.full(samples.shape[:2] + (1,), alpha_max, samples.dtype)
        samples = np.concatenate([samples, a], -1)
    return samples


def float_to_16(v):
    """Floats as 16-bit channels: single precision, NaN 0, 0..1 x 65535."""
    f = v.astype(np.float32).astype(np.float64)
    f = np.nan_to_num(f, nan=0.0, posinf=1.0, neginf=0.0)
    f = np.clip(f, 0.0, 1.0)
    return np.floor(f * 65535.0).astype(np.uint16)


def ink(c, k, full):
    return np.floor((((full - c) / full) * (full - k)) / full * full)


def cmyk_rgba(s, full):
    s = s.astype(np.float64)
    rgb = np.stack([ink(s[..., i], s[..., 3], full) for i in range(3)], -1)
    a = np.full(s.shape[:2] + (1,), full)
    return np.concatenate([rgb, a], -1).astype(np.uint8 if full == 255 else np.uint16)


def lab_g(t):
    return np.where(t > 0.2068965517241379, t ** 3, (t - 0.1379310344827586) * 0.1284185493460166)


def lab_rgba(s, wide):
    s = s.astype(np.float64)
    if wide:
        L = s[..., 0] * 0.0015378700499808
        a = ((s[..., 1] + 32768) % 65536) * 0.003921568627451 - 128
        b = ((s[..., 2] + 32768) % 65536) * 0.003921568627451 - 128
        xw, yw, zw, full = 60619.875, 65535.0, 68372.01015, 65535
    else:
        L = s[..., 0] * 0.3921568627451
        a = np.where(s[..., 1] > 127, s[..., 1] - 256, s[..., 1])
        b = np.where(s[..., 2] > 127, s[..., 2] - 256, s[..., 2])
        xw, yw, zw, full = 235.875, 255.0, 266.03895, 255
    fy = (L + 16) * 0.0086206896551724
    fx, fz = fy + a * 0.002, fy - b * 0.005
    X, Y, Z = xw * lab_g(fx), yw * lab_g(fy), zw * lab_g(fz)
    rgb = [3.240479 * X - 1.53715 * Y - 0.498535 * Z,
           -0.969256 * X + 1.875992 * Y + 0.041556 * Z,
           0.055648 * X - 0.204043 * Y + 1.057311 * Z]
    out = [np.clip(np.trunc(c + 0.5), 0, full) for c in rgb]
    out.append(np.full(s.shape[:2], full))
    return np.stack(out, -1).astype(np.uint8 if full == 255 else np.uint16)


def smooth(rng, channels, hmax=255):
    """A smooth picture (for the lossy JPEG cases)."""
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    out = []
    for c in range(channels):
        p = rng.uniform(0.3, 1.0, 2)
        v = 0.5 + 0.3 * np.sin(x / W * p[0] * 3 + c) * np.cos(y / H * p[1] * 3 - c)
        out.append(np.round(v * hmax))
    return np.stack(out, -1).astype(np.uint8) if channels > 1 else out[0].astype(np.uint8)


def sources(rng):
    """(name, write arguments, expected RGBA or None for tiff2rgba)."""
    u8 = lambda *shape: rng.integers(0, 256, shape, dtype=np.uint8)
    u16 = lambda *shape: rng.integers(0, 65536, shape, dtype=np.uint16)
    out = []
    g = u8(H, W)
    out.append(("grey8", dict(data=g, photometric="minisblack"), None))
    out.append(("white8", dict(data=g, photometric="miniswhite"), None))
    out.append(("rgb8", dict(data=u8(H, W, 3), photometric="rgb"), None))
    out.append(("rgba8", dict(data=u8(H, W, 4), photometric="rgb", extrasamples=[1]), None))
    ua = u8(H, W, 4)
    out.append(("rgbu8", dict(data=ua, photometric="rgb", extrasamples=[2]), ua))
    index = u8(H, W)
    cmap = rng.integers(0, 65536, (3, 256), dtype=np.uint16)
    cmap[:, :4] = [[0, 65535, 256, 65280]] * 3
    out.append(("palette8", dict(data=index, photometric="palette", colormap=cmap), None))
    g16 = u16(H, W)
    out.append(("grey16", dict(data=g16, photometric="minisblack"), rgba_of(g16, 65535)))
    rgb16 = u16(H, W, 3)
    out.append(("rgb16", dict(data=rgb16, photometric="rgb"), rgba_of(rgb16, 65535)))
    w16 = u16(H, W)
    out.append(("white16", dict(data=w16, photometric="miniswhite"), rgba_of(65535 - w16, 65535)))
    for bits, dt in ((16, np.float16), (32, np.float32), (64, np.float64)):
        f = rng.uniform(-0.2, 1.2, (H, W, 3)).astype(dt)
        f[0, :4, 0] = [np.nan, np.inf, -np.inf, -0.0]
        f[1, :3, 1] = [1.0, 0.5, 0.0]
        out.append(("rgbf%d" % bits, dict(data=f, photometric="rgb"), rgba_of(float_to_16(f), 65535)))
    gf = rng.uniform(-0.1, 1.1, (H, W)).astype(np.float32)
    out.append(("greyf32", dict(data=gf, photometric="minisblack"), rgba_of(float_to_16(gf), 65535)))
    c8 = u8(H, W, 4)
    c8[0, :3] = [[0, 0, 0, 0], [255, 255, 255, 0], [10, 200, 30, 255]]
    out.append(("cmyk8", dict(data=c8, photometric="separated"), cmyk_rgba(c8, 255)))
    c16 = u16(H, W, 4)
    out.append(("cmyk16", dict(data=c16, photometric="separated"), cmyk_rgba(c16, 65535)))
    l8 = u8(H, W, 3)
    l8[0, :3] = [[255, 0, 0], [0, 0, 0], [128, 128, 128]]
    out.append(("lab8", dict(data=l8, photometric="cielab"), lab_rgba(l8, False)))
    l16 = u16(H, W, 3)
    out.append(("lab16", dict(data=l16, photometric="cielab"), lab_rgba(l16, True)))
    return out


# tiffcp variants of every source: compression, and the layout options
# (the plane layouts rewrite the source's separate-planes twin, which
# tifffile writes, as tiffcp makes planes of 8-bit samples only).
COMPRESSIONS = ["none", "lzw", "lzw:2", "zip", "zip:2", "packbits"]
LAYOUTS = {
    "strips": ["-r", "5"],
    "tiles": ["-t", "-w", "16", "-l", "16"],
    "planes": ["-r", "7"],
    "planetiles": ["-t", "-w", "32", "-l", "16"],
    "onestrip": ["-r", "1000"],
}


def tiff2rgba_expected(src, work):
    """libtiff's RGBA of a file, top row first."""
    out = os.path.join(work, "rgba.tif")
    run("tiff2rgba", "-c", "none", src, out)
    return tifffile.imread(out)


def main():
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    rng = np.random.default_rng(40)
    cases, pages = [], []

    def case(path, expected, tolerance=0, page=0):
        cases.append("%s\t%s\t%d\t%d" % (os.path.basename(path), os.path.basename(expected), tolerance, page))

    for name, args, expected in sources(rng):
        for order in "<>":
            base = "%s_%s" % (name, "le" if order == "<" else "be")
            src = os.path.join(outdir, base + ".tif")
            tifffile.imwrite(src, byteorder=order, **args)
            want = expected if expected is not None else tiff2rgba_expected(src, outdir)
            pam = os.path.join(outdir, base + ".pam")
            write_pam(pam, want)
            case(src, pam)
            data = args["data"]
            planar = None
            if data.ndim == 3:
                planar = os.path.join(outdir, base + "_separate.tif")
                tifffile.imwrite(planar, byteorder=order, planarconfig="separate",
                                 **dict(args, data=np.ascontiguousarray(np.moveaxis(data, -1, 0))))
                case(planar, pam)
                if data.dtype.itemsize > 1:
                    for comp in ("none", "zlib"):
                        v = os.path.join(outdir, "%s_%s_planetiles.tif" % (base, comp))
                        tifffile.imwrite(v, byteorder=order, planarconfig="separate", tile=(16, 32),
                                         compression=None if comp == "none" else comp,
                                         **dict(args, data=np.ascontiguousarray(np.moveaxis(data, -1, 0))))
                        case(v, pam)
            for comp in COMPRESSIONS:
                for layout, opts in LAYOUTS.items():
                    if layout in ("onestrip", "planetiles") and comp not in ("none", "zip:2"):
                        continue
                    if layout.startswith("plane") and not planar:
                        continue
                    # tiffcp copies tiles of separate planes only at 8 bits.
                    if layout == "planetiles" and data.dtype.itemsize > 1:
                        continue
                    v = os.path.join(outdir, "%s_%s_%s.tif" % (base, comp.replace(":", ""), layout))
                    run("tiffcp", "-c", comp, *opts, planar if layout.startswith("plane") else src, v)
                    case(v, pam)
            if name == "rgb8":
                v = os.path.join(outdir, base + "_tiffcp_separate.tif")
                run("tiffcp", "-p", "separate", "-c", "lzw:2", src, v)
                case(v, pam)
            if data.ndim == 2 and data.dtype.itemsize == 1:
                # One sample a pixel marked as separate planes, which lays
                # it out as contiguous samples are.
                for layout, opts in (("strips", ["-r", "5"]), ("tiles", ["-t", "-w", "16", "-l", "16"])):
                    v = os.path.join(outdir, "%s_separate1_%s.tif" % (base, layout))
                    run("tiffcp", "-p", "separate", "-c", "lzw", *opts, src, v)
                    with tifffile.TiffFile(v) as t:
                        assert t.pages[0].tags["PlanarConfiguration"].value == 2, v
                    case(v, pam)
            for extra, opts in (("big", ["-8", "-c", "lzw:2"]), ("bigtiles", ["-8", "-c", "zip", "-t"]),
                                ("swapped", ["-B", "-c", "zip:2"])):
                v = os.path.join(outdir, "%s_%s.tif" % (base, extra))
                run("tiffcp", *opts, src, v)
                case(v, pam)

    # JPEG: RGB as RGB (jpeg:r) and as YCbCr with subsampled chroma, grey;
    # strips and tiles. libtiff upsamples chroma smoothly, this reader by
    # replication.
    for name, data, photometric in (("jrgb", smooth(rng, 3), "rgb"), ("jgrey", smooth(rng, 1), "minisblack")):
        src = os.path.join(outdir, name + ".tif")
        tifffile.imwrite(src, data=data, photometric=photometric)
        for comp, opts, tolerance in (("jpeg:r", ["-r", "16"], 2), ("jpeg:r", ["-t"], 2),
                                      ("jpeg", ["-r", "16"], 8), ("jpeg", ["-t", "-w", "16", "-l", "16"], 8),
                                      ("jpeg:90", ["-r", "32"], 8)):
            v = os.path.join(outdir, "%s_%s_%s.tif" % (name, comp.replace(":", ""), opts[0].strip("-")))
            run("tiffcp", "-c", comp, *opts, src, v)
            pam = v[:-4] + ".pam"
            write_pam(pam, tiff2rgba_expected(v, outdir))
            case(v, pam, tolerance)

    # netpbm's writer, from PNM files.
    grey = rng.integers(0, 256, (H, W), dtype=np.uint8)
    colour = rng.integers(0, 256, (H, W, 3), dtype=np.uint8)
    bits = rng.integers(0, 2, (H, W), dtype=np.uint8)
    pnms = {
        "pgm": b"P5\n%d %d\n255\n" % (W, H) + grey.tobytes(),
        "ppm": b"P6\n%d %d\n255\n" % (W, H) + colour.tobytes(),
        "pbm": b"P4\n%d %d\n" % (W, H) + np.packbits(bits, axis=1).tobytes(),
    }
    for kind, body in pnms.items():
        pnm = os.path.join(outdir, "netpbm." + kind)
        with open(pnm, "wb") as f:
            f.write(body)
        for opts in (["-lzw", "-predictor=2"], ["-flate"], ["-packbits"], ["-msb2lsb"], ["-none"],
                     ["-flate", "-predictor=2", "-rowsperstrip=4"]):
            if kind == "pbm" and "-predictor=2" in opts:
                continue
            v = os.path.join(outdir, "netpbm_%s%s.tif" % (kind, "".join(o.strip("-=") for o in opts)))
            with open(v, "wb") as f:
                subprocess.run(["pamtotiff", *opts, pnm], check=True, stdout=f, stderr=subprocess.DEVNULL)
            pam = v[:-4] + ".pam"
            write_pam(pam, tiff2rgba_expected(v, outdir))
            case(v, pam)

    # Several pages in one file: a float page before an 8-bit one, a tiled
    # 16-bit page, a striped page of the tiled page's size.
    parts = ["rgbf32_le.tif", "grey8_le.tif", "rgb16_be.tif", "palette8_le.tif", "cmyk8_le.tif"]
    tiled = os.path.join(outdir, "rgb8_le_zip_tiles.tif")
    multi = os.path.join(outdir, "multi.tif")
    run("tiffcp", *[os.path.join(outdir, p) for p in parts[:3]], tiled,
        *[os.path.join(outdir, p) for p in parts[3:]], os.path.join(outdir, "rgb8_be.tif"), multi)
    expected = [p[:-4] + ".pam" for p in parts[:3]] + ["rgb8_le.pam"] + [p[:-4] + ".pam" for p in parts[3:]]
    expected.append("rgb8_be.pam")
    for i, e in enumerate(expected):
        case(multi, os.path.join(outdir, e), 0, i)
    pages.append("multi.tif\t%d" % len(expected))
    big = os.path.join(outdir, "multi_big.tif")
    run("tiffcp", "-8", *[os.path.join(outdir, p) for p in parts], big)
    for i, p in enumerate(parts):
        case(big, os.path.join(outdir, p[:-4] + ".pam"), 0, i)
    pages.append("multi_big.tif\t%d" % len(parts))

    with open(os.path.join(outdir, "cases.txt"), "w") as f:
        f.write("\n".join(cases) + "\n")
    with open(os.path.join(outdir, "pages.txt"), "w") as f:
        f.write("\n".join(pages) + "\n")


if __name__ == "__main__":
    main()
