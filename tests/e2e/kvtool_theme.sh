#!/bin/bash
# kvtool theme dump lists the built-in theme: 25 metric rows, 76 colours and
# 160 image sizes.
set -u
fail() { echo "FAIL: $*"; exit 1; }
out=$("$KVTOOL" theme dump) || fail "theme dump"
[ "$(grep -c '^metric ' <<<"$out")" = 25 ] || fail "metric lines"
[ "$(grep -c '^colour ' <<<"$out")" = 76 ] || fail "colour lines"
[ "$(grep -c '^image ' <<<"$out")" = 160 ] || fail "image lines"
grep -qx 'metric 0 30 16 100' <<<"$out" || fail "metric 0"
grep -qx 'metric 5 22 0 10' <<<"$out" || fail "metric 5"
grep -qx 'colour 7 0x00FF4040' <<<"$out" || fail "colour 7"
grep -qx 'colour 75 0x00F8F8F8' <<<"$out" || fail "colour 75"
grep -qx 'image 0 5x30' <<<"$out" || fail "image 0"
grep -qx 'image 86 14x14' <<<"$out" || fail "image 86"
grep -qx 'image 159 16x16' <<<"$out" || fail "image 159"
"$KVTOOL" theme show 2>/dev/null && fail "unknown subcommand accepted"
echo ok
