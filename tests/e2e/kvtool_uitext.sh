#!/bin/bash
# kvtool uitext draws text through the GUI font adaptor into a PAM whose
# size is the printed extent (wider by the ink that the last glyph puts
# past its advance, at most 2 pixels here), black on white, the right way
# up.
set -u
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# "W H" of the PAM, the ink in its top and bottom halves.
# fits SIZE W H: the picture is the extent, or as wide as the last
# glyph's ink reaches.
fits() {
    local ew=${1%% *} eh=${1##* }
    [ "$eh" = "$3" ] && [ "$2" -ge "$ew" ] && [ "$2" -le $((ew + 2)) ]
}
probe() {
    /usr/bin/python3 - "$1" <<'PY'
import sys
d = open(sys.argv[1], 'rb').read()
head, body = d.split(b'ENDHDR\n', 1)
f = dict(l.split(b' ', 1) for l in head.split(b'\n')[1:] if b' ' in l)
w, h = int(f[b'WIDTH']), int(f[b'HEIGHT'])
ink = lambda r0, r1: sum(1 for y in range(r0, r1) for x in range(w) if body[(y * w + x) * 4] < 128)
print(w, h, ink(0, h // 2), ink(h // 2, h))
PY
}

size=$("$KVTOOL" uitext default 12 30 "T" "$dir/t.pam") || fail "default family"
read -r w h top bottom <<<"$(probe "$dir/t.pam")"
fits "$size" "$w" "$h" || fail "extent $size, picture $w $h"
[ "$top" -gt $((2 * bottom)) ] || fail "the T stands on its head ($top above, $bottom below)"

if [ -r /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf ]; then
    size=$("$KVTOOL" uitext "DejaVu Sans" 5 13 "Hello, world" "$dir/h.pam") || fail "DejaVu Sans"
    bold=$("$KVTOOL" uitext "DejaVu Sans" 5 13 bold "Hello, world" "$dir/b.pam") || fail "bold"
    read -r w h top bottom <<<"$(probe "$dir/h.pam")"
    fits "$size" "$w" "$h" || fail "extent $size, picture $w $h"
    [ $((top + bottom)) -gt 20 ] || fail "no ink"
    [ "${bold%% *}" -ge "${size%% *}" ] || fail "bold narrower than regular: $bold / $size"
fi
# Other scripts through the interface font.
"$KVTOOL" uitext default 5 13 "Привіт 中文 日本語" "$dir/u.pam" >/dev/null || fail "CJK and Cyrillic"

"$KVTOOL" uitext "No Such Family" 5 13 "x" "$dir/x.pam" 2>/dev/null && fail "unknown family accepted"
[ -e "$dir/x.pam" ] && fail "a failed run left a file"
"$KVTOOL" uitext default 0 13 "x" "$dir/x.pam" 2>/dev/null && fail "width 0 accepted"
"$KVTOOL" uitext default 5 13 italic "x" "$dir/x.pam" 2>/dev/null && fail "unknown style accepted"
"$KVTOOL" uitext default 5 13 "" "$dir/x.pam" 2>/dev/null && fail "empty text accepted"
echo ok
