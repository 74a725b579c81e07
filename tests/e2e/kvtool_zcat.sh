#!/bin/bash
# kvtool zcat decodes raw deflate and zlib data made by python3's zlib,
# whole and by ranges (also going back); kvtool lzw decodes GIF and TIFF
# code streams made by outside encoders. Damaged input exits 1.
set -u
PY=/usr/bin/python3
[ -x "$PY" ] || { echo "python3 missing"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

"$PY" - <<'PYEOF' || fail "fixtures"
import random, zlib
rnd = random.Random(4)
words = [bytes(rnd.randrange(97, 123) for _ in range(rnd.randrange(1, 9))) for _ in range(300)]
data = b" ".join(rnd.choice(words) for _ in range(150000))
open("plain", "wb").write(data)
for name, wbits in (("raw15", -15), ("raw10", -10)):
    c = zlib.compressobj(9, zlib.DEFLATED, wbits)
    open(name, "wb").write(c.compress(data) + c.flush())
for name, wbits in (("z15", 15), ("z9", 9)):
    c = zlib.compressobj(6, zlib.DEFLATED, wbits)
    open(name, "wb").write(c.compress(data) + c.flush())
z = bytearray(open("z15", "rb").read())
z[-1] ^= 1
open("zbadsum", "wb").write(bytes(z))
open("ranges", "wb").write(data[5000:5010] + data[100:110] + data[0:1] + data[-3:] + data[200000:270000])
PYEOF
size=$(stat -c %s plain)

for f in raw15 raw10; do
    "$KVTOOL" zcat raw $f "$size" > out || fail "zcat raw $f"
    cmp -s out plain || fail "zcat raw $f: wrong bytes"
done
for f in z15 z9; do
    "$KVTOOL" zcat zlib $f "$size" > out || fail "zcat zlib $f"
    cmp -s out plain || fail "zcat zlib $f: wrong bytes"
done
"$KVTOOL" zcat raw raw15 "$size" 5000:10 100:10 0:1 $((size - 3)):3 200000:70000 > out || fail "zcat ranges"
cmp -s out ranges || fail "zcat ranges: wrong bytes"
"$KVTOOL" zcat zlib z15 "$size" 5000:10 100:10 0:1 $((size - 3)):3 200000:70000 > out || fail "zcat zlib ranges"
cmp -s out ranges || fail "zcat zlib ranges: wrong bytes"

head -c 20000 raw15 > cut
"$KVTOOL" zcat raw cut "$size" > out 2> err && fail "truncated data was accepted"
[ -s err ] || fail "no message for truncated data"
"$KVTOOL" zcat raw raw15 $((size + 1)) > /dev/null 2>&1 && fail "a size beyond the data was accepted"
"$KVTOOL" zcat zlib zbadsum "$size" > /dev/null 2>&1 && fail "a wrong checksum was accepted"
"$KVTOOL" zcat zlib raw15 "$size" > /dev/null 2>&1 && fail "raw data was taken as zlib"
"$KVTOOL" zcat raw raw15 0 > /dev/null 2>&1 && fail "size 0 was accepted"
"$KVTOOL" zcat raw raw15 "$size" 10 > /dev/null 2>&1 && fail "a range without a length was accepted"
"$KVTOOL" zcat raw raw15 "$size" $size:1 > /dev/null 2>&1 && fail "a range outside the data was accepted"
"$KVTOOL" zcat raw missing-file 10 > /dev/null 2>&1 && fail "a missing file was accepted"
"$KVTOOL" zcat gzip raw15 "$size" > /dev/null 2>&1 && fail "a bad format was accepted"

# LZW code streams from pamtogif, PIL and libtiff.
mkdir lzw
if "$PY" "$KV_SOURCE_DIR/tests/data/base/make_lzw_streams.py" lzw 2> lzwerr; then
    n=0
    while read -r name kind min; do
        if [ "$kind" = gif ]; then
            "$KVTOOL" lzw gif "$min" "lzw/$name.lzw" > out || fail "lzw gif $name"
        else
            "$KVTOOL" lzw tiff "lzw/$name.lzw" > out || fail "lzw tiff $name"
        fi
        cmp -s out "lzw/$name.out" || fail "lzw $name: wrong bytes"
        n=$((n + 1))
    done < lzw/cases.txt
    [ $n -ge 10 ] || fail "too few LZW cases"
else
    echo "note: LZW fixtures skipped: $(cat lzwerr)"
fi
# GIF codes: clear, 1, 2, 1 (3 bits), then 10 (4 bits), two beyond the next code.
printf '\x8c\xa2' > bad.lzw
"$KVTOOL" lzw gif 2 bad.lzw > out 2> err && fail "a bad LZW code was accepted"
[ -s err ] || fail "no message for bad LZW data"
"$KVTOOL" lzw gif 9 bad.lzw > /dev/null 2>&1 && fail "minimum code size 9 was accepted"
"$KVTOOL" lzw tiff > /dev/null 2>&1 && fail "missing file argument was accepted"
echo ok
