#!/bin/bash
# kvtool ui combo under Xvfb: a selection box opened by a click and by
# keys, items picked with the keyboard, the list closed by Escape and by a
# click outside it without a change, Up and Down on the box; an editable
# box typed into, reported on Return, copied to xclip, and picked from its
# drop button.
set -u
for tool in xdotool xclip xwininfo xwd convert-im6.q16; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ "${1:-}" != "--inner" ]; then
    # Each box on a server of its own: the first run's list leaves the
    # keyboard focus on a window that is gone.
    "$KV_TOOLS/with-xvfb" --screen 800x600x24 bash "$0" --inner select || exit 1
    "$KV_TOOLS/with-xvfb" bash "$0" --inner editable || exit 1
    echo "ok"
    exit 0
fi
. "$(dirname "$0")/helpers/uidrive.sh"
# The list: a window as wide as the box (180) other than the form's.
list_open() { xwininfo -root -tree | grep -E ' 180x[0-9]+\+' | grep -vq 'kvtool' ; }
wait_list() {
    for _ in $(seq 1 600); do
        if [ "$1" = open ]; then list_open && return 0; else list_open || return 0; fi
        sleep 0.05
    done
    fail "the list is not $1"
}
selects() { grep -c '^select ' "$dir/$1.log"; }

if [ "$2" = select ]; then
start s ui combo Alpha Beta Gamma Delta
wait_line s ready
W=$(window_of s)
at s combo 50 10
xdotool click 1
wait_list open
xdotool key Down Down Return
wait_line s "select 1 Beta"
wait_list closed
# Escape closes the list and changes nothing.
xdotool key F4
wait_list open
xdotool key Down Escape
wait_list closed
# A click outside closes it too.
xdotool key alt+Down
wait_list open
at s other 30 10
xdotool click 1
wait_list closed
settle
[ "$(selects s)" -eq 1 ] || fail "a dismissed list changed the box: $(grep '^select' "$dir/s.log" | tr '\n' '|')"
# Up and Down on the box itself.
at s combo 50 10
xdotool click 1
wait_list open
xdotool key Escape
wait_list closed
xdotool key Down
wait_line s "select 2 Gamma"
xdotool key Up Up
wait_line s "select 0 Alpha"
xdotool key Up
settle
[ "$(selects s)" -eq 4 ] || fail "Up past the first item: $(grep '^select' "$dir/s.log" | tr '\n' '|')"
shot combo
xdotool key Escape
finish s 0 0

exit 0
fi

# Editable: typed text on Return, the clipboard, a pick from the button.
# The pointer stays off the form as it opens (keys follow the pointer on a
# server without a window manager).
xdotool mousemove 700 500
start e ui combo --editable Red Green
wait_line e ready
W=$(window_of e)
wait_line e "focus combo_edit"
xdotool type "Blue"
xdotool key Return
wait_line e "text Blue"
xdotool key ctrl+a ctrl+c
clip_is Blue || fail "copied '$(clip_get)'"
read -r _ _ cw ch <<<"$(layout e combo)"
at e combo $((cw - 9)) $((ch / 2))
xdotool click 1
wait_list open
xdotool key Down Down Return
wait_line e "select 1 Green"
xdotool key ctrl+a
xdotool type "Cyan"
xdotool key Return
wait_line e "text Cyan"
xdotool key Escape
finish e 0 0
