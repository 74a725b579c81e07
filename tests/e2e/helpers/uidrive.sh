# Shared pieces of the kvtool ui scripts that drive the control forms with
# real input under Xvfb: start a form in the background, wait for its log
# lines, read its layout lines, move the pointer to element coordinates,
# take screenshots and read their pixels. Source it after setting -u.
fail() { echo "FAIL: $*"; exit 1; }
. "$(dirname "${BASH_SOURCE[0]}")/killown.sh"

dir=$(mktemp -d)
pids=()
cleanup() {
    kill_own "${pids[@]}"
    rm -rf "$dir"
}
trap cleanup EXIT

# start NAME ARGS...: runs kvtool ARGS with its log in $dir/NAME.log.
start() {
    local name=$1
    shift
    "$KVTOOL" "$@" >"$dir/$name.log" 2>"$dir/$name.err" &
    last=$!
    pids+=("$last")
}
# wait_line NAME LINE [N]: until LINE is in the log N times (at most 30 s,
# which a loaded machine running the sanitizer build needs now and then).
wait_line() {
    local n=${3:-1}
    for _ in $(seq 1 600); do
        [ "$(grep -cxF -- "$2" "$dir/$1.log")" -ge "$n" ] && return 0
        sleep 0.05
    done
    fail "$1: no '$2' in: $(tr '\n' '|' <"$dir/$1.log")"
}
count() { grep -cxF -- "$2" "$dir/$1.log"; }
# settle: lets the form take the events sent so far.
settle() { sleep "${1:-0.25}"; }
# finish NAME RC RESULT: waits for the form and checks its exit.
finish() {
    wait "$last"
    local rc=$?
    [ $rc -eq "$2" ] || fail "$1 ended with $rc: $(cat "$dir/$1.err")"
    [ "$(tail -n 1 "$dir/$1.log")" = "result $3" ] || fail "$1: last line $(tail -n 1 "$dir/$1.log"), not result $3"
}
window_of() { awk '/^window /{print $2; exit}' "$dir/$1.log"; }
# layout NAME ELEMENT: "X Y W H" of a named element.
layout() { awk -v n="$2" '$1 == "layout" && $2 == n {print $3, $4, $5, $6; exit}' "$dir/$1.log"; }
# at NAME ELEMENT DX DY: the pointer to (x + DX, y + DY) of the element.
at() {
    local x y
    read -r x y _ _ <<<"$(layout "$1" "$2")"
    [ -n "$x" ] || fail "$1: no layout line for $2"
    xdotool mousemove --window "$W" $((x + $3)) $((y + $4))
}
# drag NAME ELEMENT DX0 DY0 DX1 DY1: press, move in steps, release.
drag() {
    at "$1" "$2" "$3" "$4"
    xdotool mousedown 1
    settle 0.1
    local k
    for k in 1 2 3 4; do
        at "$1" "$2" $(($3 + ($5 - $3) * k / 4)) $(($4 + ($6 - $4) * k / 4))
        settle 0.05
    done
    xdotool mouseup 1
    settle 0.1
}
shot() {
    settle 0.3
    # A loaded server has answered BadWindow for a window that was mapped a
    # moment later: a few tries before the shot counts as failed.
    local try
    for try in 1 2 3 4 5; do
        xwd -silent -id "$W" 2>"$dir/xwd.err" | convert-im6.q16 xwd:- "png:$dir/$1.png" 2>>"$dir/xwd.err" && break
        [ "$try" -eq 5 ] && { cat "$dir/xwd.err" >&2; fail "screenshot"; }
        sleep 0.5
    done
    mkdir -p "$KV_BUILD_DIR/screenshots"
    cp "$dir/$1.png" "$KV_BUILD_DIR/screenshots/ui-$1.png"
}
# rgb SHOT X Y: "R G B" of window point (X, Y) (the border is 1 pixel).
rgb() {
    convert-im6.q16 "$dir/$1.png" -crop "1x1+$(($2 + 1))+$(($3 + 1))" -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info:
}
# has_colour SHOT X Y W H R G B: some pixel of the box is that colour.
has_colour() {
    convert-im6.q16 "$dir/$1.png" -crop "$4x$5+$(($2 + 1))+$(($3 + 1))" txt:- |
        grep -qi "#$(printf '%02X%02X%02X' "0x$6" "0x$7" "0x$8")"
}
# map_keys CHAR...: binds each character to a spare key code first, so that
# xdotool types it without rebinding a key around each press (a loaded
# client may read the press after the binding is gone and see no symbol).
map_keys() {
    command -v xmodmap >/dev/null || return 0
    local code=240 ch
    for ch in "$@"; do
        xmodmap -e "keycode $code = $(printf '%s' "$ch" | /usr/bin/python3 -c 'import sys; print("U%04X" % ord(sys.stdin.read()))')"
        code=$((code + 1))
    done
}
clip_get() { xclip -selection clipboard -o 2>/dev/null; }
# clip_is TEXT: until the clipboard holds TEXT (at most 30 s); false if not.
clip_is() {
    for _ in $(seq 1 600); do
        [ "$(clip_get)" = "$1" ] && return 0
        sleep 0.05
    done
    return 1
}
# clip_set TEXT: another client owns the clipboard with TEXT.
clip_set() {
    printf '%s' "$1" | xclip -selection clipboard -i
    settle 0.1
}
# drawn ID: the window is on the screen and drawn (dark text shows in it):
# a menu takes the pointer in that same drawing, and keys and presses are
# its from then on.
drawn() {
    xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable' &&
        [ "$(xwd -silent -id "$1" 2>/dev/null | convert-im6.q16 xwd:- -colorspace Gray -format '%[fx:int(255*minima)]' info: 2>/dev/null || echo 255)" -lt 100 ]
}
# popup_up: until a window besides $W is drawn on the screen.
popup_up() {
    local id
    for _ in $(seq 1 600); do
        for id in $(xwininfo -root -children | awk '$1 ~ /^0x/ {print $1}'); do
            [ "$((id))" = "$((W))" ] && continue
            drawn "$id" && return 0
        done
        sleep 0.05
    done
    fail "no menu over $W"
}
