#!/bin/bash
# kvtool time agrees with python3's calendar for UTC dates and parses
# header dates into local seconds.
set -u
fail() { echo "FAIL: $*"; exit 1; }
for d in "1970 1 1 0 0 0" "2000 3 1 0 0 0" "2012 2 29 12 0 0" "2038 1 19 3 14 8" "2106 2 7 6 28 15"; do
    got=$("$KVTOOL" time unix $d) || fail "time unix $d failed"
    want=$(/usr/bin/python3 -c "import calendar,sys; print(calendar.timegm(tuple(map(int, sys.argv[1:]))))" $d)
    [ "$got" = "$want" ] || fail "time unix $d: $got != $want"
done
[ "$("$KVTOOL" time unix 1969 12 31 0 0 0)" = 0 ] || fail "years before 1970 give 0"
got=$(TZ=UTC0 "$KVTOOL" time rfc822 "Tue, 15 Nov 1994 08:12:31 +0200") || fail "rfc822 failed"
[ "$got" = 784879951 ] || fail "rfc822 in UTC: $got"
got=$(TZ=CET-1 "$KVTOOL" time rfc822 "Tue, 15 Nov 1994 08:12:31 +0200") || fail "rfc822 failed"
[ "$got" = 784883551 ] || fail "rfc822 gives local seconds: $got"
"$KVTOOL" time rfc822 "Tue, 15 Nov 1994 08:12:31 GMT" 2>/dev/null && fail "a zone name was accepted"
"$KVTOOL" time unix 2012 13 1 0 0 0 2>/dev/null && fail "month 13 was accepted"
"$KVTOOL" time bogus 2>/dev/null && fail "a bad subcommand was accepted"
echo ok
