#!/bin/bash
# The base tests that need the fixed system folders (/etc/vrkcfg) run
# inside tools/sandbox-root, where /etc is a private overlay.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
prog="$KV_BUILD_DIR/tests/test_base"
[ -x "$prog" ] || { echo "FAIL: $prog is missing"; exit 1; }
KV_IN_SANDBOX=1 "$KV_TOOLS/sandbox-root" "$prog" --gtest_filter='*InSandbox*' || exit 1
[ -e /etc/vrkcfg/vrktest ] && { echo "FAIL: /etc/vrkcfg/vrktest leaked out of the sandbox"; exit 1; }
echo ok
