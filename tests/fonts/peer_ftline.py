#!/usr/bin/python3
"""Draws a line of glyphs with FreeType, unhinted and anti-aliased.

  peer_ftline.py FONT FACE SIZE WIDTH HEIGHT BASELINE LISTING OUT

LISTING has one `glyph-id pen-x pen-width` line per glyph (pixels; pen-x
may have a fraction). Each glyph is rendered at SIZE pixels per em with its
origin at (pen-x, BASELINE), rows counted from the top, and laid over the
ones before it. With a pen width above 0 the outline is also stroked with a
round pen that wide (FreeType's stroker) and the stroke laid over the fill:
the shape of a filler that draws an outline with such a pen around its
hard-edged inside. OUT gets WIDTH x HEIGHT coverage bytes, rows from the
top.
"""
import math
import sys

import freetype
import numpy


def put(canvas, glyph, whole, baseline):
    """Lays a rendered glyph over the canvas (source over)."""
    bm = glyph.bitmap
    if not bm.rows or not bm.width:
        return
    height, width = canvas.shape
    left = whole + glyph.left
    top = int(round(baseline)) - glyph.top
    a = numpy.array(bm.buffer, dtype=float).reshape(bm.rows, bm.pitch)[:, :bm.width] / 255.0
    y0, x0 = max(top, 0), max(left, 0)
    y1, x1 = min(top + bm.rows, height), min(left + bm.width, width)
    if y0 >= y1 or x0 >= x1:
        return
    a = a[y0 - top:y1 - top, x0 - left:x1 - left]
    c = canvas[y0:y1, x0:x1]
    canvas[y0:y1, x0:x1] = a + c * (1 - a)


def main():
    font, index, size, width, height, baseline, listing, out = sys.argv[1:]
    face = freetype.Face(font, int(index))
    size, width, height, baseline = float(size), int(width), int(height), float(baseline)
    face.set_char_size(int(round(size * 64)), 0, 72, 72)
    canvas = numpy.zeros((height, width))
    for line in open(listing):
        gid, pen, rim = line.split()
        pen, rim = float(pen), int(round(float(rim) * 64))
        whole = math.floor(pen)
        delta = freetype.Vector(int(round((pen - whole) * 64)), 0)
        face.set_transform(freetype.Matrix(0x10000, 0, 0, 0x10000), delta)
        face.load_glyph(int(gid), freetype.FT_LOAD_NO_HINTING | freetype.FT_LOAD_NO_BITMAP)
        layers = [face.glyph.get_glyph()]
        if rim:
            stroker = freetype.Stroker()
            stroker.set(rim // 2, freetype.FT_STROKER_LINECAP_ROUND, freetype.FT_STROKER_LINEJOIN_ROUND, 0)
            stroke = face.glyph.get_glyph()
            stroke.stroke(stroker, True)
            layers.append(stroke)
        for layer in layers:
            put(canvas, layer.to_bitmap(freetype.FT_RENDER_MODE_NORMAL, 0, True), whole, baseline)
    with open(out, 'wb') as f:
        f.write(numpy.minimum(255, numpy.floor(canvas * 255 + 0.5)).astype(numpy.uint8).tobytes())


main()
