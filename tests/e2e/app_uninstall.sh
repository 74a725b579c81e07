#!/bin/bash
# kavrin uninstall and kavrin remove inside tools/sandbox-root under Xvfb,
# answered with real key presses (XTest through xdotool): the demo package
# installed headless with kvtool inst is uninstalled after its confirmation,
# a second uninstall says it is not installed, remove refuses while a
# package is recorded and then takes the manager away. Screenshots of the
# boxes go to $KV_SHOTS when it is set.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
command -v xdotool > /dev/null || { echo "skipped: xdotool is missing"; exit 77; }
command -v Xvfb > /dev/null || { echo "skipped: Xvfb is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cp "$KAVRIN" "$work/other"
/usr/bin/python3 - "$work/other" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    head = bytearray(f.read(20))
    head[4], head[18], head[19] = (1, 3, 0) if head[4] == 2 else (2, 62, 0)
    f.seek(0)
    f.write(head)
PY
(cd "$KV_SOURCE_DIR/examples/demo" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "$work/demo.sh" "$work/other") \
    > "$work/make.log" 2>&1 || fail "make: $(cat "$work/make.log")"
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$work/demo.sh")
# The program runs from a copy: the removal deletes its own file when no
# manager is installed, and that must never be the build's.
cp "$KAVRIN" "$work/kavrin"

cat > "$work/inside.sh" <<'SH'
set -u
export HOME="$WORK/home"
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }
shot() {
    [ -n "${KV_SHOTS:-}" ] || return 0
    xwd -silent -root | convert-im6.q16 xwd:- "png:$KV_SHOTS/$1.png" 2>/dev/null
}
# answer CAPTION KEY SHOT: waits for the box, shoots it, presses the key.
# The key is pressed until the box goes (there is no window manager to
# give a new box the keyboard, so it is given here).
answer() {
    local id
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
    [ -n "$id" ] || fail "no '$1' box"
    xdotool windowfocus "$id" 2>/dev/null
    shot "$3"
    for _ in $(seq 20); do
        xdotool key "$2"
        for _ in $(seq 30); do
            xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$id" || return 0
            sleep 0.1
        done
    done
    fail "the '$1' box did not take $2"
}
"$KVTOOL" inst run "$WORK/demo.sh" "$OFFSET" --lang 0 > "$WORK/run.log" || fail "install: $(cat "$WORK/run.log")"
[ -x /usr/bin/kavrin ] || fail "no manager installed"

"$WORK/kavrin" remove & pid=$!
answer Error Return remove-refused
wait $pid; [ $? = 1 ] || fail "remove with a package recorded"
[ -x /usr/bin/kavrin ] || fail "remove took the manager while a package is recorded"

"$WORK/kavrin" uninstall kavrin-demo & pid=$!
answer Confirm Return uninstall-confirm
answer Information Return uninstall-done
wait $pid; rc=$?
[ $rc = 0 ] || fail "uninstall answered $rc"
[ ! -e /usr/lib/kavrin-demo ] || fail "files left: $(find /usr/lib/kavrin-demo)"
[ ! -e /usr/share/applications/vrk-kavrin-demo-tool.desktop ] || fail "menu entry left"

# Nothing recorded names a language now: the language window asks first
# (380 x 370 over the form) and Enter takes the preselected one.
"$WORK/kavrin" uninstall kavrin-demo & pid=$!
for _ in $(seq 300); do
    lang=$(for w in $(xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null); do
        xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 380x370' && echo "$w"
    done | head -n 1)
    [ -n "$lang" ] && break
    sleep 0.1
done
[ -n "$lang" ] || fail "no language window"
xdotool windowfocus "$lang" 2>/dev/null
shot uninstall-language
while xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null | grep -qx "$lang"; do
    xdotool key Return
    sleep 0.2
done
answer Error Return uninstall-unknown
wait $pid; [ $? = 1 ] || fail "uninstall of an unknown package"

# Declined, then accepted.
"$WORK/kavrin" remove & pid=$!
answer Confirm Escape remove-confirm
wait $pid; [ $? = 1 ] || fail "declined remove"
[ -x /usr/bin/kavrin ] || fail "declined remove took the manager"
"$WORK/kavrin" remove & pid=$!
answer Confirm Return remove-confirm
answer Information Return remove-done
wait $pid; [ $? = 0 ] || fail "remove"
[ ! -e /usr/bin/kavrin ] || fail "the manager is still there"
[ -x "$WORK/kavrin" ] || fail "the running copy went though a manager was installed"
echo inside-ok
SH
out=$(WORK="$work" OFFSET="$offset" "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
echo ok
