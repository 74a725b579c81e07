#!/bin/bash
# kvtool font against FreeType (python3-freetype): on DejaVu Sans every BMP
# code point maps to FreeType's glyph id, advances are the font's and the
# outline boxes its control boxes; info, render and scan on the way.
set -euo pipefail
: "${KVTOOL:?}" "${KV_SOURCE_DIR:?}"
PY=/usr/bin/python3
$PY -c 'import freetype' 2>/dev/null || { echo "python3-freetype is not installed"; exit 77; }
DV=/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf
DVB=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
DROID=/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf
[ -f "$DV" ] && [ -f "$DVB" ] || { echo "fonts-dejavu-core is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
peer="$KV_SOURCE_DIR/tests/fonts/peer_freetype.py"

for f in "$DV" "$DVB"; do
    "$KVTOOL" font glyphs "$f" > "$tmp/glyphs.txt"
    $PY "$peer" "$f" "$tmp/glyphs.txt" --all-codes
done
if [ -f "$DROID" ]; then
    # Droid Sans Fallback places some components by point matching and
    # takes some advances from components; the glyph ids must agree.
    "$KVTOOL" font glyphs "$DROID" > "$tmp/droid.txt"
    $PY "$peer" "$DROID" "$tmp/droid.txt" --all-codes --ids-only
fi

"$KVTOOL" font info "$DV" > "$tmp/info.txt"
grep -qx 'format: truetype' "$tmp/info.txt"
grep -qx 'family: DejaVu Sans' "$tmp/info.txt"
grep -qx 'bold: 0' "$tmp/info.txt"
grep -qx 'glyph count: 6253' "$tmp/info.txt"
grep -q '^range mask: [0-9a-f]\{32\}$' "$tmp/info.txt"
"$KVTOOL" font info "$DVB" | grep -qx 'bold: 1'
if "$KVTOOL" font info "$DV" 1 2>/dev/null; then echo "face 1 of a single font loaded"; exit 1; fi
if "$KVTOOL" font info "$KV_SOURCE_DIR/tests/data/fonts/head-bad-magic.ttf" 2>/dev/null; then exit 1; fi
"$KVTOOL" font info "$KV_SOURCE_DIR/tests/data/fonts/collection-two.ttc" 1 | grep -qx 'family: Kvtest B'

# render: black text on white, baseline at the ascent.
"$KVTOOL" font render "$DV" 20 20 "Hg" "$tmp/hg.pgm"
$PY - "$tmp/hg.pgm" <<'PYEOF'
import sys
data = open(sys.argv[1], 'rb').read()
head, _, px = data.partition(b'\n255\n')
w, h = map(int, head.split()[1:3])
assert len(px) == w * h, (w, h, len(px))
rows = [px[y * w:(y + 1) * w] for y in range(h)]
inked = [y for y in range(h) if min(rows[y]) < 128]
assert max(px) == 255 and min(px) < 64, 'black on white'
assert 12 <= w <= 40 and inked, (w, h)
# H sits on the baseline, g reaches below it.
assert inked[-1] > h - 8, inked
print(f'render {w}x{h}, ink rows {inked[0]}..{inked[-1]}')
PYEOF
"$KVTOOL" font render vrkcf::uni 16 16 "Built-in" "$tmp/b.pgm"
if "$KVTOOL" font render "no such family" 16 16 "x" "$tmp/n.pgm" 2>/dev/null; then exit 1; fi

# scan: family, style, path, face index.
mkdir -p "$tmp/fonts/sub"
cp "$DV" "$tmp/fonts/"
cp "$KV_SOURCE_DIR/tests/data/fonts/collection-two.ttc" "$tmp/fonts/sub/"
"$KVTOOL" font scan "$tmp/fonts" > "$tmp/scan.txt"
grep -qxF "$(printf 'dejavu sans\tregular\t%s\t0' "$tmp/fonts/DejaVuSans.ttf")" "$tmp/scan.txt"
grep -qxF "$(printf 'kvtest b\tregular\t%s\t1' "$tmp/fonts/sub/collection-two.ttc")" "$tmp/scan.txt"
[ "$(wc -l < "$tmp/scan.txt")" -eq 3 ]
echo "kvtool font: all checks passed"
