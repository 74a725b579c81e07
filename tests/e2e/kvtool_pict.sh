#!/bin/bash
# kvtool pict info|decode|thumb|scaled|pages|page|preview on PNG files written by PIL, whose
# own decoder is the reference for decode.
set -u
fail() { echo "FAIL: $*"; exit 1; }
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "python3-pil is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

/usr/bin/python3 - "$dir" <<'PY' || fail "making fixtures"
import sys
from PIL import Image
d = sys.argv[1]
w, h = 37, 23
rgba = Image.new("RGBA", (w, h))
rgba.putdata([((x * 7) % 256, (y * 11) % 256, (x * y) % 256, (x + y * 5) % 256) for y in range(h) for x in range(w)])
rgba.save(d + "/rgba.png")
rgba.convert("RGB").save(d + "/rgb.png")
rgba.convert("L").save(d + "/grey.png")
rgba.convert("RGB").quantize(16).save(d + "/pal.png", transparency=3)
g16 = Image.new("I;16", (w, h))
g16.putdata([(x * 1777 + y * 97) % 65536 for y in range(h) for x in range(w)])
g16.save(d + "/grey16.png")
PY

check_decode() {
    local name=$1
    "$KVTOOL" pict decode "$dir/$name.png" "$dir/$name.pam" || fail "decode $name"
    /usr/bin/python3 - "$dir/$name.png" "$dir/$name.pam" <<'PY' || fail "decode $name differs from PIL"
import sys
from PIL import Image
ref = Image.open(sys.argv[1])
wide = open(sys.argv[1], "rb").read()[24] == 16
data = open(sys.argv[2], "rb").read()
head, body = data.split(b"ENDHDR\n", 1)
fields = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
w, h, maxval = int(fields[b"WIDTH"]), int(fields[b"HEIGHT"]), int(fields[b"MAXVAL"])
assert (w, h) == ref.size, (w, h, ref.size)
assert maxval == (65535 if wide else 255), maxval
if wide:
    want = [(v, v, v, 65535) for v in ref.getdata()]
    got = [tuple(int.from_bytes(body[i + 2 * c:i + 2 * c + 2], "big") for c in range(4)) for i in range(0, len(body), 8)]
else:
    want = list(ref.convert("RGBA").getdata())
    got = [tuple(body[i:i + 4]) for i in range(0, len(body), 4)]
assert got == want, next((i, g, x) for i, (g, x) in enumerate(zip(got, want)) if g != x)
PY
}
for n in rgba rgb grey pal grey16; do check_decode $n; done

info=$("$KVTOOL" pict info "$dir/grey16.png") || fail "info"
[ "$info" = "$(printf 'format 3\nwidth 37\nheight 23\n16bit 1\npages 1\npreview 0')" ] || fail "info: $info"

"$KVTOOL" pict thumb "$dir/rgb.png" 16 16 "$dir/t.pam" || fail "thumb"
grep -aq "WIDTH 16" "$dir/t.pam" && grep -aq "HEIGHT 10" "$dir/t.pam" || fail "thumb size"
"$KVTOOL" pict scaled "$dir/rgb.png" 10 0 "$dir/s.pam" || fail "scaled"
grep -aq "WIDTH 10" "$dir/s.pam" && grep -aq "HEIGHT 6" "$dir/s.pam" || fail "scaled size"
"$KVTOOL" pict scaled "$dir/rgb.png" 100 100 "$dir/s.pam" || fail "scaled at own size"
grep -aq "WIDTH 37" "$dir/s.pam" || fail "scaled enlarged the picture"

# A single-page format: one page, page 0 decodes as decode does, no
# embedded preview.
pages=$("$KVTOOL" pict pages "$dir/rgb.png") || fail "pages"
[ "$pages" = "$(printf 'count 1\n0\t37\t23')" ] || fail "pages: $pages"
"$KVTOOL" pict page "$dir/rgba.png" 0 "$dir/p0.pam" || fail "page 0"
"$KVTOOL" pict decode "$dir/rgba.png" "$dir/d.pam" || fail "decode rgba"
cmp -s "$dir/p0.pam" "$dir/d.pam" || fail "page 0 differs from decode"
"$KVTOOL" pict page "$dir/rgba.png" 1 "$dir/x.pam" 2>/dev/null && fail "page 1 of a one-page file decoded"
"$KVTOOL" pict preview "$dir/rgb.png" 16 16 "$dir/x.pam" 2>/dev/null && fail "preview without an embedded one"

printf 'not a picture' > "$dir/bad.png"
"$KVTOOL" pict pages "$dir/bad.png" 2>/dev/null && fail "pages accepted junk"
"$KVTOOL" pict info "$dir/bad.png" 2>/dev/null && fail "info accepted junk"
"$KVTOOL" pict decode "$dir/bad.png" "$dir/x.pam" 2>/dev/null && fail "decode accepted junk"
"$KVTOOL" pict thumb "$dir/rgb.png" 0 5 "$dir/x.pam" 2>/dev/null && fail "thumb accepted a zero size"
"$KVTOOL" pict bogus 2>/dev/null && fail "a bad subcommand was accepted"
head -c 100 "$dir/rgb.png" > "$dir/cut.png"
"$KVTOOL" pict decode "$dir/cut.png" "$dir/x.pam" 2>/dev/null && fail "a truncated file decoded"
echo ok
