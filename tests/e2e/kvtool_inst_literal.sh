#!/bin/bash
# A package with files under folders written as text ("/usr/share/pixmaps",
# "/opt"), built by kavrin make from a scenario made here and installed
# with kvtool inst inside tools/sandbox-root: the files land where the
# scenario says (payloads against sha256sum, modes against stat), the
# record names them by their absolute paths, and the uninstall takes them
# away again while the folders around them stay.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
command -v Xvfb > /dev/null || { echo "skipped: Xvfb is missing"; exit 77; }
[ -x /usr/bin/python3 ] || { echo "skipped: /usr/bin/python3 is missing"; exit 77; }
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
mkdir -p "$work/pkg/files" "$work/pkg/eula"
printf 'Licence\n' > "$work/pkg/eula/en.sidoc"
printf 'ENG = "./en.sidoc"\n' > "$work/pkg/eula/index"
printf '#!/bin/sh\necho literal\n' > "$work/pkg/files/tool"
head -c 3000 /dev/urandom > "$work/pkg/files/icon.png"
printf 'setting=1\n' > "$work/pkg/files/settings"
cat > "$work/pkg/lit.scn" <<'SCN'
[General]
langs = ENG
[Software]
codename = "kv-literal"
name = "Literal folders"
version = "1.0"
folder = "kv-literal"
icon = "/usr/share/pixmaps" "kv-literal.png"
eula = "eula/index"
[Install]
"files/tool" = $pgm "bin/tool", 755
"files/icon.png" = "/usr/share/pixmaps" "kv-literal.png", 644
"files/settings" = "/opt/" "kv-literal.conf", 600
[Menu]
"Literal Tool" = $pgm "bin/tool", "/usr/share/pixmaps" "kv-literal.png"
SCN
out=$(cd "$work/pkg" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make lit.scn "$work/lit.sh" "$work/other" 2>&1) ||
    fail "make: $out"
printf '%s\n' "$out" | grep -q warning && fail "make warned: $out"
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$work/lit.sh")
[ -n "$offset" ] || fail "no package offset in the installer"

cat > "$work/inside.sh" <<'SH'
set -u
export HOME="$WORK/home"
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }
files="$WORK/pkg/files"
[ -d /usr/share/pixmaps ] || mkdir -p /usr/share/pixmaps
out=$("$KVTOOL" inst run "$WORK/lit.sh" "$OFFSET" --lang 0) || fail "run: $out"
printf '%s\n' "$out" | grep -qx "status: 0" || fail "run: $out"
[ "$(sha256sum < "$files/tool")" = "$(sha256sum < /usr/lib/kv-literal/bin/tool)" ] || fail "tool differs"
[ "$(sha256sum < "$files/icon.png")" = "$(sha256sum < /usr/share/pixmaps/kv-literal.png)" ] || fail "icon differs"
[ "$(sha256sum < "$files/settings")" = "$(sha256sum < /opt/kv-literal.conf)" ] || fail "settings differ"
[ "$(stat -c %a /usr/share/pixmaps/kv-literal.png)" = 644 ] || fail "mode of the icon"
[ "$(stat -c %a /opt/kv-literal.conf)" = 600 ] || fail "mode of the settings"
for want in "file1=/usr/share/pixmaps/kv-literal.png" "file2=/opt/kv-literal.conf" \
    "icon=/usr/share/pixmaps/kv-literal.png"; do
    printf '%s\n' "$out" | grep -qx "$want" || fail "record lacks $want: $out"
done
grep -qx 'Icon=/usr/share/pixmaps/kv-literal.png' /usr/share/applications/vrk-literal-tool.desktop ||
    fail "menu entry icon: $(cat /usr/share/applications/vrk-literal-tool.desktop)"
# The same package again has nothing to do.
out=$("$KVTOOL" inst check "$WORK/lit.sh" "$OFFSET" --lang 0)
printf '%s\n' "$out" | grep -qx "result: 12" || fail "second check: $out"

out=$("$KVTOOL" inst uninstall kv-literal) || fail "uninstall: $out"
printf '%s\n' "$out" | grep -qx "status: 0" || fail "uninstall: $out"
for f in /usr/lib/kv-literal /usr/share/pixmaps/kv-literal.png /opt/kv-literal.conf \
    /usr/share/applications/vrk-literal-tool.desktop; do
    [ ! -e "$f" ] || fail "$f is still there"
done
[ -d /usr/share/pixmaps ] && [ -d /opt ] || fail "a folder around the files went with them"
echo inside-ok
SH
out=$(WORK="$work" OFFSET="$offset" "$KV_TOOLS/sandbox-root" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
for f in /usr/lib/kv-literal /usr/share/pixmaps/kv-literal.png /opt/kv-literal.conf; do
    [ ! -e "$f" ] || fail "$f leaked out of the sandbox"
done
echo ok
