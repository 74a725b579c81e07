#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/NAME/ (run
from anywhere; the files are committed, so this is only needed to make them
again). Seeds are small: files built here after each format's description,
the project's own fixtures and examples, and a few files from outside
tools, and the inputs of past findings (finding-*), copied from their
regression fixtures under tests/data so that every run replays them.
Picture seeds (pict_probe) are kept as they are.

usage: make_seeds.py [NAME...]   (default: every target's corpus)"""
import hashlib
import io
import os
import shutil
import struct
import sys
import zlib

TOP = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
CORPUS = os.path.join(TOP, "fuzz", "corpus")
sys.path.insert(0, os.path.join(TOP, "tests", "data", "package"))
import pkgpy  # noqa: E402


def put(name, file, data):
    d = os.path.join(CORPUS, name)
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, file), "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def put_package(name, file, data):
    """A package seed, and its record stream as the seed of the target that
    makes a package of its input (NAME -> pkg_records / inst_records)."""
    put(name, file, data)
    records = {"pkg_read": "pkg_records", "inst_init": "inst_records"}[name]
    put(records, file.replace(".pkg", ".records"), zlib.decompress(data[49:]))


def fixture(*parts):
    with open(os.path.join(TOP, *parts), "rb") as f:
        return f.read()


LICENCE_DOC = bytes.fromhex("56524b48444f43460009000000789cfb0f0001000100ff000000000000000000000000")


def pkg_read():
    full = {"version": [1, 2, 3, 4], "support_url": "https://s/", "updates_url": "u",
            "strings": {"codename": "demo", ".0000": "/opt/x", "name": "Demo"},
            "language_strings": {"0": {"t": "Title"}, "5": {"t": "Titre"}},
            "icon": {"folder": ".0000", "path": "i.png"},
            "menu_items": [{"name": "t", "command_folder": "pgm", "command_path": "run", "arguments": "",
                            "icon_folder": ".0000", "icon_path": "i.png", "comment": "", "flags": 1}],
            "files": [{"blob": 0, "attributes": 50791685, "folder": "pgm", "path": "run", "languages": [5]}],
            "run_items": [{"label": "t", "command_folder": "pgm", "command_path": "run", "arguments": "-q",
                           "preselected": 1}],
            "settings": [{"name": "n", "value_hex": "2a00"}],
            "deprecated": [{"codename": "old", "major": 3}],
            "documents_hex": {"licence": LICENCE_DOC.hex()},
            "blobs": [{"data_hex": "23212f62696e2f73680a", "compressed": True},
                      {"data_hex": "00ff00ff", "compressed": False}]}
    put_package("pkg_read", "full.pkg", pkgpy.write(full))
    put_package("pkg_read", "minimal.pkg", pkgpy.write({"version": [0, 0, 0, 1]}))


def inst_init():
    blobs = [{"data_hex": "23212f62696e2f73680a", "compressed": True},
             {"data_hex": "00ff00ff", "compressed": False}]

    def pkg(folder, files, langs=("0",)):
        return pkgpy.write({"version": [1, 0, 2, 0],
                            "strings": {"codename": "demo", "folder": folder, "name": "Demo"},
                            "language_strings": {l: {"t": "Title"} for l in langs},
                            "files": files, "blobs": blobs})

    def f(blob, path, folder="pgm", languages=()):
        return {"blob": blob, "attributes": 50791685, "folder": folder, "path": path, "languages": list(languages)}

    put_package("inst_init", "nested.pkg", pkg("demo", [f(0, "bin/run"), f(1, "share/data/x.bin"), f(1, "share/empty")]))
    put_package("inst_init", "two-langs.pkg", pkg("demo", [f(0, "notes.txt", languages=[0]), f(1, "notes.txt", languages=[5])],
                                          ("0", "5")))
    put_package("inst_init", "dot-dot.pkg", pkg("demo", [f(0, "a/../../escape")]))
    put_package("inst_init", "deep-folder.pkg", pkg("vendor/./demo//1.0/", [f(0, "run"), f(1, "./a//b")]))
    put_package("inst_init", "file-under-file.pkg", pkg("demo", [f(0, "run"), f(1, "run/x")]))


def scenario():
    put("scenario", "demo.scn", fixture("examples", "demo", "demo.scn"))
    put("scenario", "small.scn",
        "[General]\nlangs = ENG\n\n[Software]\ncodename = \"tiny\"\nname = \"Tiny\"\n"
        "folder = \"/opt/tiny\"\nversion = \"1.0.0.0\"\n\n[Strings]\nENG.t = \"Title\"\n\n"
        "[Install]\n\"scenario.txt\" = $pgm \"bin/tiny\", 755\n\n[Menu]\n$t = $pgm \"bin/tiny\", , 0, , \"-x\"\n\n"
        "[Settings]\n\"n\" = w, \"80\"\n\n[Deprecates]\n\"old\" = 2\n")


def config_node(value, children):
    out = struct.pack("<H", len(value)) + value
    for name, child in children:
        field = name.encode()
        field += b"\0" * ((-len(field)) % 4)
        out += b"\x01" + bytes([len(field)]) + field + config_node(*child)
    return out + b"\x00"


def config_section():
    put("config_section", "empty", b"VRKC" + config_node(b"", []))
    put("config_section", "tree", b"VRKC" + config_node(b"", [
        ("window", (b"", [("width", (struct.pack("<I", 800), [])), ("title", (b"Main\0", []))])),
        ("recent", (b"\x01\x02", [("a", (b"/tmp/a\0", []))]))]))


MARKUP = ("<text a=c f=std,15,6,b mb=4>Title <i>here</i></text>"
          "<text a=j ml=3 mr=2 bg=0x00EEEEEE fg=0x00202020>Some <b>bold</b> words<br>and a "
          "<link ref=\"https://example.org/\">link <b>in bold</b></link><lt> "
          "<link ref=\"two\"><img src=./p.png w=20 h=10 br=0></link> "
          "<text a=r f=fixed,13>inner <img src=./p.png></text></text>")


def doc_compile():
    put("doc_compile", "rich.sidoc", MARKUP)
    put("doc_compile", "demo.sidoc", fixture("examples", "demo", "docs", "welcome", "en.sidoc"))


def doc_load(kvtool):
    put("doc_load", "licence.vrkhdocf", LICENCE_DOC)
    if not kvtool:
        return
    import subprocess
    import tempfile
    with tempfile.TemporaryDirectory() as d:
        shutil.copy(os.path.join(CORPUS, "pict_probe", "rgba4x4.png"), os.path.join(d, "p.png"))
        with open(os.path.join(d, "en"), "w") as f:
            f.write(MARKUP)
        with open(os.path.join(d, "de"), "w") as f:
            f.write("<text f=std,13>Kurz</text>")
        with open(os.path.join(d, "index"), "w") as f:
            f.write("ENG = \"./en\"\nDEU = \"./de\"\n")
        subprocess.run([kvtool, "doc", "compile", os.path.join(d, "index"), os.path.join(d, "out")], check=True)
        put("doc_load", "rich.vrkhdocf", fixture(d, "out"))


def langpack():
    for n in ("uxal_eng.laux", "lnames.laux"):
        data = fixture("resources", "lang", "packs", n)
        put("langpack", n, data)
    # The bare language block of the English pack (after the container's
    # tag, code and name).
    data = fixture("resources", "lang", "packs", "uxal_eng.laux")
    at = 8 + 8 + 3
    at += 1 + data[at]
    put("langpack", "block.bin", data[at:])


def zlib_seeds():
    text = b"the quick brown fox jumps over the lazy dog " * 20
    put("zlib", "level9", zlib.compress(text, 9))
    put("zlib", "level1", zlib.compress(bytes(range(256)) * 4, 1))
    put("zlib", "stored", zlib.compress(b"abc", 0))
    c = zlib.compressobj(6, zlib.DEFLATED, 15, 9, zlib.Z_FIXED)
    put("zlib", "fixed", c.compress(text[:200]) + c.flush())


def lzw_codes(data, tiff):
    """An LZW encoder: GIF (LSB first, 8-bit symbols) or TIFF (MSB first,
    early change)."""
    clear, end = 256, 257
    table = {bytes([i]): i for i in range(256)}
    nxt, width = 258, 9
    out, acc, bits = bytearray(), 0, 0

    def emit(code):
        nonlocal acc, bits
        if tiff:
            acc = (acc << width) | code
            bits += width
            while bits >= 8:
                bits -= 8
                out.append((acc >> bits) & 255)
        else:
            acc |= code << bits
            bits += width
            while bits >= 8:
                out.append(acc & 255)
                acc >>= 8
                bits -= 8

    emit(clear)
    w = b""
    for b in data:
        wc = w + bytes([b])
        if wc in table:
            w = wc
            continue
        emit(table[w])
        table[wc] = nxt
        nxt += 1
        if nxt + (1 if tiff else 0) > (1 << width) and width < 12:
            width += 1
        w = bytes([b])
    if w:
        emit(table[w])
    emit(end)
    if bits:
        if tiff:
            out.append((acc << (8 - bits)) & 255)
        else:
            out.append(acc & 255)
    return bytes(out)


def lzw():
    text = b"TOBEORNOTTOBEORTOBEORNOT#" * 8 + bytes(range(256))
    put("lzw", "gif8", b"\x08" + lzw_codes(text, False))
    put("lzw", "tiff", b"\x80" + lzw_codes(text, True))


def text_seeds():
    samples = [(0, "日本語のテキスト", "shift_jis"), (1, "简体中文", "gb2312"), (2, "한국어", "euc_kr"),
               (3, "繁體中文", "big5"), (4, "日本語", "iso2022_jp"), (6, "日本語", "euc_jp")]
    for sel, text, codec in samples:
        put("text_decoders", codec, bytes([sel]) + text.encode(codec))
    put("text_header", "words", b"\x00=?UTF-8?B?w6lsw6h2ZQ==?= and =?ISO-8859-1?Q?caf=E9?= done")
    put("text_header", "refs", b"\x01a &amp; b &lt;&#x41;&#66;&eacute;&unknown; &#x1F600;")
    put("text_base64", "text", b"SGVsbG8sIHdvcmxkIQ==")
    put("text_base64", "bytes", b"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=")
    put("text_utf", "mixed", "Grüße, мир, 世界, 😀 e\u0301 \u1100\u1161".encode("utf-8"))
    put("text_utf", "broken", b"ok \xc3 \xe2\x82 \xf0\x9f\x98 \xed\xa0\x80 \xff end")
    put("date_rfc822", "full", b"Tue, 15 Nov 1994 08:12:31 GMT")
    put("date_rfc822", "zone", b"Sat, 29 Feb 2020 23:59:59 +0130")
    put("date_rfc822", "loose", b"15 Nov 94 8:12 EST")
    put("url_rules", "http", b"https://user@[::1]:8080/a?b=c#d")
    put("url_rules", "mailto", b"mailto:someone@example.org?subject=Hi")
    put("url_rules", "refused", b"javascript:alert('x')")


def t1_encrypt(plain, key):
    out, r = bytearray(), key
    for p in plain:
        c = p ^ (r >> 8)
        r = ((c + r) * 52845 + 22719) & 0xFFFF
        out.append(c)
    return bytes(out)


def t1_num(v):
    if -107 <= v <= 107:
        return bytes([v + 139])
    if 108 <= v <= 1131:
        return bytes([((v - 108) >> 8) + 247, (v - 108) & 255])
    if -1131 <= v <= -108:
        return bytes([((-v - 108) >> 8) + 251, (-v - 108) & 255])
    return b"\xff" + struct.pack(">i", v)


def t1_op(o):
    return bytes([12, o - 128]) if o >= 128 else bytes([o])


def type1(name):
    square = (t1_num(50) + t1_num(600) + t1_op(13) + t1_num(0) + t1_num(0) + t1_op(21) + t1_num(400) + t1_op(6) +
              t1_num(700) + t1_op(7) + t1_num(-400) + t1_op(6) + t1_op(9) + t1_op(14))
    curve = (t1_num(40) + t1_num(560) + t1_op(13) + t1_num(100) + t1_num(0) + t1_op(21) + t1_num(0) + t1_num(200) +
             t1_num(150) + t1_num(100) + t1_num(0) + t1_num(-300) + t1_op(8) + t1_num(1) + t1_op(10) + t1_op(9) + t1_op(14))
    glyphs = [(".notdef", t1_num(0) + t1_num(500) + t1_op(13) + t1_op(14)), ("A", square), ("g", curve),
              ("space", t1_num(0) + t1_num(250) + t1_op(13) + t1_op(14))]
    clear = ("%!PS-AdobeFont-1.0: Seed 001.000\n/FontName /Seed def\n/FontInfo 6 dict dup begin\n"
             "/FamilyName (Seed) def\n/FullName (Seed Regular) def\n/Weight (Regular) def\n/ItalicAngle 0 def\n"
             "/UnderlinePosition -120 def\n/UnderlineThickness 60 def\nend readonly def\n"
             "/FontBBox {-100 -200 900 800} readonly def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
             "/Encoding StandardEncoding def\ncurrentfile eexec\n").encode()
    sub0 = t1_encrypt(b"abcd" + t1_num(7) + t1_op(6) + t1_op(11), 4330)
    sub1 = t1_encrypt(b"abcd" + t1_num(0) + t1_num(-100) + t1_op(5) + t1_op(11), 4330)
    p = b"xxxxdup /Private 8 dict dup begin\n/lenIV 4 def\n/Subrs 2 array\n"
    p += b"dup 0 %d RD " % len(sub0) + sub0 + b" NP\n"
    p += b"dup 1 %d RD " % len(sub1) + sub1 + b" NP\nND\n"
    p += b"2 index /CharStrings %d dict dup begin\n" % len(glyphs)
    for n, cs in glyphs:
        e = t1_encrypt(b"abcd" + cs, 4330)
        p += b"/" + n.encode() + b" %d RD " % len(e) + e + b" ND\n"
    p += b"end\nend\nmark currentfile closefile\n"
    private = t1_encrypt(p, 55665)
    tail = b"0" * 512 + b"\ncleartomark\n"
    put("font_type1", "seed.pfa", clear + private + tail)

    def seg(t, d):
        return bytes([0x80, t]) + struct.pack("<I", len(d)) + d
    put("font_type1", "seed.pfb", seg(1, clear) + seg(2, private) + seg(1, tail) + b"\x80\x03")


def cff_index(items):
    if not items:
        return b"\0\0"
    offs = [1]
    for it in items:
        offs.append(offs[-1] + len(it))
    return struct.pack(">HB", len(items), 4) + b"".join(struct.pack(">I", o) for o in offs) + b"".join(items)


def cff_int(v):
    return b"\x1d" + struct.pack(">i", v)


def cid_cff():
    """A CID-keyed CFF font of three glyphs (the glyph count of
    otf-basic.otf): CIDs 0, 101 and 102; glyphs 0-1 in font dict 0 and
    glyph 2 in font dict 1 (FDSelect format 3), each dict with a Private
    DICT and one local subroutine that draws a box of its own size."""
    def cs(*tokens):
        out = b""
        for t in tokens:
            out += t1_op(t - 1000) if isinstance(t, int) and t >= 1000 else t1_num(t)
        return out
    endchar, callsubr, ret, rmoveto, hlineto, vlineto = 1014, 1010, 1011, 1021, 1006, 1007
    chars = cff_index([cs(endchar), cs(-107, callsubr, endchar), cs(-200, -107, callsubr, endchar)])
    subrs = [cff_index([cs(0, 0, rmoveto, w, hlineto, h, vlineto, -w, hlineto, ret)]) for w, h in ((500, 700),
                                                                                                  (300, 900))]
    priv_size = 5 * 3 + 3
    privs = [cff_int(600) + b"\x14" + cff_int(700) + b"\x15" + cff_int(priv_size) + b"\x13",
             cff_int(400) + b"\x14" + cff_int(500) + b"\x15" + cff_int(priv_size) + b"\x13"]
    charset = b"\x02" + struct.pack(">HH", 101, 1)
    fdselect = b"\x03" + struct.pack(">H", 2) + struct.pack(">HB", 0, 0) + struct.pack(">HB", 2, 1) + struct.pack(">H", 3)

    def top(chars_at, charset_at, select_at, array_at):
        return (cff_int(391) + cff_int(392) + cff_int(0) + b"\x0c\x1e" + cff_int(0) + cff_int(-200) + cff_int(1000) +
                cff_int(900) + b"\x05" + cff_int(chars_at) + b"\x11" + cff_int(charset_at) + b"\x0f" +
                cff_int(select_at) + b"\x0c\x25" + cff_int(array_at) + b"\x0c\x24")
    header, names = b"\x01\x00\x04\x04", cff_index([b"Seed-CID"])
    strings, gsubrs = cff_index([b"Adobe", b"Identity"]), cff_index([])
    chars_at = len(header) + len(names) + len(cff_index([top(0, 0, 0, 0)])) + len(strings) + len(gsubrs)
    charset_at = chars_at + len(chars)
    select_at = charset_at + len(charset)
    array_at = select_at + len(fdselect)
    dicts = lambda offs: cff_index([cff_int(priv_size) + cff_int(o) + b"\x12" for o in offs])
    priv_at = array_at + len(dicts([0, 0]))
    offs = [priv_at, priv_at + priv_size + len(subrs[0])]
    tail = privs[0] + subrs[0] + privs[1] + subrs[1]
    return (header + names + cff_index([top(chars_at, charset_at, select_at, array_at)]) + strings + gsubrs + chars +
            charset + fdselect + dicts(offs) + tail)


def fonts():
    for n in ("tt-basic.ttf", "cmap-fmt4-fmt12.ttf", "glyf-deep-composite.ttf", "collection-two.ttc",
              "otf-basic.otf"):
        put("font_sfnt", n, fixture("tests", "data", "fonts", n))
    otf = fixture("tests", "data", "fonts", "otf-basic.otf")
    count = struct.unpack(">H", otf[4:6])[0]
    tables = {}
    for i in range(count):
        tag, _, off, length = struct.unpack(">4sIII", otf[12 + 16 * i:28 + 16 * i])
        tables[tag.decode("latin-1")] = otf[off:off + length]
        if tag == b"CFF ":
            put("font_cff", "basic.cff", otf[off:off + length])
    cid = cid_cff()
    put("font_cff", "cid.cff", cid)
    # The same OpenType font with the CID-keyed CFF in its 'CFF ' table.
    sys.path.insert(0, os.path.join(TOP, "tests", "data", "fonts"))
    from make_fixtures import sfnt  # noqa: E402
    tables["CFF "] = cid
    put("font_sfnt", "cid.otf", sfnt(tables, version=0x4F54544F))
    type1("font_type1")
    vrkf()


def vrkf():
    # Glyph 0 and a run of three glyphs from 'A': a box, a triangle with a
    # quadratic, an empty glyph; 100 grid steps per em.
    g0 = bytes([50, 0])
    box = bytes([60, 5, 0x9C, 0xC8, 0x0C]) + bytes([10, 0, 50, 70, 10])
    tri = bytes([55, 3, 0xAC, 0x0C]) + bytes([5, 0, 40, 80, 70, 0])
    empty = bytes([30, 0])
    glyphs = [box, tri, empty]
    index = struct.pack("<H", len(g0)) + struct.pack("<HH", ord("A"), len(glyphs))
    index += b"".join(struct.pack("<H", len(g)) for g in glyphs)
    h = b"VRKF" + b"seed".ljust(32, b"\0") + struct.pack("<QQ", 0, 1)
    h += struct.pack("<ffffff", 100.0, 100.0, -0.1, -0.25, 0.8, 0.2)
    h += struct.pack("<IHB", len(index), len(glyphs), 0)
    put("font_vrkf", "seed.vrkf", h + index + g0 + b"".join(glyphs))


def cert_seeds():
    # A chain made with python3's cryptography, valid 2020 to 2040, as
    # certificates, a PEM bundle, Certificate messages of both forms (byte
    # 0: bit 0 TLS 1.3, host 0) and RSA keys with signatures.
    import datetime
    import base64
    from cryptography import x509
    from cryptography.x509.oid import NameOID, ExtendedKeyUsageOID
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import rsa, padding

    def name(cn):
        return x509.Name([x509.NameAttribute(NameOID.ORGANIZATION_NAME, "Seed"),
                          x509.NameAttribute(NameOID.COMMON_NAME, cn)])

    def make(cn, key, issuer, issuer_key, ca, san=None):
        b = (x509.CertificateBuilder().subject_name(name(cn)).issuer_name(name(issuer))
             .public_key(key.public_key()).serial_number(x509.random_serial_number())
             .not_valid_before(datetime.datetime(2020, 1, 1)).not_valid_after(datetime.datetime(2040, 1, 1))
             .add_extension(x509.BasicConstraints(ca, 0 if ca and cn != issuer else None), True)
             .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), False))
        if ca:
            b = b.add_extension(x509.KeyUsage(False, False, False, False, False, True, True, False, False), True)
        else:
            b = b.add_extension(x509.KeyUsage(True, False, True, False, False, False, False, False, False), True)
            b = b.add_extension(x509.ExtendedKeyUsage([ExtendedKeyUsageOID.SERVER_AUTH]), False)
            b = b.add_extension(x509.SubjectAlternativeName(san), False)
        return b.sign(issuer_key, hashes.SHA256()).public_bytes(serialization.Encoding.DER)

    keys = [rsa.generate_private_key(65537, 2048) for _ in range(3)]
    root = make("root", keys[0], "root", keys[0], True)
    inter = make("inter", keys[1], "root", keys[0], True)
    leaf = make("leaf", keys[2], "inter", keys[1], False,
                [x509.DNSName("www.example.test"), x509.DNSName("*.wild.example.test"),
                 x509.IPAddress(__import__("ipaddress").ip_address("192.0.2.7"))])
    pem = b"".join(b"-----BEGIN CERTIFICATE-----\n" + base64.encodebytes(c) + b"-----END CERTIFICATE-----\n"
                   for c in (leaf, inter, root))
    put("der", "leaf.der", leaf)
    put("der", "bundle.pem", pem)
    put("der", "nested.der", bytes.fromhex("3009a007300504030a0b0c" "3000"))
    put("x509", "leaf.der", leaf)
    put("x509", "root.der", root)
    put("x509", "spki.der", keys[2].public_key().public_bytes(serialization.Encoding.DER,
                                                              serialization.PublicFormat.SubjectPublicKeyInfo))
    u24 = lambda n: n.to_bytes(3, "big")
    chain = (leaf, inter, root)
    entries13 = b"".join(u24(len(c)) + c + b"\0\0" for c in chain)
    entries12 = b"".join(u24(len(c)) + c for c in chain)
    put("certpath", "tls13", b"\x01" + b"\0" + u24(len(entries13)) + entries13)
    put("certpath", "tls12", b"\x02" + u24(len(entries12)) + entries12)
    msg = b"fuzzed signature"
    k = keys[2]
    nums = k.public_key().public_numbers()
    n, e = nums.n.to_bytes(256, "big"), nums.e.to_bytes(3, "big")
    head = lambda flags: bytes([flags]) + (0).to_bytes(2, "big") + bytes([3])
    put("rsa", "pkcs1", head(0) + n + e + k.sign(msg, padding.PKCS1v15(), hashes.SHA256()))
    put("rsa", "pss", head(1) + n + e + k.sign(msg, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256()))


def j2k():
    """Small codestreams from opj_compress (libopenjp2-tools) over made
    pictures, in several orders, tilings and styles, and one made by hand."""
    import random
    import subprocess
    import tempfile
    rnd = random.Random(42)
    with tempfile.TemporaryDirectory() as tmp:
        def pnm(name, w, h, comps, bits):
            mx = (1 << bits) - 1
            data = bytearray()
            for y in range(h):
                for x in range(w):
                    for c in range(comps):
                        v = ((x * 3 + y * 2 + c * 40 + rnd.randrange(24)) << (bits - 8)) & mx
                        data += v.to_bytes(2, "big") if bits > 8 else bytes([v])
            path = os.path.join(tmp, name)
            with open(path, "wb") as f:
                f.write(b"P6" if comps == 3 else b"P5")
                f.write(b"\n%d %d\n%d\n" % (w, h, mx) + bytes(data))
            return path
        rgb = pnm("rgb.ppm", 21, 17, 3, 8)
        grey = pnm("grey.pgm", 13, 9, 1, 12)
        variants = {
            "lrcp-layers.j2k": [rgb, "-n", "3", "-r", "6,2,1", "-b", "8,8", "-PLT"],
            "rpcl-precincts.j2k": [rgb, "-p", "RPCL", "-n", "3", "-c", "[8,8],[4,4]", "-b", "4,4"],
            "cprl-tiles.j2k": [rgb, "-p", "CPRL", "-t", "11,9", "-T", "1,2", "-d", "3,4", "-n", "2"],
            "pcrl-sop-eph.j2k": [rgb, "-p", "PCRL", "-SOP", "-EPH", "-n", "2", "-TP", "R"],
            "styles.j2k": [rgb, "-M", "63", "-n", "2", "-b", "4,4", "-I"],
            "poc.j2k": [rgb, "-n", "3", "-POC", "T1=0,0,1,2,3,RLCP/T1=2,0,1,3,3,CPRL", "-TLM"],
            "sub-grey12.j2k": [grey, "-n", "2", "-b", "4,4", "-s", "2,1"],
        }
        for name, args in variants.items():
            out = os.path.join(tmp, name)
            try:
                subprocess.run(["opj_compress", "-i", args[0], "-o", out] + args[1:], check=True,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            except (OSError, subprocess.CalledProcessError):
                continue
            with open(out, "rb") as f:
                stream = f.read()
            put("j2k_codestream", name, stream)
            put("pict_j2k", name, stream)

    def seg(marker, body):
        return struct.pack(">HH", marker, len(body) + 2) + body
    siz = seg(0xFF51, struct.pack(">HIIIIIIIIH", 0, 16, 16, 0, 0, 16, 16, 0, 0, 1) + b"\x07\x01\x01")
    cod = seg(0xFF52, bytes([0, 0, 0, 1, 0, 0, 4, 4, 0, 1]))
    qcd = seg(0xFF5C, bytes([0x40, 8 << 3]))
    data = b"\x00"
    sot = seg(0xFF90, struct.pack(">HIBB", 0, 12 + 2 + len(data), 0, 1))
    made = b"\xff\x4f" + siz + cod + qcd + sot + b"\xff\x93" + data + b"\xff\xd9"
    put("j2k_codestream", "made.j2k", made)
    put("pict_j2k", "made.j2k", made)
    jp2_seeds(made)


def jp2_seeds(made):
    """JP2 files around the made 16 x 16 grey codestream: plain, with a
    palette and component mapping, with channel definitions, and with an
    ICC colour box and an unknown box."""
    def box(kind, content):
        return struct.pack(">I4s", 8 + len(content), kind) + content
    head = box(b"jP  ", b"\r\n\x87\n") + box(b"ftyp", b"jp2 \0\0\0\0jp2 ")
    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", 16, 16, 1, 7, 7, 0, 0))
    colr = box(b"colr", struct.pack(">BBBI", 1, 0, 0, 17))
    pclr = box(b"pclr", struct.pack(">HB", 4, 3) + b"\x07\x07\x07" + bytes(range(12)))
    cmap = box(b"cmap", b"".join(struct.pack(">HBB", 0, 1, c) for c in range(3)))
    cdef = box(b"cdef", struct.pack(">HHHH", 1, 0, 0, 1))
    icc = box(b"colr", b"\x02\x00\x00" + bytes(32))
    jp2c = box(b"jp2c", made)
    put("pict_jp2", "grey.jp2", head + box(b"jp2h", ihdr + colr) + jp2c)
    put("pict_jp2", "palette.jp2", head + box(b"jp2h", ihdr + colr + pclr + cmap) + jp2c)
    put("pict_jp2", "cdef.jp2", head + box(b"jp2h", ihdr + colr + cdef) + jp2c)
    put("pict_jp2", "icc-xml.jp2", head + box(b"jp2h", ihdr + icc) + box(b"xml ", b"<a/>") + jp2c)


def raw_ljpeg():
    # The first byte picks the target's layout (its table), the rest is
    # the stream the sensor-data generator makes for that layout.
    import subprocess
    import tempfile
    gen = os.path.join(TOP, "tests", "data", "pictures", "raw", "ljpeg.py")
    cases = ((0, "plain", ["--raw", "16", "16", "--frame", "16", "16", "--components", "1"]),
             (1, "rows-interleaved", ["--raw", "37", "11", "--frame", "37", "11", "--components", "1",
                                      "--row-order", "1"]),
             (2, "four-components", ["--raw", "24", "10", "--frame", "12", "5", "--components", "4"]),
             (3, "slices", ["--raw", "50", "8", "--frame", "25", "8", "--components", "2",
                            "--slices", "2", "16", "18", "--restart", "2"]),
             (5, "ycc-422", ["--raw", "24", "6", "--frame", "24", "6", "--components", "3",
                             "--precision", "15", "--slices", "2", "16", "16", "--sampling", "422"]),
             (6, "ycc-420", ["--raw", "24", "8", "--frame", "24", "8", "--components", "3",
                             "--precision", "15", "--slices", "2", "24", "24", "--sampling", "420"]))
    with tempfile.TemporaryDirectory() as d:
        for index, name, args in cases:
            out, expect = os.path.join(d, "in.ljpg"), os.path.join(d, "expect.raw")
            subprocess.run(["/usr/bin/python3", gen, out, expect] + args, check=True)
            put("raw_ljpeg", name + ".bin", bytes([index]) + fixture(out))


def raw_develop():
    # Sizes, margins, pattern, black, variant, then four multipliers and
    # the samples.
    import random
    rnd = random.Random(7)
    layouts = ((16, 12, 0, 0, 0, 0, 0, 0x94, 0, 0), (40, 30, 4, 2, 3, 5, 1, 0x94, 1, 4),
               (7, 9, 1, 0, 0, 1, 2, 0x1B, 0, 9), (24, 24, 0, 0, 0, 0, 0, 0x94, 2, 8))
    for k, (w, h, l, r, t, b, rows, cells, black, variant) in enumerate(layouts):
        head = bytes([w - 1, h - 1, l, r, t, b, rows, cells, cells, cells, cells, black, 0, variant, 0, 0])
        mult = struct.pack("<4d", 1.0, 1.0, 1.5, 2.2)
        samples = bytes(rnd.randrange(256) for _ in range(2 * w * h))
        put("raw_develop", "layout-%d.bin" % k, head + mult + samples)


def raw_preview():
    # The preview window at 24 with its length, then the JPEG.
    for name in ("base420.jpg", "grey-restart.jpg"):
        jpeg = fixture("fuzz", "corpus", "jpeg", name)
        for flags, mx in ((0, 0), (6, 40), (7, 16)):
            head = struct.pack("<IIHHHHB7x", 24, len(jpeg), 64, 48, mx, mx, flags)
            put("raw_preview", "%s-%d.bin" % (name.split(".")[0], flags), head + jpeg)


def pict_dng():
    # Small digital negatives of each layout the generator writes.
    import subprocess
    import tempfile
    gen = os.path.join(TOP, "tests", "data", "pictures", "raw", "dng.py")
    cases = (("plain16", []),
             ("strips8", ["--bits", "8", "--rows-per-strip", "5", "--neutral", "0.5", "1", "0.8"]),
             ("ljpeg-tiles", ["--compression", "ljpeg", "--tiles", "16", "16", "--active-area", "1", "2", "15", "30"]),
             ("ljpeg-strips4", ["--compression", "ljpeg", "--components", "4", "--rows-per-strip", "8",
                                "--crop-origin", "3", "1", "--crop-size", "20", "10", "--version", "1.3.0.0"]),
             ("thumbnail", ["--thumbnail", "8", "6", "--compression", "ljpeg", "--tiles", "16", "16"]),
             ("linear", ["--linear", "--neutral", "0.5", "1", "0.8"]))
    with tempfile.TemporaryDirectory() as d:
        for name, args in cases:
            out, sensor = os.path.join(d, "in.dng"), os.path.join(d, "sensor.raw")
            subprocess.run(["/usr/bin/python3", gen, out, sensor, "--size", "32", "16"] + args, check=True)
            put("pict_dng", name + ".dng", fixture(out))


def pict_tiff_raw():
    # Small 3FR, MOS and TIFF/EP files of the layouts their generators
    # write, and MOS profile records on their own.
    import subprocess
    import tempfile
    raw = os.path.join(TOP, "tests", "data", "pictures", "raw")
    cases = (("pict_3fr", "3fr.py", "plain.3fr", []),
             ("pict_3fr", "3fr.py", "coded-strips.3fr", ["--compression", "3fr", "--rows-per-strip", "5"]),
             ("pict_3fr", "3fr.py", "coded-cut-nocfa.3fr", ["--compression", "3fr", "--cut", "3", "--no-cfa"]),
             ("pict_3fr", "3fr.py", "thumbnail.3fr", ["--compression", "3fr", "--thumbnail", "8", "6"]),
             ("pict_mos", "mos.py", "plain.mos", ["--rotation", "90", "--start", "1"]),
             ("pict_mos", "mos.py", "ljpeg99-rows1-be.mos", ["--compression", "99", "--row-order", "1",
                                                              "--big-endian"]),
             ("pict_mos", "mos.py", "tiles-ljpeg.mos", ["--compression", "7", "--tiles", "16", "16"]),
             ("pict_mos", "mos.py", "zip-preview.mos", ["--zip", "stored", "--preview", "8", "6"]))
    with tempfile.TemporaryDirectory() as d:
        for target, gen, name, args in cases:
            out, sensor = os.path.join(d, "out"), os.path.join(d, "sensor.raw")
            subprocess.run(["/usr/bin/python3", os.path.join(raw, gen), out, sensor, "--size", "24", "12"] + args,
                           check=True)
            put(target, name, fixture(out))
    tiffep = os.path.join(raw, "tiffep.py")
    cases = (("cfa16-rgb.tif", ["--page", "cfa16", "24", "8", "--page", "rgb", "12", "6"]),
             ("cfa8-strips.tif", ["--page", "cfa8", "24", "8", "--rows-per-strip", "3", "--short-count"]),
             ("packed12.tif", ["--page", "packed12", "24", "8", "--cfa-dim", "2", "4", "--cfa", "01121021"]),
             ("ljpeg.tif", ["--page", "ljpeg", "24", "8", "--std-id", "long"]))
    with tempfile.TemporaryDirectory() as d:
        for name, args in cases:
            out = os.path.join(d, "out")
            subprocess.run(["/usr/bin/python3", tiffep, out, os.path.join(d, "p"), "--preview", "8", "6"] + args,
                           check=True)
            put("pict_tiffep", name, fixture(out))
    # The records alone: the first byte is the byte order (1 big-endian).
    def record(be, name, data):
        e = ">" if be else "<"
        return struct.pack(e + "I", 0x504B5453) + bytes(4) + name.encode().ljust(40, b"\0") + \
            struct.pack(e + "I", len(data)) + data
    for be in (0, 1):
        capture = record(be, "CaptProf_raw_data_rotation", b"270\0") + \
            record(be, "CaptProf_mosaic_pattern", b"0 1 0 0 ") + record(be, "Rows_data", bytes([0, 0, 0, 1]))
        tree = record(be, "camera_profile", record(be, "CamProf_capture_profile", capture))
        put("mos_records", "profile-%s.bin" % ("be" if be else "le"), bytes([be]) + tree)
    deep = record(1, "CaptProf_mosaic_pattern", b"0 0 0 1 ")
    for _ in range(18):
        deep = record(1, "camera_profile", deep)
    put("mos_records", "deep.bin", bytes([1]) + deep)


def camera_seeds(target, script, ext, size, cases):
    # Small files of a camera generator under tests/data/pictures/raw.
    import subprocess
    import tempfile
    gen = os.path.join(TOP, "tests", "data", "pictures", "raw", script)
    with tempfile.TemporaryDirectory() as d:
        jpeg = os.path.join(d, "p.jpg")
        subprocess.run(["convert-im6.q16", "-size", "16x8", "gradient:red-blue", "-quality", "50", jpeg], check=True)
        for name, args in cases:
            out, sensor = os.path.join(d, "in." + ext), os.path.join(d, "sensor.raw")
            args = [jpeg if x == "JPEG" else x for x in args]
            subprocess.run(["/usr/bin/python3", gen, out, sensor, "--size"] + [str(v) for v in size] + args +
                           ["--seed", "1"], check=True)
            put(target, name + "." + ext, fixture(out))


def pict_orf():
    camera_seeds("pict_orf", "orf.py", "orf", (16, 8), (
        ("packed-new-preview", ["--wb", "600", "300", "--preview", "JPEG"]),
        ("fields-old-ip", ["--photometric", "2", "--rows-per-strip", "3", "--makernote", "old",
                           "--ip-wb", "512", "384", "--ip-black", "1", "2", "3", "4"]),
        ("swapped-om", ["--model", "XZ-2", "--makernote", "om", "--far-entry"]),
        ("padded-mm", ["--layout", "padded", "--order", "MM", "--size", "20", "6"]),
        ("words16", ["--layout", "words", "--bits", "16", "--makernote", "none"]),
        ("coded-strips", ["--layout", "coded", "--rows-per-strip", "3", "--model", "E-M1 "])))


def pict_pef():
    camera_seeds("pict_pef", "pef.py", "pef", (16, 8), (
        ("packed-mm-preview", ["--wb", "500", "256", "256", "400", "--preview", "JPEG"]),
        ("packed-ii-crop", ["--order", "II", "--area-offset", "3", "1", "--raw-size", "12", "6"]),
        ("words14", ["--compression", "1", "--bits", "14", "--cfa", "1021"]),
        ("huffman-strips", ["--compression", "65535", "--rows-per-strip", "3"]),
        ("huffman-022a-ricoh", ["--compression", "65535", "--make", "RICOH IMAGING", "--table-long",
                                "--order", "II"])))


def pict_canon():
    # Small Canon files of each layout the generators write.
    import subprocess
    import tempfile
    raw = os.path.join(TOP, "tests", "data", "pictures", "raw")
    cr2 = (("two", ["--sensor", "48", "24", "--model-id", "0x1000000"]),
           ("four-slices", ["--sensor", "48", "24", "--components", "4", "--slices", "1", "32", "16",
                            "--model-id", "0x2490000", "--wb-tag", "41", "--shot-index", "5"]),
           ("early", ["--sensor", "32", "12", "--early", "--model-id", "0x80000167", "--wb-tag", "none",
                      "--wb-values", "2000", "1024", "1500", "1024"]),
           ("ycbcr422", ["--sensor", "24", "6", "--ycbcr", "422", "--slices", "2", "16", "16",
                         "--model-id", "0x80000100"]))
    with tempfile.TemporaryDirectory() as d:
        out, sensor = os.path.join(d, "in"), os.path.join(d, "sensor.raw")
        for name, args in cr2:
            subprocess.run(["/usr/bin/python3", os.path.join(raw, "cr2.py"), out, sensor, "--seed", "1"] + args,
                           check=True)
            put("pict_cr2", name + ".cr2", fixture(out))
        crw = (("variant0", ["--sensor", "32", "8", "--table", "0", "--wb-index", "3"]),
               ("variant1-mm", ["--sensor", "32", "8", "--table", "1", "--order", "MM", "--border", "2", "2"]),
               ("variant2-lowbits", ["--sensor", "30", "7", "--table", "2", "--lowbits", "--model-id", "0x80000168"]),
               ("four-colour", ["--sensor", "16", "8", "--model-id", "0x3010000"]))
        for name, args in crw:
            subprocess.run(["/usr/bin/python3", os.path.join(raw, "crw.py"), out, sensor, "--seed", "1"] + args,
                           check=True)
            put("pict_crw", name + ".crw", fixture(out))
        full, prev = os.path.join(d, "full.jpg"), os.path.join(d, "prev.jpg")
        subprocess.run(["convert-im6.q16", "-size", "24x16", "gradient:red-blue", full], check=True)
        subprocess.run(["convert-im6.q16", "-size", "12x8", "gradient:green-yellow", prev], check=True)
        cr3 = (("plain", []), ("preview", ["--preview", prev]), ("mdat64-nested", ["--mdat-64", "--nest", "3"]),
               ("long-sizes", ["--size-bytes", "4", "--preview", prev]))
        for name, args in cr3:
            subprocess.run(["/usr/bin/python3", os.path.join(raw, "cr3.py"), out, "--jpeg", full, "--size", "24", "16"]
                           + args, check=True)
            put("pict_cr3", name + ".cr3", fixture(out))


def pict_arw():
    camera_seeds("pict_arw", "arw.py", "arw", (32, 8), (
        ("packed-mrw-preview", ["--wb", "500", "256", "260", "400", "--preview", "JPEG"]),
        ("words-mm-strips", ["--layout", "words", "--order", "MM", "--rows-per-strip", "3", "--model", "DSC-R1"]),
        ("huffman-odd", ["--layout", "huffman", "--size", "16", "7", "--sr2", "0x1234"]),
        ("blocks-14bit", ["--layout", "blocks", "--model", "ILCE-7M3", "--wb-via", "direct"]),
        ("a100", ["--layout", "huffman", "--model", "DSLR-A100", "--a100", "--exif-cfa"])))


def raw_fujicompressed():
    # The test encoder of the camera RAW tests writes the coded blocks.
    import subprocess
    import tempfile
    tests = os.environ.get("TEST_PICTURES_RAW") or os.path.join(TOP, "build", "x64", "tests", "test_pictures_raw")
    with tempfile.TemporaryDirectory() as d:
        subprocess.run([tests, "--gtest_also_run_disabled_tests", "--gtest_filter=FujiCompressed.DISABLED_*"],
                       env=dict(os.environ, FUJI_SEED_DIR=d), check=True, stdout=subprocess.DEVNULL)
        for name in sorted(os.listdir(d)):
            put("raw_fujicompressed", name, fixture(d, name))


def pict_raf():
    camera_seeds("pict_raf", "raf.py", "raf", (32, 12), (
        ("plain16-preview", ["--preview", "JPEG", "--wb", "512", "256", "300", "384"]),
        ("tiff14-nested", ["--road", "tiff14", "--nest", "--order", "II", "--tiff-wb", "300", "500", "250"]),
        ("tiff12-words", ["--road", "tiff12w", "--model", "FinePix SL1000"]),
        ("tiff12", ["--road", "tiff12", "--model", "X-A3"]),
        ("rotated", ["--road", "rotated", "--variant"]),
        ("xtrans", ["--road", "tiff16", "--model", "X-Pro1", "--size", "200", "12"]),
        ("compressed", ["--road", "data", "--data",
                        os.path.join(TOP, "fuzz", "corpus", "raw_fujicompressed", "14-one-block.bin"),
                        "--size", "768", "6", "--model", "X20"])))


def pict_x3f():
    camera_seeds("pict_x3f", "x3f.py", "x3f", (12, 6), (
        ("coded-preview", ["--preview", "JPEG", "16", "8"]),
        ("coded-no-code", ["--no-code-at", "1", "2", "3", "--other-entry"]),
        ("table-preview", ["--format", "5", "--preview", "JPEG", "16", "8", "--preview", "JPEG", "8", "16"]),
        ("other-format-previews", ["--format", "35", "--preview", "JPEG", "16", "8", "--preview", "JPEG", "4", "2",
                                   "--short-preview"]),
        ("two-raw", ["--format", "5", "--second-raw", "--raw-type", "1"])))


def pict_srw():
    camera_seeds("pict_srw", "srw.py", "srw", (32, 8), (
        ("packed-preview", ["--preview", "JPEG"]),
        ("words-mm", ["--layout", "words", "--order", "MM", "--model", "NX mini"]),
        ("rows-strips", ["--layout", "rows", "--rows-per-strip", "4", "--up-at-top"]),
        ("huffman", ["--layout", "huffman", "--model", "EK-GN120"]),
        ("blocks", ["--layout", "blocks"]),
        ("blocks-options", ["--layout", "blocks", "--options", "3", "--pattern-first"])))


def pict_rwl():
    camera_seeds("pict_rwl", "rw2.py", "rw2", (28, 8), (
        ("packed", ["--model", "DMC-GH4", "--wb-levels", "384", "512"]),
        ("packed-whole", ["--model", "DMC-L10", "--no-split", "--cfa", "2"]),
        ("packed-none-offset", ["--strip-offsets-none", "--model", "DMC-GX80", "--wb", "400", "200", "500"]),
        ("words-strips", ["--layout", "words", "--rows-per-strip", "3", "--cfa", "4"]),
        ("padded", ["--layout", "padded", "--size", "30", "8", "--model", "DC-G95"])))
def pict_nef():
    # Small Nikon raw files of the generator: each unpacking variant, the
    # three maker-note forms, a split row, previews and several strips.
    import subprocess
    import tempfile
    gen = os.path.join(TOP, "tests", "data", "pictures", "raw", "nef.py")
    cases = (("huffman12-type2", []),
             ("huffman14-split-mm", ["--bits", "14", "--compression-type", "4", "--split-row", "3",
                                     "--curve-points", "60", "--order", "MM"]),
             ("huffman46-plain", ["--curve", "46", "--maker-note", "plain", "--subifds", "3",
                                  "--preview", "24", "16"]),
             ("type1-preview", ["--maker-note", "type1", "--preview", "16", "12"]),
             ("bits-strips", ["--variant", "bits", "--rows-per-strip", "3", "--nrw", "long", "1", "2", "3", "4"]),
             ("fields-e5700", ["--variant", "fields", "--model", "E5700"]),
             ("raw16-d500", ["--variant", "raw16", "--bits", "14", "--model", "NIKON D500"]),
             ("lsb14", ["--variant", "lsb", "--bits", "14", "--wb-record", "100", "5", "4", "3", "2"]),
             ("blocks-d1x", ["--variant", "blocks", "--model", "NIKON D1X", "--subifds", "4"]),
             ("12high", ["--variant", "12high", "--subifds", "5"]),
             ("12pairs", ["--variant", "12pairs", "--model", "COOLPIX P6000"]))
    with tempfile.TemporaryDirectory() as d:
        for name, args in cases:
            out, sensor = os.path.join(d, "in.nef"), os.path.join(d, "sensor.raw")
            subprocess.run(["/usr/bin/python3", gen, out, sensor, "--size", "16", "8"] + args, check=True)
            put("pict_nef", name + ".nef", fixture(out))


def findings():
    fonts = os.path.join("tests", "data", "fonts", "findings")
    for target, src, name in (("font_cff", "cff-weight-4e9.cff", "finding-weight.cff"),
                              ("font_sfnt", "otf-cff-weight-4e9.otf", "finding-weight.otf"),
                              ("font_sfnt", "ttc-units-per-em-1.ttc", "finding-units-per-em.ttc"),
                              ("font_type1", "type1-width-2e31.pfb", "finding-width.pfb"),
                              ("font_type1", "type1-matrix-far.pfb", "finding-matrix.pfb"),
                              ("font_vrkf", "vrkf-grid-far.vrkf", "finding-grid.vrkf")):
        put(target, name, fixture(fonts, src))
    put("lzw", "finding-expands.bin", fixture("tests", "data", "base", "lzw-1.bin"))
    put("pict_nef", "finding-thumbnail-rows-missing.nef",
        fixture("tests", "data", "pictures", "raw", "nef-findings", "thumbnail-rows-missing.nef"))
    put("pict_tiff", "finding-page-4e9-by-4e9.tif",
        fixture("tests", "data", "pictures", "tiff", "findings", "page-4e9-by-4e9.tif"))
    raw = os.path.join("tests", "data", "pictures", "raw")
    for target, src in (("pict_iiq", "iiq-findings/sides-product-overflows.iiq"),
                        ("pict_mos", "mos-findings/four-tiles-for-134m-samples.mos"),
                        ("pict_raf", "raf-findings/raw-height-beyond-sensor.raf"),
                        ("pict_x3f", "x3f-findings/preview-size-beyond-its-jpeg.x3f"),
                        ("pict_srw", "srw-findings/row-coded-144m-samples-in-710-bytes.srw")):
        put(target, "finding-" + os.path.basename(src), fixture(raw, src))


def tls_seeds():
    # tls_record: byte 0 picks the protection, then chunks (flag, 2-byte
    # length, bytes; flag bit 0 seals them). tls_handshake: byte 0 picks
    # the part (0 the server's bytes from the ServerHello on, 1 and 2 the
    # TLS 1.3 flight as sealed chunks of a 2-byte length and the bytes).
    be = lambda n, k: n.to_bytes(k, "big")
    chunk = lambda flag, b: bytes([flag]) + be(len(b), 2) + b
    msg = lambda t, b: bytes([t]) + be(len(b), 3) + b
    rec = lambda t, b: bytes([t, 3, 3]) + be(len(b), 2) + b
    reply = b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"
    ticket = msg(4, be(7200, 4) + be(1, 4) + b"\0" + be(8, 2) + b"ticket!!" + b"\0\0")
    put("tls_record", "gcm128", b"\x00" + chunk(1, reply + b"\x17") + chunk(1, b"\x01\x00\x15"))
    put("tls_record", "gcm256_ticket_padding",
        b"\x0a" + chunk(1, ticket + b"\x16") + chunk(1, b"\x17\0\0") + chunk(1, b"data\x17\0\0\0"))
    put("tls_record", "gcm_raw_header", b"\x00" + chunk(0, bytes.fromhex("1703030011") + bytes(17)))
    put("tls_record", "gcm_keyupdate", b"\x04" + chunk(1, b"x\x17") + chunk(1, msg(24, b"\0") + b"\x16"))
    put("tls_record", "cbc128", b"\x01" + chunk(1, b"\x17" + reply) + chunk(1, b"\x15\x01\x00"))
    put("tls_record", "cbc256_raw", b"\x07" + chunk(1, b"\x17" + bytes(range(256)) * 4) +
        chunk(0, bytes.fromhex("1703030030") + bytes(48)))
    leaf = fixture("fuzz", "corpus", "x509", "leaf.der")
    sh13 = msg(2, b"\x03\x03" + bytes(32) + b"\x20" + bytes(32) + b"\x13\x01\x00" +
               be(46, 2) + be(43, 2) + be(2, 2) + b"\x03\x04" + be(51, 2) + be(36, 2) + b"\x00\x1d\x00\x20" +
               bytes(range(1, 33)))
    put("tls_handshake", "tls13_hello", b"\x00" + rec(22, sh13) + rec(20, b"\x01") + rec(23, bytes(40)))
    sh12 = msg(2, b"\x03\x03" + bytes(range(32)) + b"\x00" + b"\xc0\x13\x00" + be(6, 2) +
               be(11, 2) + be(2, 2) + b"\x01\x00")
    cert12 = msg(11, be(len(leaf) + 3, 3) + be(len(leaf), 3) + leaf)
    ske = msg(12, b"\x03\x00\x1d\x20" + bytes(range(32)) + b"\x04\x01" + be(256, 2) + bytes(256))
    done = msg(14, b"")
    put("tls_handshake", "tls12_records", b"\x00" + b"".join(rec(22, m) for m in (sh12, cert12, ske, done)))
    put("tls_handshake", "tls12_one_record", b"\x00" + rec(22, sh12 + cert12 + ske + done))
    ee = msg(8, b"\0\0")
    cert13 = msg(11, b"\0" + be(len(leaf) + 5, 3) + be(len(leaf), 3) + leaf + b"\0\0")
    cv = msg(15, b"\x08\x04" + be(256, 2) + bytes(256))
    for suite, size in ((1, 32), (2, 48)):
        fin = msg(20, bytes(size))
        put("tls_handshake", "flight%d_records" % suite,
            bytes([suite]) + b"".join(be(len(m) + 1, 2) + m + b"\x16" for m in (ee, cert13, cv, fin)))
        one = ee + cert13 + cv + fin + b"\x16"
        put("tls_handshake", "flight%d_one" % suite, bytes([suite]) + be(len(one), 2) + one)


def app_cmdblock():
    # The block, then the program file: a blank program, and copies armed
    # in both modes whose records patch bytes before and after the block.
    blank = b"<ICMDBLOCK>" + bytes(8192 - 11)
    clean = bytes(range(256)) * 4 + blank + b"tail" * 64
    at = 1024

    def block(mode, path, records):
        b = bytearray(8192)
        b[0] = mode
        b[1:1 + len(path)] = path
        b[256:268] = struct.pack("<III", 4096, at, len(clean))
        pos = 268
        for off, data in records:
            b[pos:pos + 6 + len(data)] = struct.pack("<IH", off, len(data)) + data
            pos += 6 + len(data)
        return bytes(b)

    put("app_cmdblock", "blank", blank + clean)
    recs = [(10, clean[10:14]), (at, b""), (at + 8192 + 3, clean[at + 8195:at + 8197]), (0xFFFFFFFF, b"")]
    for mode, path in ((1, b""), (2, b"./demo.vrk")):
        b = block(mode, path, recs)
        armed = bytearray(clean)
        armed[at:at + 8192] = b
        armed[10:14] = b"ARMD"
        put("app_cmdblock", "armed%d" % mode, b + bytes(armed) + b"PACKAGE")
    put("app_cmdblock", "out_of_order", block(1, b"", [(at, b""), (5, b"x"), (0xFFFFFFFF, b"")]) + clean)


def update_tar():
    """Small update archives as Python's tarfile writes them: an installer
    beside a folder, GNU "./" names, and a symbolic link (refused)."""
    import tarfile

    def make(name, members, fmt=tarfile.USTAR_FORMAT):
        b = io.BytesIO()
        with tarfile.open(fileobj=b, mode="w", format=fmt) as t:
            for member, typ, mode, data in members:
                i = tarfile.TarInfo(member)
                i.type, i.mode, i.size = typ, mode, len(data)
                t.addfile(i, io.BytesIO(data))
        # The end blocks only, without the record padding.
        raw = b.getvalue().rstrip(b"\0")
        for target in ("update_tar", "update_tar_summed"):
            put(target, name, raw + b"\0" * (-len(raw) % 512) + b"\0" * 1024)

    make("installer", [("doc", tarfile.DIRTYPE, 0o755, b""), ("setup", tarfile.REGTYPE, 0o755, b"#!/bin/sh\n")])
    make("gnu-dot", [("./", tarfile.DIRTYPE, 0o755, b""), ("./run", tarfile.REGTYPE, 0o700, b"#!")],
         tarfile.GNU_FORMAT)
    make("link", [("a", tarfile.REGTYPE, 0o644, b"x"), ("b", tarfile.SYMTYPE, 0o777, b"")])


def pict_png():
    """Small PNG files of each colour type and depth, interlaced and not,
    with a palette, transparency and an ancillary chunk: the target makes
    their CRCs right again after each mutation."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    def png(name, w, h, depth, colour, interlace=0, extra=b"", samples=None):
        channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
        row = (w * channels * depth + 7) // 8
        raw = b""
        passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2),
                  (0, 1, 1, 2)] if interlace else [(0, 0, 1, 1)]
        for k, (x0, y0, dx, dy) in enumerate(passes):
            pw, ph = (w - x0 + dx - 1) // dx, (h - y0 + dy - 1) // dy
            if pw <= 0 or ph <= 0:
                continue
            prow = (pw * channels * depth + 7) // 8
            for y in range(ph):
                raw += bytes([(y + k) % 5]) + bytes((x * 37 + y * 11 + k) & 255 for x in range(prow))
        ihdr = struct.pack(">IIBBBBB", w, h, depth, colour, 0, 0, interlace)
        data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + extra
        data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
        put("pict_png", name, data)

    plte = chunk(b"PLTE", bytes(range(48)))
    png("grey1.png", 13, 5, 1, 0)
    png("grey16-trns.png", 6, 4, 16, 0, extra=chunk(b"tRNS", b"\x01\x02"))
    png("rgb8-adam7.png", 9, 9, 8, 2, interlace=1)
    png("rgb16.png", 4, 3, 16, 2, extra=chunk(b"tRNS", bytes(6)) + chunk(b"tEXt", b"Title\0seed"))
    png("palette4-trns.png", 7, 6, 4, 3, extra=plte + chunk(b"tRNS", bytes([0, 128, 255])))
    png("palette8-adam7.png", 10, 3, 8, 3, interlace=1, extra=chunk(b"PLTE", bytes(i * 7 & 255 for i in range(768))))
    png("grey-alpha8.png", 5, 5, 8, 4)
    png("rgba16-adam7.png", 3, 7, 16, 6, interlace=1)
    png("rgba8-two-idat.png", 8, 2, 8, 6, extra=chunk(b"gAMA", struct.pack(">I", 45455)))


def app_langpage():
    # The options-page setting: the pattern, a NUL, the product name.
    put("app_langpage", "default", b"https://update.kavrin.org/app_lang_opts.php?app=%s\0My App")
    put("app_langpage", "two-placeholders", b"https://h/%s/%s\0x")
    put("app_langpage", "encoded", "https://h/p?app=%s&lang=1\0Zaż/ó?&#".encode("utf-8"))


def app_journal():
    # Journals as docs/journal.md describes them.
    def entry(tag, payload):
        payload = payload.encode("utf-8") if isinstance(payload, str) else payload
        return struct.pack("<BI", tag, len(payload)) + payload

    def journal(kind, state, old, new, entries):
        body = b"VRKJ" + bytes([1, kind, state, 0]) + struct.pack("<QQ", old, new) + b"".join(entries)
        return body + entry(0, hashlib.sha256(body).digest())

    record = struct.pack("<H", 20) + b"install/demo-app/ver" + struct.pack("<Q", 0x0001000200000000)
    put("app_journal", "update", journal(2, 2, 0x0001000100000000, 0x0001000200000000, [
        entry(1, "demo-app"), entry(2, "/usr/lib/demo"), entry(3, "/usr/lib/demo/bin/tool"),
        entry(4, "/usr/lib/demo/lib/new/added.so"), entry(5, "/usr/lib/demo/share/old/gone.txt"),
        entry(6, "/usr/lib/demo/lib"), entry(6, "/usr/lib/demo/lib/new"),
        entry(7, "/usr/share/applications/vrk-demo.desktop"), entry(9, "/usr/bin/kavrin.tmp"),
        entry(10, record)]))
    put("app_journal", "uninstall", journal(3, 1, 0x0001000100000000, 0xFFFFFFFFFFFFFFFF, [
        entry(1, "demo-app"), entry(2, "/usr/lib/demo"), entry(5, "/usr/lib/demo/bin/tool"),
        entry(8, "/usr/share/applications/vrk-demo.desktop")]))


def installer_digest():
    # An installer's first bytes: the script's two digest fields (filled,
    # unfilled, cut short) before the builds.
    field = "    export src_sha256=\"%s\";\n"
    digest = hashlib.sha256(b"build").hexdigest()
    head = "#!/bin/sh\nexport scenario_pos=\"000001664\"\n"
    put("installer_digest", "filled", head + field % digest + field % digest[::-1] + "exit $rc\n######\n" + "#" * 32)
    put("installer_digest", "unfilled", head + field % ("SHA-256 of the x86-64 build, written by make" + "." * 20))
    put("installer_digest", "cut", head + "    export src_sha256=\"" + digest[:40])


def main():
    kvtool = os.environ.get("KVTOOL") or os.path.join(TOP, "build", "x64", "tools", "kvtool")
    kvtool = kvtool if os.path.exists(kvtool) else None
    makers = {"pkg_read": pkg_read, "inst_init": inst_init, "scenario": scenario, "config_section": config_section,
              "doc_compile": doc_compile, "doc_load": lambda: doc_load(kvtool), "langpack": langpack,
              "zlib": zlib_seeds, "lzw": lzw, "text": text_seeds, "fonts": fonts, "cert": cert_seeds,
              "j2k": j2k, "raw_ljpeg": raw_ljpeg, "raw_develop": raw_develop,
              "raw_preview": raw_preview, "pict_dng": pict_dng, "pict_tiff_raw": pict_tiff_raw, "pict_orf": pict_orf,
              "pict_pef": pict_pef, "pict_canon": pict_canon,
              "pict_arw": pict_arw,
              "pict_srw": pict_srw, "pict_rwl": pict_rwl, "pict_nef": pict_nef,
              "raw_fujicompressed": raw_fujicompressed,
              "pict_raf": pict_raf,
              "pict_x3f": pict_x3f,
              "findings": findings, "tls": tls_seeds,
              "app_cmdblock": app_cmdblock, "update_tar": update_tar, "app_langpage": app_langpage,
              "pict_png": pict_png,
              "app_journal": app_journal, "installer_digest": installer_digest}
    for name in sys.argv[1:] or makers:
        makers[name]()


if __name__ == "__main__":
    main()
