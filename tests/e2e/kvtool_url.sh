#!/bin/bash
# kvtool url check answers per address whether a link may be opened.
set -u
fail() { echo "FAIL: $*"; exit 1; }
got=$("$KVTOOL" url check "https://example.org/a?b" "file:///etc/passwd" "mailto:x@example.org" \
    "javascript:alert(1)" "/bin/sh" "http://" "https://a b") || fail "url check failed"
want='ok https://example.org/a?b
refused file:///etc/passwd
ok mailto:x@example.org
refused javascript:alert(1)
refused /bin/sh
refused http://
refused https://a b'
[ "$got" = "$want" ] || fail "url check printed: $got"
"$KVTOOL" url check 2>/dev/null && fail "no address was accepted"
"$KVTOOL" url bogus x 2>/dev/null && fail "a bad subcommand was accepted"
echo ok
