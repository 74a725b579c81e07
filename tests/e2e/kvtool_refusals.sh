#!/bin/bash
# Every reader of outside input says why it refuses a file: a table of
# damaged files (cut, bad checksum, absurd size, zero size, bad magic,
# where the format has them: section files and fonts carry no checksum,
# help documents and language packs take what their zlib streams give, as
# their formats say) per reader, each run through its kvtool command,
# which must fail with "FILE: reason"; the reasons of one reader must
# differ from each other.
set -u
py=/usr/bin/python3
[ -x "$py" ] || { echo "skipped: /usr/bin/python3 is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$py" - "$work" "$KVTOOL" "$KV_SOURCE_DIR" <<'PY'
import os
import struct
import subprocess
import sys
import zlib

work, kvtool, top = sys.argv[1:4]
sys.path.insert(0, os.path.join(top, "tests", "data", "package"))
import pkgpy  # noqa: E402

failures = []


def write(name, data):
    path = os.path.join(work, name)
    with open(path, "wb") as f:
        f.write(data)
    return path


def check(reader, case, args, expected):
    """Runs kvtool ARGS; it must fail with exactly the expected line."""
    r = subprocess.run([kvtool] + args, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    got = r.stderr.decode("utf-8", "replace").strip()
    if r.returncode != 1 or got != "kvtool: " + expected:
        failures.append("%s, %s: exit %d, %r (wanted %r)" % (reader, case, r.returncode, got, expected))
    return expected.rsplit(": ", 1)[-1]


def distinct(reader, reasons):
    if len(set(reasons)) != len(reasons):
        failures.append("%s: reasons repeat: %r" % (reader, reasons))


# ---- PNG through the probe chain (kvtool pict decode) ----
def chunk(t, d, crc=None):
    c = zlib.crc32(t + d) if crc is None else crc
    return struct.pack(">I", len(d)) + t + d + struct.pack(">I", c & 0xFFFFFFFF)


def png(w=4, h=4, rows=None, sig=b"\x89PNG\r\n\x1a\n", ihdr_crc=None):
    raw = b"".join(b"\0" + bytes(3 * w) for _ in range(h)) if rows is None else rows
    return (sig + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 2, 0, 0, 0), ihdr_crc) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


good = png()
cases = [
    ("cut", good[:45], "the file ends inside a chunk"),
    ("bad checksum", png(ihdr_crc=1), "a chunk's CRC does not match its data"),
    ("absurd size", png(100000, 100000, rows=b"\0" * 13), "the picture has more pixels than the decoder allows"),
    ("zero size", png(0, 4, rows=b"\0" * 13), "the picture has a zero width or height"),
    ("bad magic", png(sig=b"\x89PNX\r\n\x1a\n"), "not a picture in a known format"),
    ("rows missing", png(rows=b"\0" * 26), "IDAT data ends before the last row"),
    ("empty file", b"", "the file is empty"),
]
reasons = []
for i, (case, data, why) in enumerate(cases):
    p = write("p%d.png" % i, data)
    reasons.append(check("png", case, ["pict", "decode", p, os.path.join(work, "out.pam")], p + ": " + why))
distinct("png", reasons)

# ---- package file (kvtool pkg dump) ----
pkg = pkgpy.write({"version": [1, 0, 0, 0], "strings": {"n": "Name"},
                   "menu_items": [{"name": "n", "command_folder": "pgm", "command_path": "bin/run",
                                   "arguments": "", "icon_folder": "pgm", "icon_path": "i.png",
                                   "comment": "", "flags": 0}]})


def header(data, unpacked=None, digest_flip=False):
    d = bytearray(data)
    if unpacked is not None:
        d[9:13] = struct.pack("<I", unpacked)
    if digest_flip:
        d[20] ^= 1
    return bytes(d)


escape = pkgpy.write({"version": [1, 0, 0, 0], "strings": {"n": "Name"},
                      "run_items": [{"label": "n", "command_folder": "pgm", "command_path": "/bin/sh",
                                     "arguments": "", "preselected": 0}]})
cases = [
    ("cut", pkg[:-5], "the packed records run past the end of the file"),
    ("bad checksum", header(pkg, digest_flip=True), "the records' SHA-256 digest does not match the header"),
    ("absurd size", header(pkg, unpacked=0xFFFFFFF0), "the header announces more records than its packed bytes can hold"),
    ("zero size", header(pkg, unpacked=0), "the header announces no records"),
    ("bad magic", b"VRKSOPKX" + pkg[8:], "not a package (no VRKSOPKG magic)"),
    ("cut header", pkg[:30], "the file ends inside the package header"),
    ("command path leaving its folder", escape, "a target, command or icon path leaves its folder"),
]
reasons = []
for i, (case, data, why) in enumerate(cases):
    p = write("k%d.pkg" % i, data)
    reasons.append(check("package", case, ["pkg", "dump", p, "0"], p + ": " + why))
distinct("package", reasons)

# ---- configuration section files (kvtool cfg) ----
store = os.path.join(work, "store")
os.mkdir(store)
section = b"VRKC" + b"\0\0" + b"\x01\x04k\0\0\0" + b"\x02\0ab" + b"\0" + b"\0"
cases = [
    ("cut", section[:-1], "the section file ends inside a node"),
    ("absurd size", b"VRKC\xff\xff\0", "a value runs past the end of the section file"),
    ("zero size", b"", "the section file is empty"),
    ("bad magic", b"VRKX" + section[4:], "not a section file (no VRKC magic)"),
    ("bad marker", b"VRKC\0\0\x07", "a child marker is neither 0 nor 1"),
]
reasons = []
for i, (case, data, why) in enumerate(cases):
    write("store/s%d" % i, data)
    reasons.append(check("configuration", case, ["cfg", "--user", store, "get-str", "s%d/none" % i],
                         "get-str s%d/none failed: %s/s%d: %s" % (i, store, i, why)))
distinct("configuration", reasons)

# ---- help documents (kvtool doc dump) ----
doc = bytes.fromhex("56524b48444f43460009000000789cfb0f0001000100ff000000000000000000000000")
cases = [
    ("cut", doc[:-6], "the document ends before its tables"),
    ("absurd size", doc[:9] + struct.pack("<I", 100000) + doc[13:], "a language's body runs past the end of the document"),
    ("zero size", b"", "the document is empty"),
    ("bad magic", b"VRKHDOCX" + doc[8:], "not a help document (no VRKHDOCF magic)"),
    ("no language", b"VRKHDOCF\xff" + bytes(12), "the document holds no language"),
]
reasons = []
for i, (case, data, why) in enumerate(cases):
    p = write("d%d.vrkhdocf" % i, data)
    reasons.append(check("document", case, ["doc", "dump", p], p + ": " + why))
distinct("document", reasons)

# ---- language packs (kvtool pack dump) ----
with open(os.path.join(top, "resources", "lang", "packs", "uxal_eng.laux"), "rb") as f:
    pack = f.read()
block = 20 + pack[19]


def unpacked(size):
    return pack[:block] + struct.pack("<I", size) + pack[block + 4:]


cases = [
    ("cut", pack[:15], "the pack ends inside its header"),
    ("absurd size", unpacked(0x500000), "the language block announces more than a pack may hold"),
    ("zero size", unpacked(0), "the language block announces no bytes"),
    ("bad magic", b"UXALLAFX" + pack[8:], "not a language pack (no UXALLAFI magic)"),
    ("empty file", b"", "the pack is empty"),
]
reasons = []
for i, (case, data, why) in enumerate(cases):
    p = write("l%d.laux" % i, data)
    reasons.append(check("language pack", case, ["pack", "dump", p], p + ": " + why))
distinct("language pack", reasons)

# ---- fonts (kvtool font info): sfnt, bare CFF, Type 1, VRKF ----
def fixture(*parts):
    with open(os.path.join(top, *parts), "rb") as f:
        return f.read()


def table(data, tag):
    for i in range(struct.unpack(">H", data[4:6])[0]):
        t, _, off, length = struct.unpack(">4sIII", data[12 + 16 * i:28 + 16 * i])
        if t == tag:
            return off, length
    raise ValueError(tag)


def patched(data, at, new):
    d = bytearray(data)
    d[at:at + len(new)] = new
    return bytes(d)


tt = fixture("tests", "data", "fonts", "tt-basic.ttf")
head, _ = table(tt, b"head")
maxp, _ = table(tt, b"maxp")
otf = fixture("tests", "data", "fonts", "otf-basic.otf")
cffAt, cffLength = table(otf, b"CFF ")
cff = otf[cffAt:cffAt + cffLength]
pfb = fixture("fuzz", "corpus", "font_type1", "seed.pfb")
vrkf = fixture("fuzz", "corpus", "font_vrkf", "seed.vrkf")
fonts = {
    "sfnt": [
        ("cut", tt[:len(tt) // 2], "a table runs past the end of the file"),
        ("bad magic", patched(tt, head + 12, b"\0\0\0\0"), "the head table has no magic number"),
        ("absurd size", patched(tt, head + 18, struct.pack(">H", 1)), "the head table gives fewer than 16 units per em"),
        ("zero size", patched(tt, maxp + 4, b"\0\0"), "the font has no glyphs"),
        ("unknown version", b"XXXX" + tt[4:], "not a font this program reads"),
    ],
    "cff": [
        ("cut", cff[:-20], "the CharStrings INDEX is damaged"),
        ("zero size", cff[:7], "the name INDEX is damaged"),
        ("absurd size", fixture("tests", "data", "fonts", "findings", "cff-weight-4e9.cff"),
         "the Top DICT is damaged"),
    ],
    "type1": [
        ("cut", pfb[:-600], "a segment runs past the end of the file"),
        ("absurd size", pfb.replace(b"/FontMatrix [0.001 0 0 0.001 0 0]", b"/FontMatrix [1.000 0 0 1.000 0 0]"),
         "the FontMatrix scales glyphs beyond any real font"),
        ("zero size", patched(pfb, 2, b"\0\0\0\0"), "the clear-text segment has a length no font has"),
        ("bad magic", pfb.replace(b"%!PS-AdobeFont", b"%!PS-AdobeFonX"), "not a font this program reads"),
    ],
    "vrkf": [
        ("cut", vrkf[:90], "the file ends inside its glyph index"),
        ("absurd size", patched(vrkf, 52, struct.pack("<f", 0.01)),
         "the glyph grid's scale or origin is beyond any real font"),
        ("zero size", patched(vrkf, 76, b"\0\0\0\0"), "the glyph index size is not 4 to 131072"),
        ("bad magic", b"VRKX" + vrkf[4:], "not a font this program reads"),
    ],
}
for reader, rows in fonts.items():
    reasons = []
    for i, (case, data, why) in enumerate(rows):
        p = write("f-%s-%d" % (reader, i), data)
        reasons.append(check(reader, case, ["font", "info", p], p + ": " + why))
    distinct(reader, reasons)

for f in failures:
    print("FAIL: " + f)
sys.exit(1 if failures else 0)
PY
