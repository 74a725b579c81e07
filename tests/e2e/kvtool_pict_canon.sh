#!/bin/bash
# kvtool pict on Canon files made by tests/data/pictures/raw/cr2.py, crw.py
# and cr3.py: the --sensor dump of every CR2 layout and CRW code variant
# equals the samples the generator encoded, info reports the sensor less
# the model's margins, pict props lists the Exif properties with the
# orientation (the pixels are not turned), thumb and preview work, and a
# CR3 file, which has no sensor data to dump, makes --sensor exit 1.
set -u
fail() { echo "FAIL: $*"; exit 1; }
/usr/bin/python3 -c "import numpy" 2>/dev/null || { echo "python3-numpy is not installed"; exit 77; }
command -v convert-im6.q16 >/dev/null || { echo "imagemagick is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
raw="$KV_SOURCE_DIR/tests/data/pictures/raw"

# same DUMP.pgm SAMPLES.raw: the dump's samples are the encoded ones.
same() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
import numpy as np
import re
d = open(sys.argv[1], "rb").read()
# The header's four fields and the one whitespace byte after them; the
# samples may begin with bytes that look like whitespace.
m = re.match(rb"P5\s+(\d+)\s+(\d+)\s+65535\s", d)
assert m, d[:20]
w, h = int(m.group(1)), int(m.group(2))
ours = np.frombuffer(d[m.end():m.end() + 2 * w * h], dtype=">u2")
want = np.fromfile(sys.argv[2], dtype="<u2")
assert ours.shape == want.shape and (ours == want).all(), "the dump differs from the encoded samples"
PY
}

# kind | generator arguments | info width | info height
while IFS='|' read -r kind args w h; do
    [ -n "$kind" ] || continue
    # shellcheck disable=SC2086
    /usr/bin/python3 "$raw/$kind.py" "$dir/in.$kind" "$dir/in.raw" $args || fail "$kind $args: generator"
    "$KVTOOL" pict decode --sensor "$dir/s.pgm" "$dir/in.$kind" "$dir/out.pam" >/dev/null || fail "$kind $args: decode"
    same "$dir/s.pgm" "$dir/in.raw" || fail "$kind $args: sensor"
    info=$("$KVTOOL" pict info "$dir/in.$kind") || fail "$kind $args: info"
    echo "$info" | grep -qx "width $w" && echo "$info" | grep -qx "height $h" || fail "$kind $args: info $info"
    grep -aq "WIDTH $w" "$dir/out.pam" && grep -aq "HEIGHT $h" "$dir/out.pam" || fail "$kind $args: developed size"
done <<'CASES'
cr2|--sensor 64 48|42|28
cr2|--sensor 64 48 --components 4 --slices 1 40 24|42|28
cr2|--sensor 64 48 --components 1 --model-id 0x2490000|16|25
cr2|--sensor 40 24 --early --model-id 0x80000167|40|48
crw|--sensor 64 48 --table 0|64|48
crw|--sensor 64 48 --table 1 --order MM --border 4 2|60|46
crw|--sensor 64 48 --table 2 --lowbits --model-id 0x80000168|64|48
CASES

# pict props: the Exif properties, the orientation (6: turned 270 degrees
# for display) included; the picture keeps its stored size.
/usr/bin/python3 "$raw/cr2.py" "$dir/o.cr2" "$dir/o.raw" --sensor 64 48 --orientation 6 || fail "generator"
props=$("$KVTOOL" pict props "$dir/o.cr2") || fail "props"
for line in "id 3: Canon" "id 4: Canon EOS TESTCAM" "id 11: 0" "id 12: 270"; do
    echo "$props" | grep -qx "$line" || fail "props without \"$line\": $props"
done
"$KVTOOL" pict decode "$dir/o.cr2" "$dir/o.pam" || fail "decode"
grep -aq "WIDTH 42" "$dir/o.pam" && grep -aq "HEIGHT 28" "$dir/o.pam" || fail "the picture was turned"
"$KVTOOL" pict thumb "$dir/o.cr2" 21 21 "$dir/t.pam" || fail "thumb"
grep -aq "WIDTH 21" "$dir/t.pam" || fail "thumb size"

# CR3: the full-size JPEG, the fitted preview, and no sensor dump.
convert-im6.q16 -size 96x64 gradient:red-blue "$dir/full.jpg" || fail "convert"
convert-im6.q16 -size 162x108 gradient:green-yellow "$dir/prev.jpg" || fail "convert"
/usr/bin/python3 "$raw/cr3.py" "$dir/in.cr3" --jpeg "$dir/full.jpg" --preview "$dir/prev.jpg" --size 96 64 ||
    fail "cr3 generator"
info=$("$KVTOOL" pict info "$dir/in.cr3") || fail "cr3 info"
[ "$info" = "$(printf 'format 40\nwidth 96\nheight 64\n16bit 0\npages 1\npreview 1')" ] || fail "cr3 info: $info"
"$KVTOOL" pict decode "$dir/in.cr3" "$dir/cr3.pam" || fail "cr3 decode"
grep -aq "WIDTH 96" "$dir/cr3.pam" || fail "cr3 size"
"$KVTOOL" pict preview "$dir/in.cr3" 16 16 "$dir/p.pam" || fail "cr3 preview"
grep -aq "WIDTH 16" "$dir/p.pam" && grep -aq "HEIGHT 11" "$dir/p.pam" || fail "cr3 preview size"
if err=$("$KVTOOL" pict decode --sensor "$dir/c.pgm" "$dir/in.cr3" "$dir/c.pam" 2>&1); then
    fail "--sensor on CR3 succeeded"
fi
[ -n "$err" ] && [ ! -e "$dir/c.pgm" ] || fail "--sensor on CR3: $err"
echo ok
