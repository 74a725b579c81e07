#!/usr/bin/python3
"""FreeType's coverage of the glyph outlines of a fixture at a pixel size.

  peer_ftfill.py FIXTURE SIZE OUT

Each glyph is scaled to SIZE pixels per em, flipped to y downwards, moved
into a box with a 2-pixel margin and its coordinates rounded to 1/64
pixel, so that both renderers fill exactly the same outline. OUT gets,
per glyph, `glyph CODE W H N`, N lines `x y type` in pixels (y down) and
one line of W x H coverage bytes in hexadecimal, rows top to bottom, as
FreeType's own rasteriser draws the outline (non-zero winding, no
hinting). Exit 77 when libfreetype cannot be loaded."""
import ctypes
import ctypes.util
import math
import sys


class FT_Vector(ctypes.Structure):
    _fields_ = [('x', ctypes.c_long), ('y', ctypes.c_long)]


class FT_Outline(ctypes.Structure):
    _fields_ = [('n_contours', ctypes.c_short), ('n_points', ctypes.c_short),
                ('points', ctypes.POINTER(FT_Vector)), ('tags', ctypes.POINTER(ctypes.c_char)),
                ('contours', ctypes.POINTER(ctypes.c_short)), ('flags', ctypes.c_int)]


class FT_Bitmap(ctypes.Structure):
    _fields_ = [('rows', ctypes.c_uint), ('width', ctypes.c_uint), ('pitch', ctypes.c_int),
                ('buffer', ctypes.POINTER(ctypes.c_ubyte)), ('num_grays', ctypes.c_ushort),
                ('pixel_mode', ctypes.c_ubyte), ('palette_mode', ctypes.c_ubyte), ('palette', ctypes.c_void_p)]


FT_PIXEL_MODE_GRAY = 2
FT_CURVE_TAG_ON = 1
FT_CURVE_TAG_CONIC = 0


def read_fixture(path):
    glyphs, cur = [], None
    for line in open(path, encoding='ascii'):
        if line.startswith('#'):
            continue
        f = line.split()
        if f[0] == 'glyph':
            cur = (int(f[1]), [])
            glyphs.append(cur)
        else:
            cur[1].append((float(f[0]), float(f[1]), int(f[2])))
    return glyphs


def render(ft, lib, pts, w, h):
    """FreeType coverage of the path (pixels, y down) in a w x h bitmap."""
    vecs, tags, ends = [], [], []
    for x, y, t in pts:
        if t == 1 and vecs:
            ends.append(len(vecs) - 1)
        vecs.append((round(x * 64), round((h - y) * 64)))
        tags.append(FT_CURVE_TAG_CONIC if t == 3 and not _is_end(pts, len(vecs) - 1) else FT_CURVE_TAG_ON)
    ends.append(len(vecs) - 1)
    n = len(vecs)
    points = (FT_Vector * n)(*[FT_Vector(x, y) for x, y in vecs])
    tagbuf = ctypes.create_string_buffer(bytes(tags), n)
    contours = (ctypes.c_short * len(ends))(*ends)
    outline = FT_Outline(len(ends), n, points, ctypes.cast(tagbuf, ctypes.POINTER(ctypes.c_char)), contours, 0)
    buf = (ctypes.c_ubyte * (w * h))()
    bitmap = FT_Bitmap(h, w, w, buf, 256, FT_PIXEL_MODE_GRAY, 0, None)
    err = ft.FT_Outline_Get_Bitmap(lib, ctypes.byref(outline), ctypes.byref(bitmap))
    if err:
        sys.exit('FT_Outline_Get_Bitmap failed: %d' % err)
    return bytes(buf)


def _is_end(pts, i):
    # The second of a pair of type-3 points is the curve's end point.
    k = 0
    j = i
    while j >= 0 and pts[j][2] == 3:
        k += 1
        j -= 1
    return k % 2 == 0


def main():
    fixture, size, out = sys.argv[1], float(sys.argv[2]), sys.argv[3]
    name = ctypes.util.find_library('freetype') or 'libfreetype.so.6'
    try:
        ft = ctypes.CDLL(name)
    except OSError:
        sys.exit(77)
    lib = ctypes.c_void_p()
    if ft.FT_Init_FreeType(ctypes.byref(lib)):
        sys.exit('FT_Init_FreeType failed')
    scale = size / 2048.0
    lines = []
    for code, pts in read_fixture(fixture):
        xs = [p[0] for p in pts]
        ys = [p[1] for p in pts]
        x0, y1 = min(xs), max(ys)
        w = int(math.ceil((max(xs) - x0) * scale)) + 5
        h = int(math.ceil((y1 - min(ys)) * scale)) + 5
        px = [(round(((x - x0) * scale + 2) * 64) / 64, round(((y1 - y) * scale + 2) * 64) / 64, t) for x, y, t in pts]
        cov = render(ft, lib, px, w, h)
        lines.append('glyph %d %d %d %d' % (code, w, h, len(px)))
        lines += ['%r %r %d' % (x, y, t) for x, y, t in px]
        lines.append(cov.hex())
    with open(out, 'w', encoding='ascii') as f:
        f.write('\n'.join(lines) + '\n')


main()
