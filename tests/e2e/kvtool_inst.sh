#!/bin/bash
# The install road without windows inside tools/sandbox-root: the demo
# package installed with kvtool inst into /usr/lib/kavrin-demo (payloads
# against sha256sum, modes against stat, the menu entry against
# desktop-file-validate, the record against an independent reader), checked
# again (nothing to do), then the refusals, the uninstall and the removal
# of the manager. Outside the sandbox kvtool inst refuses with exit 2.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
command -v Xvfb > /dev/null || { echo "skipped: Xvfb is missing"; exit 77; }
[ -x /usr/bin/python3 ] || { echo "skipped: /usr/bin/python3 is missing"; exit 77; }
command -v desktop-file-validate > /dev/null || { echo "skipped: desktop-file-validate is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

"$KVTOOL" inst check /nonexistent > /dev/null 2>&1
[ $? = 2 ] || fail "kvtool inst ran outside the sandbox"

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
[ -n "$offset" ] || fail "no package offset in the installer"

cat > "$work/inside.sh" <<'SH'
set -u
export HOME="$WORK/home"
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }
demo=/usr/lib/kavrin-demo
src="$KV_SOURCE_DIR/examples/demo/files"
out=$("$KVTOOL" inst check "$WORK/demo.sh" "$OFFSET" --lang 0) || fail "check: $out"
printf '%s\n' "$out" | grep -qx "result: 0" || fail "check: $out"
printf '%s\n' "$out" | grep -qx "file new $demo/bin/demo-tool" || fail "check lists: $out"

# A folder that is a link is refused before anything is written.
mkdir -p "$WORK/real" && ln -s "$WORK/real" "$WORK/link"
out=$("$KVTOOL" inst run "$WORK/demo.sh" "$OFFSET" --lang 0 --folder "$WORK/link")
printf '%s\n' "$out" | grep -qx "result: 9" || fail "symlinked folder: $out"
[ -z "$(ls -A "$WORK/real")" ] || fail "written through the link"

# An abort during unpacking changes nothing.
out=$("$KVTOOL" inst run "$WORK/demo.sh" "$OFFSET" --lang 0 --abort-at 1)
printf '%s\n' "$out" | grep -qx "status: 10" || fail "abort: $out"
[ ! -e "$demo/bin/demo-tool" ] || fail "abort left a file"

out=$("$KVTOOL" inst run "$WORK/demo.sh" "$OFFSET" --lang 0) || fail "run: $out"
printf '%s\n' "$out" | grep -qx "status: 0" || fail "run: $out"
printf '%s\n' "$out" | grep -qx "path=$demo" || fail "record: $out"
for f in bin/demo-tool share/data/settings.ini share/logs/empty.log; do
    [ "$(sha256sum < "$src/$f")" = "$(sha256sum < "$demo/$f")" ] || fail "$f differs"
done
[ "$(sha256sum < "$src/share/notes-en.txt")" = "$(sha256sum < "$demo/share/notes.txt")" ] || fail "notes differ"
[ "$(stat -c %a "$demo/bin/demo-tool")" = 755 ] || fail "mode of demo-tool $(stat -c %a "$demo/bin/demo-tool")"
[ "$(stat -c %a "$demo/share/data/settings.ini")" = 644 ] || fail "mode of settings.ini"
entry=/usr/share/applications/vrk-kavrin-demo-tool.desktop
[ -f "$entry" ] || fail "no menu entry: $(ls /usr/share/applications | grep vrk)"
desktop-file-validate "$entry" || fail "menu entry does not validate"
[ -x /usr/bin/kavrin ] || fail "no manager at /usr/bin/kavrin"
[ "$(stat -c %a /usr/bin/kavrin)" = 755 ] || fail "mode of the manager"
find /usr/lib/kavrin-demo /usr/bin /usr/share/applications -name '*.tmp' -o -name '*.bkp' | grep . && fail "leftovers"
/usr/bin/python3 - /etc/vrkcfg/vrk/install "$demo" <<'PY' || fail "the record read by python3"
import struct, sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"VRKC"
pos = 4
values = {}
def node(path):
    global pos
    (n,) = struct.unpack_from("<H", data, pos); pos += 2
    values[path] = data[pos:pos + n]; pos += n
    while True:
        marker = data[pos]; pos += 1
        if marker == 0:
            return
        n = data[pos]; pos += 1
        name = data[pos:pos + n].split(b"\0")[0].decode(); pos += n
        node(path + "/" + name)
node("install")
r = "install/kavrin-demo/"
assert values[r + "path"].rstrip(b"\0").decode() == sys.argv[2], values[r + "path"]
assert struct.unpack("<I", values[r + "files"][:4])[0] == 5, values[r + "files"]
assert struct.unpack("<Q", values[r + "ver"][:8])[0] == 0x0001000000020000
PY

out=$("$KVTOOL" inst check "$WORK/demo.sh" "$OFFSET" --lang 0)
printf '%s\n' "$out" | grep -qx "result: 12" || fail "second check: $out"

# The manager stays while a package is recorded.
out=$("$KVTOOL" inst remove)
printf '%s\n' "$out" | grep -qx "status: 1" || fail "remove with a package: $out"

out=$("$KVTOOL" inst uninstall kavrin-demo) || fail "uninstall: $out"
printf '%s\n' "$out" | grep -qx "status: 0" || fail "uninstall: $out"
[ ! -e "$demo" ] || fail "$demo is still there: $(find "$demo")"
[ ! -e "$entry" ] || fail "the menu entry is still there"
out=$("$KVTOOL" inst uninstall kavrin-demo)
printf '%s\n' "$out" | grep -qx "status: 2" || fail "second uninstall: $out"

out=$("$KVTOOL" inst remove) || fail "remove: $out"
printf '%s\n' "$out" | grep -qx "status: 0" || fail "remove: $out"
[ ! -e /usr/bin/kavrin ] || fail "the manager is still there"
echo inside-ok
SH
out=$(WORK="$work" OFFSET="$offset" "$KV_TOOLS/sandbox-root" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
for f in /usr/lib/kavrin-demo /usr/share/applications/vrk-kavrin-demo-tool.desktop; do
    [ ! -e "$f" ] || fail "$f leaked out of the sandbox"
done
echo ok
