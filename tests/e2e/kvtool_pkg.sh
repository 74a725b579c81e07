#!/bin/bash
# kvtool pkg and kavrin make from the shell: dump agrees with an
# independent reader on a package written by an independent writer, also
# inside an installer; make prints its fixed texts and answers; menu
# entries pass desktop-file-validate.
set -u
py=/usr/bin/python3
[ -x "$py" ] || { echo "skipped: /usr/bin/python3 is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
pkgpy="$KV_SOURCE_DIR/tests/data/package/pkgpy.py"
fail() { echo "FAIL: $*"; exit 1; }

cat > "$work/spec.json" <<'JSON'
{"version": [1, 2, 3, 4], "support_url": "https://s/", "publisher_url": "", "updates_url": "u", "manual_url": "",
 "strings": {"codename": "shell-demo", ".0000": "/opt/x", "name": "Shell \"Demo\""},
 "language_strings": {"0": {"t": "Title"}, "5": {"t": "Titre"}},
 "icon": {"folder": ".0000", "path": "i.png"},
 "menu_items": [{"name": "t", "command_folder": "pgm", "command_path": "run", "arguments": "",
                 "icon_folder": ".0000", "icon_path": "i.png", "comment": "", "flags": 1}],
 "files": [{"blob": 0, "attributes": 50791685, "folder": "pgm", "path": "run", "languages": [5]},
           {"blob": 4294967295, "attributes": 50857992, "folder": "pgm", "path": "empty", "languages": []}],
 "run_items": [{"label": "t", "command_folder": "pgm", "command_path": "run", "arguments": "-q\t\u0001\u007f \\ \"end\"", "preselected": 1}],
 "settings": [{"name": "n", "value_hex": "2a00"}],
 "deprecated": [{"codename": "old", "major": 65535}],
 "documents_hex": {"licence": "56524b48444f43460009000000789cfb0f0001000100ff000000000000000000000000"},
 "blobs": [{"data_hex": "23212f62696e2f73680a", "compressed": true}]}
JSON
"$py" "$pkgpy" write "$work/spec.json" "$work/p.pkg" || fail "the peer cannot write the package"
"$KVTOOL" pkg dump "$work/p.pkg" > "$work/dump.json" || fail "kvtool pkg dump refused the package"
"$py" "$pkgpy" read "$work/p.pkg" > "$work/peer.json" || fail "the peer cannot read its own package"
compare() {
    "$py" - "$1" "$2" <<'PY' || fail "kvtool pkg dump and the peer disagree"
import json, sys
a, b = json.load(open(sys.argv[1])), json.load(open(sys.argv[2]))
for k in b:
    if k == "blobs":
        assert [(x["size"], x["sha256"]) for x in a[k]] == [(x["size"], x["content_sha256"]) for x in b[k]], k
    else:
        assert a[k] == b[k], (k, a[k], b[k])
assert a["offset"] >= 0
PY
}
compare "$work/dump.json" "$work/peer.json"

# Inside an installer the offset comes from the script's first field.
{ printf '#!/bin/sh\nexport scenario_pos="000000064"\n'; head -c 21 /dev/zero | tr '\0' '#'; printf '\n'; } > "$work/inst"
[ "$(stat -c %s "$work/inst")" = 64 ] || fail "the test installer head is not 64 bytes"
cat "$work/p.pkg" >> "$work/inst"
"$KVTOOL" pkg dump "$work/inst" > "$work/dump2.json" || fail "kvtool pkg dump refused the installer"
grep -q '"offset": 64' "$work/dump2.json" || fail "the offset was not taken from the script"
compare "$work/dump2.json" "$work/peer.json"
"$KVTOOL" pkg dump "$work/inst" 64 > /dev/null || fail "an explicit offset was refused"

# A damaged package is refused with a message.
cp "$work/p.pkg" "$work/bad.pkg"
printf 'X' | dd of="$work/bad.pkg" bs=1 seek=60 conv=notrunc 2>/dev/null
if "$KVTOOL" pkg dump "$work/bad.pkg" > /dev/null 2> "$work/err"; then fail "a damaged package was accepted"; fi
grep -q "bad.pkg: the packed records are not a valid zlib stream\|bad.pkg: the records' SHA-256 digest does not match" \
    "$work/err" || fail "no reason for a damaged package: $(cat "$work/err")"

# make: fixed texts and answers, the same from kvtool and from kavrin.
printf '[General]\nlangs = ENG\nlangs ENG\n' > "$work/bad.scn"
out=$("$KVTOOL" pkg make --own /bin/ls "$work/none.scn" "$work/t" /bin/ls); rc=$?
[ $rc = 1 ] && [ "$out" = "(i) Loading scenario... FAIL (No source file)
$work/none.scn: the scenario cannot be opened: No such file or directory" ] || fail "missing scenario: rc=$rc '$out'"
out=$("$KVTOOL" pkg make "$work/bad.scn" "$work/t" /bin/ls); rc=$?
expect="(i) Loading scenario... ERROR:
 - at line 2: error code 6!
$work/bad.scn:3: langs must be followed by \"=\" and language codes"
[ $rc = 1 ] && [ "$out" = "$expect" ] || fail "bad scenario: rc=$rc '$out'"
printf '[General]\nlangs = ENG\n[Software]\ncodename = "c"\neula = "%s/eula/index"\n' "$work" > "$work/eula.scn"
out=$("$KVTOOL" pkg make "$work/eula.scn" "$work/t" /bin/ls); rc=$?
[ $rc = 1 ] && [ "$out" = "(i) Loading scenario... ERROR:
 - at line 4: error code 21!
$work/eula/index:1:1: Unable to open index: No such file or directory" ] || fail "eula: rc=$rc '$out'"
[ -e "$work/t" ] && fail "a failed scenario created the target"
if command -v Xvfb > /dev/null; then
    out=$("$KV_TOOLS/with-xvfb" "$KAVRIN" make "$work/bad.scn" "$work/t" /bin/ls); rc=$?
    [ $rc = 1 ] && [ "$out" = "$expect" ] || fail "kavrin make: rc=$rc '$out'"
    out=$("$KV_TOOLS/with-xvfb" "$KAVRIN" make "$work/bad.scn" "$work/t"); rc=$?
    [ $rc = 1 ] && [ -z "$out" ] || fail "kavrin make with two arguments: rc=$rc '$out'"
fi

# Menu entries.
if command -v desktop-file-validate > /dev/null; then
    mkdir -p "$work/apps" "$work/bin"
    ln -s "$(command -v which)" "$work/bin/which"
    json=$("$KVTOOL" pkg desktop "My Tool" "Utility;" /opt/t/run "-x --y" --icon /opt/t/i.png --comment "A tool" \
        --dir "$work/apps") || fail "kvtool pkg desktop failed"
    [ "$json" = "{\"path\": \"$work/apps/vrk-my-tool.desktop\"}" ] || fail "desktop answered '$json'"
    grep -qx 'Exec=/opt/t/run -x --y' "$work/apps/vrk-my-tool.desktop" || fail "Exec line"
    desktop-file-validate "$work/apps/vrk-my-tool.desktop" || fail "entry not valid"
    for tool in gksudo kdesudo none; do
        rm -f "$work/bin/gksudo" "$work/bin/kdesudo"
        [ $tool != none ] && { printf '#!/bin/sh\n' > "$work/bin/$tool"; chmod +x "$work/bin/$tool"; }
        PATH="$work/bin" "$KVTOOL" pkg desktop "Root $tool" "System;" "/opt/my t/run" "a;b \$x" --privileged \
            --dir "$work/apps" > /dev/null || fail "privileged entry with $tool"
        f="$work/apps/vrk-root-$tool.desktop"
        desktop-file-validate "$f" || fail "privileged entry with $tool not valid"
        case $tool in
        gksudo) grep -q '^Exec=gksudo "' "$f" && grep -qx 'Terminal=false' "$f" ;;
        kdesudo) grep -q '^Exec=kdesudo "' "$f" ;;
        none) grep -q '^Exec=bash -c "xhost +SI:localuser:root && sudo ' "$f" && grep -qx 'Terminal=true' "$f" ;;
        esac || fail "privileged form with $tool: $(grep Exec "$f")"
    done
    # Without gksudo and kdesudo an entry that does not use sudo needs no
    # terminal.
    rm -f "$work/bin/gksudo" "$work/bin/kdesudo"
    PATH="$work/bin" "$KVTOOL" pkg desktop "Plain" "Utility;" /opt/t/run --dir "$work/apps" > /dev/null ||
        fail "plain entry"
    grep -qx 'Terminal=false' "$work/apps/vrk-plain.desktop" || fail "plain entry: $(cat "$work/apps/vrk-plain.desktop")"
    desktop-file-validate "$work/apps/vrk-plain.desktop" || fail "plain entry not valid"
    if "$KVTOOL" pkg desktop "" "U;" /bin/x --dir "$work/apps" 2> /dev/null; then fail "an empty name was accepted"; fi
fi
echo ok
