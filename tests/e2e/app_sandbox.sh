#!/bin/bash
# The application tests that load the configuration store as the program
# does (the system tree in /etc/vrkcfg) run inside tools/sandbox-root, where
# /etc is a private overlay. Other tests run the program as root outside the
# sandbox and may make /etc/vrkcfg/vrk at the same time, so the leak check
# looks for a marker that only the sandboxed run writes there.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
prog="$KV_BUILD_DIR/tests/test_app"
[ -x "$prog" ] || { echo "FAIL: $prog is missing"; exit 1; }
marker="/etc/vrkcfg/vrk/.sandbox-check-$$"
KV_IN_SANDBOX=1 "$KV_TOOLS/sandbox-root" bash -c \
    '"$1" --gtest_filter="*InSandbox*" && mkdir -p /etc/vrkcfg/vrk && touch "$2"' _ "$prog" "$marker" || exit 1
if [ -e "$marker" ]; then
    rm -f "$marker"
    echo "FAIL: /etc/vrkcfg/vrk leaked out of the sandbox"
    exit 1
fi
echo ok
