#!/bin/bash
# kvtool ui rows under Xvfb: clicks select, Space, Return and double
# clicks activate, and a screenshot shows the selected, hot and normal
# colours of the rows.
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
