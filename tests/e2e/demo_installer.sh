#!/bin/bash
# kavrin make builds the demo installer from examples/demo, and kvtool pkg
# dump reads its package back with the welcome page, the readme and the
# licence agreement in English and German.
set -u
command -v Xvfb > /dev/null || { echo "skipped: Xvfb is missing"; exit 77; }
[ -x /usr/bin/python3 ] || { echo "skipped: /usr/bin/python3 is missing"; exit 77; }
work=$(mktemp -d)
export HOME="$work/home"
mkdir -p "$HOME"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
# The other build: this build with the ELF class and machine of the other
# architecture stands in for it (make reads only its header).
cp "$KAVRIN" "$work/other"
/usr/bin/python3 - "$work/other" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    head = bytearray(f.read(20))
    head[4], head[18], head[19] = (1, 3, 0) if head[4] == 2 else (2, 62, 0)
    f.seek(0)
    f.write(head)
PY
out=$(cd "$KV_SOURCE_DIR/examples/demo" && "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "$work/demo.sh" "$work/other")
rc=$?
[ $rc = 0 ] || fail "make answered $rc: $out"
[ "$(printf '%s\n' "$out" | tail -n1)" = "(i) DONE" ] || fail "make printed '$out'"
[ -x "$work/demo.sh" ] || fail "the installer is not executable"
"$KVTOOL" pkg dump "$work/demo.sh" > "$work/dump.json" || fail "kvtool pkg dump refused the installer"
/usr/bin/python3 - "$work/dump.json" <<'PY' || fail "the documents in the dump"
import json, sys
d = json.load(open(sys.argv[1]))
assert d["documents"]["readme_confirmation"] == 1
for kind in ("welcome", "readme", "licence"):
    assert d["documents"][kind] > 0, kind
    c = d["document_contents"][kind]
    assert sorted(c["languages"]) == ["0", "2"], (kind, c)
    assert all(n > 10 for n in c["languages"].values()), (kind, c)
    # The readme is several screens long with two links.
    links = 2 if kind == "readme" else 1
    assert c["pictures"] == 1 and c["links"] == links and c["fonts"] >= 2, (kind, c)
PY
echo ok
