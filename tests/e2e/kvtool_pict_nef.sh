#!/bin/bash
# kvtool pict decode --sensor on Nikon raw files made by
# tests/data/pictures/raw/nef.py: the sensor dump equals the generator's
# samples (and dcraw -D for a camera it knows), with the camera's levels,
# margins and multipliers printed; info and the preview.
set -u
fail() { echo "FAIL: $*"; exit 1; }
/usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "python3-numpy is not installed"; exit 77; }
command -v convert-im6.q16 >/dev/null || { echo "imagemagick is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
gen="$KV_SOURCE_DIR/tests/data/pictures/raw/nef.py"

# same SENSOR.pgm SAMPLES.raw: the dump holds the samples.
same() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import re, sys
import numpy as np
d = open(sys.argv[1], "rb").read()
# The header ends with one white-space byte; samples may start with bytes
# that look like white space.
m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+(\d+)\s", d)
assert m and m.group(3) == b"65535", d[:20]
w, h = int(m.group(1)), int(m.group(2))
ours = np.frombuffer(d[m.end():m.end() + 2 * w * h], dtype=">u2")
want = np.fromfile(sys.argv[2], dtype="<u2")
assert ours.shape == want.shape and (ours == want).all(), "the samples differ"
PY
}

# name | generator arguments | expected lines of the dump
while IFS='|' read -r name args expect; do
    [ -n "$name" ] || continue
    eval "extra=($args)"
    /usr/bin/python3 "$gen" "$dir/$name.nef" "$dir/$name.raw" --size 96 64 "${extra[@]}" || fail "$name: generator"
    out=$("$KVTOOL" pict decode --sensor "$dir/$name.pgm" "$dir/$name.nef" "$dir/$name.pam") || fail "$name: decode"
    [ "$out" = "$(printf "$expect")" ] || fail "$name: printed $out"
    same "$dir/$name.pgm" "$dir/$name.raw" || fail "$name: the sensor differs from the generator's samples"
done <<'CASES'
huffman12||cfa: 2 2 0 1 1 2\nactive: 0 0 96 64\nblack: 0\nwhite: 4095\nwb: 32.0073 16.0037 24.0055 16.0037
huffman14-d3300|--bits 14 --model "NIKON D3300" --curve-points 683 --order MM|cfa: 2 2 0 1 1 2\nactive: 0 0 96 64\nblack: 150\nwhite: 16383\nwb: 8.07429 4.03715 6.05572 4.03715
blocks-d200|--variant blocks --model "NIKON D200"|cfa: 2 2 0 1 1 2\nactive: 2 0 92 64\nblack: 0\nwhite: 4028\nwb: 32.5397 16.2699 24.4048 16.2699
nrw-p7800|--variant lsb --model "COOLPIX P7800" --nrw short 100 500 150 300|cfa: 2 2 0 1 1 2\nactive: 0 0 96 64\nblack: 200\nwhite: 4095\nwb: 16.8254 33.6508 25.2381 33.6508
CASES

if command -v dcraw >/dev/null; then
    /usr/bin/python3 "$gen" "$dir/peer.nef" "$dir/peer.raw" --size 96 64 --max-value 4080 --split-row 0 || fail "peer: generator"
    dcraw -D -4 -c "$dir/peer.nef" >"$dir/peer.pgm" 2>/dev/null || fail "dcraw"
    same "$dir/peer.pgm" "$dir/peer.raw" || fail "dcraw's samples differ from the generator's"
fi

/usr/bin/python3 "$gen" "$dir/p.nef" "$dir/p.raw" --size 96 64 --thumbnail 32 24 --preview 80 60 --subifds 3 || fail "preview: generator"
info=$("$KVTOOL" pict info "$dir/p.nef") || fail "info"
[ "$info" = "$(printf 'format 4\nwidth 96\nheight 64\n16bit 1\npages 1\npreview 1')" ] || fail "info: $info"
"$KVTOOL" pict preview "$dir/p.nef" 200 200 "$dir/prev.pam" || fail "preview"
head -c 40 "$dir/prev.pam" | grep -q "WIDTH 80" || fail "the preview is not the 80 x 60 JPEG"
"$KVTOOL" pict preview "$dir/p.nef" 32 24 "$dir/thumb.pam" || fail "small preview"
head -c 40 "$dir/thumb.pam" | grep -q "WIDTH 32" || fail "the small preview is not the thumbnail"

echo "ok"
