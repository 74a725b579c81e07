#!/bin/bash
# kvtool ui propsheet under Xvfb: a label click selects its row, Down and
# Up walk the rows across both sections, Enter activates; a row button,
# Enter in a field, leaving it, a link and Enter in a choice report with
# their section and row; the header button collapses and expands a
# section, and screenshots show both states.
# The extended sheet shows the selected row's label and description.
set -u
for tool in xdotool xwd convert-im6.q16; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ "${1:-}" != "--inner" ]; then
    "$KV_TOOLS/with-xvfb" --screen 800x600x24 bash "$0" --inner || exit 1
    echo "ok"
    exit 0
fi
. "$(dirname "$0")/helpers/uidrive.sh"

# place WHAT S [R]: "X Y W H" of the newest layout line of an element.
place() {
    local log=$dir/${LOG:-p}.log
    if [ $# -eq 3 ]; then
        awk -v w="$1" -v s="$2" -v r="$3" '$1 == "layout" && $2 == w && $3 == s && $4 == r {p = $5 " " $6 " " $7 " " $8} END {print p}' "$log"
    else
        awk -v w="$1" -v s="$2" '$1 == "layout" && $2 == w && $3 == s {p = $4 " " $5 " " $6 " " $7} END {print p}' "$log"
    fi
}
# click WHAT S [R]: a click in the middle of that element.
click() {
    local x y w h
    read -r x y w h <<<"$(place "$@")"
    [ -n "$x" ] || fail "no layout line for $*"
    xdotool mousemove --window "$W" $((x + w / 2)) $((y + h / 2)) click 1
}
last_height() { awk '$1 == "height" {h = $2} END {print h}' "$dir/p.log"; }

start p ui propsheet
wait_line p ready
W=$(window_of p)
for k in 0 1 2 3; do [ -n "$(place label 1 $k)" ] || fail "row 1 $k is not laid out"; done
for k in 4 5 6 7; do [ -n "$(place value 2 $k)" ] || fail "row 2 $k is not laid out"; done
[ -n "$(place button 1 1)" ] && [ -n "$(place button 2 4)" ] || fail "no row buttons for kinds 1 and 4"
[ -z "$(place button 1 0)" ] || fail "a kind 0 row shows a button"
full=$(last_height)
shot propsheet

click label 1 2
wait_line p "sheet 7 1 2"
xdotool key Down
wait_line p "sheet 7 1 3"
xdotool key Down
wait_line p "sheet 7 2 4"
xdotool key Up
wait_line p "sheet 7 1 3" 2
xdotool key Return
wait_line p "sheet 10 1 3"
click button 2 4
wait_line p "sheet 8 2 4"
click value 1 3
settle
xdotool key Return
wait_line p "sheet 12 1 3"
# Leaving the field reports it; a link click and Enter in an editable
# choice report theirs.
click label 1 0
wait_line p "sheet 14 1 3"
read -r lx ly _ lh <<<"$(place value 1 2)"
xdotool mousemove --window "$W" $((lx + 8)) $((ly + lh / 2)) click 1
wait_line p "sheet 9 1 2"
read -r cx cy _ ch <<<"$(place value 2 7)"
xdotool mousemove --window "$W" $((cx + 10)) $((cy + ch / 2)) click 1
settle
xdotool key Return
wait_line p "sheet 11 2 7"

click collapse 1
for _ in $(seq 1 600); do [ "$(last_height)" != "$full" ] && break; sleep 0.05; done
[ "$(last_height)" -lt "$full" ] || fail "collapsing section 1 did not lower the height ($full)"
shot propsheet-collapsed
click collapse 1
for _ in $(seq 1 600); do [ "$(last_height)" = "$full" ] && break; sleep 0.05; done
[ "$(last_height)" = "$full" ] || fail "expanding section 1 did not restore the height $full"
"$KVXMSG" "$W" delete
finish p 0 0

# The extended sheet: a selected row's label and description in the area.
start x ui propsheet --ex
wait_line x ready
W=$(window_of x)
LOG=x click label 2 5
wait_line x "title row 5"
for _ in $(seq 1 600); do grep -q '^content ' "$dir/x.log" && break; sleep 0.05; done
grep -q '^content [0-9]' "$dir/x.log" || fail "no content line from the area"
LOG=x click label 1 0
wait_line x "title row 0"
shot propsheet-ex
"$KVXMSG" "$W" delete
finish x 0 0
