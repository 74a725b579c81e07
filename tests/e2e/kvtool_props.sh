#!/bin/bash
# kvtool props on Windows programs of both widths linked here from a
# resource script (windres, ld), checked against pefile's strings and link
# time and icotool's extraction of the icon that wrestool takes out; on
# icon, bitmap and PNG files; and on what is no file object.
set -u
fail() { echo "FAIL: $*"; exit 1; }
for p in x86_64-w64-mingw32-windres i686-w64-mingw32-windres icotool wrestool convert-im6.q16; do
    command -v $p >/dev/null || { echo "$p is not installed"; exit 77; }
done
/usr/bin/python3 -c 'import pefile, PIL' 2>/dev/null || { echo "python3-pefile or python3-pil is not installed"; exit 77; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

for n in 16 32 48; do
    convert-im6.q16 -size ${n}x${n} plasma:fractal -seed $n -alpha set -channel A -fx '(i+2*j)%5?1:0' PNG32:s$n.png || fail "picture $n"
done
convert-im6.q16 -size 256x256 gradient:navy-orange PNG32:s256.png || fail "picture 256"
icotool -c -o app.ico s16.png s32.png s48.png -r s256.png || fail "icon"
cat > app.rc <<'RC'
1 ICON "app.ico"
1 VERSIONINFO
FILEVERSION 3,1,4,1
PRODUCTVERSION 3,1,0,0
BEGIN
  BLOCK "StringFileInfo"
  BEGIN
    BLOCK "040904b0"
    BEGIN
      VALUE "CompanyName", "Example\tMakers"
      VALUE "FileDescription", "Example back\\slash tool"
      VALUE "FileVersion", "3.1.4.1   "
      VALUE "LegalCopyright", "(c) Example Makers"
      VALUE "ProductName", "Example Tool"
      VALUE "ProductVersion", "3.1"
    END
  END
  BLOCK "VarFileInfo"
  BEGIN
    VALUE "Translation", 0x409, 1200
  END
END
RC

# What kvtool props must print for a program: pefile's strings (escaped as
# kvtool escapes them) and link time.
expected() {
    /usr/bin/python3 - "$1" "$2" <<'PY'
import datetime, sys
import pefile
pe = pefile.PE(sys.argv[1])
s = {}
for fi in pe.FileInfo[0]:
    for st in getattr(fi, "StringTable", []):
        for k, v in st.entries.items():
            s[k.decode()] = v.decode().rstrip(" ")
esc = lambda t: t.replace("\\", "\\\\").replace("\n", "\\n").replace("\t", "\\t")
t = datetime.datetime.fromtimestamp(pe.FILE_HEADER.TimeDateStamp & 0x7FFFFFFF, datetime.timezone.utc)
print("kind: 0\nextension: exe\nmime: application/x-msdownload\ndescription: Microsoft Application\nclass: 0")
print("id 3: %s" % sys.argv[2])
print("id 6: %s\nid 7: %s\nid 8: %s\nid 9: %s\nid 11: %s" % tuple(esc(s[k]) for k in
      ("ProductName", "FileDescription", "CompanyName", "LegalCopyright", "ProductVersion")))
print("id 13: " + t.strftime("%Y-%m-%d %H:%M:%S"))
PY
}

# The icon kvtool wrote against icotool's entry of that size (RGB where
# alpha is not 0 in both).
same_icon() {
    /usr/bin/python3 - "$1" "$2" <<'PY' || fail "icon $1 differs from $2"
import sys
from PIL import Image
data = open(sys.argv[1], "rb").read()
head, body = data.split(b"ENDHDR\n", 1)
got = [tuple(body[i:i + 4]) for i in range(0, len(body), 4)]
ref = Image.open(sys.argv[2]).convert("RGBA")
want = list(ref.getdata())
assert len(got) == len(want), (len(got), len(want))
bad = [i for i, (g, w) in enumerate(zip(got, want)) if (g[3] or w[3]) and g != w]
assert not bad, (bad[0], got[bad[0]], want[bad[0]])
PY
}

for arch in x86_64 i686; do
    tool=$arch-w64-mingw32
    $tool-windres --preprocessor=cpp -i app.rc -o app-$arch.o || fail "windres $arch"
    $tool-ld -e 0 --subsystem windows -o app-$arch.exe app-$arch.o || fail "ld $arch"
    wrestool -x -t 14 -o group.ico app-$arch.exe || fail "wrestool $arch"
    for n in 16 48; do
        out=$("$KVTOOL" props app-$arch.exe $n $n icon$n.pam) || fail "props $arch $n"
        want=$(expected app-$arch.exe ${n}x${n})
        [ "$out" = "$want" ] || fail "props $arch $n: got
$out
want
$want"
        idx=$(icotool -l group.ico | grep -n "width=$n " | head -1 | cut -d: -f1)
        icotool -x -i "$idx" -o ref$n.png group.ico || fail "icotool -x $n"
        same_icon icon$n.pam ref$n.png
    done
    # Bounds 40: the 48-pixel icon shrunk to 40 x 40.
    "$KVTOOL" props app-$arch.exe 40 40 icon40.pam | grep -qx "id 3: 40x40" || fail "props $arch 40"
    # Without bounds (unbounded, the flag is not read): the largest icon
    # at its own size.
    "$KVTOOL" props app-$arch.exe | grep -qx "id 3: 256x256" || fail "props $arch unbounded"
done

# Pictures: an icon, a bitmap, a PNG.
out=$("$KVTOOL" props app.ico 16 16 t.pam) || fail "props ico"
[ "$out" = "$(printf 'kind: 5\nextension: ico\nmime: image/ico\ndescription: Windows Icon Image\nclass: 1\nid 0: 256\nid 1: 256\nid 2: 4\nid 3: 16x16')" ] || fail "props ico: $out"
convert-im6.q16 s48.png -alpha off BMP3:b.bmp && convert-im6.q16 s48.png -resize 48x24! p.png || fail "pictures"
out=$("$KVTOOL" props b.bmp 16 16 t.pam) || fail "props bmp"
[ "$out" = "$(printf 'kind: 1\nextension: bmp\nmime: image/bmp\ndescription: Bitmap Image File\nclass: 1\nid 0: 48\nid 1: 48\nid 3: 16x16')" ] || fail "props bmp: $out"
out=$("$KVTOOL" props p.png) || fail "props png"
[ "$out" = "$(printf 'kind: 10\nextension: png\nmime: image/png\ndescription: Portable Network Graphics\nclass: 1\nid 0: 48\nid 1: 24')" ] || fail "props png: $out"

# pict pages on the icon: icotool's sizes in directory order.
pages=$("$KVTOOL" pict pages app.ico) || fail "pict pages"
[ "$pages" = "$(printf 'count 4\n0\t16\t16\n1\t32\t32\n2\t48\t48\n3\t256\t256')" ] || fail "pict pages: $pages"
"$KVTOOL" pict preview app.ico 40 40 pv.pam && grep -aq "WIDTH 32" pv.pam || fail "pict preview"

# Not file objects: text, a FIFO (refused without waiting), a folder.
echo "plain text" > t.txt
"$KVTOOL" props t.txt 2>/dev/null && fail "props accepted text"
mkfifo fifo
timeout 5 "$KVTOOL" props fifo 2>/dev/null; rc=$?
[ $rc -eq 1 ] || fail "props on a FIFO: exit $rc"
"$KVTOOL" props "$dir" 2>/dev/null && fail "props accepted a folder"
head -c 300 app-x86_64.exe > cut.exe
"$KVTOOL" props cut.exe 16 16 x.pam 2>/dev/null && fail "props accepted a cut program"
echo ok
