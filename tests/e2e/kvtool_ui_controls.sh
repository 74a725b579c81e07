#!/bin/bash
# kvtool ui msgbox, progress, scroll, menu and toolbar under Xvfb, driven
# with xdotool (XTest) at the coordinates the forms print: every message
# box entry point answered by its buttons, Enter, Escape and a window
# close; both progress forms run to the end and stopped while the worker
# runs (the form stays until the worker returns its code); scrolling by
# wheel, bar and focus; menu picks by keyboard and pointer and its -1
# results; tool bar buttons, the bar and its overflow menu. Geometry and
# hints through xwininfo and xprop, screenshots checked after the bar's
# fades have settled.
set -u

for tool in xdotool xwd xprop xwininfo convert-im6.q16; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

if [ "${1:-}" != "--inner" ]; then
    for part in msgbox progress scroll menu toolbar; do
        "$KV_TOOLS/with-xvfb" --screen 800x600x24 bash "$0" --inner $part || exit 1
    done
    "$KV_TOOLS/with-xvfb" --screen 800x600x16 bash "$0" --inner msgbox || exit 1
    echo "ok"
    exit 0
fi

. "$(dirname "$0")/helpers/uidrive.sh"
depth=$(xdpyinfo | awk '/depth of root window/{print $5}')

centre() {
    local x y w h
    read -r x y w h <<<"$(layout "$1" "$2")"
    [ -n "$x" ] || fail "$1: no layout line for $2"
    xdotool mousemove --window "$W" $((x + w / 2)) $((y + h / 2))
}
# snap NAME: a screenshot named for the depth too.
snap() { shot "$1-$depth"; cp "$dir/$1-$depth.png" "$dir/$1.png"; }
# near SHOT X Y R G B WHAT: the pixel is within the 16-bit screen's steps.
is_near() {
    /usr/bin/python3 -c 'import sys
g=[int(v) for v in sys.argv[1].split()]; w=[int(v, 16) for v in sys.argv[2:5]]
sys.exit(0 if all(abs(a-b) <= 9 for a, b in zip(g, w)) else 1)' "$(rgb "$1" "$2" "$3")" "$4" "$5" "$6"
}
near() {
    is_near "$@" || fail "depth $depth: $1 pixel $2,$3 is ($(rgb "$1" "$2" "$3")), not (0x$4 0x$5 0x$6): $7"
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

# box NAME KIND TEXT: a message box over a 300 x 200 parent; W is the box.
box() {
    start "$1" ui msgbox "$2" "$3" --parent 300 200
    wait_line "$1" ready
    W=$(window_of "$1")
    sleep 0.1
}
# menu_up NAME: until the form has said where its menu goes and a window
# of that place and size is drawn there (keys sent before would reach the
# form, not the menu).
menu_up() {
    local id mx my mw mh
    for _ in $(seq 1 600); do
        read -r _ mx my mw mh <<<"$(grep -m1 '^menu ' "$dir/$1.log")"
        if [ -n "${mh:-}" ]; then
            id=$(xwininfo -root -tree | awk -v g=" ${mw}x${mh}+${mx}+${my} " 'index($0, g) {print $1; exit}')
            [ -n "$id" ] && drawn "$id" && return 0
        fi
        sleep 0.05
    done
    fail "$1: no menu on the screen: $(tr '\n' '|' <"$dir/$1.log")"
}
# alive WINDOW: the window is still on the screen.
alive() { xwininfo -id "$1" >/dev/null 2>&1; }

case "$2" in
msgbox)
    # The buttons answer: OK -> 1 for the three notices; Yes 1, No 0.
    for kind in info warn error; do
        box $kind $kind "A $kind text"
        [ "$(grep -c '^layout ok ' "$dir/$kind.log")" -eq 1 ] || fail "$kind: no OK button"
        grep -q '^layout yes ' "$dir/$kind.log" && fail "$kind: a Yes button"
        centre $kind ok
        xdotool click 1
        finish $kind 0 1
    done
    grep -qx 'caption Information' "$dir/info.log" || fail "info caption"
    grep -qx 'caption Warning' "$dir/warn.log" || fail "warning caption"
    grep -qx 'caption Error' "$dir/error.log" || fail "error caption"
    for kind in yesno warnyesno; do
        box ${kind}1 $kind "Go on?"
        grep -qx 'caption Confirm' "$dir/${kind}1.log" || fail "$kind caption"
        centre ${kind}1 yes
        xdotool click 1
        finish ${kind}1 0 1
        box ${kind}0 $kind "Go on?"
        centre ${kind}0 no
        xdotool click 1
        finish ${kind}0 0 0
    done
    # The keyboard alone: the box has the focus without a click; Enter is
    # Yes, Escape No; on a notice Escape answers 0 too.
    box k1 yesno "Keys?"
    xdotool key Return
    finish k1 0 1
    box k0 yesno "Keys?"
    xdotool key Escape
    finish k0 0 0
    box ke info "Keys?"
    xdotool key Escape
    finish ke 0 0
    # A close through the window manager's message: No.
    box c yesno "Close?"
    "$KVXMSG" "$W" delete
    finish c 0 0
    # Two lines and a final newline: a bold first line beside the icon, a
    # second line below, nothing more; the window as large as asked and
    # not resizable.
    box e error 'Cannot write the file\nThe disk is full.\n'
    [ -n "$(layout e line0)" ] && [ -n "$(layout e line1)" ] || fail "error: lines missing"
    [ -z "$(layout e line2)" ] || fail "error: a third line"
    read -r x0 y0 w0 h0 <<<"$(layout e line0)"
    read -r x1 y1 w1 h1 <<<"$(layout e line1)"
    read -r ix iy iw ih <<<"$(layout e icon)"
    [ "$x0" -gt $((ix + iw)) ] && [ "$y1" -gt $((y0 + h0)) ] || fail "error: lines at $x0,$y0 and $x1,$y1"
    geom=$(xwininfo -id "$W" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w " by " h}')
    xprop -id "$W" WM_NORMAL_HINTS | grep -q "minimum size: $geom" || fail "error box $geom: $(xprop -id "$W" WM_NORMAL_HINTS)"
    xprop -id "$W" WM_NORMAL_HINTS | grep -q "maximum size: $geom" || fail "error box is resizable"
    [ "$(xprop -id "$W" _NET_WM_NAME WM_NAME | grep -c '"Error"')" -ge 1 ] || fail "error box title: $(xprop -id "$W" WM_NAME)"
    snap msgbox-error
    # The error icon: a red disc; the bold line's ink the theme's caption
    # colour 61 (0x00908280).
    near msgbox-error $((ix + iw / 2 - 2)) $((iy + ih / 2 - 6)) D2 3C 32 "error icon"
    read -r r g b <<<"$(darkest msgbox-error $((x0 + 1)) $((y0 + 1)) 60 $((h0 - 2)))"
    [ $((r - 0x80)) -le 12 ] && [ $((0x80 - r)) -le 12 ] && [ $((b - 0x90)) -le 12 ] && [ $((0x90 - b)) -le 12 ] ||
        fail "depth $depth: first line ink ($r $g $b)"
    xdotool key Return
    finish e 0 1
    box q yesno "Really?"
    read -r ix iy iw ih <<<"$(layout q icon)"
    snap msgbox-question
    # The question icon is blue.
    near msgbox-question $((ix + iw / 2 + 6)) $((iy + ih / 2 + 6)) 3C 84 DC "question icon"
    xdotool key Escape
    finish q 0 0
    # An empty text: the fixed box without lines.
    box empty info ""
    grep -q '^layout line' "$dir/empty.log" && fail "empty: a line"
    geom=$(xwininfo -id "$W" | awk '/Width:/{w=$2} /Height:/{h=$2} END{print w "x" h}')
    [ "$geom" = "30x105" ] || fail "empty box is $geom"
    xdotool mousemove --window "$W" 15 60 click 1 key Return
    finish empty 0 1
    # No parent window: nothing shown; notices answer 1, questions 0.
    for kind in info warn error; do
        "$KVTOOL" ui msgbox $kind x | grep -qx 'result 1' || fail "$kind without a window"
    done
    for kind in yesno warnyesno; do
        "$KVTOOL" ui msgbox $kind x | grep -qx 'result 0' || fail "$kind without a window"
    done
    ;;
progress)
    # Runs to the end: the stage's name, the percent truncated to tenths,
    # 150 shown as 100.0 with nothing left; the result is the worker's 0.
    start p ui progress "10 33.37 60 150" --ms 2000 --stage Copying
    wait_line p ready
    W=$(window_of p)
    grep -qx 'status: Starting...' "$dir/p.log" || fail "progress: no starting text"
    for n in bar stop status; do [ -n "$(layout p $n)" ] || fail "progress: no layout for $n"; done
    for _ in $(seq 1 600); do grep -q 'progress: 60.0%' "$dir/p.log" && break; sleep 0.05; done
    # The move takes 300 ms: then the bar stands at 60 % until the next
    # report 2 s later (a loaded machine draws the move later).
    read -r bx by bw bh <<<"$(layout p bar)"
    sleep 0.3
    for _ in $(seq 1 8); do
        snap progress
        is_near progress $((bx + bw * 55 / 100)) $((by + 10)) 84 DD 69 && break
        sleep 0.1
    done
    near progress $((bx + bw * 55 / 100)) $((by + 10)) 84 DD 69 "filled part at 55 %"
    near progress $((bx + bw * 65 / 100)) $((by + 10)) E0 DC D9 "empty part at 65 %"
    finish p 0 0
    grep -q '^status: Copying progress: 33.3%\. Time consumed: 00:00:[0-5][0-9]\. Estimated time left: 00:00:[0-5][0-9]\.$' "$dir/p.log" ||
        fail "progress: $(grep status "$dir/p.log" | tr '\n' '|')"
    # Four reports 2 s apart: at least 8 s, more on a loaded machine.
    grep -qE '^status: Copying progress: 100\.0%\. Time consumed: 00:00:(0[8-9]|[1-5][0-9])\. Estimated time left: 00:00:00\.$' "$dir/p.log" ||
        fail "progress: no 100 %: $(grep status "$dir/p.log" | tr '\n' '|')"
    grep -qx 'worker done' "$dir/p.log" || fail "progress: worker"
    # Stop while the worker runs: asked, the form stays until the worker's
    # next report, whose answer ends it with its code 2.
    start s ui progress "10 20 30 40 50" --ms 700
    wait_line s ready
    W=$(window_of s)
    # 10 % after 0.7 s: about 6 s left; a loaded machine takes longer.
    for _ in $(seq 1 600); do
        grep -qE '^status: Operation progress: 10\.0%\. Time consumed: 00:00:0[0-9]\. Estimated time left: 00:0[0-9]:[0-5][0-9]\.$' "$dir/s.log" && break
        sleep 0.05
    done
    grep -qE '^status: Operation progress: 10\.0%\. Time consumed: 00:00:0[0-9]\. Estimated time left: 00:0[0-9]:[0-5][0-9]\.$' "$dir/s.log" ||
        fail "progress: no 10 %: $(grep status "$dir/s.log" | tr '\n' '|')"
    centre s stop
    xdotool click 1
    wait_line s "stop asked"
    alive "$W" || fail "progress: the form closed before the worker returned"
    grep -qx 'worker stopped' "$dir/s.log" && fail "progress: the worker stopped at once"
    # A close and Escape only ask again.
    "$KVXMSG" "$W" delete
    wait_line s "close refused"
    alive "$W" || fail "progress: closed while the worker runs"
    finish s 0 2
    grep -qx 'worker stopped' "$dir/s.log" || fail "progress: worker"
    # Escape asks the stop too.
    start x ui progress "10 20 30" --ms 700
    wait_line x ready
    W=$(window_of x)
    xdotool key Escape
    wait_line x "stop asked"
    finish x 0 2
    # Unknown length: the elapsed time from the curve's reports.
    start u ui progress "1 1 1" --ms 500 --unknown
    wait_line u ready
    for _ in $(seq 1 600); do
        grep -qE '^status: Operation is in progress; elapsed time: 00:00:[0-5][0-9]\.$' "$dir/u.log" && break
        sleep 0.05
    done
    grep -qE '^status: Operation is in progress; elapsed time: 00:00:[0-5][0-9]\.$' "$dir/u.log" ||
        fail "progress: no elapsed time: $(grep status "$dir/u.log" | tr '\n' '|')"
    finish u 0 0
    ;;
scroll)
    start s ui scroll 900 700
    wait_line s ready
    W=$(window_of s)
    [ -n "$(layout s hbar)" ] && [ -n "$(layout s vbar)" ] || fail "scroll: bars missing"
    # The wheel moves by the line step (20).
    centre s area
    xdotool click 5
    wait_line s "scroll 0 20"
    xdotool click 5 click 5
    wait_line s "scroll 0 60"
    xdotool click 4
    wait_line s "scroll 0 40"
    # The forward arrow of the horizontal bar, pressed and released on it.
    read -r x y w h <<<"$(layout s hbar)"
    xdotool mousemove --window "$W" $((x + w - 4)) $((y + h / 2)) click 1
    wait_line s "scroll 20 40"
    # A page step from the track after the thumb.
    xdotool mousemove --window "$W" $((x + w * 3 / 4)) $((y + h / 2)) click 1
    for _ in $(seq 1 600); do grep -q '^scroll [1-9][0-9][0-9] 40$' "$dir/s.log" && break; sleep 0.05; done
    grep -q '^scroll [1-9][0-9][0-9] 40$' "$dir/s.log" || fail "scroll: no page step: $(tail -n 2 "$dir/s.log")"
    # Tab to the far button scrolls it into view.
    xdotool key Tab
    wait_line s "focus first"
    xdotool key Tab
    wait_line s "focus last"
    for _ in $(seq 1 600); do
        read -r _ sx sy <<<"$(grep '^scroll ' "$dir/s.log" | tail -n 1)"
        [ "$sx" -ge 600 ] && [ "$sy" -ge 500 ] && break
        sleep 0.05
    done
    [ "$sx" -ge 600 ] && [ "$sy" -ge 500 ] || fail "scroll: last button not in view ($sx $sy)"
    xdotool key space
    wait_line s "click last"
    # The vertical thumb, at the far end now, dragged past the top: 0.
    read -r vx vy vw vh <<<"$(layout s vbar)"
    xdotool mousemove --window "$W" $((vx + vw / 2)) $((vy + vh - 31 - 4)) mousedown 1
    # Up to the window's top edge, past the bar's top (the pointer stays
    # in the window, which keeps the keyboard without a window manager).
    for k in 1 2 3 4; do
        xdotool mousemove --window "$W" $((vx + vw / 2)) $((vy + vh - 35 - k * (vy + vh - 37) / 4))
        sleep 0.05
    done
    xdotool mouseup 1
    for _ in $(seq 1 600); do
        [ "$(grep '^scroll ' "$dir/s.log" | tail -n 1 | awk '{print $3}')" = 0 ] && break
        sleep 0.05
    done
    [ "$(grep '^scroll ' "$dir/s.log" | tail -n 1 | awk '{print $3}')" = 0 ] || fail "scroll: thumb drag ended at $(grep '^scroll ' "$dir/s.log" | tail -n 1)"
    snap scroll
    # The corner square between the bars: the theme's corner picture.
    read -r vx vy vw vh <<<"$(layout s vbar)"
    near scroll $((vx + 5)) $((vy + vh + 5)) EE F0 F4 "corner square"
    xdotool key Escape
    finish s 0 0
    # Content that fits shows no bar.
    start f ui scroll 200 100
    wait_line f ready
    [ -z "$(layout f hbar)$(layout f vbar)" ] || fail "fitting content shows a bar"
    xdotool key Escape
    finish f 0 0
    ;;
menu)
    # Keyboard: Down twice and Enter picks the second item.
    start k ui menu Open Save - Quit
    wait_line k ready
    menu_up k
    read -r _ mx my mw mh <<<"$(grep '^menu ' "$dir/k.log")"
    # The menu window is on the screen where it said, inside the screen.
    xwininfo -root -tree | grep -q " ${mw}x${mh}+${mx}+${my} " || fail "menu: no ${mw}x${mh}+${mx}+${my} window"
    xdotool key Down
    sleep 0.1
    xdotool key Down
    sleep 0.1
    xdotool key Return
    wait_line k "picked 2"
    finish k 0 2
    # A click on the first row picks 1; on the last row (below the
    # separator) 3.
    start c ui menu Open Save - Quit
    menu_up c
    read -r _ mx my mw mh <<<"$(grep '^menu ' "$dir/c.log")"
    read -r ix iy iw ih <<<"$(layout c item3)"
    [ -n "$ih" ] && [ $((iy + ih)) -le "$mh" ] || fail "menu: item3 at '$iy $ih' outside the menu's $mh"
    xdotool mousemove $((mx + ix + iw / 2)) $((my + iy + ih / 2)) click 1
    wait_line c "picked 3"
    finish c 0 3
    start o ui menu Open Save
    menu_up o
    read -r _ mx my mw mh <<<"$(grep '^menu ' "$dir/o.log")"
    read -r ix iy iw ih <<<"$(layout o item1)"
    xdotool mousemove $((mx + ix + iw / 2)) $((my + iy + ih / 2)) click 1
    wait_line o "picked 1"
    finish o 0 1
    # Escape and a press outside give -1, and the pointer is free again.
    start e ui menu Open Save
    menu_up e
    xdotool key Escape
    wait_line e "picked -1"
    finish e 0 -1
    start p ui menu Open Save
    menu_up p
    xdotool mousemove 5 5 click 1
    wait_line p "picked -1"
    finish p 0 -1
    ;;
toolbar)
    # Mode 1 on a narrow bar: some buttons go to the overflow menu.
    start t ui toolbar 12 1 160
    wait_line t ready
    W=$(window_of t)
    read -r _ ids <<<"$(grep '^overflow' "$dir/t.log")"
    [ -n "$ids" ] || fail "toolbar: nothing in the overflow menu"
    [ -n "$(layout t more)" ] || fail "toolbar: no overflow button"
    first=${ids%% *}
    # A shown button clicks with its id.
    shown=$(awk '$1 == "layout" && $2 ~ /^b[0-9]+$/ {print substr($2, 2); exit}' "$dir/t.log")
    centre t "b$shown"
    xdotool click 1
    wait_line t "button $shown"
    # The overflow menu picks by keyboard.
    centre t more
    xdotool click 1
    popup_up
    xdotool key Down
    sleep 0.1
    xdotool key Return
    wait_line t "button $first"
    snap toolbar
    xdotool key Escape
    finish t 0 0
    # No overflow on a wide bar; a press beside the buttons is the bar's.
    start w ui toolbar 3 0 300
    wait_line w ready
    W=$(window_of w)
    # The first bar's menu handed the focus back to its window, which is
    # gone; without a window manager nobody gives it to the new one.
    xdotool windowfocus "$W"
    [ "$(grep '^overflow' "$dir/w.log")" = "overflow" ] || fail "toolbar: overflow on a wide bar"
    at w bar 290 10
    xdotool click 1
    wait_line w "bar"
    sleep 0.2
    xdotool key Escape
    finish w 0 0
    ;;
esac
exit 0
