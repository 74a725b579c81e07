#!/bin/bash
# kavrin version prints the packed version under an X server and exits 1
# with only the reason on stderr when there is no display; a bad command
# line prints a usage on stderr.
set -u
export HOME=$(mktemp -d)
trap 'rm -rf "$HOME"' EXIT
out=$("$KV_TOOLS/with-xvfb" "$KAVRIN" version)
rc=$?
if [ $rc -ne 0 ] || [ "$out" != "0001000800000000" ]; then
    echo "FAIL: version under Xvfb gave rc=$rc output '$out'"
    exit 1
fi
out=$(env -u DISPLAY "$KAVRIN" version 2>"$HOME/err")
rc=$?
if [ $rc -ne 1 ] || [ -n "$out" ] || ! grep -q "cannot open the X display (DISPLAY is not set)" "$HOME/err"; then
    echo "FAIL: version without a display gave rc=$rc output '$out' error '$(cat "$HOME/err")'"
    exit 1
fi
for args in "frobnicate" "make a b" "install"; do
    # shellcheck disable=SC2086
    out=$("$KV_TOOLS/with-xvfb" "$KAVRIN" $args 2>"$HOME/err")
    rc=$?
    if [ $rc -ne 1 ] || [ -n "$out" ] || ! grep -q "^usage: kavrin" "$HOME/err"; then
        echo "FAIL: '$args' gave rc=$rc output '$out' error '$(cat "$HOME/err")'"
        exit 1
    fi
done
grep -q 'fits no verb ("frobnicate")' <("$KV_TOOLS/with-xvfb" "$KAVRIN" frobnicate 2>&1) ||
    { echo "FAIL: no reason for an unknown verb"; exit 1; }
echo "ok"
