#!/bin/bash
# kvtool pict and kvtool jbig2 dump on the files of the JBIG2 generator:
# decode and every page against jbig2dec, info, pages, thumb, scaled, the
# refused preview, the dump's lines, and damaged files refused with their
# reasons.
set -u
fail() { echo "FAIL: $*"; exit 1; }
command -v jbig2dec >/dev/null || { echo "jbig2dec is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir" || exit 1
/usr/bin/python3 "$KV_SOURCE_DIR/tests/data/pictures/jbig2/jbig2gen.py" . || fail "the generator"

# same A.pam B.pbm: kvtool's opaque black and white pixels are B's.
same() {
    /usr/bin/python3 - "$1" "$2" <<'PY' || fail "$1 differs from $2"
import sys
pam = open(sys.argv[1], "rb").read()
head, body = pam.split(b"ENDHDR\n", 1)
f = dict(l.split(b" ", 1) for l in head.split(b"\n")[1:] if b" " in l)
w, h = int(f[b"WIDTH"]), int(f[b"HEIGHT"])
pbm = open(sys.argv[2], "rb").read()
magic, size, bits = pbm.split(b"\n", 2)
assert magic == b"P4" and tuple(map(int, size.split())) == (w, h), (size, w, h)
stride = (w + 7) // 8
for y in range(h):
    for x in range(w):
        black = (bits[y * stride + x // 8] >> (7 - x % 8)) & 1
        px = body[(y * w + x) * 4:(y * w + x) * 4 + 4]
        assert px == (b"\0\0\0\xff" if black else b"\xff\xff\xff\xff"), (x, y, px)
PY
}

# jbig2dec's pages of FILE as P1.pbm, P2.pbm ... (it writes them one after
# another into one file).
jbig2dec_pages() {
    local file=$1 prefix=$2 flags=""
    grep -q "^case ${file%.jb2} [^ ]* 0 " cases.txt && flags=-e
    jbig2dec -q $flags -t pbm -o "$prefix.all" "$file" || fail "jbig2dec $file"
    /usr/bin/python3 - "$prefix" <<'PY'
import sys
data, i = open(sys.argv[1] + ".all", "rb").read(), 0
while data:
    magic, size, rest = data.split(b"\n", 2)
    w, h = map(int, size.split())
    n = (w + 7) // 8 * h
    open("%s%d.pbm" % (sys.argv[1], i), "wb").write(b"%s\n%s\n" % (magic, size) + rest[:n])
    data, i = rest[n:], i + 1
PY
}

while read -r kind name file header pages; do
    [ "$kind" = case ] || continue
    jbig2dec_pages "$file" "$name.ref"
    "$KVTOOL" pict decode "$file" "$name.pam" || fail "decode $name"
    same "$name.pam" "$name.ref0.pbm"
    count=$("$KVTOOL" pict pages "$file" | head -1) || fail "pages $name"
    [ "$count" = "count $pages" ] || fail "pages $name: $count"
    for ((i = 0; i < pages; i++)); do
        "$KVTOOL" pict page "$file" $i "$name.$i.pam" || fail "page $i of $name"
        same "$name.$i.pam" "$name.ref$i.pbm"
    done
done < cases.txt

[ "$("$KVTOOL" pict pages three-pages.jb2)" = "$(printf 'count 3\n0\t40\t30\n1\t33\t21\n2\t17\t50')" ] ||
    fail "pages of three-pages"
info=$("$KVTOOL" pict info three-pages.jb2) || fail "info"
[ "$info" = "$(printf 'format 36\nwidth 40\nheight 30\n16bit 0\npages 3\npreview 0')" ] || fail "info: $info"
"$KVTOOL" pict page three-pages.jb2 3 x.pam 2>err && fail "a page beyond the last"
grep -q "no such page" err || fail "page beyond the last: $(cat err)"

"$KVTOOL" pict thumb t0-nominal.jb2 20 20 t.pam || fail "thumb"
grep -aq "WIDTH 20" t.pam && grep -aq "HEIGHT 12" t.pam || fail "thumb size"
"$KVTOOL" pict scaled t0-nominal.jb2 30 0 s.pam || fail "scaled"
grep -aq "WIDTH 30" s.pam && grep -aq "HEIGHT 18" s.pam || fail "scaled size"
"$KVTOOL" pict scaled t0-nominal.jb2 0 0 s.pam && same s.pam t0-nominal.p0.pbm || fail "scaled at its own size"
"$KVTOOL" pict preview t0-nominal.jb2 20 20 p.pam 2>/dev/null && fail "a preview from a file without one"

dump=$("$KVTOOL" jbig2 dump overlap-cut.jb2) || fail "dump"
want='pages 1
seg 0 type 48 page 1 length 19
seg 1 type 38 page 1 length 124
seg 2 type 38 page 1 length 51
seg 3 type 38 page 1 length 73
seg 4 type 49 page 1 length 0
seg 5 type 51 page 0 length 0
page 1: w 50 h 35
region 1: w 40 h 30 x 2 y 1 template 0 tpgdon 0 mmr 0 at 3,-1 -3,-1 2,-2 -2,-2
region 2: w 30 h 20 x 10 y 8 template 3 tpgdon 0 mmr 0 at 2,-1
region 3: w 25 h 18 x 35 y 25 template 1 tpgdon 0 mmr 0 at 3,-1'
[ "$dump" = "$want" ] || fail "dump: $dump"
"$KVTOOL" jbig2 dump t1-moved-tpgdon.jb2 | grep -qx "region 1: w 69 h 37 x 0 y 0 template 1 tpgdon 1 mmr 0 at -3,-2" ||
    fail "dump of a moved adaptive pixel"
"$KVTOOL" jbig2 dump long-headers.jb2 | grep -qx "region 301: w 24 h 16 x 0 y 0 template 0 tpgdon 0 mmr 0 at 3,-1 -3,-1 2,-2 -2,-2" ||
    fail "dump of long headers"

# Damaged files: exit 1 with the reason.
head -c 100 three-pages.jb2 > cut.jb2
"$KVTOOL" jbig2 dump cut.jb2 > /dev/null 2>err && fail "dump of a cut file"
grep -q "the file ends inside a segment" err || fail "dump of a cut file: $(cat err)"
"$KVTOOL" pict page cut.jb2 0 x.pam 2>err && fail "a page of a cut file"
printf '\x97JB2\r\n\x1a\n\x00\x00\x00\x00\x01' > random.jb2
tail -c +14 t0-nominal.jb2 >> random.jb2
"$KVTOOL" jbig2 dump random.jb2 > /dev/null 2>err && fail "a random-access file"
grep -q "random-access" err || fail "random-access: $(cat err)"
"$KVTOOL" jbig2 2>/dev/null && fail "jbig2 without arguments"
exit 0
