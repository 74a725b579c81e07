#!/usr/bin/python3
"""Looks for missing-glyph boxes in screenshots.

  findbox.py [--boxes FILE] [--self-test] KVTOOL FAMILY[,FAMILY...] SHOT.png...

The box is what the interface's fonts draw for a character no family has
(U+0378): kvtool uitext draws it in each FAMILY ("default": the interface's
default family) at the cell sizes the program uses, regular and bold. In
each screenshot, ink is where a pixel differs from the median of its
17 x 17 neighbourhood (text of any colour on any background); a box is found
where the ink matches a drawn box (its frame, and about as much ink inside
it) with no ink right around it. Prints each find as SHOT X Y FAMILY WxH and exits 1 when
there is one; with --self-test it plants boxes in a drawn line of text and
checks that exactly those are found. With --boxes the drawn boxes are kept
in FILE and taken from it when it is there, so that several runs over parts
of the screenshots draw them once.
"""
import os
import pickle
import subprocess
import sys
import tempfile

import numpy
from PIL import Image, ImageFilter

SIZES = [(5, 13), (5, 14), (6, 13), (6, 14), (6, 15), (6, 17), (7, 18), (8, 20), (10, 24)]


def read_pam(path):
    data = open(path, 'rb').read()
    head, _, body = data.partition(b'ENDHDR\n')
    fields = dict(line.split(b' ', 1) for line in head.split(b'\n')[1:] if b' ' in line)
    w, h, depth = int(fields[b'WIDTH']), int(fields[b'HEIGHT']), int(fields[b'DEPTH'])
    return numpy.frombuffer(body, numpy.uint8)[:w * h * depth].reshape(h, w, depth)[:, :, :3]


def ink(rgb):
    background = numpy.asarray(Image.fromarray(rgb).filter(ImageFilter.MedianFilter(17)))
    return numpy.abs(rgb.astype(int) - background.astype(int)).max(axis=2) > 96


def drawn(kvtool, family, w, h, bold, text, folder):
    out = os.path.join(folder, 't.pam')
    args = [kvtool, 'uitext', family, str(w), str(h)] + (['bold'] if bold else []) + [text, out]
    if subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode:
        return None
    return read_pam(out)


def templates(kvtool, families):
    out = []
    with tempfile.TemporaryDirectory() as folder:
        for family in families:
            for w, h in SIZES:
                for bold in (False, True):
                    rgb = drawn(kvtool, family, w, h, bold, '\u0378', folder)
                    if rgb is None:
                        continue
                    t = 255 - rgb.min(axis=2).astype(int) > 96
                    ys, xs = numpy.nonzero(t)
                    if not len(ys):
                        continue
                    t = t[ys.min():ys.max() + 1, xs.min():xs.max() + 1]
                    name = f'{family} {w}x{h}{" bold" if bold else ""}'
                    out.append((t, name))
                    # Drawn from another fraction of a pixel, the box may be
                    # a column wider.
                    out.append((numpy.hstack([t[:, :-1], t[:, -2:-1], t[:, -1:]]), name))
    return out


def find(mask, boxes):
    found = []
    H, W = mask.shape
    padded = numpy.zeros((H + 2, W + 2), bool)
    padded[1:-1, 1:-1] = mask
    cum = numpy.vstack([numpy.zeros((1, W), int), numpy.cumsum(mask, axis=0)])
    for t, name in boxes:
        h, w = t.shape
        if h > H or w > W:
            continue
        need = int(t[:, 0].sum())
        # Candidates: a left column with the box's ink.
        col = cum[h:, :W - w + 1] - cum[:H - h + 1, :W - w + 1]
        # The frame of the box must be there; inside it (empty, or a cross)
        # the ink moves with the fraction of a pixel the pen stood at, so
        # only its amount counts.
        frame = numpy.zeros((h, w), bool)
        frame[0, :] = frame[-1, :] = frame[:, 0] = frame[:, -1] = True
        frameTol = max(1, int(0.1 * frame.sum()))
        inside = int(numpy.count_nonzero(t & ~frame))
        for y, x in zip(*numpy.nonzero(col >= need - 2)):
            part = mask[y:y + h, x:x + w]
            if numpy.count_nonzero((part != t) & frame) > frameTol:
                continue
            if abs(int(numpy.count_nonzero(part & ~frame)) - inside) > max(2, 0.4 * inside):
                continue
            ring = padded[y:y + h + 2, x:x + w + 2].copy()
            ring[1:-1, 1:-1] = False
            if numpy.count_nonzero(ring) > 1:
                continue
            found.append((x, y, name))
    # One find a place, however many sizes match there.
    seen, unique = set(), []
    for x, y, name in found:
        if not any(abs(x - a) <= 2 and abs(y - b) <= 2 for a, b in seen):
            seen.add((x, y))
            unique.append((x, y, name))
    return unique


def self_test(kvtool, families, boxes):
    assert boxes, 'no box could be drawn'
    with tempfile.TemporaryDirectory() as folder:
        for family in families:
            for text, want in (('a\u0378b\u53e3\u0378c', 2), ('\u53e3\u65e5\u56de\u56d7\u76ee\u7530\u66f0\u76bf [] |D Hollow O 0', 0)):
                rgb = drawn(kvtool, family, 6, 14, False, text, folder)
                canvas = numpy.full((rgb.shape[0] + 20, rgb.shape[1] + 20, 3), 255, numpy.uint8)
                canvas[10:-10, 10:-10] = rgb
                got = find(ink(canvas), boxes)
                assert len(got) == want, (family, text, got)
    print('findbox self-test: passed')


def main():
    args = sys.argv[1:]
    cache = None
    if args[:1] == ['--boxes']:
        cache, args = args[1], args[2:]
    test = args[:1] == ['--self-test']
    if test:
        args = args[1:]
    kvtool, families, shots = args[0], args[1].split(','), args[2:]
    if cache and os.path.exists(cache):
        with open(cache, 'rb') as f:
            boxes = pickle.load(f)
    else:
        boxes = templates(kvtool, families)
        if cache and boxes:
            with open(cache + '.new', 'wb') as f:
                pickle.dump(boxes, f)
            os.replace(cache + '.new', cache)
    if not boxes:
        sys.exit('findbox: no box could be drawn')
    if test:
        self_test(kvtool, families, boxes)
        return
    bad = 0
    for shot in shots:
        rgb = numpy.asarray(Image.open(shot).convert('RGB'))
        for x, y, name in find(ink(rgb), boxes):
            print(f'{shot} {x} {y} {name}')
            bad += 1
    sys.exit(1 if bad else 0)


main()
