#!/bin/bash
# Runs of kavrin that save nothing write nothing to the system store: inside
# tools/sandbox-root, with /etc/vrkcfg removed from its overlay, "version",
# "--help", an unknown verb, refused command lines and refusals of the
# update and uninstall roads leave /etc/vrkcfg missing; a real install then
# makes it.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
command -v Xvfb > /dev/null || { echo "skipped: Xvfb is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/inside.sh" <<'SH'
set -u
fail() { echo "FAIL: $*"; exit 1; }
export HOME="$WORK/home"
mkdir -p "$HOME"
rm -rf /etc/vrkcfg
while IFS='|' read -r words rc; do
    # shellcheck disable=SC2086
    "$KAVRIN" $words > "$WORK/out" 2> "$WORK/err"
    got=$?
    [ "$got" = "$rc" ] || fail "'$words' exit $got: $(cat "$WORK/err")"
    [ ! -e /etc/vrkcfg ] || fail "'$words' made /etc/vrkcfg: $(find /etc/vrkcfg)"
done <<'ROWS'
version|0
--help|1
frobnicate|1
version extra|1
install /nonexistent zz|1
uninstall|1
update nothing-installed quite|1
update a/b quite|1
make a b|1
ROWS
"$KVTOOL" inst uninstall nothing-installed > "$WORK/out"
grep -qx "status: 2" "$WORK/out" || fail "uninstall of an unknown package: $(cat "$WORK/out")"
[ ! -e /etc/vrkcfg ] || fail "the uninstall refusal made /etc/vrkcfg"
out=$("$KVTOOL" inst run "$WORK/demo.sh" "$OFFSET" --lang 0) || fail "install: $out"
[ -f /etc/vrkcfg/vrk/install ] || fail "the install recorded nothing in /etc/vrkcfg/vrk"
echo inside-ok
SH
. "$KV_SOURCE_DIR/tests/e2e/helpers/otherbuild.sh"
other_build "$KAVRIN" "$work/other"
(cd "$KV_SOURCE_DIR/examples/demo" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "$work/demo.sh" "$work/other") \
    > "$work/make.log" 2>&1 || { echo "FAIL: make: $(cat "$work/make.log")"; exit 1; }
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$work/demo.sh")
out=$(WORK="$work" OFFSET="$offset" "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || { echo "FAIL: $out"; exit 1; }
echo ok
