#!/bin/bash
# The application tests that load the configuration store as the program
# does (the system tree in /etc/vrkcfg) run inside tools/sandbox-root, where
# /etc is a private overlay.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
prog="$KV_BUILD_DIR/tests/test_app"
[ -x "$prog" ] || { echo "FAIL: $prog is missing"; exit 1; }
before=no
[ -e /etc/vrkcfg/vrk ] && before=yes
KV_IN_SANDBOX=1 "$KV_TOOLS/sandbox-root" "$prog" --gtest_filter='*InSandbox*' || exit 1
if [ $before = no ] && [ -e /etc/vrkcfg/vrk ]; then
    echo "FAIL: /etc/vrkcfg/vrk leaked out of the sandbox"
    exit 1
fi
echo ok
