#!/usr/bin/python3
"""An independent reader of "VRKHDOCF" help documents, built on Python's
zlib and sharing no code with the program, to check the program's loader,
compiler and `kvtool doc dump` against.

  sidocpy.py dump FILE     prints the document in the shape of kvtool doc dump
  sidocpy.py levels FILE   prints the zlib level class of every deflated
                           stream, and whether recompressing its content at
                           level 5 gives the same bytes
"""
import struct
import sys
import zlib

CODES = ["ENG", "INV", "DEU", "JPN", "KOR", "FRA", "UKR", "ESP", "CHN", "TWN", "TUR", "POR", "POL"]


class Bad(Exception):
    pass


def u16(b, at):
    if at + 2 > len(b):
        raise Bad("short u16")
    return struct.unpack_from("<H", b, at)[0]


def u32(b, at):
    if at + 4 > len(b):
        raise Bad("short u32")
    return struct.unpack_from("<I", b, at)[0]


def split(blob):
    """Bodies (id, packed), then the font, link and picture tables as stored."""
    if len(blob) < 13 or blob[:8] != b"VRKHDOCF":
        raise Bad("header")
    at, bodies, seen = 8, [], set()
    while True:
        if at >= len(blob):
            raise Bad("no end mark")
        lang = blob[at]
        if lang == 255:
            at += 1
            break
        n = u32(blob, at + 1)
        at += 5
        if n == 0 or at + n > len(blob) or lang in seen:
            raise Bad("body")
        seen.add(lang)
        bodies.append((lang, blob[at:at + n]))
        at += n
    if not bodies:
        raise Bad("no language")
    tables = []
    for _ in range(3):
        n = u32(blob, at)
        at += 4
        if at + n > len(blob):
            raise Bad("table")
        tables.append(blob[at:at + n])
        at += n
    return sorted(bodies), tables


SHORT_ESCAPES = {0x08: b"\\b", 0x0C: b"\\f", 0x0A: b"\\n", 0x0D: b"\\r", 0x09: b"\\t"}


def quote(text):
    """A text as a JSON string, escaped as JSON writers commonly do it."""
    out = b'"'
    for c in text:
        if c in (0x22, 0x5C):
            out += b"\\" + bytes([c])
        elif c in SHORT_ESCAPES:
            out += SHORT_ESCAPES[c]
        elif c < 0x20 or c == 0x7F:
            out += b"\\u%04x" % c
        else:
            out += bytes([c])
    return out + b'"'


def png_size(data):
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        raise Bad("not a PNG")
    return struct.unpack_from(">II", data, 16)


def common(r):
    bg, brk = u32(r, 1), r[5]
    ml, mr, mt, mb, w, h = struct.unpack_from("<6H", r, 6)
    w = -1 if w in (0, 65535) else w
    h = -1 if h in (0, 65535) else h
    o = b""
    if ml or mt or mr or mb:
        o += b" margins=%d,%d,%d,%d" % (ml, mt, mr, mb)
    if w != -1 or h != -1:
        o += b" size=" + (b"auto" if w == -1 else b"%d" % w) + b"x" + (b"auto" if h == -1 else b"%d" % h)
    if bg != 0xFFFFFFFF:
        o += b" bg=0x%08x" % bg
    # In a word's record 2 joins it to the word before (no gap).
    if brk == 2 and r[0] in (0, 3):
        o += b" joined"
    elif brk:
        o += b" break=1"
    return o


def font(f):
    return b"none" if f == 65535 else b"%d" % f


def records(body, links, pictures, depth, out, state):
    """Reads one child list into out; answers the position after its end mark."""
    while True:
        at = state["at"]
        if at >= len(body):
            raise Bad("body ends inside a list")
        t = body[at]
        if t == 255:
            state["at"] = at + 1
            return
        fixed = {0: 26, 1: 20, 2: 25, 3: 28, 4: 20}.get(t)
        if fixed is None or at + fixed > len(body):
            raise Bad("record")
        r = body[at:at + fixed]
        pad = b"  " * depth
        state["at"] = at + fixed
        if t in (0, 3):
            colour, f, n = u32(r, 18), u16(r, 22), u16(r, 24)
            ref = b""
            if t == 3:
                li = u16(r, 26)
                if li != 65535 and li >= len(links):
                    raise Bad("link index")
                ref = b" ref=" + (b"none" if li == 65535 else b"%d" % li)
            text = b""
            if n:
                if state["at"] + n > len(body):
                    raise Bad("text")
                text = b" " + quote(body[state["at"]:state["at"] + n].split(b"\0", 1)[0])
                state["at"] += n
            kind = b"link" if t == 3 else b"text"
            out.append(pad + kind + text + ref + b" font=" + font(f) + b" colour=0x%08x" % colour + common(r))
        elif t == 2:
            colour, f, a = u32(r, 18), u16(r, 22), r[24]
            out.append(pad + b"container align=%d font=" % a + font(f) + b" colour=0x%08x" % colour + common(r))
            records(body, links, pictures, depth + 1, out, state)
        else:
            p = u16(r, 18)
            if p != 65535 and p >= len(pictures):
                raise Bad("picture index")
            o = pad + (b"imagelink" if t == 4 else b"image") + b" pict="
            o += b"none" if p == 65535 else b"%d %dx%d" % ((p,) + pictures[p])
            if t == 4:
                li = u16(body, state["at"])
                if li >= len(links):
                    raise Bad("picture link index")
                state["at"] += 2
                o += b" ref=%d" % li
            out.append(o + common(r))


def dump(blob):
    bodies, (fonts, links, pictures) = split(blob)
    fonts = zlib.decompressobj().decompress(fonts) if fonts else b""
    links = zlib.decompressobj().decompress(links) if links else b""
    if len(fonts) % 8:
        raise Bad("font table")
    link_list, at = [], 0
    while at < len(links):
        n = u16(links, at)
        if at + 2 + n > len(links):
            raise Bad("link table")
        link_list.append(links[at + 2:at + 2 + n].split(b"\0", 1)[0])
        at += 2 + n
    picture_list, at = [], 0
    while at < len(pictures):
        n = u32(pictures, at)
        at += 4
        if n:
            if at + n > len(pictures):
                raise Bad("picture table")
            picture_list.append(png_size(pictures[at:at + n]))
        at += n
    out = []
    for lang, packed in bodies:
        body = zlib.decompress(packed)
        out.append(b"language %d %s" % (lang, (CODES[lang] if lang < 13 else "INV").encode()))
        records(body, link_list, picture_list, 1, out, {"at": 0})
    out.append(b"fonts")
    for i in range(len(fonts) // 8):
        face, w, h, s = struct.unpack_from("<4H", fonts, 8 * i)
        out.append(b"  %d face=%d width=%d height=%d bold=%d italic=%d underline=%d" %
                   (i, face, w, h, s & 1, s >> 1 & 1, s >> 2 & 1))
    out.append(b"links")
    for i, l in enumerate(link_list):
        out.append(b"  %d " % i + quote(l))
    out.append(b"pictures")
    for i, (w, h) in enumerate(picture_list):
        out.append(b"  %d %dx%d" % (i, w, h))
    return b"\n".join(out) + b"\n"


def levels(blob):
    bodies, (fonts, links, _) = split(blob)
    out = []
    for name, packed in [("body %d" % l, p) for l, p in bodies] + [("fonts", fonts), ("links", links)]:
        if not packed:
            continue
        content = zlib.decompress(packed)
        same = zlib.compress(content, 5) == packed
        out.append("%s level-class %d recompressed-at-5 %s" % (name, packed[1] >> 6, "same" if same else "differs"))
    return "\n".join(out) + "\n"


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("dump", "levels"):
        sys.exit(__doc__)
    blob = open(sys.argv[2], "rb").read()
    try:
        if sys.argv[1] == "dump":
            sys.stdout.buffer.write(dump(blob))
        else:
            sys.stdout.write(levels(blob))
    except (Bad, zlib.error) as e:
        sys.exit("refused: %s" % e)


main()
