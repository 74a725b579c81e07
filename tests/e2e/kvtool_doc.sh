#!/bin/bash
# kvtool doc: compiled documents read the same through kvtool doc dump as
# through an independent Python reader, every stream is deflated at level
# 5, errors come as FILE:LINE:COLUMN: MESSAGE, and a layout keeps every box
# inside its width and reports a zone for every link drawn.
set -u
py=/usr/bin/python3
[ -x "$py" ] || { echo "skipped: /usr/bin/python3 is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
peer="$KV_SOURCE_DIR/tests/data/documents/sidocpy.py"
demo="$KV_SOURCE_DIR/examples/demo/docs"

for doc in "$demo/welcome" "$demo/readme" "$demo/licence" "$KV_SOURCE_DIR/tests/data/documents/every-record"; do
    name=$(basename "$doc")
    out=$("$KVTOOL" doc compile "$doc/index" "$work/$name.vrkhdocf" 2>&1) || fail "compile $name: $out"
    [ -z "$out" ] || fail "compile $name printed '$out'"
    "$KVTOOL" doc dump "$work/$name.vrkhdocf" > "$work/$name.kv" || fail "dump $name"
    "$py" "$peer" dump "$work/$name.vrkhdocf" > "$work/$name.py" || fail "the peer refused $name"
    cmp -s "$work/$name.kv" "$work/$name.py" || { diff "$work/$name.kv" "$work/$name.py" | head; fail "dumps of $name differ"; }
    "$py" "$peer" levels "$work/$name.vrkhdocf" > "$work/$name.levels"
    grep -q differs "$work/$name.levels" && fail "$name: a stream not deflated at level 5: $(cat "$work/$name.levels")"
    grep -q . "$work/$name.levels" || fail "$name: no deflated stream"
done
# Every quoted text of a dump is a JSON string.
"$py" - "$work"/*.kv <<'PY' || fail "a dump quotes a text that is not a JSON string"
import json, re, sys
for path in sys.argv[1:]:
    for line in open(path, encoding="utf-8", errors="surrogateescape"):
        for s in re.findall(r'"(?:[^"\\]|\\.)*"', line):
            json.loads(s)
PY
grep -q '^language 0 ENG$' "$work/welcome.kv" && grep -q '^language 2 DEU$' "$work/welcome.kv" || fail "demo languages"
grep -q '^  0 96x64$' "$work/welcome.kv" || fail "the demo picture"
grep -q 'imagelink pict=0 8x6 ref=1' "$work/every-record.kv" || fail "picture link"

# Errors: the record on stderr (line and column from 1), exit 1, no output
# file.
mkdir -p "$work/bad"
printf 'ENG = "./en"\n' > "$work/bad/index"
printf 'fine\n<b>x</i>\n' > "$work/bad/en"
err=$("$KVTOOL" doc compile "$work/bad/index" "$work/bad.vrkhdocf" 2>&1 >/dev/null); rc=$?
[ $rc = 1 ] && [ "$err" = "$work/bad/en:2:5: close tag mismatch" ] || fail "markup error: rc=$rc '$err'"
[ -e "$work/bad.vrkhdocf" ] && fail "a failed compile wrote its output"
err=$("$KVTOOL" doc compile "$work/none" "$work/x" 2>&1); rc=$?
[ $rc = 1 ] && [ "$err" = "$work/none:1:1: Unable to open index" ] || fail "missing index: rc=$rc '$err'"
printf 'ENG "x"\n' > "$work/bad/index2"
err=$("$KVTOOL" doc compile "$work/bad/index2" "$work/x" 2>&1); rc=$?
[ $rc = 1 ] && [ "$err" = "$work/bad/index2:1:5: expected EQ sign after lang code" ] || fail "index: '$err'"
# An index named without a folder is read from the working folder.
(cd "$work/bad" && printf 'ENG = "./fine"\n' > idx && printf 'fine words\n' > fine &&
    "$KVTOOL" doc compile idx "$work/bare.vrkhdocf") || fail "a bare index name was refused"
printf 'x' > "$work/junk"
"$KVTOOL" doc dump "$work/junk" > /dev/null 2>&1 && fail "a file that is no document was dumped"
"$KVTOOL" doc dump > /dev/null 2>&1 && fail "dump without a file"

# Layout: boxes inside the width, zones for the links, narrower is taller.
"$KVTOOL" doc layout "$work/welcome.vrkhdocf" ENG 400 > "$work/l400" || fail "layout at 400"
"$KVTOOL" doc layout "$work/welcome.vrkhdocf" 0 220 > "$work/l220" || fail "layout at 220"
"$KVTOOL" doc layout "$work/welcome.vrkhdocf" DEU 400 > /dev/null || fail "layout in German"
"$py" - "$work/l400" "$work/l220" <<'PY' || fail "layout check"
import re, sys
def read(path, width):
    lines = open(path).read().splitlines()
    m = re.match(r"document (\d+)x(\d+) measured (\d+)x(\d+)$", lines[0])
    assert m, lines[0]
    links, zones = [], []
    for l in lines[1:]:
        if l.startswith("zone "):
            zones.append(tuple(int(v) for v in l.split()[-4:]))
            continue
        x, y, w, h = (int(v) for v in l.split()[-4:])
        assert x >= 0 and y >= 0 and x + w <= width, l
        if l.strip().startswith("link "):
            links.append((x, y, w, h))
    assert links and links == zones, (links, zones)
    return int(m.group(2))
assert read(sys.argv[2], 220) > read(sys.argv[1], 400)
PY
"$KVTOOL" doc layout "$work/welcome.vrkhdocf" FRA 400 > /dev/null 2>&1 && fail "a language without a body"
"$KVTOOL" doc layout "$work/welcome.vrkhdocf" ENG 0 > /dev/null 2>&1 && fail "width 0"
echo ok
