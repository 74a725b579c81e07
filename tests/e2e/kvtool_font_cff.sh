#!/bin/bash
# kvtool font on the URW faces as OpenType-CFF, binary .t1, .pfb (made with
# t1utils) and bare CFF (cut out of the .otf with fontTools), against
# FreeType (python3-freetype): glyph ids, advances and outline boxes.
set -euo pipefail
: "${KVTOOL:?}" "${KV_SOURCE_DIR:?}"
PY=/usr/bin/python3
$PY -c 'import freetype, fontTools' 2>/dev/null || { echo "python3-freetype or python3-fonttools is missing"; exit 77; }
command -v t1binary >/dev/null || { echo "t1utils is not installed"; exit 77; }
OTF=/usr/share/fonts/opentype/urw-base35
T1=/usr/share/fonts/type1/urw-base35
[ -f "$OTF/NimbusSans-Regular.otf" ] && [ -f "$T1/NimbusSans-Regular.t1" ] || { echo "fonts-urw-base35 is not installed"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
peer="$KV_SOURCE_DIR/tests/fonts/peer_freetype.py"

check() { # FILE [peer options]: FreeType reads the same FILE
    local f=$1
    shift
    check_as "$f" "$f" "$@"
}

check_as() { # FILE PEERFILE [peer options]: FreeType reads PEERFILE
    local f=$1 p=$2
    shift 2
    "$KVTOOL" font glyphs "$f" > "$tmp/glyphs.txt"
    $PY "$peer" "$p" "$tmp/glyphs.txt" "$@"
}

for face in NimbusSans-Regular NimbusRoman-BoldItalic C059-Italic URWBookman-Light; do
    check "$OTF/$face.otf" --all-codes
    check "$T1/$face.t1" --all-codes
    $PY -c 'import sys; from fontTools.ttLib import TTFont; open(sys.argv[2], "wb").write(TTFont(sys.argv[1]).reader["CFF "])' \
        "$OTF/$face.otf" "$tmp/$face.cff"
    # A bare CFF maps through its glyph names, as FreeType does; its glyph
    # numbers follow the charset.
    check "$tmp/$face.cff" --by-code
done
# PFB files made by t1binary (faces whose PFB FreeType reads).
for face in NimbusSans-Regular NimbusRoman-BoldItalic NimbusMonoPS-Regular P052-Roman URWGothic-Book; do
    t1binary "$T1/$face.t1" "$tmp/$face.pfb"
    check "$tmp/$face.pfb" --all-codes
done
# The Dingbats face names its glyphs a1 .. a206.
check "$T1/D050000L.t1" --by-code
check "$OTF/D050000L.otf" --all-codes

"$KVTOOL" font info "$OTF/NimbusSans-Bold.otf" > "$tmp/info.txt"
grep -qx 'format: opentype-cff' "$tmp/info.txt"
grep -qx 'bold: 1' "$tmp/info.txt"
"$KVTOOL" font info "$T1/NimbusSans-BoldItalic.t1" > "$tmp/info.txt"
grep -qx 'format: type1' "$tmp/info.txt"
grep -qx 'family: Nimbus Sans' "$tmp/info.txt"
grep -qx 'bold: 1' "$tmp/info.txt"
grep -qx 'italic: 1' "$tmp/info.txt"
"$KVTOOL" font info "$tmp/NimbusSans-Regular.cff" | grep -qx 'format: cff'
"$KVTOOL" font info "$tmp/NimbusSans-Regular.pfb" | grep -qx 'format: type1'
"$KVTOOL" font render "$T1/NimbusSans-Regular.t1" 30 30 "Type 1 Åé" "$tmp/t1.pgm"
"$KVTOOL" font render "$tmp/NimbusSans-Regular.cff" 30 30 "CFF" "$tmp/cff.pgm"
# A collection of CID-keyed OpenType/CFF faces (fonts-noto-cjk): every
# member loads by its face number; one is compared with FreeType in full.
CJK=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
if [ -f "$CJK" ]; then
    face=0
    for family in "Noto Sans CJK JP" "Noto Sans CJK KR" "Noto Sans CJK SC" "Noto Sans CJK TC" "Noto Sans CJK HK" \
                  "Noto Sans Mono CJK JP" "Noto Sans Mono CJK KR" "Noto Sans Mono CJK SC" "Noto Sans Mono CJK TC" \
                  "Noto Sans Mono CJK HK"; do
        "$KVTOOL" font info "$CJK" $face > "$tmp/info.txt"
        grep -qx 'format: opentype-cff' "$tmp/info.txt"
        grep -qxF "family: $family" "$tmp/info.txt"
        grep -qx 'glyph count: 65535' "$tmp/info.txt"
        face=$((face + 1))
    done
    if "$KVTOOL" font info "$CJK" 10 2>/dev/null; then echo "face 10 of ten loaded"; exit 1; fi
    "$KVTOOL" font glyphs "$CJK" 3 > "$tmp/cjk.txt"
    $PY "$peer" "$CJK" "$tmp/cjk.txt" --face 3 --all-codes
else
    echo "fonts-noto-cjk is not installed: CID-keyed collection not checked"
fi
mkdir "$tmp/scan"
cp "$T1/NimbusSans-Regular.t1" "$OTF/NimbusSans-Bold.otf" "$tmp/scan/"
"$KVTOOL" font scan "$tmp/scan" > "$tmp/scan.txt"
grep -qxF "$(printf 'nimbus sans\tregular\t%s\t0' "$tmp/scan/NimbusSans-Regular.t1")" "$tmp/scan.txt"
grep -qxF "$(printf 'nimbus sans\tbold\t%s\t0' "$tmp/scan/NimbusSans-Bold.otf")" "$tmp/scan.txt"
echo "kvtool font on CFF and Type 1: all checks passed"
