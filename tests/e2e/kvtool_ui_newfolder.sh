#!/bin/bash
# kvtool ui newfolder under Xvfb, driven with xdotool at the coordinates
# it prints: the name comes back exactly as typed (a "/" and spaces
# included) by Accept and by Enter; Accept on an empty field keeps the
# form open with the field focused; Cancel, Escape and a window close
# answer 0 and no name.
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

form() {
    start "$1" ui newfolder "${2:-}"
    wait_line "$1" ready
    W=$(awk '/^window /{print $2; exit}' "$dir/$1.log")
    [ -n "$W" ] || fail "$1: no window"
    # The pointer rests on the form, which takes the keys.
    xdotool mousemove --window "$W" 20 10
    settle
}
centre() {
    local x y w h
    read -r x y w h <<<"$(layout "$1" "$2")"
    [ -n "$x" ] || fail "$1: no layout line for $2"
    xdotool mousemove --window "$W" $((x + w / 2)) $((y + h / 2))
}
alive() { xwininfo -id "$1" >/dev/null 2>&1; }
no_name() { grep -q '^name' "$dir/$1.log" && fail "$1: a name after a cancel"; true; }

# The form's size and parts.
form size
read -r _ _ ew _ <<<"$(layout size edit)"
[ "$ew" -gt 150 ] || fail "edit only $ew wide"
for b in accept cancel; do [ -n "$(layout size $b)" ] || fail "no $b button"; done
xdotool key Escape
finish size 0 0
no_name size

# Typed with a slash and spaces, taken by Accept; the initial text is
# replaced because the field starts with all of it selected.
form slash "old"
shot newfolder
xdotool key ctrl+a
xdotool type ' a/b c '
centre slash accept
xdotool click 1
finish slash 0 1
grep -qx 'name  a/b c ' "$dir/slash.log" || fail "slash: $(grep '^name' "$dir/slash.log")"

# Accept with an empty field: the form stays and the field keeps the
# focus, so typing goes on there and Enter accepts.
form empty
centre empty accept
xdotool click 1
settle
alive "$W" || fail "empty: the form closed"
grep -q '^result' "$dir/empty.log" && fail "empty: ended"
xdotool type 'x'
xdotool key Return
finish empty 0 1
grep -qx 'name x' "$dir/empty.log" || fail "empty: $(grep '^name' "$dir/empty.log")"

# Cancel, Escape (after typing) and a close through the window manager.
form cancel
xdotool type 'y'
centre cancel cancel
xdotool click 1
finish cancel 0 0
no_name cancel
form esc
xdotool type 'z'
xdotool key Escape
finish esc 0 0
no_name esc
form close
"$KVXMSG" "$W" delete
finish close 0 0
no_name close
