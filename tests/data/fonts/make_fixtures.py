#!/usr/bin/python3
"""Makes the small sfnt fixtures of the font tests with fontTools.

  make_fixtures.py [FOLDER]

Each fixture is named for what it shows. A base font is built with
fontTools' FontBuilder; the damaged and unusual ones are that font's
tables with a field patched or a table replaced, written again by the
small sfnt writer below (table checksums are not kept up to date).
"""
import io
import os
import struct
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen
from fontTools.ttLib import TTCollection, TTFont
from fontTools.ttLib.tables._g_l_y_f import GlyphComponent


def square(pen, x0=100, y0=0, x1=500, y1=700):
    pen.moveTo((x0, y0)); pen.lineTo((x0, y1)); pen.lineTo((x1, y1)); pen.lineTo((x1, y0)); pen.closePath()


def base_font(family='Kvtest', extra=None, upem=1000, hmtx=None, cmap=None, ps='Kvtest-Regular'):
    order = ['.notdef', 'square', 'offoff', 'space', 'half', 'neg', 'self', 'A']
    pens = {}
    pen = TTGlyphPen(None); square(pen, 50, 0, 450, 700); pens['.notdef'] = pen.glyph()
    pen = TTGlyphPen(None); square(pen); pens['square'] = pen.glyph()
    # Two off-curve points in a row: an implied on-curve point between them.
    pen = TTGlyphPen(None)
    pen.moveTo((0, 0)); pen.qCurveTo((0, 400), (400, 400), (400, 0)); pen.closePath()
    pens['offoff'] = pen.glyph()
    pens['space'] = TTGlyphPen(None).glyph()
    pens['A'] = pens['square']
    glyphs = dict(pens)
    fb = FontBuilder(upem, isTTF=True)
    fb.setupGlyphOrder(order + (extra or []))
    fb.setupCharacterMap(cmap or {0x41: 'square', 0x42: 'offoff', 0x20: 'space', 0x43: 'half', 0x44: 'neg',
                                  0x45: 'self'})
    from fontTools.ttLib.tables._g_l_y_f import Glyph
    for name in ['half', 'neg', 'self'] + (extra or []):
        glyphs[name] = Glyph()
    fb.setupGlyf(glyphs)
    glyf = fb.font['glyf']

    def composite(name, parts):
        g = glyf[name]
        g.numberOfContours = -1
        g.components = []
        for ref, x, y, scale in parts:
            c = GlyphComponent()
            c.glyphName = ref
            c.x, c.y = x, y
            c.flags = 0
            if scale is not None:
                c.transform = [[scale, 0], [0, scale]]
            g.components.append(c)
        # Bounds are given, not computed: one composite refers to itself.
        g.xMin, g.yMin, g.xMax, g.yMax = 0, 0, 250, 350
    composite('half', [('square', 0, 0, 0.5)])
    composite('neg', [('square', 0, 0, -1.0)])
    composite('self', [('self', 0, 0, None)])
    names = order + (extra or [])
    metrics = hmtx or {n: (600, 0) for n in names}
    fb.setupHorizontalMetrics(metrics)
    fb.setupHorizontalHeader(ascent=800, descent=-200, advanceWidthMax=max(a for a, _ in metrics.values()))
    fb.setupNameTable({'familyName': family, 'styleName': 'Regular', 'psName': ps})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200, usWinAscent=800, usWinDescent=200)
    fb.setupPost(underlinePosition=-100, underlineThickness=50)
    fb.font.recalcBBoxes = False
    return fixed_time(fb.font)


def fixed_time(font):
    """The same bytes on every run: head times fixed, not taken from now."""
    font.recalcTimestamp = False
    font['head'].created = font['head'].modified = 3786825600
    return font


def tables_of(font):
    buf = io.BytesIO()
    font.save(buf, reorderTables=True)
    data = buf.getvalue()
    num = struct.unpack('>H', data[4:6])[0]
    out = {}
    for i in range(num):
        tag, _, off, length = struct.unpack('>4sIII', data[12 + 16 * i:28 + 16 * i])
        out[tag.decode('latin-1')] = bytearray(data[off:off + length])
    return out


def sfnt(tables, version=0x00010000, extra_length=None):
    """An sfnt file from tag -> bytes, tables in tag order, 4-byte aligned.
    extra_length names a tag whose record claims more bytes than it has."""
    tags = sorted(tables)
    head = struct.pack('>IHHHH', version, len(tags), 0, 0, 0)
    offset = 12 + 16 * len(tags)
    records, body = b'', b''
    for t in tags:
        data = bytes(tables[t])
        length = len(data) + (extra_length[1] if extra_length and extra_length[0] == t else 0)
        records += struct.pack('>4sIII', t.encode('latin-1'), 0, offset + len(body), length)
        body += data + b'\0' * (-len(data) % 4)
    return head + records + body


def cmap_table(subtables):
    """subtables: list of (platform, encoding, bytes)."""
    out = struct.pack('>HH', 0, len(subtables))
    off = 4 + 8 * len(subtables)
    data = b''
    for p, e, b in subtables:
        out += struct.pack('>HHI', p, e, off + len(data))
        data += b
    return out + data


def fmt4(segments, glyph_ids=()):
    """segments: (start, end, delta, rangeOffset) in order; glyph_ids follow."""
    n = len(segments)
    body = b''.join(struct.pack('>H', s[1]) for s in segments) + b'\0\0'
    body += b''.join(struct.pack('>H', s[0]) for s in segments)
    body += b''.join(struct.pack('>H', s[2] & 0xFFFF) for s in segments)
    body += b''.join(struct.pack('>H', s[3]) for s in segments)
    body += b''.join(struct.pack('>H', g) for g in glyph_ids)
    return struct.pack('>HHHHHHH', 4, 14 + len(body), 0, 2 * n, 0, 0, 0) + body


def fmt6(first, ids):
    return struct.pack('>HHHHH', 6, 10 + 2 * len(ids), 0, first, len(ids)) + b''.join(struct.pack('>H', g) for g in ids)


def fmt0(mapping):
    arr = bytearray(256)
    for c, g in mapping.items():
        arr[c] = g
    return struct.pack('>HHH', 0, 262, 0) + bytes(arr)


def fmt12(groups):
    body = b''.join(struct.pack('>III', a, b, g) for a, b, g in groups)
    return struct.pack('>HHIII', 12, 0, 16 + len(body), 0, len(groups)) + body


def patch(data, offset, fmt, *values):
    struct.pack_into(fmt, data, offset, *values)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    files = {}
    t = tables_of(base_font())
    files['tt-basic.ttf'] = sfnt(t)

    # Character maps.
    end = (0xFFFF, 0xFFFF, 1, 0)
    files['cmap-fmt4-fmt12.ttf'] = sfnt(dict(t, cmap=cmap_table([
        (3, 1, fmt4([(0x41, 0x41, 1 - 0x41, 0), end])),
        (3, 10, fmt12([(0x41, 0x42, 2), (0x10000, 0x10000, 2)]))])))
    files['cmap-unicode-only.ttf'] = sfnt(dict(t, cmap=cmap_table([(0, 3, fmt4([(0x41, 0x41, 1 - 0x41, 0), end]))])))
    files['cmap-mac-and-windows.ttf'] = sfnt(dict(t, cmap=cmap_table([
        (1, 0, fmt0({0x41: 2, 0x5A: 2})), (3, 1, fmt4([(0x41, 0x41, 1 - 0x41, 0), end]))])))
    files['cmap-two-windows.ttf'] = sfnt(dict(t, cmap=cmap_table([
        (3, 1, fmt4([(0x41, 0x41, 1 - 0x41, 0), end])), (3, 10, fmt4([(0x41, 0x41, 2 - 0x41, 0), end]))])))
    # idRangeOffset 2 on segment 0 of 2 points at segment 1's own entry.
    files['cmap-range-before-ids.ttf'] = sfnt(dict(t, cmap=cmap_table([
        (3, 1, fmt4([(0x41, 0x42, 0, 2), end], [1, 2]))])))
    # The glyph id array read through idRangeOffset.
    files['cmap-range-ids.ttf'] = sfnt(dict(t, cmap=cmap_table([
        (3, 1, fmt4([(0x41, 0x43, 0, 4), (0xFFF0, 0xFFFF, 0, 0)], [2, 0, 1]))])))
    files['cmap-fmt6-overflow.ttf'] = sfnt(dict(t, cmap=cmap_table([
        (3, 1, fmt6(65500, [1] * 40)), (3, 1, fmt4([(0x41, 0x41, 1 - 0x41, 0), end]))])))
    files['cmap-fmt6.ttf'] = sfnt(dict(t, cmap=cmap_table([(3, 1, fmt6(0x30, [1, 0, 2]))])))
    # A segment whose start lies above its end.
    files['cmap-bad-segment.ttf'] = sfnt(dict(t, cmap=cmap_table([(3, 1, fmt4([(0x50, 0x41, 0, 0), end]))])))
    # A subtable offset beyond the table.
    bad = bytearray(cmap_table([(3, 1, fmt4([(0x41, 0x41, 1 - 0x41, 0), end]))]))
    patch(bad, 8, '>I', 0x7FFF0000)
    files['cmap-offset-outside.ttf'] = sfnt(dict(t, cmap=bad))
    sym = dict(t, cmap=cmap_table([(3, 0, fmt4([(0xF041, 0xF041, 1 - 0xF041, 0), end]))]))
    os2 = bytearray(t['OS/2'])
    patch(os2, 64, '>H', 0xF041)
    sym['OS/2'] = os2
    files['cmap-symbol.ttf'] = sfnt(sym)

    # head, maxp, hhea, hmtx, name, OS/2.
    h = bytearray(t['head']); patch(h, 12, '>I', 0x12345678)
    files['head-bad-magic.ttf'] = sfnt(dict(t, head=h))
    h = bytearray(t['head']); patch(h, 18, '>H', 0)
    files['head-upem0.ttf'] = sfnt(dict(t, head=h))
    m = bytearray(t['maxp'][:6]); patch(m, 0, '>I', 0x00005000)
    files['maxp-v05.ttf'] = sfnt(dict(t, maxp=m))
    m = bytearray(t['maxp']); patch(m, 4, '>H', 0)
    files['maxp-no-glyphs.ttf'] = sfnt(dict(t, maxp=m))
    hh = bytearray(t['hhea']); patch(hh, 10, '>H', 550)  # below the advances of 600
    files['hhea-advance-max.ttf'] = sfnt(dict(t, hhea=hh))
    # A CJK face's typographic descender is its ideographic em box; hhea
    # reaches below it, where its Latin letters go.
    hh = bytearray(t['hhea']); patch(hh, 6, '>h', -300)
    files['hhea-descender-deeper.ttf'] = sfnt(dict(t, hhea=hh))
    names = ['.notdef', 'square', 'offoff', 'space', 'half', 'neg', 'self', 'A', 'x1', 'x2']
    short = base_font(extra=['x1', 'x2'], hmtx={n: (300 if i >= 2 else 400 + i, 0) for i, n in enumerate(names)})
    files['hmtx-three-entries.ttf'] = sfnt(tables_of(short))
    zero = base_font(extra=['x1', 'x2'], hmtx={n: (0 if i >= 2 else 400, 0) for i, n in enumerate(names)})
    zt = tables_of(zero)
    files['hmtx-zero-tail.ttf'] = sfnt(zt)
    f = base_font()
    nm = f['name']
    nm.names = [r for r in nm.names if r.nameID != 1]
    nm.setName('Wrong', 1, 3, 10, 0x409)
    files['name-windows-enc10.ttf'] = sfnt(tables_of(f))
    f = base_font()
    f['name'].names = [r for r in f['name'].names if r.nameID != 1]
    files['name-postscript-only.ttf'] = sfnt(tables_of(f))
    t2 = dict(t)
    del t2['OS/2']
    files['no-os2.ttf'] = sfnt(t2)
    files['table-outside-file.ttf'] = sfnt(t, extra_length=('glyf', 4096))

    # loca and glyf.
    loca = bytearray(t['loca'])
    short_loca = struct.unpack('>h', t['head'][50:52])[0] == 0
    step, fmt, mul = (2, '>H', 2) if short_loca else (4, '>I', 1)
    first = struct.unpack(fmt, loca[step:2 * step])[0]
    l2 = bytearray(loca); patch(l2, 2 * step, fmt, 0)
    files['loca-decreasing.ttf'] = sfnt(dict(t, loca=l2))
    l3 = bytearray(loca); patch(l3, len(loca) - step, fmt, (len(t['glyf']) + 64) // mul)
    files['loca-past-glyf.ttf'] = sfnt(dict(t, loca=l3))
    # Glyph 1 (square) with two contours whose end points do not rise.
    g = bytearray(t['glyf'])
    off = struct.unpack(fmt, loca[step:2 * step])[0] * mul
    two = struct.pack('>hhhhh', 2, 100, 0, 500, 700) + struct.pack('>HH', 2, 1) + struct.pack('>H', 0)
    two += bytes([1, 1, 1, 1]) + struct.pack('>hhhh', 100, 0, 400, 0) + struct.pack('>hhhh', 0, 700, 0, -700)
    body = bytes(g[:off]) + two
    glyph1_end = struct.unpack(fmt, loca[2 * step:3 * step])[0] * mul
    rest = bytes(g[glyph1_end:])
    pad = (-len(body)) % 4
    body += b'\0' * pad
    delta = len(body) - glyph1_end
    l4 = bytearray(loca)
    count = len(loca) // step
    for i in range(2, count):
        v = struct.unpack(fmt, loca[i * step:(i + 1) * step])[0] * mul + delta
        patch(l4, i * step, fmt, v // mul)
    files['glyf-endpoints-fall.ttf'] = sfnt(dict(t, glyf=body + rest, loca=l4))
    # A chain of composites deeper than any font needs.
    chain = ['c%02d' % i for i in range(24)]
    f = base_font(extra=chain)
    gl = f['glyf']
    for i, n in enumerate(chain):
        g = gl[n]
        g.numberOfContours = -1
        c = GlyphComponent()
        c.glyphName = 'square' if i == 0 else chain[i - 1]
        c.x, c.y, c.flags = 0, 0, 0
        g.components = [c]
        g.xMin, g.yMin, g.xMax, g.yMax = 100, 0, 500, 700
    f['cmap'].tables[0].cmap[0x46] = 'c%02d' % 8
    f['cmap'].tables[0].cmap[0x47] = 'c%02d' % 23
    files['glyf-deep-composite.ttf'] = sfnt(tables_of(f))

    # Collections.
    a, b = base_font(family='Kvtest A'), base_font(family='Kvtest B')
    col = TTCollection()
    col.fonts = [a, b]
    buf = io.BytesIO()
    col.save(buf)
    files['collection-two.ttc'] = buf.getvalue()
    c15 = bytearray(files['collection-two.ttc'])
    patch(c15, 4, '>I', 0x00010005)
    files['collection-v1-5.ttc'] = bytes(c15)

    # OpenType with CFF outlines, and with CFF2 (which the loader refuses).
    from fontTools.pens.t2CharStringPen import T2CharStringPen
    fb = FontBuilder(1000, isTTF=False)
    fb.setupGlyphOrder(['.notdef', 'A', 'space'])
    fb.setupCharacterMap({0x41: 'A', 0x20: 'space'})
    css = {}
    for gname, w in (('.notdef', 500), ('A', 600), ('space', 250)):
        pen = T2CharStringPen(w, None)
        if gname == 'A':
            square(pen)
        css[gname] = pen.getCharString()
    fb.setupCFF('KvtestCFF', {'FullName': 'Kvtest CFF'}, css, {})
    fb.setupHorizontalMetrics({'.notdef': (500, 0), 'A': (600, 100), 'space': (250, 0)})
    fb.setupHorizontalHeader(ascent=800, descent=-200)
    fb.setupNameTable({'familyName': 'Kvtest CFF', 'styleName': 'Regular'})
    fb.setupOS2(sTypoAscender=800, sTypoDescender=-200)
    fb.setupPost()
    ot = tables_of(fixed_time(fb.font))
    files['otf-basic.otf'] = sfnt(ot, version=0x4F54544F)
    # A CFF2 table starts with major version 2.
    v2 = bytearray(ot['CFF '])
    v2[0] = 2
    cff2 = dict(ot)
    del cff2['CFF ']
    cff2['CFF2'] = v2
    files['otf-cff2-only.otf'] = sfnt(cff2, version=0x4F54544F)
    files['otf-cff-and-cff2.otf'] = sfnt(dict(ot, CFF2=v2), version=0x4F54544F)

    for name, data in sorted(files.items()):
        with open(os.path.join(folder, name), 'wb') as fh:
            fh.write(bytes(data))
        print(f'{name}: {len(data)} bytes')


if __name__ == '__main__':
    main()
