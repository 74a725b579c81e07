#!/bin/bash
# kvtool ui under Xvfb, driven with real input (xdotool, XTest) and other
# clients (xclip, kvxmsg): the probe logs what reaches its root, workers
# post, send, repaint and run a popup, the clipboard goes both ways, and
# canvas scripts show the right colours at depths 24, 16 and 8.
set -u
fail() { echo "FAIL: $*"; exit 1; }

for tool in xdotool xclip xwd convert-im6.q16; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

# Sections run inside an Xvfb of their own: kvtool_ui.sh --inner SECTION.
if [ "${1:-}" != "--inner" ]; then
    "$KV_TOOLS/with-xvfb" bash "$0" --inner input || exit 1
    "$KV_TOOLS/with-xvfb" bash "$0" --inner workers || exit 1
    "$KV_TOOLS/with-xvfb" bash "$0" --inner clipboard || exit 1
    for depth in 24 16 8; do
        "$KV_TOOLS/with-xvfb" --screen 640x480x$depth bash "$0" --inner canvas || exit 1
    done
    out=$(env -u DISPLAY "$KVTOOL" ui probe 2>&1); rc=$?
    [ $rc -eq 1 ] || fail "ui probe without a display gave $rc"
    case "$out" in *display*) ;; *) fail "no message without a display: $out" ;; esac
    env -u DISPLAY "$KVTOOL" theme dump >/dev/null || fail "a command without a display needed one"
    echo "ok"
    exit 0
fi

dir=$(mktemp -d)
pids=()
. "$(dirname "$0")/helpers/killown.sh"
cleanup() {
    kill_own "${pids[@]}"
    rm -rf "$dir"
}
trap cleanup EXIT

# start NAME ARGS...: runs kvtool ARGS in the background, logging to NAME.
start() {
    local name=$1
    shift
    "$KVTOOL" "$@" >"$dir/$name.log" 2>"$dir/$name.err" &
    last=$!
    pids+=("$last")
}
# wait_line NAME LINE [N]: waits until NAME's log holds LINE (N times).
wait_line() {
    local n=${3:-1}
    for _ in $(seq 1 600); do
        [ "$(grep -cxF "$2" "$dir/$1.log")" -ge "$n" ] && return 0
        sleep 0.05
    done
    fail "$1: no '$2' in: $(tr '\n' '|' <"$dir/$1.log")"
}
window_of() { awk '/^window /{print $2; exit}' "$dir/$1.log"; }
# finish NAME RC: waits for the background kvtool and checks its status.
finish() {
    wait "$last"
    local rc=$?
    [ $rc -eq "$2" ] || fail "$1 ended with $rc: $(cat "$dir/$1.err")"
}
# in_order NAME LINE...: the lines appear in the log in this order.
in_order() {
    local name=$1
    shift
    /usr/bin/python3 - "$dir/$name.log" "$@" <<'PY' || fail "$name: lines out of order: $(tr '\n' '|' <"$dir/$name.log")"
import sys
lines = open(sys.argv[1]).read().split('\n')
at = 0
for want in sys.argv[2:]:
    try:
        at = lines.index(want, at) + 1
    except ValueError:
        sys.exit("missing or out of order: " + want)
PY
}

case "$2" in
input)
    start probe ui probe 320 200
    wait_line probe ready
    W=$(window_of probe)
    xdotool mousemove --window "$W" 10 20
    wait_line probe "move 10 20"
    xdotool click 1 click 3 click 4 click 5
    wait_line probe "wheel 10 20 down"
    xdotool key a shift+a ctrl+c Delete Tab alt
    wait_line probe "alt"
    xdotool key Escape
    finish probe 0
    in_order probe "window $W" "paint 0 0 320 200" ready "move 10 20" "button 10 20 1 down" "button 10 20 1 up" \
        "button 10 20 2 down" "button 10 20 2 up" "wheel 10 20 up" "wheel 10 20 down" \
        "key 0x41 0 0 0" "char 0x61" "key 0x41 1 0 0" "char 0x41" "key 0x43 0 1 0" "key 0x1FF 0 0 0" \
        "key 0x109 0 0 0" "key 0x1E9 0 0 0" alt "key 0x11B 0 0 0" "result 0"
    grep -qx "char 0x63" "$dir/probe.log" && fail "ctrl+c gave a character"
    # Enter ends with 1; a window-manager close with 0.
    start enter ui probe
    wait_line enter ready
    xdotool mousemove --window "$(window_of enter)" 5 5 key Return
    finish enter 0
    [ "$(tail -n 1 "$dir/enter.log")" = "result 1" ] || fail "Enter gave $(tail -n 1 "$dir/enter.log")"
    start close ui probe
    wait_line close ready
    W=$(window_of close)
    # Forged messages from another client first: nothing is followed.
    "$KVXMSG" "$W" forge 0xAC11041 0x10 0x0 || fail "kvxmsg"
    "$KVXMSG" "$W" forge 0xAC1104 0xdeadbeef 0x7fff
    "$KVXMSG" "$W" forge 0xAC11040 0x1 0x1
    "$KVXMSG" "$W" delete
    finish close 0
    [ "$(tail -n 1 "$dir/close.log")" = "result 0" ] || fail "close gave $(tail -n 1 "$dir/close.log")"
    ;;
workers)
    start post ui post 50
    wait_line post "result 0"
    finish post 0
    args=()
    for i in $(seq 0 49); do args+=("posted $i"); done
    in_order post ready "${args[@]}" "result 0"
    [ "$(grep -c '^posted ' "$dir/post.log")" -eq 50 ] || fail "posted lines: $(grep -c '^posted ' "$dir/post.log")"
    start send ui send
    finish send 0
    in_order send ready "action 102" "sent 1" "result 0"
    start inval ui invalidate 10 20 110 70
    finish inval 0
    in_order inval ready "paint 10 20 100 50" "result 0"
    start popup ui popup 20 30 100 60
    wait_line popup ready 2
    xdotool mousemove 50 50
    wait_line popup "move 30 20"
    xdotool key Escape
    finish popup 0
    in_order popup ready "paint 0 0 100 60" ready "move 30 20" "key 0x11B 0 0 0" "popup -1" "result 0"
    [ "$(grep -c '^window ' "$dir/popup.log")" -eq 2 ] || fail "the popup printed no window line"
    ;;
clipboard)
    "$KVTOOL" ui clip get >"$dir/none.out" 2>/dev/null && fail "clip get without an owner succeeded"
    text='héllo wörld ☃'
    start set ui clip set "$text"
    wait_line set owner
    [ "$(xclip -o -selection clipboard)" = "$text" ] || fail "xclip read $(xclip -o -selection clipboard)"
    [ "$(xclip -o -selection clipboard -t STRING | od -An -tx1 | tr -d ' \n')" = "68e96c6c6f2077f6726c64203f" ] ||
        fail "STRING is not Latin-1 with ?"
    [ "$("$KVTOOL" ui clip get)" = "$text" ] || fail "clip get of another kvtool's offer"
    printf 'from xclip\n€' >"$dir/mine.txt"
    xclip -i -selection clipboard "$dir/mine.txt"
    # xclip's daemon takes the selection a moment after xclip returns.
    for _ in $(seq 1 600); do
        xclip -o -selection clipboard 2>/dev/null | cmp -s - "$dir/mine.txt" && break
        sleep 0.05
    done
    "$KVTOOL" ui clip get >"$dir/got.out" || fail "clip get of xclip's text"
    [ "$(od -An -tx1 "$dir/got.out" | tr -d ' \n')" = "66726f6d2078636c69700ae282ac" ] || fail "clip get changed the bytes"
    xdotool key --window "$(window_of set)" Escape
    finish set 0
    ;;
canvas)
    depth=$(xdpyinfo | awk '/depth of root window/{print $5}')
    /usr/bin/python3 - "$dir" <<'PY'
import sys
d = sys.argv[1]
# 40 x 30: red, green and blue bands from the top.
rows = []
for y in range(30):
    c = (255, 0, 0) if y < 10 else (0, 255, 0) if y < 20 else (0, 0, 255)
    rows.append(bytes(c + (255,)) * 40)
open(d + '/bands.pam', 'wb').write(b'P7\nWIDTH 40\nHEIGHT 30\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n' + b''.join(rows))
PY
    cat >"$dir/script.txt" <<EOF
fill 10 10 40 30 0x0000FF 0x0000FF
fill 60 10 40 30 0x00FF00 0x000000
fill 110 10 40 30 0xFF0000 0xFF0000
line 10 60 300 60 0x000000 1
font default 7 15
text 10 80 0x000000 Hello, X canvas
picture 10 120 $dir/bands.pam
picture 60 120 $dir/bands.pam 80 45
clip exclude 250 120 20 20
fill 240 110 60 50 0xFFFFFF 0x000000
EOF
    for mode in direct offscreen; do
        extra=()
        [ $mode = offscreen ] && extra=(--offscreen)
        start $mode ui canvas "$dir/script.txt" 320 200 "${extra[@]}"
        wait_line $mode ready
        sleep 0.2
        xwd -silent -id "$(window_of $mode)" | convert-im6.q16 xwd:- "png:$dir/$mode.png" || fail "screenshot"
        xdotool key --window "$(window_of $mode)" Escape
        finish $mode 0
    done
    # Canvas (x, y) is at (x + 1, y + 1) of the shot: the window's border.
    pixel() { convert-im6.q16 "$dir/$1.png" -crop "1x1+$(($2 + 1))+$(($3 + 1))" txt:- | awk 'NR==2{print $3}'; }
    for mode in direct offscreen; do
        check() {
            local got
            got=$(pixel $mode "$1" "$2")
            [ "$got" = "$3" ] || fail "depth $depth ($mode): pixel $1,$2 is $got, not $3 ($4)"
        }
        check 20 20 "#FF0000" "red fill"
        check 70 20 "#00FF00" "green fill"
        check 60 10 "#000000" "frame"
        check 120 20 "#0000FF" "blue fill"
        check 100 60 "#000000" "line"
        check 15 125 "#FF0000" "picture top row"
        check 15 145 "#0000FF" "picture bottom row"
        check 100 122 "#FF0000" "scaled picture top"
        check 100 162 "#0000FF" "scaled picture bottom"
        check 255 125 "#FFFFFF" "the excluded hole"
        check 245 115 "#FFFFFF" "white fill"
        check 0 0 "#FFFFFF" "background"
        dark=$(convert-im6.q16 "$dir/$mode.png" -crop 120x20+11+81 -threshold 50% -format '%[fx:w*h*(1-mean)]' info:)
        [ "${dark%.*}" -gt 30 ] || fail "depth $depth ($mode): no text ink ($dark dark pixels)"
    done
    # On a palette screen the nearest colour-map entries depend on the
    # cells other clients left, so only true-colour shots must be equal.
    if [ "$depth" -gt 8 ]; then
        diff=$(compare-im6.q16 -metric AE "$dir/direct.png" "$dir/offscreen.png" null: 2>&1)
        [ "$diff" = "0" ] || fail "depth $depth: the off-screen paint differs in $diff pixels"
    fi
    mkdir -p "$KV_BUILD_DIR/screenshots"
    cp "$dir/direct.png" "$KV_BUILD_DIR/screenshots/ui-canvas-$depth.png"
    ;;
esac
exit 0
