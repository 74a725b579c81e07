#!/bin/bash
# The language button under Xvfb, driven by real input (XTest through
# xdotool), in the sandbox since saving the store writes the system tree
# too: it shows the default language with no stored one or one the packs
# do not offer, Space or a click pops the languages up in menu order with
# the shown one highlighted, a new choice switches the interface, is stored
# as lang/current and ends the form with 10; the shown language again
# switches nothing.
set -u
command -v xdotool >/dev/null || { echo "skipped: xdotool is missing"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cat > "$tmp/run.sh" <<'EOS'
set -u
fail() { echo "FAIL: $*"; cat "$tmp/err" 2>/dev/null; exit 1; }
export HOME="$tmp/home"
mkdir -p "$HOME"
out="$tmp/out"
# open: starts the form; W is its window once it has painted.
open() {
    : > "$out"
    "$KVTOOL" app langbutton > "$out" 2>"$tmp/err" &
    pid=$!
    local i
    for i in $(seq 600); do grep -q '^window ' "$out" && break; sleep 0.05; done
    W=$(awk '/^window / {print $2}' "$out")
    [ -n "$W" ] || { kill $pid; fail "no window"; }
    base=$(windows)
}
# The mapped top-level windows; the menu is one more while it is up.
windows() { xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | wc -l; }
menu() {
    local i
    for i in $(seq 600); do [ "$(windows)" -gt "$base" ] && return 0; sleep 0.05; done
    fail "no menu"
}
finish() { # WANT-LINES...
    # The form ends on its own once the keys are handled; one that is still
    # up after 90 s is stuck: its threads' stacks go into the failure.
    local i
    for i in $(seq 1800); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
    if kill -0 $pid 2>/dev/null; then
        command -v gdb >/dev/null && gdb -p $pid -batch -ex 'thread apply all bt' 2>&1 | tail -80
        kill $pid
        fail "the form did not end; windows: $(windows) (base $base); out: $(cat "$out")"
    fi
    wait $pid || fail "kvtool failed"
    local want
    for want in "$@"; do grep -qx "$want" "$out" || fail "expected '$want' in: $(cat "$out")"; done
}
stored() { "$KVTOOL" cfg --user "$HOME/.vrk" get-int lang/current; }

# Nothing stored: English; Space, Down (Ukrainian follows English), Enter.
open
grep -qx 'shown: 0' "$out" || fail "first start: $(cat "$out")"
xdotool key space
menu
xdotool key Down Return
finish 'switched: 6' 'result: 10 language: 6'
[ "$(stored)" = 6 ] || fail "stored $(stored)"

# Stored Ukrainian is shown; a click opens the menu on it, Down is Polish.
open
grep -qx 'shown: 6' "$out" || fail "stored language: $(cat "$out")"
xdotool mousemove --window "$W" 32 52 click 1
menu
xdotool key Down Return
finish 'switched: 12' 'result: 10 language: 12'
[ "$(stored)" = 12 ] || fail "stored $(stored)"

# The shown language picked again switches nothing; the form stays until
# it is closed.
open
xdotool key space
menu
xdotool key Return
for i in $(seq 600); do [ "$(windows)" -eq "$base" ] && break; sleep 0.05; done
"$KVXMSG" "$W" delete
finish 'result: 0 language: 12'
grep -q '^switched' "$out" && fail "a switch to the shown language"
[ "$(stored)" = 12 ] || fail "stored $(stored)"

# A stored id the packs do not offer shows the default.
"$KVTOOL" cfg --user "$HOME/.vrk" set-u16 lang/current 1 save >/dev/null || fail "cfg"
open
grep -qx 'shown: 0' "$out" || fail "unoffered stored id: $(cat "$out")"
"$KVXMSG" "$W" delete
finish 'result: 0 language: 0'
EOS
KV_RUN="$tmp/run.sh" tmp="$tmp" KVTOOL="$KVTOOL" KVXMSG="$KVXMSG" \
    "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash -c 'export tmp KVTOOL KVXMSG; bash "$KV_RUN"'
status=$?
[ $status -eq 77 ] && { echo "skipped: the sandbox needs root"; exit 77; }
[ $status -eq 0 ] || exit 1
echo ok
