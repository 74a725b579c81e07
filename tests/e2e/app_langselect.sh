#!/bin/bash
# The language window under Xvfb, driven by real input (XTest through
# xdotool): 400 x 370 on its own, 380 x 370 over a window; arrows highlight and preview a language
# (the Start button speaks it at once), Enter, a double click and Start
# accept, Escape asks and Yes cancels (13), No goes back to the window; a
# preselected id outside the list selects nothing and Enter waits for a
# choice; colours of the selected and plain cells and of the hot button;
# the "Other languages" link opens the options page with the product name
# encoded (in the sandbox, where the desktop's opener is a stand-in).
set -u
command -v xdotool >/dev/null || { echo "skipped: xdotool is missing"; exit 77; }
command -v convert-im6.q16 >/dev/null || { echo "skipped: ImageMagick is missing"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KV_LS_TMP="$tmp" KVTOOL
"$KV_TOOLS/with-xvfb" bash -s <<'EOS' || exit 1
set -u
fail() { echo "FAIL: $*"; [ -f "$tmp/err" ] && cat "$tmp/err"; exit 1; }
tmp=$KV_LS_TMP
out="$tmp/out"
# wait_for PATTERN [COUNT]: until out holds COUNT lines matching (30 s).
wait_for() {
    local i
    for i in $(seq 600); do
        [ "$(grep -c -- "$1" "$out")" -ge "${2:-1}" ] && return 0
        sleep 0.05
    done
    fail "no \"$1\" from the window: $(cat "$out")"
}
# open ARGS...: starts the window; W is its id once it has painted.
open() {
    : > "$out"
    "$KVTOOL" app choose-language "$@" > "$out" 2>"$tmp/err" &
    pid=$!
    wait_for '^window '
    W=$(awk '/^window / {print $2}' "$out")
}
# finish WANT: the window ends and prints "chosen: WANT".
finish() {
    wait $pid || fail "kvtool failed: $(cat "$tmp/err")"
    local got
    got=$(grep '^chosen: ' "$out")
    [ "$got" = "chosen: $1" ] || fail "expected chosen: $1, got '$got' ($(cat "$out"))"
}
# pixel X Y: the window's colour there as RRGGBB.
pixel() {
    xwd -silent -id "$W" | convert-im6.q16 xwd:- -crop "1x1+$1+$2" -depth 8 txt:- |
        sed -n 's/.*#\([0-9A-F]\{6\}\).*/\1/p'
}

# Keyboard alone: the size, a preview, Enter.
open --preselect 0 0 2 6
size=$(xwininfo -id "$W" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = "400x370" ] || fail "window size $size"
# The preselected first cell is filled 0x00F4E8DD (shown as DDE8F4).
[ "$(pixel 40 100)" = "DDE8F4" ] || fail "selected cell colour $(pixel 40 100)"
[ "$(pixel 40 130)" = "FFFFFF" ] || fail "plain cell colour $(pixel 40 130)"
xdotool key Down
wait_for '^preview: '
grep -qx 'preview: 2 start: Starten' "$out" || fail "German preview: $(cat "$out")"
xdotool key Down
wait_for '^preview: ' 2
grep -qx 'preview: 6 start: Почати' "$out" || fail "Ukrainian preview: $(cat "$out")"
xdotool key Return
finish 6

# Over a window of the program it is 380 x 370 and works the same.
open --over --preselect 2 0 2 6
size=$(xwininfo -id "$W" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
[ "$size" = "380x370" ] || fail "window size over a parent $size"
xdotool key Down
wait_for '^preview: 6 '
xdotool key Return
finish 6

# Escape answered Yes (Enter in the box) cancels.
open --preselect 2 0 2
xdotool key Escape
wait_for '^box '
xdotool key Return
finish 13

# Escape answered No goes back; Enter then takes the preselected language.
open --preselect 2 0 2
xdotool key Escape
wait_for '^box '
xdotool key Escape
xdotool key Return
finish 2

# A preselected id outside the list: nothing selected, Enter waits; the
# first Down selects the first cell.
open --preselect 5 0 2
[ "$(pixel 40 100)" = "FFFFFF" ] || fail "a cell was selected: $(pixel 40 100)"
xdotool key Return
xdotool key Down
xdotool key Return
finish 0

# The pointer: a double click on the second cell; a click on Start, which
# is lighter while the pointer is over it.
open 0 2 6
xdotool mousemove --window "$W" 100 140 click --repeat 2 --delay 80 1
finish 2
open --preselect 6 0 2 6
xdotool mousemove --window "$W" 300 343
for i in $(seq 100); do [ "$(pixel 290 336)" = "F0F0F0" ] && break; sleep 0.05; done
[ "$(pixel 290 336)" = "F0F0F0" ] || fail "hot Start button $(pixel 290 336)"
xdotool click 1
finish 6

EOS

# The link opens the options page for the product through the desktop's
# opener, which the sandbox replaces with one that notes the address.
cat > "$tmp/link.sh" <<'EOS'
set -u
tmp=$KV_LS_TMP
fail() { echo "FAIL: $*"; exit 1; }
for opener in xdg-open gnome-open; do
    printf '#!/bin/sh\nprintf "%%s\\n" "$1" > "%s/opened.tmp" && mv "%s/opened.tmp" "%s/opened"\n' \
        "$tmp" "$tmp" "$tmp" > /usr/bin/$opener
    chmod 755 /usr/bin/$opener
done
out="$tmp/out"
: > "$out"
"$KVTOOL" app choose-language --product "My App/1" --preselect 0 0 2 > "$out" 2>"$tmp/err" &
pid=$!
for i in $(seq 600); do grep -q '^window ' "$out" && break; sleep 0.05; done
W=$(awk '/^window / {print $2}' "$out")
[ -n "$W" ] || fail "no window: $(cat "$tmp/err")"
xdotool mousemove --window "$W" 30 343 click 1
for i in $(seq 600); do [ -f "$tmp/opened" ] && break; sleep 0.05; done
got=$(cat "$tmp/opened" 2>/dev/null)
xdotool key Return
wait $pid
[ "$got" = "https://update.kavrin.org/app_lang_opts.php?app=My%20App%2F1" ] || fail "options page: '$got'"
grep -qx 'chosen: 0' "$out" || fail "after the link: $(cat "$out")"
EOS
"$KV_TOOLS/with-xvfb" "$KV_TOOLS/sandbox-root" bash "$tmp/link.sh"
status=$?
[ $status -eq 77 ] && { echo "ok (the link was not tried: the sandbox needs root)"; exit 0; }
[ $status -eq 0 ] || exit 1
echo ok
