#!/bin/bash
# kvtool tree sort orders like byte-wise sort and drops duplicates; tree
# shape prints the tree's shape; tree remove prints it after removals.
set -u
fail() { echo "FAIL: $*"; exit 1; }
input=$(printf 'pear\nApple\napple\n\xc3\xa9clair\nzebra\napple\nap\n')
got=$(printf '%s\n' "$input" | "$KVTOOL" tree sort) || fail "tree sort failed"
want=$(printf '%s\n' "$input" | LC_ALL=C sort -u)
[ "$got" = "$want" ] || fail "tree sort: '$got' != '$want'"
[ "$("$KVTOOL" tree shape 1 2 3 4 5 6 7)" = "4(2(1,3),6(5,7))" ] || fail "ascending shape"
[ "$("$KVTOOL" tree shape 1 3 2)" = "3(1(·,2),·)" ] || fail "zig-zag shape"
[ "$("$KVTOOL" tree shape)" = "" ] || fail "empty shape"
[ "$("$KVTOOL" tree remove 1 2 3 4 5 6 7 -- 4)" = "2(1,5(3,6(·,7)))" ] || fail "remove the root"
[ "$("$KVTOOL" tree remove 1 2 3 4 5 6 7 8 -- 7 99)" = "4(2(1,3),6(5,8))" ] || fail "remove with an absent key"
[ "$("$KVTOOL" tree remove 2 1 3 -- 2 1 3)" = "" ] || fail "remove everything"
[ "$("$KVTOOL" tree remove 1 2 3 --)" = "2(1,3)" ] || fail "remove nothing"
"$KVTOOL" tree remove 1 2 3 2>/dev/null && fail "remove without -- was accepted"
"$KVTOOL" tree remove 1 -- y 2>/dev/null && fail "a bad key to remove was accepted"
"$KVTOOL" tree shape x 2>/dev/null && fail "a bad number was accepted"
"$KVTOOL" tree bogus 2>/dev/null && fail "a bad subcommand was accepted"
echo ok
