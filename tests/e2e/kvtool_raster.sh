#!/bin/bash
# kvtool raster runs drawing scripts and writes the target as PAM; bad
# scripts and bad pictures fail with a message and leave no output file.
set -u
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# The pixel bytes after the PAM header.
body() { /usr/bin/python3 -c 'import sys; d=open(sys.argv[1],"rb").read(); sys.stdout.write(d[d.index(b"ENDHDR\n")+7:].hex())' "$1"; }

# 8-bit: an anti-aliased line on pixel centres and a dab on a corner.
cat > s8.txt <<'S'
target 5 2 8   # gray
colour 80
line 0.5 0.5 4.5 0.5 1 aa
colour ff
dot 1 2 1 aa   # beyond the last row: nothing
S
"$KVTOOL" raster s8.txt o8.pam || fail "8-bit script"
head -c 70 o8.pam | grep -q "TUPLTYPE GRAYSCALE" || fail "8-bit header"
[ "$(body o8.pam)" = "80808080000000000000" ] || fail "8-bit pixels $(body o8.pam)"

# 32-bit: a clip lets the line through on columns 1 and 2 only; a mask and
# an image (relative names come from the script's folder).
printf 'P5\n2 1\n255\n\xff\x80' > m.pgm
printf 'P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n\x01\x02\x03\xff' > p.pam
mkdir sub
cat > sub/s32.txt <<'S'
target 4 3 32
colour 00FF0000
clip rect 1 0 1 1
line 0.5 0.5 4 0.5 1 solid
clip pop
colour 0000ff00
mask ../m.pgm 0 1
matrix 1 0 0 1 2 0
image ../p.pam 1 2
S
"$KVTOOL" raster sub/s32.txt o32.pam || fail "32-bit script"
head -c 80 o32.pam | grep -q "TUPLTYPE RGB_ALPHA" || fail "32-bit header"
want="00000000ff0000ffff0000ff00000000"   # row 0: columns 1 and 2 red
want+="00ff00ff008000ff0000000000000000"  # row 1: the mask, 255 and 128
want+="0000000000000000000000000102" # row 2: the image at (3, 2)
want+="03ff"
[ "$(body o32.pam)" = "$want" ] || fail "32-bit pixels $(body o32.pam)"

# 64-bit: 16-bit samples, red in the low bits of the colour.
printf 'target 1 1 64\ncolour 0000000000001234\ndot 0 0 1 solid\n' > s64.txt
"$KVTOOL" raster s64.txt o64.pam || fail "64-bit script"
head -c 80 o64.pam | grep -q "MAXVAL 65535" || fail "64-bit header"
[ "$(body o64.pam)" = "123400000000ffff" ] || fail "64-bit pixels $(body o64.pam)"

# Opacity halves a span-free dab.
printf 'target 1 1 8\nopacity 0.5\ncolour ff\ndot 0 0 1 solid\n' > so.txt
"$KVTOOL" raster so.txt oo.pam || fail "opacity script"
[ "$(body oo.pam)" = "7f" ] || fail "opacity pixel $(body oo.pam)"

# Failures: exit 1, a message naming the line, no output file.
check_fails() {
    local name=$1 text=$2 want=$3
    printf '%b' "$text" > "$name.txt"
    err=$("$KVTOOL" raster "$name.txt" "$name.pam" 2>&1 >/dev/null) && fail "$name was accepted"
    echo "$err" | grep -q -- "$want" || fail "$name: message '$err'"
    [ ! -e "$name.pam" ] || fail "$name left an output file"
    ls | grep -q "$name.pam." && fail "$name left a temporary file"
    return 0
}
check_fails notarget 'dot 1 1 1 aa\n' "first command must be target"
check_fails twice 'target 1 1 8\ntarget 1 1 8\n' "target given twice"
check_fails depth 'target 1 1 16\n' "8, 32 or 64"
check_fails huge 'target 100000 100000 8\n' "out of range"
check_fails wide 'target 4 4 8\nline 0 0 3 3 2.5 aa\n' ":2: the line was refused"
check_fails nan 'target 4 4 8\nline nan 0 3 3 1 aa\n' "refused"
check_fails unknown 'target 4 4 8\nfrobnicate me\n' "unknown command"
check_fails pop 'target 4 4 8\nclip pop\n' "no clip to pop"
check_fails nomask 'target 4 4 8\nmask missing.pgm 0 0\n' "cannot read"
printf 'P5\n4 4\n255\n\x01\x02' > short.pgm
check_fails short 'target 4 4 8\nmask short.pgm 0 0\n' "truncated"
check_fails colourmask 'target 4 4 8\nmask p.pam 0 0\n' "gray picture"
check_fails badcolour 'target 4 4 8\ncolour xyz\n' "usage: colour"
"$KVTOOL" raster 2>/dev/null && fail "no arguments accepted"
echo ok
