#!/bin/bash
# kvtool ui rows and ui grid under Xvfb: clicks select, Space, Return and
# double clicks activate, arrow keys move the grid's selection and a click
# between cells clears it; screenshots show the rows' selected, hot and
# normal colours and the selected cell.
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

start r ui rows 3
wait_line r ready
W=$(window_of r)
for n in row0 row1 row2; do [ -n "$(layout r $n)" ] || fail "no layout line for $n"; done
at r row1 50 10
xdotool click 1
wait_line r "select 1"
xdotool key space Return
wait_line r "activate 1" 2
at r row2 50 10
xdotool click --repeat 2 --delay 80 1
wait_line r "select 2"
wait_line r "activate 2"
[ "$(count r "select 2")" -eq 1 ] || fail "the double click selected twice"
# Pointer over row0: hot; row2 selected; row1 normal.
at r row0 150 10
shot rows
read -r x0 y0 _ _ <<<"$(layout r row0)"
read -r x1 y1 _ _ <<<"$(layout r row1)"
read -r x2 y2 _ _ <<<"$(layout r row2)"
[ "$(rgb rows $((x2 + 190)) $((y2 + 10)))" = "51 153 255" ] || fail "row2 is not selected: $(rgb rows $((x2 + 190)) $((y2 + 10)))"
[ "$(rgb rows $((x0 + 190)) $((y0 + 10)))" = "240 246 252" ] || fail "row0 is not hot: $(rgb rows $((x0 + 190)) $((y0 + 10)))"
[ "$(rgb rows $((x1 + 190)) $((y1 + 10)))" = "255 255 255" ] || fail "row1 is not normal: $(rgb rows $((x1 + 190)) $((y1 + 10)))"
xdotool key Escape
finish r 0 0

# A grid of 10 cells of 60 x 40 with gap 8 in 300 pixels: four columns 16
# apart from x 8, rows 48 apart from y 4.
cell() { echo $((8 + ($1 % 4) * 76 + $2)) $((4 + ($1 / 4) * 48 + $3)); }
start g ui grid 10 60 40 8
wait_line g ready
W=$(window_of g)
read -r cx cy <<<"$(cell 5 30 20)"
at g grid "$cx" "$cy"
xdotool click 1
wait_line g "select 5"
xdotool key Right
wait_line g "select 6"
xdotool key Down Up
wait_line g "select 2"
[ "$(count g "select 10")" -eq 0 ] || fail "Down passed the last cell"
xdotool key Home End
wait_line g "select 0"
wait_line g "select 9"
# Between two cells: the selection is cleared.
at g grid 76 20
xdotool click 1
wait_line g "select -1"
read -r cx cy <<<"$(cell 7 30 20)"
at g grid "$cx" "$cy"
xdotool click --repeat 2 --delay 80 1
wait_line g "select 7"
wait_line g "activate 7"
xdotool key Return
wait_line g "activate 7" 2
shot grid
read -r gx gy _ _ <<<"$(layout g grid)"
read -r cx cy <<<"$(cell 7 5 5)"
[ "$(rgb grid $((gx + cx)) $((gy + cy)))" = "51 153 255" ] || fail "cell 7 is not drawn selected: $(rgb grid $((gx + cx)) $((gy + cy)))"
read -r cx cy <<<"$(cell 6 5 5)"
[ "$(rgb grid $((gx + cx)) $((gy + cy)))" != "51 153 255" ] || fail "cell 6 is drawn selected"
xdotool key Escape
finish g 0 0
