#!/bin/bash
# The message form under Xvfb, answered with real key presses (XTest
# through xdotool): kinds 1 to 3 end with 0 whatever closes the box, only
# kind 4 answered Yes gives 1, an unknown kind shows the carrier alone and
# ends at once; the carrier is 350 x 110 and titled from "zudo::resp".
set -u
command -v xdotool >/dev/null || { echo "skipped: xdotool is missing"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export KV_MSG_TMP="$tmp" KVTOOL
"$KV_TOOLS/with-xvfb" bash -s <<'EOS' || exit 1
set -u
fail() { echo "FAIL: $*"; exit 1; }
tmp=$KV_MSG_TMP
# answer KIND KEY [TEXT]: runs the form, presses KEY in the box; prints the
# result line and the carrier's size.
answer() {
    local kind=$1 key=$2 out="$tmp/out"
    : > "$out"
    if [ $# -ge 3 ]; then "$KVTOOL" app message "$kind" "$3" > "$out" 2>"$tmp/err" &
    else "$KVTOOL" app message "$kind" > "$out" 2>"$tmp/err" & fi
    local pid=$! i
    for i in $(seq 200); do grep -q '^box ' "$out" && break; sleep 0.05; done
    grep -q '^box ' "$out" || { kill $pid; fail "kind $kind: no box ($(cat "$tmp/err"))"; }
    size=$(xwininfo -name "Software manager" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')
    xdotool key "$key"
    wait $pid
    echo "$(grep '^result: ' "$out") $size"
}
while read -r kind key want; do
    got=$(answer "$kind" "$key" "A message\nin two lines") || exit 1
    [ "$got" = "result: $want 350x110" ] || fail "kind $kind answered with $key: $got"
done <<'ROWS'
1 Return 0
1 Escape 0
2 Return 0
3 Escape 0
3 Return 0
4 Return 1
4 Escape 0
ROWS
# A null message still shows a box.
[ "$(answer 4 Return)" = "result: 1 350x110" ] || fail "a null message"
# An unknown kind opens no box.
out=$(timeout 20 "$KVTOOL" app message 9 "never shown") || fail "kind 9 did not end"
[ "$out" = "result: 0" ] || fail "kind 9: $out"
EOS
echo ok
