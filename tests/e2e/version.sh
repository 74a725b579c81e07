#!/bin/bash
# kavrin version prints the packed version under an X server and exits 1
# with nothing printed when there is no display.
set -u
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT
out=$("$KV_TOOLS/with-xvfb" "$KAVRIN" version)
rc=$?
if [ $rc -ne 0 ] || [ "$out" != "0001000800000000" ]; then
    echo "FAIL: version under Xvfb gave rc=$rc output '$out'"
    exit 1
fi
out=$(env -u DISPLAY "$KAVRIN" version 2>/dev/null)
rc=$?
if [ $rc -ne 1 ] || [ -n "$out" ]; then
    echo "FAIL: version without a display gave rc=$rc output '$out'"
    exit 1
fi
echo "ok"
