#!/bin/bash
# The command block of the kavrin binary: found inside its .data section,
# armed, and cleaned back to a byte-identical file. The clean-copy writer
# also installs the manager icon under /usr/share/pixmaps, so it runs
# inside tools/sandbox-root.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
icon_before=no
[ -e /usr/share/pixmaps/vrk-soft-manager.png ] && icon_before=yes
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

at=$("$KVTOOL" app cmdblock find "$KAVRIN") || fail "find"
read -r off size < <(readelf -SW "$KAVRIN" | awk '$2 == ".data" { print $5, $6 }')
[ -n "$off" ] || fail "readelf shows no .data section"
start=$((16#$off)); end=$((start + 16#$size))
[ "$at" -ge "$start" ] && [ $((at + 8192)) -le "$end" ] || fail "the block at $at is not inside .data ($start..$end)"

# Armed with a package appended (mode 1), and naming a file (mode 2).
"$KVTOOL" app cmdblock arm "$KAVRIN" "$tmp/armed1" 1 "$(stat -c %s "$KAVRIN")" || fail "arm 1"
head -c 5000 /dev/urandom >> "$tmp/armed1"
"$KVTOOL" app cmdblock arm "$KAVRIN" "$tmp/armed2" 2 0 ./demo.vrk || fail "arm 2"
cmp -s "$KAVRIN" "$tmp/armed2" && fail "arming changed nothing"
[ "$("$KVTOOL" app cmdblock find "$tmp/armed2")" = -1 ] || fail "an armed copy still has a blank block"

# A damaged record list: the block's own record given bytes.
cp "$tmp/armed2" "$tmp/damaged"
printf '\x01\x00' | dd of="$tmp/damaged" bs=1 seek=$((at + 268 + 4)) conv=notrunc status=none

KVTOOL="$KVTOOL" KAVRIN="$KAVRIN" T="$tmp" "$KV_TOOLS/sandbox-root" bash -c '
    set -u
    fail() { echo "FAIL: $*"; exit 1; }
    for f in "$KAVRIN" "$T/armed1" "$T/armed2"; do
        rm -f /usr/share/pixmaps/vrk-soft-manager.png "$T/clean"
        "$KVTOOL" app cmdblock clean "$f" "$T/clean" || fail "clean $f"
        cmp "$KAVRIN" "$T/clean" || fail "the clean copy of $f differs"
        [ "$(identify-im6.q16 -format "%m %wx%h" /usr/share/pixmaps/vrk-soft-manager.png)" = "PNG 48x48" ] ||
            fail "no manager icon beside the clean copy of $f"
    done
    "$KVTOOL" app cmdblock clean "$T/damaged" "$T/clean2" 2>/dev/null && fail "a damaged record list was cleaned"
    [ -e "$T/clean2" ] && fail "a failed clean copy was left behind"
    exit 0
' || exit 1
if [ $icon_before = no ] && [ -e /usr/share/pixmaps/vrk-soft-manager.png ]; then
    fail "the manager icon leaked out of the sandbox"
fi
echo ok
