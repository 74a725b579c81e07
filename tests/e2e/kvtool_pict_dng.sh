#!/bin/bash
# kvtool pict decode --sensor on digital negatives made by
# tests/data/pictures/raw/dng.py: the sensor dump equals LibRaw's
# unprocessed_raw (the whole sensor) and, inside the active area, dcraw -D;
# the printed pattern, area, levels and white balance; info, pages,
# preview; a damaged file's refusal.
set -u
fail() { echo "FAIL: $*"; exit 1; }
/usr/bin/python3 -c "import numpy, tifffile" 2>/dev/null || { echo "python3-numpy/tifffile are not installed"; exit 77; }
command -v dcraw >/dev/null && command -v unprocessed_raw >/dev/null || { echo "dcraw or libraw-bin is missing"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gen="$KV_SOURCE_DIR/tests/data/pictures/raw/dng.py"

# compare SENSOR.pgm FILE.dng LEFT TOP RIGHT BOTTOM: the dump against both
# outside readers.
compare() {
    cp "$2" "$dir/peer.dng"
    unprocessed_raw "$dir/peer.dng" >/dev/null 2>&1 || return 1
    dcraw -D -4 -T -c "$dir/peer.dng" >"$dir/dcraw.tiff" 2>/dev/null || return 1
    /usr/bin/python3 - "$1" "$dir/peer.dng.pgm" "$dir/dcraw.tiff" "$3" "$4" "$5" "$6" <<'PY'
import re, sys
import numpy as np, tifffile
def pgm(path):
    d = open(path, "rb").read()
    # The header ends with one white-space byte; samples may start with
    # bytes that look like white space.
    m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", d)
    assert m and m.group(3) == b"65535", d[:20]
    w, h = int(m.group(1)), int(m.group(2))
    return np.frombuffer(d[m.end():m.end() + 2 * w * h], dtype=">u2").reshape(h, w)
ours, libraw = pgm(sys.argv[1]), pgm(sys.argv[2])
l, t, r, b = map(int, sys.argv[4:8])
assert ours.shape == libraw.shape, (ours.shape, libraw.shape)
assert (ours == libraw).all(), "LibRaw's samples differ"
dc = tifffile.imread(sys.argv[3])
assert dc.shape == (b - t, r - l), (dc.shape, (b - t, r - l))
assert (ours[t:b, l:r] == dc).all(), "dcraw's samples differ"
PY
}

# name | generator arguments | expected lines of the dump
while IFS='|' read -r name args expect; do
    [ -n "$name" ] || continue
    # shellcheck disable=SC2086
    /usr/bin/python3 "$gen" "$dir/$name.dng" "$dir/$name.raw" --size 96 64 $args || fail "$name: generator"
    out=$("$KVTOOL" pict decode --sensor "$dir/$name.pgm" "$dir/$name.dng" "$dir/$name.pam") || fail "$name: decode"
    [ "$out" = "$(printf "$expect")" ] || fail "$name: printed $out"
    area=$(echo "$out" | sed -n 's/^active: //p')
    # shellcheck disable=SC2086
    compare "$dir/$name.pgm" "$dir/$name.dng" $area || fail "$name: the sensor differs from the outside readers"
done <<'CASES'
plain16||cfa: 2 2 0 1 1 2\nactive: 0 0 96 64\nblack: 0\nwhite: 0\nwb: 1 1 1 1
strips8|--bits 8 --rows-per-strip 10 --cfa 2110|cfa: 2 2 2 1 1 0\nactive: 0 0 96 64\nblack: 0\nwhite: 0\nwb: 1 1 1 1
ljpeg-tiles|--compression ljpeg --tiles 32 32 --black 64 --white 60000|cfa: 2 2 0 1 1 2\nactive: 0 0 96 64\nblack: 64\nwhite: 60000\nwb: 1 1 1 1
ljpeg-strip4|--compression ljpeg --components 4|cfa: 2 2 0 1 1 2\nactive: 0 0 96 64\nblack: 0\nwhite: 0\nwb: 1 1 1 1
subifd-area|--compression ljpeg --tiles 32 32 --thumbnail 24 16 --active-area 2 4 62 90 --neutral 0.5 1 0.8|cfa: 2 2 0 1 1 2\nactive: 4 2 90 62\nblack: 0\nwhite: 0\nwb: 1 1 1 1\nfactors: 2 1 1.25
CASES

info=$("$KVTOOL" pict info "$dir/subifd-area.dng") || fail "info"
[ "$info" = "$(printf 'format 15\nwidth 84\nheight 60\n16bit 1\npages 1\npreview 1')" ] || fail "info: $info"
"$KVTOOL" pict preview "$dir/subifd-area.dng" 12 12 "$dir/prev.pam" || fail "preview"
grep -aq "WIDTH 12" "$dir/prev.pam" && grep -aq "HEIGHT 8" "$dir/prev.pam" || fail "preview size"
grep -aq "WIDTH 86" "$dir/subifd-area.pam" && grep -aq "HEIGHT 60" "$dir/subifd-area.pam" || fail "developed size"

# The raw image's only tile cut short: a refusal with its reason.
/usr/bin/python3 "$gen" "$dir/cut.dng" "$dir/cut.raw" --size 32 16 --compression ljpeg --tiles 32 16 || fail "generator"
head -c 200 "$dir/cut.dng" >"$dir/cut2.dng"
if err=$("$KVTOOL" pict decode "$dir/cut2.dng" "$dir/cut.pam" 2>&1); then fail "a cut file decoded"; fi
[ -n "$err" ] || fail "no reason for the cut file"
echo ok
