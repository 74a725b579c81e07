#!/bin/bash
# kvtool ui list under Xvfb: rows selected by clicks, Ctrl and Shift clicks
# and keys, type-ahead, check boxes by click and Space, sorting both ways
# by clicks on the titles, rows without cells, the placeholder of an empty
# list and a fill from a worker thread; screenshots show the selection,
# the tick and icons the right way up.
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

# row_at NAME ID: "Y H" of the row's last row line.
row_at() { awk -v id="$2" '$1 == "row" && $2 == id {y = $3; h = $4} END {if (y != "") print y, h}' "$dir/$1.log"; }
# click_row NAME ID DX [MODIFIER]: a click DX right of the list's left edge.
click_row() {
    local lx y h
    read -r lx _ _ _ <<<"$(layout "$1" list)"
    read -r y h <<<"$(row_at "$1" "$2")"
    [ -n "$y" ] || fail "$1: no row line for $2"
    xdotool mousemove --window "$W" $((lx + $3)) $((y + h / 2))
    if [ -n "${4:-}" ]; then
        xdotool keydown "$4" click 1 keyup "$4"
    else
        xdotool click 1
    fi
}
click_title() {
    local x y
    x=$(awk -v c="$2" '$1 == "column" && $2 == c {print $3 + 30; exit}' "$dir/$1.log")
    read -r _ y _ _ <<<"$(layout "$1" header)"
    xdotool mousemove --window "$W" "$x" $((y + 6)) click 1
}
last_order() { grep '^order ' "$dir/$1.log" | tail -n 1; }

# Five named rows; row 3 has no name, row 4 only a name.
rows=$dir/rows.txt
printf 'delta\t40\t1\t300\nalpha\t10\t2\t200\nCharlie\t30\t3\t100\n\t20\t4\t0\necho\n' >"$rows"

start l ui list --from "$rows" --check --multi --icons
wait_line l ready
W=$(window_of l)
for n in list header; do [ -n "$(layout l $n)" ] || fail "no layout line for $n"; done
[ "$(grep -c '^column ' "$dir/l.log")" -eq 4 ] || fail "not four column lines"
wait_line l end
# A row without a name has no cell in the first column but still shows.
[ -n "$(row_at l 3)" ] || fail "row 3 is not laid out"

# Click, Shift+click and Ctrl+click.
click_row l 1 120
wait_line l "code=8 new=1 old=-1 ctrl=0 shift=0"
click_row l 4 120 shift
wait_line l "code=8 new=4 old=1 ctrl=0 shift=1"
click_row l 2 120 ctrl
wait_line l "code=8 new=-1 old=-1 ctrl=1 shift=0"
# Keys: Home, Down, End, Enter, F5, BackSpace, Delete.
xdotool key Home
wait_line l "code=8 new=0 old=4 ctrl=0 shift=0"
xdotool key Down
wait_line l "code=8 new=1 old=0 ctrl=0 shift=0"
xdotool key End Return F5 BackSpace Delete
wait_line l "code=8 new=4 old=1 ctrl=0 shift=0"
wait_line l "code=7 row=4"
wait_line l "code=9"
wait_line l "code=10"
wait_line l "code=13"
# Type-ahead from the top: "a" after the first row finds alpha, "ch"
# (one search) Charlie, case folded.
xdotool key Home
wait_line l "code=8 new=0 old=4 ctrl=0 shift=0" 2
xdotool type --delay 60 "ch"
wait_line l "code=8 new=2 old=0 ctrl=0 shift=0"
settle 0.5
xdotool key Home
xdotool type "a"
wait_line l "code=8 new=1 old=0 ctrl=0 shift=0" 2
# Check boxes: a click on the box, Space on the current row; a row without
# a first-column cell ignores Space.
click_row l 0 8
wait_line l "code=11 row=0"
xdotool key space
wait_line l "code=11 row=1"
n8=$(grep -c '^code=8 ' "$dir/l.log")
click_row l 3 120
settle
[ "$(grep -c '^code=8 ' "$dir/l.log")" -eq "$n8" ] || fail "a click on a row without a first-column cell selected it"
xdotool key Down Down
wait_line l "code=8 new=3 old=2 ctrl=0 shift=0"
xdotool key space
settle
[ "$(grep -c '^code=11 ' "$dir/l.log")" -eq 2 ] || fail "Space toggled a row without a first-column cell"

shot list
read -r lx _ _ _ <<<"$(layout l list)"
read -r y0 h0 <<<"$(row_at l 0)"
# Rows 0 and 1 are ticked, 2 and 4 are not: the boxes of 0 and 2 differ,
# those of 2 and 4 do not.
box() {
    local y h
    read -r y h <<<"$(row_at l "$1")"
    convert-im6.q16 "$dir/list.png" -crop "14x$((h - 2))+$((lx + 2))+$((y + 2))" txt:- | tail -n +2 | awk '{print $3}' | md5sum
}
[ "$(box 0)" != "$(box 2)" ] || fail "row 0 shows no tick"
[ "$(box 2)" = "$(box 4)" ] || fail "the unticked boxes differ"
# The icons: coloured top half, dark bottom half.
[ "$(rgb list $((lx + 1 + 14 + 2 + 8)) $((y0 + h0 / 2 - 4)))" = "224 32 32" ] || fail "icon top: $(rgb list $((lx + 25)) $((y0 + h0 / 2 - 4)))"
[ "$(rgb list $((lx + 1 + 14 + 2 + 8)) $((y0 + h0 / 2 + 4)))" = "32 32 32" ] || fail "icon bottom: $(rgb list $((lx + 25)) $((y0 + h0 / 2 + 4)))"

# Sorting: Name ascending (no name first, byte order: C before a), then
# descending; column A by key.
click_title l 1
wait_line l "code=12 col=1 dir=asc"
[ "$(last_order l)" = "order 3 2 1 0 4" ] || fail "name ascending: $(last_order l)"
click_title l 1
wait_line l "code=12 col=1 dir=desc"
[ "$(last_order l)" = "order 4 0 1 2 3" ] || fail "name descending: $(last_order l)"
click_title l 2
wait_line l "code=12 col=2 dir=asc"
[ "$(last_order l)" = "order 4 1 3 2 0" ] || fail "A ascending: $(last_order l)"
# The rows follow the order on screen.
settle
read -r y4 _ <<<"$(row_at l 4)"
read -r y1 _ <<<"$(row_at l 1)"
[ "$y4" -lt "$y1" ] || fail "row 4 is not above row 1 after the sort"
"$KVXMSG" "$W" delete
finish l 0 0

# An empty list shows its placeholder under the header.
: >"$dir/empty.txt"
start e ui list --from "$dir/empty.txt" --placeholder "No items"
wait_line e ready
W=$(window_of e)
shot empty
read -r ex ey ew _ <<<"$(layout e list)"
read -r _ _ _ hh <<<"$(layout e header)"
k=$(convert-im6.q16 "$dir/empty.png" -crop "$((ew - 12))x20+$((ex + 6))+$((ey + hh + 11))" -format '%k' info:)
[ "$k" -gt 1 ] || fail "no placeholder text under the header"
"$KVXMSG" "$W" delete
finish e 0 0

# A worker fills 2000 rows inside a bracket; the rows appear once it ends,
# and End reaches the last of them.
start w ui list --rows 2000 --worker
wait_line w ready
W=$(window_of w)
for _ in $(seq 1 600); do [ -n "$(row_at w 0)" ] && break; sleep 0.05; done
[ -n "$(row_at w 0)" ] || fail "the worker's rows were not laid out"
xdotool key End
wait_line w "code=8 new=1999 old=-1 ctrl=0 shift=0"
# Nothing is laid out inside the bracket, so the first row line comes
# with the whole list and End selects its last row and scrolls to it.
for _ in $(seq 1 600); do [ -n "$(row_at w 1999)" ] && break; sleep 0.05; done
[ -n "$(row_at w 1999)" ] || fail "End did not scroll the last row into view"
"$KVXMSG" "$W" delete
finish w 0 0
