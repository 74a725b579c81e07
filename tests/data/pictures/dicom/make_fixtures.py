#!/usr/bin/python3
"""DICOM fixtures for the picture tests, made at test time.

Usage: make_fixtures.py OUTDIR

Writes PS3.10 explicit VR little endian files with random samples through
pydicom (grey 8 and 16 bits with several bits stored, signed 16 bits, RGB
interleaved and planar, multi-frame, an icon image sequence beside a
multi-frame image, sequences of undefined length), encapsulated JPEG frames
wrapped by dcmtk's img2dcm, lossless RGB JPEG frames from dcmcjpeg, bare
implicit VR data sets written by dcmconv -F +ti, JPEG 2000 frames from
gdcmconv --j2k and, behind empty offset tables as pydicom writes them,
16-bit JPEG 2000 frames from opj_compress and a 12-bit lossless JPEG frame
from libjpeg-tools' jpeg.

The expected pages come from pydicom's pixel_array, read back from each
file, with the readers' arithmetic applied here: grey stretched from its
minimum to its maximum (8 bits with every bit stored only lose the
minimum, except in bare data sets), signed samples as they stand, bits
stored below bits allocated scaled up by (2^allocated - 1) / (2^stored - 1).
JPEG frames are decoded by dcmj2pnm (or known to be lossless) and stretched
from the lowest to the highest channel value over the whole frame; 16-bit
grey JPEG 2000 frames take the grey mapping of native ones.

With --test-files, the files pydicom ships are listed instead: those in
explicit VR little endian with native 8- or 16-bit data of whole frames
and no image in a sequence get their expected pages, the others none.

OUTDIR/manifest.txt has a line a file: name, format (32 or 33, 0 for a
file that need only end cleanly), tolerance, "j2k" or "-", and the PAM
files of its pages (top row first, RGBA), separated by tabs.
"""
import os
import re
import subprocess
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.sequence import Sequence
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

TEST_FILES = sys.argv[1] == "--test-files"
OUT = sys.argv[-1]
os.makedirs(OUT, exist_ok=True)
rng = np.random.default_rng(20240517)
manifest = []


def write_pam(path, rgba, maxval):
    h, w, _ = rgba.shape
    dtype = ">u2" if maxval > 255 else "u1"
    head = "P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL %d\nTUPLTYPE RGB_ALPHA\nENDHDR\n" % (w, h, maxval)
    with open(path, "wb") as f:
        f.write(head.encode() + rgba.astype(dtype).tobytes())


def base_dataset(rows, cols, spp, ba, bs, pixrep=0, planar=None):
    ds = Dataset()
    ds.SOPClassUID = "1.2.840.10008.5.1.4.1.1.7"
    ds.SOPInstanceUID = generate_uid()
    ds.PatientName = "Test^Fixture"
    ds.Modality = "OT"
    ds.SamplesPerPixel = spp
    ds.PhotometricInterpretation = "MONOCHROME2" if spp == 1 else "RGB"
    if planar is not None:
        ds.PlanarConfiguration = planar
    ds.Rows = rows
    ds.Columns = cols
    ds.BitsAllocated = ba
    ds.BitsStored = bs
    ds.HighBit = bs - 1
    ds.PixelRepresentation = pixrep
    return ds


def save(ds, name):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = ds.SOPClassUID
    meta.MediaStorageSOPInstanceUID = ds.SOPInstanceUID
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    meta.ImplementationClassUID = generate_uid()
    ds.file_meta = meta
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    path = os.path.join(OUT, name)
    ds.save_as(path, write_like_original=False)
    return path


def samples(shape, ba, bs, signed):
    if signed:
        return rng.integers(-(1 << (bs - 1)), 1 << (bs - 1), size=shape).astype(np.int16 if ba == 16 else np.int8)
    return rng.integers(0, 1 << bs, size=shape).astype(np.uint16 if ba == 16 else np.uint8)


def set_pixels(ds, arr, planar_rgb=False):
    a = arr
    if planar_rgb:
        # frames x 3 planes x rows x cols in the file
        a = np.moveaxis(arr, -1, -3)
    ds.PixelData = np.ascontiguousarray(a).astype(a.dtype.newbyteorder("<")).tobytes()


def grey_page(v, ba, bs, signed, bare):
    """One grey frame as RGBA, top row first."""
    v = v.astype(np.int64)
    lo, hi = int(v.min()), int(v.max())
    factor = float((1 << ba) - 1) / float((1 << bs) - 1)
    if lo < hi:
        factor = (65535.0 if ba == 16 else 255.0) / float(hi - lo)
    else:
        lo = -(1 << (bs - 1)) if signed else 0
    d = (v - lo).astype(np.float64)
    if ba == 16:
        g = np.trunc(d * factor).astype(np.uint64) & 0xFFFF
        full = 65535
    else:
        g = (np.trunc(d * factor).astype(np.uint64) if (bare or bs != ba) else d.astype(np.uint64)) & 0xFF
        full = 255
    return np.stack([g, g, g, np.full_like(g, full)], axis=-1), full


def rgb_page(v, ba, bs, planar):
    v = v.astype(np.int64)
    factor = float((1 << ba) - 1) / float((1 << bs) - 1)
    full = 65535 if ba == 16 else 255
    scale = bs != ba or (planar and ba == 8)
    c = (np.trunc(v.astype(np.float64) * factor).astype(np.uint64) if scale else v.astype(np.uint64)) & full
    return np.concatenate([c, np.full(c.shape[:-1] + (1,), full, dtype=np.uint64)], axis=-1), full


def pages_of(ds, bare=False, first_frame_only=False):
    """Expected pages of one image: pixel_array with the arithmetic above."""
    arr = ds.pixel_array
    ba, bs, spp = int(ds.BitsAllocated), int(ds.BitsStored), int(ds.SamplesPerPixel)
    signed = int(ds.PixelRepresentation) == 1
    planar = spp == 3 and int(ds.get("PlanarConfiguration", 0)) != 0
    frames = int(ds.get("NumberOfFrames", 1))
    if frames == 1:
        arr = arr[np.newaxis]
    if first_frame_only:
        arr = arr[:1]
    out = []
    for f in arr:
        out.append(grey_page(f, ba, bs, signed, bare) if spp == 1 else rgb_page(f, ba, bs, planar))
    return out


def add(name, path_pages, fmt=32, tolerance=0, j2k=False):
    pams = []
    for i, (rgba, full) in enumerate(path_pages):
        pam = "%s.page%d.pam" % (name.replace("/", "_"), i)
        write_pam(os.path.join(OUT, pam), rgba, full)
        pams.append(pam)
    manifest.append("\t".join([name, str(fmt), str(tolerance), "j2k" if j2k else "-"] + pams))


def finish():
    with open(os.path.join(OUT, "manifest.txt"), "w") as f:
        f.write("".join(line + "\n" for line in manifest))
    sys.exit(0)


def list_test_files():
    """pydicom's own test files: an oracle where the readers' rules meet
    pydicom's parse, else only a clean end."""
    import glob
    import warnings
    warnings.simplefilter("ignore")
    root = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
    for path in sorted(glob.glob(root + "/**/*", recursive=True)):
        if os.path.isdir(path) or path.endswith((".txt", ".json", ".dump", ".gz")) or "README" in path:
            continue
        name = os.path.relpath(path, root)
        pages = None
        try:
            ds = pydicom.dcmread(path)
            ts = ds.file_meta.get("TransferSyntaxUID")
            nested = any(e.VR == "SQ" and any("PixelData" in it for it in e.value) for e in ds.iterall())
            ba, spp = int(ds.BitsAllocated), int(ds.SamplesPerPixel)
            frame = int(ds.Rows) * int(ds.Columns) * spp * (ba // 8)
            length = len(ds.PixelData)
            if frame % 2 == 1 and length % 2 == 0:
                length -= 1
            if (ts == pydicom.uid.ExplicitVRLittleEndian and not nested and ba in (8, 16) and spp in (1, 3) and
                    length % frame == 0 and length // frame == int(ds.get("NumberOfFrames", 1) or 1)):
                pages = pages_of(ds)
        except Exception:
            pages = None
        if pages is None:
            manifest.append("\t".join([path, "0", "0", "-"]))
        else:
            add(path, pages)
    finish()


if TEST_FILES:
    list_test_files()


def native(name, rows, cols, spp, ba, bs, frames=1, signed=False, planar=None):
    ds = base_dataset(rows, cols, spp, ba, bs, 1 if signed else 0, planar)
    shape = (frames, rows, cols) + ((3,) if spp == 3 else ())
    set_pixels(ds, samples(shape, ba, bs, signed), planar_rgb=(spp == 3 and planar == 1))
    if frames > 1:
        ds.NumberOfFrames = frames
    save(ds, name)
    add(name, pages_of(pydicom.dcmread(os.path.join(OUT, name))))
    return ds


native("grey8.dcm", 13, 17, 1, 8, 8)
native("grey8-stored6.dcm", 9, 11, 1, 8, 6)
native("grey16.dcm", 12, 15, 1, 16, 16)
native("grey16-stored12.dcm", 16, 9, 1, 16, 12)
native("signed16.dcm", 14, 10, 1, 16, 16, signed=True)
native("signed16-stored12.dcm", 8, 12, 1, 16, 12, signed=True)
native("rgb8.dcm", 10, 7, 3, 8, 8, planar=0)
native("rgb8-planar.dcm", 6, 9, 3, 8, 8, planar=1)
native("rgb16.dcm", 5, 8, 3, 16, 16, planar=0)
native("rgb16-planar-stored12.dcm", 7, 6, 3, 16, 12, planar=1)
native("multiframe16.dcm", 11, 8, 1, 16, 16, frames=4)
native("multiframe-rgb8.dcm", 5, 6, 3, 8, 8, frames=3, planar=0)

# An icon image sequence beside a multi-frame image: the icon's page
# first, then the frames.
ds = base_dataset(9, 10, 1, 16, 16)
icon = base_dataset(4, 5, 1, 8, 8)
for k in ("SOPClassUID", "SOPInstanceUID", "PatientName", "Modality"):
    delattr(icon, k)
set_pixels(icon, samples((1, 4, 5), 8, 8, False))
ds.IconImageSequence = Sequence([icon])
set_pixels(ds, samples((3, 9, 10), 16, 16, False))
ds.NumberOfFrames = 3
save(ds, "icon-multiframe.dcm")
back = pydicom.dcmread(os.path.join(OUT, "icon-multiframe.dcm"))
back.IconImageSequence[0].file_meta = back.file_meta
add("icon-multiframe.dcm", pages_of(back.IconImageSequence[0]) + pages_of(back))

# Sequences and items of undefined length with their delimiters, before
# the image attributes.
ds = base_dataset(7, 6, 1, 8, 8)
inner = Dataset()
inner.CodeValue = "121311"
inner.CodingSchemeDesignator = "DCM"
item = Dataset()
item.ReferencedSOPInstanceUID = generate_uid()
item.ConceptNameCodeSequence = Sequence([inner])
ds.ReferencedImageSequence = Sequence([item, Dataset()])
set_pixels(ds, samples((1, 7, 6), 8, 8, False))
path = save(ds, "undefined-lengths.dcm")
raw = pydicom.dcmread(path)
raw.ReferencedImageSequence.is_undefined_length = True
for it in raw.ReferencedImageSequence:
    it.is_undefined_length_sequence_item = True
raw.ReferencedImageSequence[0].ConceptNameCodeSequence.is_undefined_length = True
raw.save_as(path, write_like_original=True)
add("undefined-lengths.dcm", pages_of(pydicom.dcmread(path)))


def tool(*argv):
    return subprocess.run(list(argv), stdout=subprocess.PIPE, stderr=subprocess.PIPE).returncode == 0


def read_pnm(path):
    data = open(path, "rb").read()
    m = re.match(rb"(P[56])\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
    w, h = int(m.group(2)), int(m.group(3))
    depth = 3 if m.group(1) == b"P6" else 1
    a = np.frombuffer(data[m.end():m.end() + w * h * depth], dtype=np.uint8).reshape(h, w, depth)
    return np.repeat(a, 3, axis=-1) if depth == 1 else a


# Encapsulated JPEG frames from img2dcm (one-entry offset table: the frame
# at skip 20), the expected page dcmj2pnm's decode stretched over its
# common channel range.
def jpeg_fixture(name, ppm_args):
    src, jpg = os.path.join(OUT, name + ".ppm"), os.path.join(OUT, name + ".jpg")
    h, w = ppm_args
    # Smooth ramps, full-resolution chroma: no upsampling stands between
    # the two decoders.
    y, x = np.indices((h, w))
    img = np.stack([20 + 5 * x, 30 + 6 * y, 200 - 3 * x - 2 * y], axis=-1).astype(np.uint8)
    with open(src, "wb") as f:
        f.write(b"P6\n%d %d\n255\n" % (w, h) + img.tobytes())
    if not (tool("cjpeg", "-quality", "90", "-sample", "1x1", "-outfile", jpg, src) and
            tool("img2dcm", "-i", "JPEG", jpg, os.path.join(OUT, name))):
        return
    pnm = os.path.join(OUT, name + ".pnm")
    if not tool("dcmj2pnm", "--write-raw-pnm", os.path.join(OUT, name), pnm):
        return
    a = read_pnm(pnm).astype(np.int64)
    lo, hi = int(a.min()), int(a.max())
    c = (a - lo) * 255 // (hi - lo) if hi > lo else a
    rgba = np.concatenate([c, np.full(c.shape[:-1] + (1,), 255)], axis=-1)
    add(name, [(rgba, 255)], tolerance=2)


jpeg_fixture("jpeg-frame.dcm", (24, 33))


# A lossless JPEG frame of RGB samples from dcmcjpeg +e1: the stream has no
# JFIF or Adobe segment and components 0, 1 and 2, so only Photometric
# Interpretation RGB says that it holds no YCbCr. dcmj2pnm must give back
# the samples; the samples hold 0 and 255, so the stretch changes nothing.
def lossless_rgb_fixture(name):
    ds = base_dataset(9, 14, 3, 8, 8, 0, 0)
    v = samples((1, 9, 14, 3), 8, 8, False)
    v[0, 0, 0, 0], v[0, 0, 1, 0] = 0, 255
    set_pixels(ds, v)
    src = save(ds, name + ".src")
    out, pnm = os.path.join(OUT, name), os.path.join(OUT, name + ".pnm")
    if not (tool("dcmcjpeg", "+e1", src, out) and tool("dcmj2pnm", "--write-raw-pnm", out, pnm)):
        return
    back = pydicom.dcmread(out)
    assert back.PhotometricInterpretation == "RGB" and back.file_meta.TransferSyntaxUID == "1.2.840.10008.1.2.4.70"
    a = read_pnm(pnm).astype(np.int64)
    assert (a == v[0]).all(), "dcmj2pnm does not give back the samples"
    rgba = np.concatenate([a, np.full(a.shape[:-1] + (1,), 255)], axis=-1)
    add(name, [(rgba, 255)])


lossless_rgb_fixture("jpeg-lossless-rgb.dcm")

# Bare implicit VR data sets from dcmconv: 8-bit grey always stretched,
# the rest as in the files above.
for src, name in (("grey8.dcm", "bare-grey8"), ("grey16-stored12.dcm", "bare-grey16-stored12"),
                  ("rgb8.dcm", "bare-rgb8"), ("signed16.dcm", "bare-signed16")):
    if tool("dcmconv", "-F", "+ti", os.path.join(OUT, src), os.path.join(OUT, name)):
        add(name, pages_of(pydicom.dcmread(os.path.join(OUT, src)), bare=True), fmt=33)

# JPEG 2000 frames from gdcmconv, behind its empty offset table, and the
# same with one entry added: both are found, and a 16-bit grey frame takes
# the grey mapping of native frames (it is lossless, so the page is that of
# the samples).
if tool("gdcmconv", "--j2k", os.path.join(OUT, "grey16.dcm"), os.path.join(OUT, "j2k-empty-table.dcm")):
    data = open(os.path.join(OUT, "j2k-empty-table.dcm"), "rb").read()
    at = data.rindex(b"\xe0\x7f\x10\x00OB\x00\x00\xff\xff\xff\xff") + 12
    assert data[at:at + 8] == b"\xfe\xff\x00\xe0\x00\x00\x00\x00"
    one = data[:at] + b"\xfe\xff\x00\xe0\x04\x00\x00\x00" + b"\x00" * 4 + data[at + 8:]
    open(os.path.join(OUT, "j2k-frame.dcm"), "wb").write(one)
    grey16 = pydicom.dcmread(os.path.join(OUT, "grey16.dcm"))
    for name in ("j2k-empty-table.dcm", "j2k-frame.dcm"):
        add(name, pages_of(grey16))


def encapsulated(name, frame, rows, cols, ba, bs, signed, transfer_syntax):
    """A grey image of one encapsulated frame behind an empty offset table,
    as pydicom writes it."""
    ds = base_dataset(rows, cols, 1, ba, bs, 1 if signed else 0)
    ds.PixelData = pydicom.encaps.encapsulate([frame], has_bot=False)
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    path = save(ds, name)
    back = pydicom.dcmread(path)
    back.file_meta.TransferSyntaxUID = transfer_syntax
    back.save_as(path, write_like_original=True)
    return path


def decoded_by(argv_of, path, v):
    """Whether an outside decoder gives back the samples v."""
    raw = path + ".raw.dcm"
    return tool(*argv_of(path, raw)) and (pydicom.dcmread(raw).pixel_array == v).all()


# JPEG 2000 frames that pydicom wraps behind an empty offset table: a signed
# frame of CT values and an unsigned one of a narrow range, whose top 8
# bits are two or three grey levels. gdcmconv must give back the samples.
y, x = np.indices((40, 36))
for name, v, signed in (("j2k-pydicom-signed.dcm", (x * 53 + y * 31) % 2500 - 1000, True),
                        ("j2k-pydicom-narrow.dcm", 32000 + (x * 17 + y * 41) % 1500, False)):
    dtype = np.int16 if signed else np.uint16
    v = v.astype(dtype)
    src = os.path.join(OUT, name + ".rawl")
    v.astype(np.dtype(dtype).newbyteorder("<")).tofile(src)
    j2c = os.path.join(OUT, name + ".j2k")
    if not tool("opj_compress", "-n", "3", "-i", src, "-o", j2c, "-F", "36,40,1,16,%s" % ("s" if signed else "u")):
        continue
    path = encapsulated(name, open(j2c, "rb").read(), 40, 36, 16, 16, signed, "1.2.840.10008.1.2.4.90")
    assert decoded_by(lambda a, b: ("gdcmconv", "--raw", a, b), path, v), name
    add(name, [grey_page(v, 16, 16, signed, False)])


# A lossless JPEG frame of 12-bit samples of a narrow range (libjpeg-tools'
# jpeg, P = 12) behind an empty offset table. dcmdjpeg must give back the
# samples. The page is the JPEG result stretched over its range, as every
# JPEG frame is; thumbnails must show those tones too.
v = (100 + (x * 23 + y * 7) % 800).astype(np.uint16)
pgm, jpg = os.path.join(OUT, "lossless12.pgm"), os.path.join(OUT, "lossless12.jpg")
with open(pgm, "wb") as f:
    f.write(b"P5\n36 40\n4095\n" + v.astype(">u2").tobytes())
if tool("jpeg", "-p", "-c", "-q", "100", pgm, jpg):
    frame = open(jpg, "rb").read()
    assert frame[frame.index(b"\xff\xc3") + 4] == 12
    path = encapsulated("jpeg-lossless12.dcm", frame, 40, 36, 16, 12, False, "1.2.840.10008.1.2.4.57")
    assert decoded_by(lambda a, b: ("dcmdjpeg", a, b), path, v), "jpeg-lossless12.dcm"
    s16 = (v.astype(np.int64) - int(v.min())) * 65535 // (int(v.max()) - int(v.min()))
    add("jpeg-lossless12.dcm", [(np.stack([s16, s16, s16, np.full_like(s16, 65535)], axis=-1), 65535)])

finish()
