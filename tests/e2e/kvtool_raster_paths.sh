#!/bin/bash
# kvtool raster fills and strokes paths: the fill rules give what they
# name, strokes draw with caps, joins and dashes, and bad paths fail with
# a message and no output file.
set -u
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cd "$dir"

# The gray value at (x, y) of an 8-bit PAM.
pixel() {
    /usr/bin/python3 -c 'import sys,re
d=open(sys.argv[1],"rb").read(); w=int(re.search(rb"WIDTH (\d+)",d).group(1)); i=d.index(b"ENDHDR\n")+7
print(d[i+int(sys.argv[3])*w+int(sys.argv[2])])' "$1" "$2" "$3"
}

# Two nested squares of the same orientation, as one path.
squares='path
0 0 1
20 0 2
20 20 2
0 20 2
0 0 2
6 6 1
14 6 2
14 14 2
6 14 2
6 6 2
end'
printf 'target 24 24 8\ncolour ff\n%s\nfill nonzero\n' "$squares" > nz.txt
printf 'target 24 24 8\ncolour ff\n%s\nfill evenodd\n' "$squares" > eo.txt
"$KVTOOL" raster nz.txt nz.pam || fail "nonzero fill"
"$KVTOOL" raster eo.txt eo.pam || fail "evenodd fill"
[ "$(pixel nz.pam 3 10)" = 255 ] || fail "nonzero: the ring"
[ "$(pixel nz.pam 10 10)" = 255 ] || fail "nonzero: the inner square"
[ "$(pixel eo.pam 3 10)" = 255 ] || fail "evenodd: the ring"
[ "$(pixel eo.pam 10 10)" = 0 ] || fail "evenodd: the hole"
[ "$(pixel eo.pam 22 10)" = 0 ] || fail "evenodd: outside"

# A curve, a wide stroke with round caps and a dashed thin stroke.
cat > st.txt <<'S'
target 64 40 8
colour ff
path
4 30 1
20 2 3
36 30 3
end
fill evenodd
path
40 10 1
60 10 2
end
stroke 4 round miter
path
40 30.5 1
60 30.5 2
end
stroke 1 butt bevel 3 2
S
"$KVTOOL" raster st.txt st.pam || fail "stroke script"
[ "$(pixel st.pam 20 20)" = 255 ] || fail "the curve's inside"
[ "$(pixel st.pam 50 10)" = 255 ] || fail "the wide stroke"
[ "$(pixel st.pam 39 10)" -gt 0 ] || fail "the round cap"
[ "$(pixel st.pam 41 30)" -gt 128 ] || fail "the first dash"
[ "$(pixel st.pam 44 30)" -lt 64 ] || fail "the first gap"

check_fails() {
    local name=$1 text=$2 want=$3
    printf '%b' "$text" > "$name.txt"
    err=$("$KVTOOL" raster "$name.txt" "$name.pam" 2>&1 >/dev/null) && fail "$name was accepted"
    echo "$err" | grep -q -- "$want" || fail "$name: message '$err'"
    [ ! -e "$name.pam" ] || fail "$name left an output file"
    return 0
}
check_fails noend 'target 4 4 8\npath\n1 1 1\n' "without end"
check_fails nopath 'target 4 4 8\nfill nonzero\n' "no path to fill"
check_fails rule 'target 4 4 8\npath\n1 1 1\nend\nfill winding\n' "usage: fill"
check_fails cap 'target 4 4 8\npath\n1 1 1\nend\nstroke 2 flat miter\n' "caps are"
check_fails join 'target 4 4 8\npath\n1 1 1\nend\nstroke 2 butt sharp\n' "joins are"
check_fails badline 'target 4 4 8\npath\n1 1\nend\n' "x y type"
check_fails type 'target 4 4 8\npath\n0 0 1\n3 3 7\nend\nfill nonzero\n' "the fill was refused"
check_fails curve 'target 4 4 8\npath\n0 0 1\n3 3 3\nend\nstroke 4 butt miter\n' "the stroke was refused"
check_fails huge 'target 4 4 8\npath\n0 0 1\n1e9 3 2\nend\nfill nonzero\n' "the fill was refused"
echo ok
