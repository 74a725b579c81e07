#!/bin/bash
# kvtool conv, case, compose, sum and b64 against outside tools: glibc's
# iconv, python3 (codecs, unicodedata, zlib), cksum and base64.
set -u
fail() { echo "FAIL: $*"; exit 1; }
PY=/usr/bin/python3
for peer in iconv cksum base64 "$PY"; do
    command -v "$peer" >/dev/null || { echo "peer $peer is not installed"; exit 77; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT

# conv: single-byte pages both ways, double-byte and stateful pages in,
# UTF-16LE on either side.
"$PY" -c 'import sys; sys.stdout.buffer.write(bytes(range(0x20, 0x7F)) + bytes(range(0xA0, 0x100)))' >"$dir/latin1"
for pair in 1252:CP1252 28591:ISO-8859-1 28605:ISO-8859-15 1251:CP1251 866:IBM866 20866:KOI8-R; do
    cp=${pair%%:*} name=${pair#*:}
    iconv -f ISO-8859-1 -t "$name" -c <"$dir/latin1" >"$dir/in.$cp" 2>/dev/null
    iconv -f "$name" -t UTF-8 <"$dir/in.$cp" >"$dir/want.$cp" || fail "iconv $name"
    "$KVTOOL" conv "$cp" 65001 <"$dir/in.$cp" >"$dir/got.$cp" || fail "conv $cp 65001"
    cmp -s "$dir/got.$cp" "$dir/want.$cp" || fail "conv $cp to UTF-8 differs from iconv"
    "$KVTOOL" conv 65001 "$cp" <"$dir/want.$cp" >"$dir/back.$cp" || fail "conv 65001 $cp"
    cmp -s "$dir/back.$cp" "$dir/in.$cp" || fail "conv UTF-8 to $cp does not give the bytes back"
done
text='日本語のテキスト、ｶﾀｶﾅ and ASCII. 한국어 텍스트. 简体中文文本。'
for pair in 932:CP932 936:CP936 949:CP949 51932:EUC-JP 51949:EUC-KR 50221:ISO-2022-JP; do
    cp=${pair%%:*} name=${pair#*:}
    sample=$(printf '%s' "$text" | iconv -f UTF-8 -t "$name" -c 2>/dev/null | iconv -f "$name" -t UTF-8)
    printf '%s' "$sample" | iconv -f UTF-8 -t "$name" >"$dir/in.$cp"
    got=$("$KVTOOL" conv "$cp" 65001 <"$dir/in.$cp") || fail "conv $cp 65001"
    [ "$got" = "$sample" ] || fail "conv $cp: '$got' != '$sample'"
    "$KVTOOL" conv 65001 "$cp" </dev/null 2>/dev/null >/dev/null
    printf 'x' | "$KVTOOL" conv 65001 "$cp" >/dev/null 2>&1 && fail "conv wrote code page $cp"
done
printf '%s' "$text" | iconv -f UTF-8 -t UTF-16LE >"$dir/want.1200"
printf '%s' "$text" | "$KVTOOL" conv 65001 1200 >"$dir/got.1200" || fail "conv 65001 1200"
cmp -s "$dir/got.1200" "$dir/want.1200" || fail "conv to UTF-16LE differs from iconv"
got=$("$KVTOOL" conv 1200 0 <"$dir/want.1200") || fail "conv 1200 0"
[ "$got" = "$text" ] || fail "conv from UTF-16LE"
printf 'abc' | "$KVTOOL" conv 1200 65001 >/dev/null 2>&1 && fail "an odd UTF-16 byte count was accepted"
printf 'abc' | "$KVTOOL" conv 1253 65001 >/dev/null 2>&1 && fail "code page 1253 was accepted"
"$KVTOOL" conv 65001 >/dev/null 2>&1 && fail "conv without TO was accepted"

# case: one-to-one letters change case as python3 maps them.
letters='Hello Wörld ÀÉÎÕÜ àéîõü ΑΒΓΔ αβγδ АБВГД абвгд ԱԲԳ աբգ ⅰⅱ ⓐⓑ ａｂｃ ＡＢＣ'
for dir_ in lower upper; do
    want=$(printf '%s' "$letters" | "$PY" -c "import sys; sys.stdout.write(sys.stdin.read().$dir_())")
    got=$(printf '%s' "$letters" | "$KVTOOL" case $dir_) || fail "case $dir_"
    [ "$got" = "$want" ] || fail "case $dir_: '$got' != '$want'"
done
[ "$(printf 'straße İ' | "$KVTOOL" case upper)" = "STRAßE İ" ] || fail "case upper of letters without a pair"

# compose: decomposed text comes out as python3's NFC; control characters
# become ".".
decomposed=$("$PY" -c 'import unicodedata,sys; sys.stdout.write(unicodedata.normalize("NFD", "Ça été déjà vu, Ångström, Ελληνικά, 한국어"))')
want=$("$PY" -c 'import unicodedata,sys; sys.stdout.write(unicodedata.normalize("NFC", sys.argv[1]))' "$decomposed")
got=$(printf '%s' "$decomposed" | "$KVTOOL" compose) || fail "compose"
[ "$got" = "$want" ] || fail "compose: '$got' != '$want'"
[ "$(printf 'a\tb\n' | "$KVTOOL" compose)" = "a.b." ] || fail "compose of control characters"

# sum: CRC-32 and Adler-32 as zlib computes them, cksum as the command.
head -c 100000 /dev/urandom >"$dir/random"
: >"$dir/empty"
printf '123456789' >"$dir/digits"
for f in random empty digits; do
    for alg in crc32 adler32; do
        want=$("$PY" -c "import zlib,sys; print('%08x' % zlib.$alg(open(sys.argv[1],'rb').read()))" "$dir/$f")
        got=$("$KVTOOL" sum $alg "$dir/$f") || fail "sum $alg $f"
        [ "$got" = "$want" ] || fail "sum $alg $f: $got != $want"
    done
    want=$(cksum <"$dir/$f" | cut -d' ' -f1)
    got=$("$KVTOOL" sum cksum "$dir/$f") || fail "sum cksum $f"
    [ "$got" = "$want" ] || fail "sum cksum $f: $got != $want"
done
[ "$("$KVTOOL" sum crc32c "$dir/digits")" = "e3069283" ] || fail "sum crc32c"
[ "$("$KVTOOL" sum crc64 "$dir/digits")" = "83fbba34afe8b413" ] || fail "sum crc64"
"$KVTOOL" sum crc32 "$dir/missing" 2>/dev/null && fail "a missing file was summed"
"$KVTOOL" sum md5 "$dir/digits" 2>/dev/null && fail "an unknown checksum was accepted"

# b64: the encoding of base64 -w0, decoded back.
[ "$("$KVTOOL" b64 enc <"$dir/random")" = "$(base64 -w0 <"$dir/random")" ] || fail "b64 enc"
"$KVTOOL" b64 enc <"$dir/random" | "$KVTOOL" b64 dec >"$dir/back" || fail "b64 dec"
cmp -s "$dir/back" "$dir/random" || fail "b64 round trip"
[ "$(printf 'YWJj\nZGVm' | "$KVTOOL" b64 dec)" = "abc" ] || fail "b64 dec stops at a line break"
printf '=' | "$KVTOOL" b64 dec >/dev/null 2>&1 && fail "b64 dec of no Base64 text succeeded"
[ -z "$("$KVTOOL" b64 enc </dev/null)" ] || fail "b64 enc of nothing"
echo ok
