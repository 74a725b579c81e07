#!/bin/bash
# kvtool pack: every language pack's source builds with the program's writer
# into a pack whose dump matches both the committed pack and the source
# texts; bad sources fail with a message and write nothing.
set -u
fail() { echo "FAIL: $*"; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
lang="$KV_SOURCE_DIR/resources/lang"

# The entries a source folder lists, in the dump's form and order.
expected() {
    /usr/bin/python3 - "$1" <<'PY'
import os, sys
sys.path.insert(0, os.path.join(os.environ['KV_SOURCE_DIR'], 'tools/gen'))
import langpacks
pack = langpacks.read_source(sys.argv[1])
esc = lambda b: b.decode('utf-8').replace('\\', '\\\\').replace('\n', '\\n').replace('\t', '\\t')
for name in sorted(pack['tables'], key=langpacks.padded_name):
    for i, t in sorted(pack['tables'][name].items()):
        print(f'{name}\t{i}\t{esc(t)}')
PY
}

n=0
for src in "$lang"/uxal/*/ "$lang"/lnames/; do
    code=$(basename "$src")
    committed="$lang/packs/uxal_$code.laux"
    [ "$code" = lnames ] && committed="$lang/packs/lnames.laux"
    "$KVTOOL" pack build "$src" "$dir/$code.laux" || fail "build $code"
    "$KVTOOL" pack dump "$dir/$code.laux" > "$dir/$code.built" || fail "dump $code"
    "$KVTOOL" pack dump "$committed" > "$dir/$code.committed" || fail "dump committed $code"
    expected "$src" > "$dir/$code.source" || fail "source $code"
    cmp -s "$dir/$code.built" "$dir/$code.committed" || fail "$code: built and committed packs differ"
    cmp -s "$dir/$code.built" "$dir/$code.source" || fail "$code: dump differs from the source"
    # The header: code and name as the source gives them.
    want=$(sed -n 's/^code //p' "$src/pack.txt")
    [ "$(head -c 19 "$dir/$code.laux" | tail -c 3)" = "$want" ] || fail "$code: code"
    n=$((n + 1))
done
[ $n = 13 ] || fail "expected 13 packs, built $n"
grep -q $'^uxal::progress\t2\t%s progress: %.01f%%. Time consumed' "$dir/eng.built" || fail "English progress text"
grep -q $'^uxal::folderchoose\t1\tFile already exists.\\\\nCurrent folder' "$dir/eng.built" || fail "escaped line break"
[ "$(grep -c . "$dir/eng.built")" = 78 ] || fail "English entry count"
grep -q $'^lnames\t1\tРусский$' "$dir/lnames.built" || fail "language names"

# Absent entries stay absent, escapes round-trip.
mkdir "$dir/small"
printf 'code ABC\nname Test\ntag UXALBASE\ntable t::a\n0 one\\\\two\\tthree\n2\n' > "$dir/small/pack.txt"
"$KVTOOL" pack build "$dir/small" "$dir/small.laux" || fail "small build"
[ "$("$KVTOOL" pack dump "$dir/small.laux")" = $'t::a\t0\tone\\\\two\\tthree\nt::a\t2\t' ] || fail "small dump"

# Bad sources and files.
mkdir "$dir/bad"
printf 'code ABCD\ntag X\ntable t\n0 x\n' > "$dir/bad/pack.txt"
"$KVTOOL" pack build "$dir/bad" "$dir/bad.laux" 2>"$dir/err" && fail "bad code accepted"
grep -q 'pack.txt:1' "$dir/err" || fail "error names the line"
printf 'code ABC\ntag X\n0 before any table\n' > "$dir/bad/pack.txt"
"$KVTOOL" pack build "$dir/bad" "$dir/bad.laux" 2>/dev/null && fail "entry before table accepted"
printf 'code ABC\ntag X\ntable t\n0 a\n0 b\n' > "$dir/bad/pack.txt"
"$KVTOOL" pack build "$dir/bad" "$dir/bad.laux" 2>/dev/null && fail "duplicate entry accepted"
printf 'code ABC\ntag X\ntable t\n0 bad \\q escape\n' > "$dir/bad/pack.txt"
"$KVTOOL" pack build "$dir/bad" "$dir/bad.laux" 2>/dev/null && fail "bad escape accepted"
[ -e "$dir/bad.laux" ] && fail "a failed build left a file"
"$KVTOOL" pack build "$dir/none" "$dir/x.laux" 2>/dev/null && fail "missing folder accepted"
head -c 30 "$lang/packs/uxal_eng.laux" > "$dir/cut.laux"
"$KVTOOL" pack dump "$dir/cut.laux" 2>/dev/null && fail "cut pack accepted"
"$KVTOOL" pack dump "$dir/missing.laux" 2>/dev/null && fail "missing pack accepted"
echo ok
