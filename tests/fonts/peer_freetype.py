#!/usr/bin/python3
"""Compares `kvtool font glyphs` output with FreeType on the same face.

  peer_freetype.py FONT LISTING [--all-codes] [--tolerance EM] [--face N]
                   [--by-glyph | --cids]

Every line of LISTING is code, glyph id, advance, xMin, yMin, xMax, yMax.
With --ids-only only the glyph ids are compared; with --by-code the
codes FreeType maps are compared through FreeType's glyph for each. With --all-codes every BMP code point FreeType maps must be listed with
the same glyph id (and no other code); otherwise only the listed codes are
checked. Advances are compared with FreeType's unscaled advance and the
boxes with the unscaled outline's control box, in em. --face picks a face
of a collection. With --by-glyph the code column is not a character: the
glyph id is loaded as it stands. With --cids (a bare CID-keyed CFF) the code
column is a CID, which FreeType loads as such; the glyph id must be the one
fontTools' charset gives that CID.
"""
import sys

import freetype


def main():
    args = sys.argv[1:]
    all_codes = '--all-codes' in args
    ids_only = '--ids-only' in args
    by_code = '--by-code' in args
    tol = None
    if '--tolerance' in args:
        i = args.index('--tolerance')
        tol = float(args[i + 1])
        del args[i:i + 2]
    by_glyph = '--by-glyph' in args
    cids = '--cids' in args
    index = 0
    if '--face' in args:
        i = args.index('--face')
        index = int(args[i + 1])
        del args[i:i + 2]
    args = [a for a in args if a not in ('--all-codes', '--ids-only', '--by-code', '--by-glyph', '--cids')]
    font, listing = args
    face = freetype.Face(font, index)
    upem = face.units_per_EM
    # FreeType rounds the transformed points of composite components to
    # whole font units; one unit is the tolerance unless one is given.
    if tol is None:
        tol = 1.01 / upem
    ours = {}
    for line in open(listing):
        f = line.split('\t')
        ours[int(f[0], 16)] = (int(f[1]), [float(x) for x in f[2:7]])
    bad = []
    if all_codes:
        for code in range(0x10000):
            gid = face.get_char_index(code)
            mine = ours.get(code, (0,))[0]
            if gid != mine:
                bad.append(f'U+{code:04X}: glyph {mine}, FreeType {gid}')
    checked = 0
    if by_code:
        # Glyph numbers may differ (FreeType puts .notdef first): every code
        # FreeType maps is compared through its own glyph.
        mapped = {c: ours[c] for c in range(0x10000) if face.get_char_index(c) and c in ours}
        # FreeType also gives U+00A0 the space glyph of fonts without one.
        space = face.get_char_index(0x20)
        missing = [c for c in range(0x10000) if face.get_char_index(c) and c not in ours
                   and not (c == 0xA0 and face.get_char_index(c) == space and 0x20 in ours)]
        bad += [f'U+{c:04X}: not listed' for c in missing]
    else:
        mapped = ours
    cid_glyph = {}
    if cids:
        from fontTools.cffLib import CFFFontSet
        cff = CFFFontSet()
        with open(font, 'rb') as f:
            cff.decompile(f, None)
            for g, name in enumerate(cff.topDictIndex[0].charset):
                cid_glyph[0 if name == '.notdef' else int(name[3:])] = g
    for code, (gid, (adv, x0, y0, x1, y1)) in sorted(mapped.items()):
        load = gid
        if cids:
            if cid_glyph.get(code) != gid:
                bad.append(f'CID {code}: glyph {gid}, fontTools {cid_glyph.get(code)}')
                continue
            load = code
        elif by_glyph:
            pass
        elif by_code:
            gid = load = face.get_char_index(code)
        elif face.get_char_index(code) != gid:
            bad.append(f'U+{code:04X}: glyph {gid}, FreeType {face.get_char_index(code)}')
            continue
        checked += 1
        if ids_only:
            continue
        face.load_glyph(load, freetype.FT_LOAD_NO_SCALE | freetype.FT_LOAD_NO_HINTING)
        fadv = face.glyph.advance.x / upem
        if abs(fadv - adv) > tol:
            bad.append(f'U+{code:04X} glyph {gid}: advance {adv}, FreeType {fadv}')
        outline = face.glyph.outline
        if outline.n_points:
            b = outline.get_cbox()
            fb = (b.xMin / upem, b.yMin / upem, b.xMax / upem, b.yMax / upem)
        else:
            fb = (0.0, 0.0, 0.0, 0.0)
        if max(abs(a - b) for a, b in zip((x0, y0, x1, y1), fb)) > tol:
            bad.append(f'U+{code:04X} glyph {gid}: box {(x0, y0, x1, y1)}, FreeType {fb}')
    for b in bad[:20]:
        print(b)
    print(f'{checked} glyphs compared, {len(bad)} differences')
    sys.exit(1 if bad or not checked else 0)


if __name__ == '__main__':
    main()
