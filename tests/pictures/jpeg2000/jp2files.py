#!/usr/bin/python3
"""Writes JP2 files with python3-glymur (over libopenjp2) into OUTDIR, each
NAME.jp2 beside NAME.pam, the top-down RGBA picture it must show by the
colour rules: palettes with and without component mapping, channel
definitions (RGBA, swapped channels), two colour boxes, an ICC profile,
CIELab with default and given parameters, and sYCC and CMYK colour boxes
edited in by hand.

usage: jp2files.py OUTDIR"""
import math
import os
import struct
import sys

import glymur
import numpy as np
from glymur import jp2box

OUT = sys.argv[1]
H, W = 36, 40
rng = np.random.RandomState(7)


def pam(name, rgba):
    h, w, _ = rgba.shape
    head = b"P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h)
    with open(os.path.join(OUT, name + ".pam"), "wb") as f:
        f.write(head + rgba.astype(np.uint8).tobytes())


def opaque(rgb):
    return np.concatenate([rgb, np.full(rgb.shape[:2] + (1,), 255, np.uint8)], axis=2)


def codestream(data):
    path = os.path.join(OUT, "tmp.j2k")
    glymur.Jp2k(path, data=data, numres=3)
    with open(path, "rb") as f:
        cs = f.read()
    os.remove(path)
    return cs


def box(kind, content):
    return struct.pack(">I4s", 8 + len(content), kind) + content


def jp2(name, data, subboxes, extra=b""):
    """A JP2 file around data's codestream: signature, ftyp, jp2h with the
    given sub-box bytes (ihdr made here first), extra top-level boxes and
    jp2c."""
    cs = codestream(data)
    nc = 1 if data.ndim == 2 else data.shape[2]
    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", data.shape[0], data.shape[1], nc, 7, 7, 0, 0))
    sig = box(b"jP  ", b"\r\n\x87\n")
    ftyp = box(b"ftyp", b"jp2 " + struct.pack(">I", 0) + b"jp2 ")
    with open(os.path.join(OUT, name + ".jp2"), "wb") as f:
        f.write(sig + ftyp + box(b"jp2h", ihdr + b"".join(subboxes)) + extra + box(b"jp2c", cs))


def colr(enumcs):
    return box(b"colr", struct.pack(">BBBI", 1, 0, 0, enumcs))


def cdef(entries):
    return box(b"cdef", struct.pack(">H", len(entries)) + b"".join(struct.pack(">HHH", *e) for e in entries))


rgb = rng.randint(0, 256, (H, W, 3)).astype(np.uint8)
alpha = rng.randint(0, 256, (H, W, 1)).astype(np.uint8)

# glymur's own JP2 writer: sRGB.
glymur.Jp2k(os.path.join(OUT, "rgb.jp2"), data=rgb, numres=3)
pam("rgb", opaque(rgb))

# glymur's box writer: RGBA with channel definitions.
rgba = np.concatenate([rgb, alpha], axis=2)
base = glymur.Jp2k(os.path.join(OUT, "rgba-plain.jp2"), data=rgba, numres=3)
boxes = base.box
boxes[2].box.append(jp2box.ChannelDefinitionBox(channel_type=(0, 0, 0, 1), association=(1, 2, 3, 0)))
base.wrap(os.path.join(OUT, "rgba.jp2"), boxes=boxes)
os.remove(os.path.join(OUT, "rgba-plain.jp2"))
pam("rgba", rgba)

# Stored blue, green, red; the channel definitions put them in order.
jp2("swapped", rgb[:, :, ::-1].copy(), [colr(16), cdef([(0, 0, 3), (1, 0, 2), (2, 0, 1)])])
pam("swapped", opaque(rgb))

# A palette of 16 colours over an index component, mapped to 3 columns;
# the indices past the palette clamp to its last entry.
index = rng.randint(0, 18, (H, W)).astype(np.uint8)
pal = rng.randint(0, 256, (16, 3)).astype(np.uint8)
pclr = box(b"pclr", struct.pack(">HB", 16, 3) + bytes([7, 7, 7]) + pal.tobytes())
cmap = box(b"cmap", b"".join(struct.pack(">HBB", 0, 1, c) for c in range(3)))
jp2("palette", index, [colr(16), pclr, cmap])
pam("palette", opaque(pal[np.minimum(index, 15)]))
# Without cmap the palette is dropped: the indices show as grey.
jp2("palette-unmapped", index, [colr(17), pclr])
pam("palette-unmapped", opaque(np.repeat(index[:, :, None], 3, axis=2)))

# Two colour boxes: the first (sYCC) holds. Cb = Cr = 128 makes sYCC grey.
ycc = np.concatenate([rgb[:, :, :1], np.full((H, W, 2), 128, np.uint8)], axis=2)
jp2("two-colr", ycc, [colr(18), colr(16)])
pam("two-colr", opaque(np.repeat(rgb[:, :, :1], 3, axis=2)))

# An ICC profile only: no enumerated colour space, the samples as RGB.
jp2("icc", rgb, [box(b"colr", bytes([2, 0, 0]) + bytes(range(200)))])
pam("icc", opaque(rgb))


def ycc_to_rgb(y, cb, cr, prec=8):
    half = 1 << (prec - 1)
    cb = (cb.astype(np.float32) - np.float32(half))
    cr = (cr.astype(np.float32) - np.float32(half))
    y = y.astype(np.int64)
    r = y + np.trunc(np.float32(1.402) * cr).astype(np.int64)
    g = y - np.trunc(np.float32(0.34414) * cb + np.float32(0.71414) * cr).astype(np.int64)
    b = y + np.trunc(np.float32(1.772) * cb).astype(np.int64)
    return np.stack([np.clip(v >> (prec - 8), 0, 255) for v in (r, g, b)], axis=2)


jp2("sycc", rgb, [colr(18)])
pam("sycc", opaque(ycc_to_rgb(rgb[:, :, 0], rgb[:, :, 1], rgb[:, :, 2])))

cmyk = rng.randint(0, 256, (H, W, 4)).astype(np.uint8)
jp2("cmyk", cmyk, [colr(12)])
c, m, y, k = (cmyk[:, :, i].astype(np.float64) for i in range(4))
kk = (255.0 - k) / 255.0
pam("cmyk", opaque(np.stack([np.trunc((255.0 - v) / 255.0 * kk * 255).astype(np.int64) & 0xFF for v in (c, m, y)],
                            axis=2)))


def lab_to_rgb(lab, params):
    rl, ol, ra, oa, rb, ob = params
    m = 255.0
    L = lab[:, :, 0] * rl / m - ol * rl / m
    a = lab[:, :, 1] * ra / m - ra * oa / m
    b = lab[:, :, 2] * rb / m - rb * ob / m
    fy = (L + 16) / 116
    fx = fy + a / 500
    fz = fy - b / 200
    f = lambda v: np.where(v > 6 / 29, v ** 3, (v - 4 / 29) * 3 * (6 / 29) ** 2)
    X, Y, Z = f(fx) * 235.875, f(fy) * 255.0, f(fz) * 266.03895
    out = []
    for cx, cy, cz in ((3.240479, -1.53715, -0.498535), (-0.969256, 1.875992, 0.041556),
                       (0.055648, -0.204043, 1.057311)):
        v = cx * X + cy * Y + cz * Z + 0.5
        out.append(np.clip(np.trunc(np.where(v > 0, v, 0)), 0, 255).astype(np.int64))
    return np.stack(out, axis=2)


lab = rng.randint(0, 256, (H, W, 3)).astype(np.uint8)
jp2("cielab-default", lab, [colr(14)])
pam("cielab-default", opaque(lab_to_rgb(lab.astype(np.float64), (100, 0, 170, 128, 200, 96))))
params = (100, 10, 200, 120, 180, 100)
jp2("cielab", lab, [box(b"colr", struct.pack(">BBBI", 1, 0, 0, 14) + struct.pack(">7I", *params, 0x00443530))])
pam("cielab", opaque(lab_to_rgb(lab.astype(np.float64), params)))

# Unknown top-level boxes between the header and the codestream.
jp2("unknown-boxes", rgb, [colr(16)], box(b"xml ", b"<a/>") + box(b"uuid", bytes(16) + b"data") + box(b"free", b""))
pam("unknown-boxes", opaque(rgb))
