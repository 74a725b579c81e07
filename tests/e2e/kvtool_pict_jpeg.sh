#!/bin/bash
# kvtool pict info|decode|thumb|scaled|pages|page|preview on JPEG files made
# by cjpeg (djpeg's integer decode is the reference) and by libjpeg-tools
# (lossless: the source samples are the reference, 16-bit PAM for 12 bits).
set -u
fail() { echo "FAIL: $*"; exit 1; }
for p in cjpeg djpeg jpeg; do command -v $p >/dev/null || { echo "$p is not installed"; exit 77; }; done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

/usr/bin/python3 - "$dir" <<'PY' || fail "making sources"
import sys
d = sys.argv[1]
w, h = 41, 27
rgb = bytes((x * 7 + y * 3 + c * 50) % 256 for y in range(h) for x in range(w) for c in range(3))
open(d + "/src.ppm", "wb").write(b"P6\n%d %d\n255\n" % (w, h) + rgb)
g12 = b"".join(((x * 97 + y * 1031) % 4096).to_bytes(2, "big") for y in range(h) for x in range(w))
open(d + "/src12.pgm", "wb").write(b"P5\n%d %d\n4095\n" % (w, h) + g12)
PY
cjpeg -sample 2x2 -outfile "$dir/a.jpg" "$dir/src.ppm" || fail cjpeg
cjpeg -progressive -outfile "$dir/p.jpg" "$dir/src.ppm" || fail cjpeg
jpeg -p -c -q 100 "$dir/src12.pgm" "$dir/l12.jpg" >/dev/null 2>&1 || fail "jpeg lossless"

# PAM against a PNM, samples as they stand.
same() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import re, sys
def pnm(path):
    d = open(path, "rb").read()
    if d[:2] == b"P7":
        head, body = d.split(b"ENDHDR\n", 1)
        f = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
        return int(f[b"WIDTH"]), int(f[b"HEIGHT"]), int(f[b"DEPTH"]), int(f[b"MAXVAL"]), body
    # The header ends with one white-space byte; samples may start with
    # bytes that look like white space.
    m = re.match(rb"(P[56])\s+(\d+)\s+(\d+)\s+(\d+)\s", d)
    assert m, d[:20]
    depth = 1 if m.group(1) == b"P5" else 3
    return int(m.group(2)), int(m.group(3)), depth, int(m.group(4)), d[m.end():]
w, h, dp, mx, b = pnm(sys.argv[1])
w2, h2, dr, mx2, r = pnm(sys.argv[2])
assert (w, h) == (w2, h2), ((w, h), (w2, h2))
n = 2 if mx > 255 else 1
assert (mx > 255) == (mx2 > 255), (mx, mx2)
def px(buf, depth, i, c):
    o = (i * depth + min(c, depth - 1)) * n
    return int.from_bytes(buf[o:o + n], "big")
bad = [(i, c) for i in range(w * h) for c in range(3) if px(b, dp, i, c) != px(r, dr, i, c)]
assert not bad, bad[:5]
PY
}

for f in a p; do
    "$KVTOOL" pict decode "$dir/$f.jpg" "$dir/$f.pam" || fail "decode $f"
    djpeg -dct int -nosmooth -pnm -outfile "$dir/$f.ppm" "$dir/$f.jpg" || fail djpeg
    same "$dir/$f.pam" "$dir/$f.ppm" || fail "decode $f differs from djpeg"
done
"$KVTOOL" pict decode "$dir/l12.jpg" "$dir/l12.pam" || fail "decode lossless"
grep -aq "MAXVAL 65535" "$dir/l12.pam" || fail "lossless 12 bits not written as 16-bit PAM"
same "$dir/l12.pam" "$dir/src12.pgm" || fail "lossless samples differ"

info=$("$KVTOOL" pict info "$dir/a.jpg") || fail "info"
[ "$info" = "$(printf 'format 1\nwidth 41\nheight 27\n16bit 0\npages 1\npreview 0')" ] || fail "info: $info"
info=$("$KVTOOL" pict info "$dir/l12.jpg") || fail "info lossless"
[ "$info" = "$(printf 'format 1\nwidth 41\nheight 27\n16bit 1\npages 1\npreview 0')" ] || fail "info: $info"
pages=$("$KVTOOL" pict pages "$dir/p.jpg") || fail "pages"
[ "$pages" = "$(printf 'count 1\n0\t41\t27')" ] || fail "pages: $pages"
"$KVTOOL" pict page "$dir/p.jpg" 0 "$dir/pg.pam" || fail "page 0"
cmp -s "$dir/pg.pam" "$dir/p.pam" || fail "page 0 differs from decode"
"$KVTOOL" pict page "$dir/p.jpg" 1 "$dir/pg.pam" 2>/dev/null && fail "page 1 of a JPEG"

"$KVTOOL" pict thumb "$dir/a.jpg" 16 16 "$dir/t.pam" || fail "thumb"
grep -aq "WIDTH 16" "$dir/t.pam" && grep -aq "HEIGHT 11" "$dir/t.pam" || fail "thumb size"
"$KVTOOL" pict scaled "$dir/p.jpg" 20 0 "$dir/s.pam" || fail "scaled"
grep -aq "WIDTH 20" "$dir/s.pam" && grep -aq "HEIGHT 13" "$dir/s.pam" || fail "scaled size"
"$KVTOOL" pict preview "$dir/a.jpg" 16 16 "$dir/v.pam" 2>/dev/null && fail "preview of a file without Exif thumbnail"

head -c 300 "$dir/a.jpg" > "$dir/cut.jpg"
"$KVTOOL" pict decode "$dir/cut.jpg" "$dir/c.pam" 2>/dev/null && fail "a cut file decoded"
cjpeg -arithmetic -outfile "$dir/ar.jpg" "$dir/src.ppm" || fail cjpeg
"$KVTOOL" pict decode "$dir/ar.jpg" "$dir/c.pam" 2>/dev/null && fail "an arithmetic-coded file decoded"
exit 0
