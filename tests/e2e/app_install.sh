#!/bin/bash
# kavrin install of the demo installer inside tools/sandbox-root under
# Xvfb, driven page by page with real input by tools/drive-wizard.sh: the
# payloads checked with sha256sum, modes with stat, menu entries with
# desktop-file-validate, the record with an independent reader, the wizard
# picture upright; then an older version installed headless is updated
# through the wizard (no folder page), and kavrin uninstall takes it all
# away. Screenshots go to $KV_SHOTS when it is set.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for p in xdotool Xvfb desktop-file-validate xwd convert-im6.q16; do
    command -v $p > /dev/null || { echo "skipped: $p is missing"; exit 77; }
done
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
# The demo as it stands, and the same demo one version older.
cp -r "$KV_SOURCE_DIR/examples/demo" "$work/older"
sed -i 's/^version = .*/version = "1.0.1.0"/' "$work/older/demo.scn"
echo "an older note" >> "$work/older/files/share/notes-en.txt"
for d in "$KV_SOURCE_DIR/examples/demo:$work/demo.sh" "$work/older:$work/older.sh"; do
    (cd "${d%%:*}" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "${d#*:}" "$work/other") \
        > "$work/make.log" 2>&1 || fail "make: $(cat "$work/make.log")"
done
offset() { sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$1"; }
cp "$KAVRIN" "$work/kavrin"

cat > "$work/inside.sh" <<'SH'
set -u
export HOME="$WORK/home"
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }
demo=/usr/lib/kavrin-demo
src="$KV_SOURCE_DIR/examples/demo/files"
shots=${KV_SHOTS:-$WORK/shots}
mkdir -p "$shots"
title="Kavrin Demo software installer"
# answer CAPTION KEY: waits for the box and presses the key until it goes
# (a key pressed before the box has the keyboard is lost).
answer() {
    local id
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
    [ -n "$id" ] || { xwd -silent -root | convert-im6.q16 xwd:- "png:$shots/no-box.png"; fail "no '$1' box"; }
    # There is no window manager to give the new box the keyboard.
    xdotool windowfocus "$id" 2>/dev/null
    for _ in $(seq 20); do
        xdotool key "$2"
        for _ in $(seq 30); do
            xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$id" || return 0
            sleep 0.1
        done
    done
    fail "the '$1' box did not take $2"
}

"$WORK/kavrin" install "$WORK/demo.sh" "$DEMO_OFFSET" > "$WORK/install.log" 2>&1 & pid=$!
bash "$KV_TOOLS/drive-wizard.sh" "$title" "$shots" || { kill $pid; fail "the wizard"; }
wait $pid; rc=$?
[ $rc = 0 ] || fail "install answered $rc: $(cat "$WORK/install.log")"
for f in bin/demo-tool share/data/settings.ini share/logs/empty.log; do
    [ "$(sha256sum < "$src/$f")" = "$(sha256sum < "$demo/$f")" ] || fail "$f differs"
done
[ "$(sha256sum < "$src/share/notes-en.txt")" = "$(sha256sum < "$demo/share/notes.txt")" ] || fail "notes differ"
[ "$(stat -c %a "$demo/bin/demo-tool")" = 755 ] || fail "mode of demo-tool"
[ "$(stat -c %a "$demo/share/data/settings.ini")" = 644 ] || fail "mode of settings.ini"
[ "$(stat -c %a /usr/bin/kavrin)" = 755 ] || fail "mode of the manager"
for e in /usr/share/applications/vrk-kavrin-demo-tool.desktop /usr/share/applications/vrk-software-packages-management.desktop; do
    desktop-file-validate "$e" || fail "$e does not validate"
done
rec=$(/usr/bin/python3 "$KV_SOURCE_DIR/tests/e2e/helpers/readrecord.py" /etc/vrkcfg/vrk/install install/kavrin-demo/)
path_hex=$(printf '%s' "$demo" | od -An -tx1 | tr -d ' \n')
printf '%s\n' "$rec" | grep -q "^install/kavrin-demo/path=$path_hex" || fail "recorded path: $rec"
printf '%s\n' "$rec" | grep -qx "install/kavrin-demo/files=05000000" || fail "recorded file count: $rec"
printf '%s\n' "$rec" | grep -qx "install/kavrin-demo/ver=0000020000000100" || fail "recorded version: $rec"
# The wizard picture is upright: its button band (darker) is at the bottom
# and the step column's light top at the top.
top=$(convert-im6.q16 "$shots/page1-welcome.png" -crop 1x1+100+8 -format '%[fx:int(255*luminance)]' info:)
bottom=$(convert-im6.q16 "$shots/page1-welcome.png" -crop 1x1+100+438 -format '%[fx:int(255*luminance)]' info:)
[ "$top" -gt "$((bottom + 20))" ] || fail "the wizard picture is upside down ($top at the top, $bottom at the bottom)"

# An update over an older version: no folder page, the files replaced.
"$WORK/kavrin" uninstall kavrin-demo > /dev/null 2>&1 & pid=$!
for caption in Confirm Information; do
    answer "$caption" Return
done
wait $pid; [ $? = 0 ] || fail "uninstall"
[ ! -e "$demo" ] || fail "files left: $(find "$demo")"
"$KVTOOL" inst run "$WORK/older.sh" "$OLDER_OFFSET" --lang 0 > "$WORK/older.log" || fail "older: $(cat "$WORK/older.log")"
echo "left over" > "$demo/share/stale.txt"
"$WORK/kavrin" install "$WORK/demo.sh" "$DEMO_OFFSET" > "$WORK/update.log" 2>&1 & pid=$!
mkdir -p "$shots/update"
bash "$KV_TOOLS/drive-wizard.sh" "$title" "$shots/update" --update || { kill $pid; fail "the update wizard"; }
wait $pid; [ $? = 0 ] || fail "update answered: $(cat "$WORK/update.log")"
rec=$(/usr/bin/python3 "$KV_SOURCE_DIR/tests/e2e/helpers/readrecord.py" /etc/vrkcfg/vrk/install install/kavrin-demo/)
printf '%s\n' "$rec" | grep -qx "install/kavrin-demo/ver=0000020000000100" || fail "version after the update: $rec"
[ -e "$demo/share/stale.txt" ] || fail "a file the package never had was deleted"
[ "$(sha256sum < "$src/share/notes-en.txt")" = "$(sha256sum < "$demo/share/notes.txt")" ] || fail "notes not updated"
echo inside-ok
SH
out=$(WORK="$work" DEMO_OFFSET="$(offset "$work/demo.sh")" OLDER_OFFSET="$(offset "$work/older.sh")" \
    "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
[ ! -e /usr/lib/kavrin-demo ] || fail "/usr/lib/kavrin-demo leaked out of the sandbox"
echo ok
