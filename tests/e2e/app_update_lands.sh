#!/bin/bash
# An offered update installed to its end, inside tools/sandbox-root under
# Xvfb with a loopback https update server (python3 http.server with ssl,
# a test authority made by openssl): the demo 1.0.2.0 is installed, then
# "kavrin update kavrin-demo" is driven with real key presses through
# Install and the save place, and the downloaded installer's wizard is
# driven to its end by tools/drive-wizard.sh. Twice: once with a 1.0.3.0
# whose files are all the same, once with one whose notes changed. Each
# time the record holds the new version, the files are the new package's
# (sha256sum), the unpacked installer's folder is gone, and the
# installed-software form, which showed "Update available" before (its
# pixels in the fourth column of the first row), no longer shows it.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for tool in xdotool xwd convert-im6.q16 openssl /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
shots="${KV_BUILD_DIR:-$work}/shots/app_update_lands"
mkdir -p "$shots"
cp "$KAVRIN" "$work/other"
/usr/bin/python3 - "$work/other" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    head = bytearray(f.read(20))
    head[4], head[18], head[19] = (1, 3, 0) if head[4] == 2 else (2, 62, 0)
    f.seek(0)
    f.write(head)
PY
# 1.0.2.0 as it stands; 1.0.3.0 with the same files and with other notes.
cp -r "$KV_SOURCE_DIR/examples/demo" "$work/same"
sed -i 's/^version = .*/version = "1.0.3.0"/' "$work/same/demo.scn"
cp -r "$work/same" "$work/changed"
echo "a note of 1.0.3" >> "$work/changed/files/share/notes-en.txt"
mkdir -p "$work/www/same" "$work/www/changed"
for d in "$KV_SOURCE_DIR/examples/demo:$work/demo-1.0.2.sh" "$work/same:$work/www/same/demo-1.0.3.sh" \
         "$work/changed:$work/www/changed/demo-1.0.3.sh"; do
    (cd "${d%%:*}" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "${d#*:}" "$work/other") \
        > "$work/make.log" 2>&1 || fail "make: $(cat "$work/make.log")"
done
for c in same changed; do
    tar -cf "$work/www/$c/kavrin-demo-1.0.3.tar" -C "$work/www/$c" demo-1.0.3.sh || fail "tar"
    rm "$work/www/$c/demo-1.0.3.sh"
done
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$work/demo-1.0.2.sh")
cp "$KAVRIN" "$work/kavrin"

cat > "$work/inside.sh" <<'SH'
set -u
fail() { echo "FAIL: $*"; [ -f "$tmp/update.log" ] && cat "$tmp/update.log"; exit 1; }
tmp=$(mktemp -d)
export HOME="$tmp/home"
unset SUDO_UID SUDO_GID SUDO_USER PKEXEC_UID
mkdir -p "$HOME/.vrk" "$HOME/Downloads" "$tmp/pki"
cd "$tmp/pki" || exit 1
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
{ openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=update e2e authority" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
  openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1 &&
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 2 -out leaf.pem -days 2 -extfile leaf.ext
} >/dev/null 2>&1 || fail "openssl"
cd "$tmp" || exit 1
/usr/bin/python3 "$KV_SOURCE_DIR/tests/net/peers/http_server.py" --protocol 1.1 --root "$WORK/www" \
    --cert "$tmp/pki/leaf.pem" --key "$tmp/pki/leaf.key" > "$tmp/port" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null; rm -rf "$tmp"' EXIT
for _ in $(seq 600); do [ -s "$tmp/port" ] && break; sleep 0.05; done
base="https://127.0.0.1:$(head -1 "$tmp/port")"
printf '1.0.3.0\r\n%s/%s/kavrin-demo-1.0.3.tar\r\n%s/\r\nNotes\r\n' "$base" "$CASE" "$base" > "$tmp/autocheck.php"
cp "$tmp/autocheck.php" "$WORK/www/$CASE/autocheck.php"
sys() { "$KVTOOL" cfg --user /etc/vrkcfg/vrk "$@"; }
sys set-str update/check "$base/$CASE/autocheck.php?softwareid=" set-str net/castore "$tmp/pki/ca.pem" save \
    >/dev/null || fail "cfg"
"$KVTOOL" cfg --user "$HOME/.vrk" set-str installer/temp "$HOME/Downloads" save >/dev/null || fail "cfg"

"$KVTOOL" inst run "$WORK/demo-1.0.2.sh" "$OFFSET" --lang 0 > "$tmp/first.log" || fail "1.0.2: $(cat "$tmp/first.log")"
demo=/usr/lib/kavrin-demo
version() { sys get-int install/kavrin-demo/ver | xargs printf '%016X'; }
[ "$(version)" = 0001000000020000 ] || fail "1.0.2 not recorded"
notes_before=$(sha256sum < "$demo/share/notes.txt")

window() {
    local w
    for _ in $(seq 600); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}
gone() {
    for _ in $(seq "$((${2:-30} * 20))"); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$1" 2>/dev/null && { kill "$1"; fail "the program did not end"; }
    wait "$1"
}
# offered NAME WANT: the installed-software form, once its first row is
# filled: 0 when its fourth column shows "Update available" (light blue
# text), 1 when it does not; the screenshot goes to NAME.png. The row's name
# comes before the update check's answer, so the form is watched until the
# answer is WANT (for 1: still so after 3 s), or for at most 100 looks.
offered() {
    "$WORK/kavrin" > /dev/null 2>&1 &
    local pid=$! w answer=2 want=$2 since=
    w=$(window kavrin) || fail "no installed-software form"
    for _ in $(seq 100); do
        sleep 0.2
        xwd -silent -id "$w" | convert-im6.q16 xwd:- "png:$SHOTS/$1.png" 2>/dev/null || continue
        answer=$(/usr/bin/python3 - "$SHOTS/$1.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
# The first row: the name in dark blue from x 75, the fourth column from x 560.
row = range(98, 124)
name = any(max(im.getpixel((x, y))) < 140 for x in range(75, 250) for y in row)
def blue(p):
    r, g, b = p
    # The text's light blue, not the list's focus mark (#3399FF) around the row.
    focus = abs(r - 0x33) < 30 and abs(g - 0x99) < 30 and b > 225
    return b > 150 and b - r > 70 and g > r and not focus
update = sum(blue(im.getpixel((x, y))) for x in range(560, 720) for y in row)
print(2 if not name else 0 if update > 20 else 1)
PY
)
        if [ "$answer" = "$want" ]; then
            [ "$want" = 0 ] && break
            [ -n "$since" ] || since=$SECONDS
            [ $((SECONDS - since)) -ge 3 ] && break
        else
            since=
        fi
    done
    kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null
    return "$answer"
}
offered "$CASE-form-before" 0; [ $? = 0 ] || fail "the form does not offer the update before it"

"$WORK/kavrin" update kavrin-demo > "$tmp/update.log" 2>&1 &
pid=$!
w=$(window "Software Package Update") || fail "no update form"
sleep 0.5
xdotool key Return
window "Save update file as..." > /dev/null || fail "no save place"
sleep 0.5
xdotool key Return
unpacked=
for _ in $(seq 600); do
    unpacked=$("$KVTOOL" cfg --user "$HOME/.vrk" get-str installer/unpacked 2>/dev/null) && break
    sleep 0.05
done
case "$unpacked" in /tmp/vrksopkg.??????) ;; *) fail "no unpacked folder recorded: '$unpacked'" ;; esac
mkdir -p "$SHOTS/$CASE-wizard"
bash "$KV_TOOLS/drive-wizard.sh" "Kavrin Demo software installer" "$SHOTS/$CASE-wizard" --update ||
    fail "the downloaded installer's wizard"
gone "$pid" 60; rc=$?
[ $rc = 0 ] || fail "kavrin update answered $rc"
grep -qx "Software Manager is exited with code 0" "$tmp/update.log" || fail "the installer's manager did not end with 0"
[ ! -e "$unpacked" ] || fail "the unpacked installer's folder stayed"
[ "$(version)" = 0001000000030000 ] || fail "recorded $(version) after the update"
src="$WORK/$CASE/files"
for f in bin/demo-tool share/data/settings.ini share/logs/empty.log; do
    [ "$(sha256sum < "$src/$f")" = "$(sha256sum < "$demo/$f")" ] || fail "$f differs"
done
notes_after=$(sha256sum < "$demo/share/notes.txt")
[ "$(sha256sum < "$src/share/notes-en.txt")" = "$notes_after" ] || fail "notes are not the new package's"
if [ "$CASE" = same ]; then
    [ "$notes_after" = "$notes_before" ] || fail "the same notes changed"
else
    [ "$notes_after" != "$notes_before" ] || fail "the changed notes were not replaced"
fi
offered "$CASE-form-after" 1; [ $? = 1 ] || fail "the form still offers the update"
echo inside-ok
SH
# The downloaded installer's script picks the build by uname -m: an i386
# program under test runs where the machine says i686.
arch=()
[ "$(od -An -tu1 -j4 -N1 "$KAVRIN" | tr -d ' ')" = 1 ] && arch=(setarch i686)
for c in same changed; do
    out=$(WORK="$work" CASE="$c" OFFSET="$offset" SHOTS="$shots" \
        "$KV_TOOLS/sandbox-root" "${arch[@]}" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
    printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$c: $out"
done
echo ok
