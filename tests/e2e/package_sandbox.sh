#!/bin/bash
# The package tests that write the real applications folder run inside
# tools/sandbox-root, where /usr/share/applications is a private overlay.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
prog="$KV_BUILD_DIR/tests/test_package"
[ -x "$prog" ] || { echo "FAIL: $prog is missing"; exit 1; }
KV_IN_SANDBOX=1 "$KV_TOOLS/sandbox-root" "$prog" --gtest_filter='*InSandbox*' || exit 1
[ -e /usr/share/applications/vrk-sandbox-tool.desktop ] && { echo "FAIL: the entry leaked out of the sandbox"; exit 1; }
echo ok
