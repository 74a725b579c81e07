#!/bin/bash
# kvtool pict info|decode|thumb|scaled|pages|page on DICOM files made by
# pydicom, dcmtk and the damage generator (tests/data/pictures/dicom):
# pages as 16-bit PAM for 16-bit pictures, equal to pydicom's oracle, and
# refusals with their reasons.
set -u
fail() { echo "FAIL: $*"; exit 1; }
/usr/bin/python3 -c "import pydicom, numpy" 2>/dev/null || { echo "python3-pydicom is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
data="$KV_SOURCE_DIR/tests/data/pictures/dicom"
/usr/bin/python3 "$data/make_fixtures.py" "$dir/f" || fail "making fixtures"
/usr/bin/python3 "$data/make_damaged.py" "$dir/d" || fail "making damaged files"

# Two PAM files with the same size, depth and samples.
same() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import sys
def pam(path):
    d = open(path, "rb").read()
    head, body = d.split(b"ENDHDR\n", 1)
    f = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
    return int(f[b"WIDTH"]), int(f[b"HEIGHT"]), int(f[b"DEPTH"]), int(f[b"MAXVAL"]), body
a, b = pam(sys.argv[1]), pam(sys.argv[2])
assert a[:4] == b[:4], (a[:4], b[:4])
assert a[4] == b[4], "samples differ"
PY
}

info=$("$KVTOOL" pict info "$dir/f/grey16-stored12.dcm") || fail "info"
[ "$info" = "$(printf 'format 32\nwidth 9\nheight 16\n16bit 1\npages 1\npreview 0')" ] || fail "info: $info"
info=$("$KVTOOL" pict info "$dir/f/bare-grey8") || fail "info bare"
[ "$info" = "$(printf 'format 33\nwidth 17\nheight 13\n16bit 0\npages 1\npreview 0')" ] || fail "info bare: $info"

for f in grey16-stored12.dcm signed16.dcm rgb8-planar.dcm rgb16.dcm bare-grey8 bare-signed16; do
    "$KVTOOL" pict decode "$dir/f/$f" "$dir/$f.pam" || fail "decode $f"
    same "$dir/$f.pam" "$dir/f/$f.page0.pam" || fail "decode $f differs from the oracle"
done
grep -aq "MAXVAL 65535" "$dir/signed16.dcm.pam" || fail "16 bits not written as 16-bit PAM"

pages=$("$KVTOOL" pict pages "$dir/f/icon-multiframe.dcm") || fail "pages"
[ "$pages" = "$(printf 'count 4\n0\t5\t4\n1\t10\t9\n2\t10\t9\n3\t10\t9')" ] || fail "pages: $pages"
for i in 0 3; do
    "$KVTOOL" pict page "$dir/f/icon-multiframe.dcm" $i "$dir/p$i.pam" || fail "page $i"
    same "$dir/p$i.pam" "$dir/f/icon-multiframe.dcm.page$i.pam" || fail "page $i differs from the oracle"
done
out=$("$KVTOOL" pict page "$dir/f/icon-multiframe.dcm" 4 "$dir/p.pam" 2>&1) && fail "page 4 of 4"
case "$out" in *"no such page"*) ;; *) fail "page 4: $out" ;; esac

"$KVTOOL" pict thumb "$dir/f/multiframe16.dcm" 4 4 "$dir/t.pam" || fail "thumb"
grep -aq "WIDTH 3" "$dir/t.pam" && grep -aq "HEIGHT 4" "$dir/t.pam" || fail "thumb size"
"$KVTOOL" pict scaled "$dir/f/rgb8.dcm" 0 5 "$dir/s.pam" || fail "scaled"
grep -aq "WIDTH 4" "$dir/s.pam" && grep -aq "HEIGHT 5" "$dir/s.pam" || fail "scaled size"

# Refusals name their reason.
out=$("$KVTOOL" pict page "$dir/d/huge-frame.dcm" 0 "$dir/h.pam" 2>&1) && fail "a huge frame decoded"
case "$out" in *"the frame is larger than a picture may be"*) ;; *) fail "huge frame: $out" ;; esac
if [ -f "$dir/f/j2k-frame.dcm" ]; then
    out=$("$KVTOOL" pict page "$dir/f/j2k-frame.dcm" 0 "$dir/j.pam" 2>&1) || true
    case "$out" in *"JPEG 2000"*|"") ;; *) fail "JPEG 2000 frame: $out" ;; esac
fi
for f in deep-nesting.dcm wrapped-element.dcm out-of-order.dcm; do
    "$KVTOOL" pict decode "$dir/d/$f" "$dir/x.pam" 2>/dev/null && fail "$f decoded"
done
exit 0
