#!/bin/bash
# kvtool ui split, vsplit and header under Xvfb: bars dragged with XTest
# press, motion and release at the printed coordinates, checked through
# the logged sizes; the last bar held in proportional mode and free in
# fixed mode; header clicks by column, the disabled filler silent.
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
last_sizes() { grep '^sizes ' "$dir/$1.log" | tail -n 1; }
# expect_sizes NAME LINE: waits until the last sizes line is LINE.
expect_sizes() {
    for _ in $(seq 1 600); do
        [ "$(last_sizes "$1")" = "$2" ] && return 0
        sleep 0.05
    done
    fail "$1: sizes '$(last_sizes "$1")', not '$2'"
}

# Proportional: 300 : 100 in 400 less one bar; the first bar moves width
# between the panes, the last one does not move.
start s ui split 300 100
wait_line s ready
W=$(window_of s)
expect_sizes s "sizes 297 99"
drag s split 298 30 198 30
expect_sizes s "sizes 198 198"
n=$(grep -c '^sizes ' "$dir/s.log")
drag s split 399 30 300 30
settle
[ "$(grep -c '^sizes ' "$dir/s.log")" -eq "$n" ] || fail "the last bar moved: $(last_sizes s)"
shot split
read -r sx sy _ _ <<<"$(layout s split)"
# The bar's middle line lies between the panes.
[ "$(rgb split $((sx + 199)) $((sy + 30)))" != "$(rgb split $((sx + 100)) $((sy + 30)))" ] || fail "no bar"
xdotool key Escape
finish s 0 0

# Fixed: the splitter takes the panes' sum, and its last bar resizes the
# last pane.
start f ui split --fixed 100 80
wait_line f ready
W=$(window_of f)
expect_sizes f "sizes 100 80"
drag f split 184 30 233 30
expect_sizes f "sizes 100 130"
drag f split 101 30 60 30
expect_sizes f "sizes 60 130"
xdotool key Return
finish f 0 1

# Vertical: 150 and 100 of 300 less one bar.
start v ui vsplit 150 100
wait_line v ready
W=$(window_of v)
expect_sizes v "sizes 178 118"
drag v vsplit 60 179 60 100
expect_sizes v "sizes 100 196"
xdotool key Escape
finish v 0 0

# Header: a click on a column reports its id, the filler nothing; a drag
# of a column edge resizes the column.
start h ui header Name:100 Size:80
wait_line h ready
W=$(window_of h)
at h header 140 9
xdotool click 1
wait_line h "column 1"
at h header 40 9
xdotool click 1
wait_line h "column 0"
at h header 300 9
xdotool click 1
drag h header 101 9 150 9
expect_sizes h "sizes 150 80"
shot header
[ "$(grep -c '^column ' "$dir/h.log")" -eq 2 ] || fail "header clicks: $(grep '^column ' "$dir/h.log" | tr '\n' '|')"
xdotool key Escape
finish h 0 0
