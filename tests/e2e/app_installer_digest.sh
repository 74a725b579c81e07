#!/bin/bash
# The installer's check of the manager it carries, inside tools/sandbox-root
# under Xvfb: kavrin make writes each build's SHA-256 into the script; an
# installer with a byte of its manager changed, or cut short inside it,
# prints "Re-download package from the vendor!", exits 1 and installs
# nothing (no window opens); the intact installer, its wizard driven by
# tools/drive-wizard.sh, installs the manager byte for byte as the script
# extracted it (sha256sum equals the script's digest); and the same program
# started by hand with one byte more installs the package but not itself.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for p in xdotool Xvfb xwd convert-im6.q16 sha256sum /usr/bin/python3; do
    command -v $p > /dev/null || { echo "skipped: $p is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cp "$KAVRIN" "$work/other"
/usr/bin/python3 - "$work/other" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    head = bytearray(f.read(20))
    head[4], head[18], head[19] = (1, 3, 0) if head[4] == 2 else (2, 62, 0)
    f.seek(0)
    f.write(head)
PY
(cd "$KV_SOURCE_DIR/examples/demo" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "$work/demo.sh" \
    "$work/other") > "$work/make.log" 2>&1 || fail "make: $(cat "$work/make.log")"
# The build this machine runs: the x86-64 one for an x86-64 program under
# test, else the i386 one (then the script runs where uname says i686).
arch=()
branch=1
if [ "$(od -An -tu1 -j4 -N1 "$KAVRIN" | tr -d ' ')" = 1 ]; then
    arch=(setarch i686)
    branch=2
fi
field() { sed -n "s/^ *export $1=\"\\([0-9a-f]*\\)\";\$/\\1/p" "$work/demo.sh" | sed -n "${branch}p"; }
pos=$(field src_pos) count=$(field src_count) digest=$(field src_sha256)
[ ${#digest} = 64 ] || fail "no digest in the script: '$digest'"
pos=$((10#$pos)) count=$((10#$count))
# The digest is the one of the blocks the script extracts.
[ "$(tail -c +$((pos * 32 + 1)) "$work/demo.sh" | head -c $((count * 32)) | sha256sum | cut -c1-64)" = "$digest" ] ||
    fail "the script's digest is not the one of its build's blocks"
cp "$work/demo.sh" "$work/byte.sh"
/usr/bin/python3 - "$work/byte.sh" $((pos * 32 + count * 16)) <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    f.seek(int(sys.argv[2]))
    b = f.read(1)
    f.seek(int(sys.argv[2]))
    f.write(bytes([b[0] ^ 0x10]))
PY
head -c $((pos * 32 + count * 16)) "$work/demo.sh" > "$work/cut.sh"
tail -c +$((pos * 32 + 1)) "$work/demo.sh" | head -c $((count * 32)) > "$work/manager"
cat "$work/manager" > "$work/longer"
printf x >> "$work/longer"
chmod 755 "$work"/*.sh "$work/manager" "$work/longer"

cat > "$work/inside.sh" <<'SH'
set -u
fail() { echo "FAIL: $*"; exit 1; }
export HOME=$(mktemp -d)
unset SUDO_UID SUDO_GID SUDO_USER PKEXEC_UID
title="Kavrin Demo software installer"
for damaged in byte cut; do
    sh "$WORK/$damaged.sh" > "$WORK/$damaged.log" 2>&1
    rc=$?
    [ $rc = 1 ] || fail "$damaged: exit $rc: $(cat "$WORK/$damaged.log")"
    grep -qx "Re-download package from the vendor!" "$WORK/$damaged.log" || fail "$damaged: $(cat "$WORK/$damaged.log")"
    xdotool search --onlyvisible --class '^Kavrin$' > /dev/null 2>&1 && fail "$damaged: a window opened"
    [ ! -e /usr/bin/kavrin ] && [ ! -e /usr/lib/kavrin-demo ] || fail "$damaged: something was installed"
done

sh "$WORK/demo.sh" > "$WORK/good.log" 2>&1 &
pid=$!
bash "$KV_TOOLS/drive-wizard.sh" "$title" || fail "the wizard of the intact installer"
wait $pid; rc=$?
[ $rc = 0 ] || fail "the intact installer: exit $rc: $(cat "$WORK/good.log")"
[ "$(sha256sum < /usr/bin/kavrin | cut -c1-64)" = "$DIGEST" ] || fail "the installed manager is not the checked build"

# The program started by hand with a byte more is not the installer's
# build: the package is installed, the manager is not copied.
"$KVTOOL" inst uninstall kavrin-demo > /dev/null || fail "uninstall"
rm -f /usr/bin/kavrin
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$WORK/demo.sh")
"$WORK/longer" install "$WORK/demo.sh" "$offset" > "$WORK/longer.log" 2>&1 &
pid=$!
bash "$KV_TOOLS/drive-wizard.sh" "$title" || fail "the wizard of the longer program"
wait $pid; rc=$?
[ $rc = 0 ] || fail "the longer program: exit $rc"
[ -x /usr/lib/kavrin-demo/bin/demo-tool ] || fail "the package was not installed"
[ ! -e /usr/bin/kavrin ] || fail "a program that is not the installer's build was installed as the manager"
echo inside-ok
SH
out=$(WORK="$work" DIGEST="$digest" "$KV_TOOLS/sandbox-root" "${arch[@]}" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
echo ok
