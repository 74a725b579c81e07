#!/usr/bin/python3
"""Writes tests/data/raster/dejavu-sans-ascii.txt: the outlines of the
printable ASCII glyphs (U+0021 to U+007E) of DejaVu Sans, in font units,
as path points for the raster tests and the fill benchmark.

Each glyph is a line `glyph CODE ADVANCE COUNT` followed by COUNT lines
`x y type`: type 1 starts a contour, 2 is a line to the point, 3 is one of
the two points of a quadratic curve (control point, then end point). The
TrueType points are walked as the format defines them: two off-curve
points in a row imply the on-curve point midway, and every contour ends
back at its first point; a contour of one point is its move-to alone.
Font units have y upwards.

  glyph_outlines.py [--check] [OUTPUT]
"""
import sys

FONT = '/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf'
OUTPUT = 'tests/data/raster/dejavu-sans-ascii.txt'


def num(v):
    return str(int(v)) if v == int(v) else repr(float(v))


def contour_points(pts, on):
    """The path points of one closed TrueType contour."""
    n = len(pts)
    if n == 1:
        # A lone point has no segments (DejaVu Sans's 'u' carries one).
        return [(pts[0][0], pts[0][1], 1)]
    # Start on an on-curve point; a contour with none starts midway
    # between its first two off-curve points.
    start = next((i for i in range(n) if on[i]), None)
    if start is None:
        first = ((pts[0][0] + pts[1][0]) / 2, (pts[0][1] + pts[1][1]) / 2)
        order = [(p, False) for p in pts[1:] + pts[:1]]
    else:
        first = pts[start]
        order = [(pts[(start + k) % n], on[(start + k) % n]) for k in range(1, n)]
    out = [(first[0], first[1], 1)]
    order.append((first, True))
    pending = None  # an off-curve control point waiting for its end
    for p, is_on in order:
        if is_on:
            if pending is None:
                out.append((p[0], p[1], 2))
            else:
                out.append((pending[0], pending[1], 3))
                out.append((p[0], p[1], 3))
                pending = None
        else:
            if pending is not None:
                mid = ((pending[0] + p[0]) / 2, (pending[1] + p[1]) / 2)
                out.append((pending[0], pending[1], 3))
                out.append((mid[0], mid[1], 3))
            pending = p
    return out


def make():
    from fontTools.ttLib import TTFont
    font = TTFont(FONT)
    glyf, hmtx, cmap = font['glyf'], font['hmtx'], font.getBestCmap()
    lines = ['# DejaVu Sans, U+0021 to U+007E, %d units per em; made by tools/gen/glyph_outlines.py'
             % font['head'].unitsPerEm]
    for code in range(0x21, 0x7F):
        name = cmap[code]
        coords, ends, flags = glyf[name].getCoordinates(glyf)
        pts = [tuple(c) for c in coords]
        path, begin = [], 0
        for end in ends:
            path += contour_points(pts[begin:end + 1], [bool(f & 1) for f in flags[begin:end + 1]])
            begin = end + 1
        lines.append('glyph %d %d %d' % (code, hmtx[name][0], len(path)))
        lines += ['%s %s %d' % (num(x), num(y), t) for x, y, t in path]
    return '\n'.join(lines) + '\n'


def main():
    args = sys.argv[1:]
    check = '--check' in args
    args = [a for a in args if a != '--check']
    path = args[0] if args else OUTPUT
    try:
        text = make()
    except ImportError:
        sys.exit('python3-fonttools is not installed')
    if check:
        if open(path, encoding='ascii').read() != text:
            sys.exit(f'{path} differs from what the generator makes')
        return
    with open(path, 'w', encoding='ascii') as f:
        f.write(text)


main()
