#!/bin/bash
# kvtool ui gallery and ui buttons under Xvfb, driven with xdotool (XTest)
# at the coordinates the forms print: hints, links, picture zones, a
# worker's label, focus by click and Tab, clicks by pointer, Space and
# Enter, disabled elements passed over; screenshots at depths 24 and 16
# checked for the frame, the label colours and the focus mark.
set -u
fail() { echo "FAIL: $*"; exit 1; }

for tool in xdotool xwd convert-im6.q16; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

if [ "${1:-}" != "--inner" ]; then
    for depth in 24 16; do
        "$KV_TOOLS/with-xvfb" --screen 800x600x$depth bash "$0" --inner gallery || exit 1
        "$KV_TOOLS/with-xvfb" --screen 800x600x$depth bash "$0" --inner buttons || exit 1
    done
    echo "ok"
    exit 0
fi

dir=$(mktemp -d)
pids=()
. "$(dirname "$0")/helpers/killown.sh"
cleanup() {
    kill_own "${pids[@]}"
    rm -rf "$dir"
}
trap cleanup EXIT
depth=$(xdpyinfo | awk '/depth of root window/{print $5}')

start() {
    local name=$1
    shift
    "$KVTOOL" "$@" >"$dir/$name.log" 2>"$dir/$name.err" &
    last=$!
    pids+=("$last")
}
wait_line() {
    local n=${3:-1}
    for _ in $(seq 1 600); do
        [ "$(grep -cxF "$2" "$dir/$1.log")" -ge "$n" ] && return 0
        sleep 0.05
    done
    fail "$1: no '$2' in: $(tr '\n' '|' <"$dir/$1.log")"
}
count() { grep -cxF "$2" "$dir/$1.log"; }
finish() {
    wait "$last"
    local rc=$?
    [ $rc -eq "$2" ] || fail "$1 ended with $rc: $(cat "$dir/$1.err")"
    [ "$(tail -n 1 "$dir/$1.log")" = "result $3" ] || fail "$1: last line $(tail -n 1 "$dir/$1.log"), not result $3"
}
window_of() { awk '/^window /{print $2; exit}' "$dir/$1.log"; }
# layout NAME ELEMENT: "X Y W H" of a named element.
layout() { awk -v n="$2" '$1 == "layout" && $2 == n {print $3, $4, $5, $6; exit}' "$dir/$1.log"; }
# at NAME ELEMENT DX DY: moves the pointer to (x + DX, y + DY) of the element.
at() {
    read -r x y _ _ <<<"$(layout "$1" "$2")"
    [ -n "$x" ] || fail "$1: no layout line for $2"
    xdotool mousemove --window "$W" $((x + $3)) $((y + $4))
}
centre() {
    read -r x y w h <<<"$(layout "$1" "$2")"
    xdotool mousemove --window "$W" $((x + w / 2)) $((y + h / 2))
}
shot() {
    sleep 0.3
    xwd -silent -id "$W" | convert-im6.q16 xwd:- "png:$dir/$1.png" || fail "screenshot"
    mkdir -p "$KV_BUILD_DIR/screenshots"
    cp "$dir/$1.png" "$KV_BUILD_DIR/screenshots/ui-$1-$depth.png"
}
# The window's (x, y) is at (x + 1, y + 1) of the shot: the border.
rgb() {
    convert-im6.q16 "$dir/$1.png" -crop "1x1+$(($2 + 1))+$(($3 + 1))" -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
# near SHOT X Y R G B WHAT: the pixel is within the 16-bit screen's steps.
near() {
    local got
    got=$(rgb "$1" "$2" "$3")
    /usr/bin/python3 -c 'import sys
g=[int(v) for v in sys.argv[1].split()]; w=[int(v, 16) for v in sys.argv[2:5]]
sys.exit(0 if all(abs(a-b) <= 9 for a, b in zip(g, w)) else 1)' "$got" "$4" "$5" "$6" ||
        fail "depth $depth: $1 pixel $2,$3 is ($got), not (0x$4 0x$5 0x$6): $7"
}
# darkest SHOT X Y W H: the smallest red+green+blue of the box, as "R G B".
darkest() {
    convert-im6.q16 "$dir/$1.png" -crop "$4x$5+$(($2 + 1))+$(($3 + 1))" txt:- | /usr/bin/python3 -c '
import re, sys
best = None
for line in sys.stdin:
    m = re.search(r"\((\d+),(\d+),(\d+)", line)
    if m:
        v = tuple(int(x) for x in m.groups())
        if best is None or sum(v) < sum(best):
            best = v
print(*best)'
}

case "$2" in
gallery)
    start g ui gallery
    wait_line g ready
    W=$(window_of g)
    for n in label0 label1 label2 link panel pict; do
        [ -n "$(layout g $n)" ] || fail "gallery: no layout line for $n"
    done
    # The worker's label changes every 200 ms.
    wait_line g "text tick 2"
    # The hint shows when the pointer enters label0.
    centre g label0
    for _ in $(seq 1 600); do grep -q '^hint ' "$dir/g.log" && break; sleep 0.05; done
    read -r _ hw hh <<<"$(grep -m1 '^hint ' "$dir/g.log")"
    [ -n "${hh:-}" ] && [ "$hw" -gt 20 ] && [ "$hh" -gt 20 ] || fail "gallery: hint line '$hw $hh'"
    # A hint window of that size is shown on the screen.
    xwininfo -root -tree | grep -q " ${hw}x${hh}+" || fail "gallery: no ${hw}x${hh} window on the screen"
    # A click on the link; clicks on both zones of the picture.
    centre g link
    xdotool click 1
    wait_line g "click link"
    at g pict 10 24
    xdotool click 1
    wait_line g "zone 1"
    wait_line g "focus pict"
    at g pict 50 24
    xdotool click 1
    wait_line g "zone 2"
    # A press on the disabled label reaches nobody that logs.
    centre g label1
    xdotool click 1
    shot gallery
    read -r lx ly lw lh <<<"$(layout g label0)"
    read -r dx dy dw dh <<<"$(layout g label1)"
    read -r px py pw ph <<<"$(layout g pict)"
    # Frame: the edge line of the theme's frame pieces on all four sides.
    near gallery 180 0 8F 9C B8 "top edge of the frame"
    near gallery 0 120 8F 9C B8 "left edge of the frame"
    near gallery 359 120 8F 9C B8 "right edge of the frame"
    near gallery 180 239 8F 9C B8 "bottom edge of the frame"
    # The client panel in the form colour, the labels' boxes white.
    near gallery $((lx - 3)) $((ly + 5)) DF E5 F3 "client panel"
    near gallery $((lx + lw - 3)) $((ly + 10)) FF FF FF "label0's box"
    # Text colours: label0's darkest ink is the theme's text colour
    # (0x404040), disabled label1's is greyed halfway to 196 (0x82).
    read -r r g b <<<"$(darkest gallery $((lx + 2)) $((ly + 2)) 60 16)"
    [ $r -le 72 ] && [ $g -le 72 ] && [ $b -le 72 ] || fail "depth $depth: label0 ink ($r $g $b)"
    read -r r g b <<<"$(darkest gallery $((dx + 2)) $((dy + 2)) 60 16)"
    [ $r -ge 120 ] && [ $r -le 140 ] && [ $((r - g)) -le 6 ] && [ $((g - r)) -le 6 ] || fail "depth $depth: label1 ink ($r $g $b) is not the disabled grey"
    # The picture the right way up: white band on top, zones below.
    near gallery $((px + 10)) $((py + 2)) FF FF FF "picture top band"
    near gallery $((px + 10)) $((py + 40)) 20 50 C0 "zone 1 colour"
    near gallery $((px + 50)) $((py + 40)) F0 80 20 "zone 2 colour"
    xdotool key Escape
    finish g 0 0
    [ "$(count g 'click link')" -eq 1 ] || fail "gallery: clicks on the link: $(count g 'click link')"
    grep -q "^focus label" "$dir/g.log" && fail "gallery: a label took the focus"
    # Enter ends the gallery with 1.
    start e ui gallery
    wait_line e ready
    W=$(window_of e)
    xdotool mousemove --window "$W" 5 5 key Return
    finish e 0 1
    ;;
buttons)
    start b ui buttons
    wait_line b ready
    W=$(window_of b)
    for n in push gen check push_off gen_off check_off; do
        [ -n "$(layout b $n)" ] || fail "buttons: no layout line for $n"
    done
    centre b push
    xdotool click 1
    wait_line b "click push"
    wait_line b "focus push"
    # Pressed inside, released outside: no click.
    xdotool mousedown 1
    sleep 0.1
    centre b gen
    xdotool mouseup 1
    sleep 0.2
    [ "$(count b 'click push')" -eq 1 ] || fail "buttons: a release outside clicked"
    # Disabled buttons take neither the click nor the focus.
    for n in push_off gen_off check_off; do
        centre b $n
        xdotool click 1
    done
    sleep 0.2
    grep -qE "^(click|focus|check) [a-z]+_off" "$dir/b.log" && fail "buttons: a disabled element reacted"
    # Tab walks push -> gen -> check -> push (the disabled copies skipped),
    # Shift+Tab back.
    centre b push
    xdotool click 1
    wait_line b "click push" 2
    xdotool key Tab
    wait_line b "focus gen"
    xdotool key Tab
    wait_line b "focus check"
    xdotool key Tab
    wait_line b "focus push" 3
    xdotool key shift+Tab
    wait_line b "focus check" 2
    xdotool key shift+Tab
    wait_line b "focus gen" 2
    # Space and Enter click the generic button; Space toggles the box.
    xdotool key space
    wait_line b "click gen"
    xdotool key Return
    wait_line b "click gen" 2
    xdotool key Tab
    wait_line b "focus check" 3
    xdotool key space
    wait_line b "check check 1"
    centre b check
    xdotool click 1
    wait_line b "check check 0"
    xdotool key shift+Tab shift+Tab
    wait_line b "focus push" 4
    xdotool key space Return
    wait_line b "click push" 4
    xdotool mousemove --window "$W" 320 150
    shot buttons
    read -r x y w h <<<"$(layout b push)"
    # The focus mark: the theme's accent colour two units inside.
    near buttons $((x + 2)) $((y + h / 2)) 33 99 FF "focus mark on push"
    near buttons $((x + w / 2)) $((y + h - 3)) 33 99 FF "focus mark on push (bottom)"
    read -r x y w h <<<"$(layout b push_off)"
    read -r r g b <<<"$(darkest buttons $((x + 20)) $((y + 5)) 50 16)"
    [ $r -ge 112 ] || fail "depth $depth: the disabled caption is not grey ($r $g $b)"
    # Enter on the check box (no button takes it) ends with 1.
    xdotool key Tab Tab
    wait_line b "focus check" 4
    xdotool key Return
    finish b 0 1
    # Escape ends with 0.
    start q ui buttons
    wait_line q ready
    xdotool mousemove --window "$(window_of q)" 5 5 key Escape
    finish q 0 0
    ;;
esac
exit 0
