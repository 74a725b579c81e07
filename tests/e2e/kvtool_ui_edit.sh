#!/bin/bash
# kvtool ui edit under Xvfb: text typed with xdotool (non-ASCII and a
# character outside the BMP), keys by XTest, the clipboard both ways with
# xclip as the other client (control characters dropped on paste, nothing
# copied from a password), the right-click menu, Escape, focus loss, click
# and drag selection,
# the maximum length and a read-only edit; a screenshot of the selection.
set -u
for tool in xdotool xclip xwd convert-im6.q16; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done
if [ "${1:-}" != "--inner" ]; then
    "$KV_TOOLS/with-xvfb" --screen 800x600x24 bash "$0" --inner || exit 1
    echo "ok"
    exit 0
fi
. "$(dirname "$0")/helpers/uidrive.sh"

# Typing, clipboard both ways, Escape, leaving and coming back.
start e ui edit "héllo"
wait_line e ready
W=$(window_of e)
wait_line e "focus edit"
xdotool key End
map_keys ö Ж 😀
xdotool type --delay 20 " wörld Ж😀"
xdotool key ctrl+a ctrl+c
clip_is "héllo wörld Ж😀" || fail "copied '$(clip_get)'"
shot edit-selected
read -r ex ey ew eh <<<"$(layout e edit)"
has_colour edit-selected $((ex + 2)) $((ey + 2)) 60 $((eh - 4)) 33 99 FF || fail "no selection colour in the edit"
# A paste from another program loses its control characters.
clip_set "$(printf 'x\ty\001z\177!')"
xdotool key End ctrl+v
# Escape with a selection only clears it; the second one reports.
xdotool key shift+Home Escape
settle
[ "$(count e escape)" -eq 0 ] || fail "Escape with a selection reported"
xdotool key Escape
wait_line e escape
xdotool key Tab
wait_line e "leave héllo wörld Ж😀xyz!"
# A click at the left end puts the caret before the first character.
at e edit 3 $((eh / 2))
xdotool click 1
settle
xdotool type "Q"
# A drag from the left end past the right end selects everything.
drag e edit 3 $((eh / 2)) $((ew - 3)) $((eh / 2))
xdotool key ctrl+x
clip_is "Qhéllo wörld Ж😀xyz!" || fail "cut '$(clip_get)'"
xdotool type "end"
xdotool key Return
wait_line e "enter end"
finish e 0 1

# A password: nothing reaches the clipboard, the text stays.
start p ui edit --password
wait_line p ready
W=$(window_of p)
clip_set keep
xdotool type "secret"
xdotool key ctrl+a ctrl+c ctrl+x ctrl+Insert shift+Delete
settle
[ "$(clip_get)" = "keep" ] || fail "password copied '$(clip_get)'"
xdotool key End Return
wait_line p "enter secret"
finish p 0 1

# The maximum length holds for typing and pasting; a read-only edit
# takes no text but can be copied.
start m ui edit --max 5
wait_line m ready
W=$(window_of m)
xdotool type "abcdefg"
clip_set 123
xdotool key ctrl+v Return
wait_line m "enter abcde"
finish m 0 1
start r ui edit --readonly fixed
wait_line r ready
W=$(window_of r)
xdotool type "x"
xdotool key BackSpace Delete ctrl+v ctrl+a ctrl+c
clip_is "fixed" || fail "read-only copy '$(clip_get)'"
xdotool key Return
wait_line r "enter fixed"
finish r 0 1

# The right-click menu: with everything selected its first item is Cut.
# Last: the menu's window takes the keyboard focus along when it goes.
start c ui edit menutext
wait_line c ready
W=$(window_of c)
xdotool key ctrl+a
at c edit 20 10
xdotool click 3
popup_up
xdotool key Down Return
clip_is "menutext" || fail "menu cut '$(clip_get)'"
xdotool type "x"
xdotool key Return
wait_line c "enter x"
finish c 0 1
