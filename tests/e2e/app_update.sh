#!/bin/bash
# kavrin update under Xvfb inside tools/sandbox-root, with a temporary HOME
# and a loopback https update server (python3 http.server with ssl, a test
# authority made by openssl, named through "net/castore"), driven with
# real key presses (xdotool): the messages and exit codes of a package that
# is not installed and of one that needs no update, quiet or not; the
# update information form (screenshots), Escape, Not now from the keyboard,
# Enter through the save place, the download and the start of the unpacked
# installer; and a download cut short: the retry question, the retry from
# the first byte and Stop in the progress form.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for tool in xdotool xwd convert-im6.q16 openssl /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
shots="${KV_BUILD_DIR:-$tmp}/shots/app_update"
mkdir -p "$shots"
export KV_UPD_TMP="$tmp" KV_UPD_SHOTS="$shots" KAVRIN KVTOOL KV_SOURCE_DIR
"$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash -s <<'EOS' || exit 1
set -u
tmp=$KV_UPD_TMP
fail() { echo "FAIL: $*"; [ -f "$tmp/err" ] && cat "$tmp/err"; exit 1; }
export HOME="$tmp/home"
mkdir -p "$HOME/.vrk" "$tmp/www" "$tmp/dl" "$tmp/pki" "$tmp/pkg"

# The test authority and a certificate for 127.0.0.1.
cd "$tmp/pki" || exit 1
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
{ openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=update e2e authority" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
  openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1 &&
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 2 -out leaf.pem -days 2 -extfile leaf.ext
} >/dev/null 2>&1 || fail "openssl"
cd "$tmp" || exit 1

/usr/bin/python3 "$KV_SOURCE_DIR/tests/net/peers/http_server.py" --protocol 1.1 --root "$tmp/www" \
    --cert "$tmp/pki/leaf.pem" --key "$tmp/pki/leaf.key" > "$tmp/port" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 600); do [ -s "$tmp/port" ] && break; sleep 0.05; done
port=$(head -1 "$tmp/port")
[ -n "$port" ] || fail "no server"
base="https://127.0.0.1:$port"

# The new build: a tar whose installer notes that it ran.
printf '#!/bin/sh\nstat -c %%a "$(dirname "$0")" > %s/installer-mode\necho "$0" > %s/installer-ran\n' "$tmp" "$tmp" \
    > "$tmp/pkg/setup.sh"
chmod 755 "$tmp/pkg/setup.sh"
echo notes > "$tmp/pkg/readme.txt"
tar -cf "$tmp/www/demo-1.0.3.tar" -C "$tmp/pkg" setup.sh readme.txt || fail "tar"
printf '1.0.3.0\r\n%s/demo-1.0.3.tar\r\n%s/\r\nWhat changed:\r\n- the update road works\r\n' "$base" "$base" \
    > "$tmp/www/autocheck.php"

cfg() { "$KVTOOL" cfg --user "$HOME/.vrk" "$@" save >/dev/null || fail "cfg $*"; }
cfg set-str update/check "$base/autocheck.php?softwareid=" set-str net/castore "$tmp/pki/ca.pem" \
    set-str installer/temp "$tmp/dl" \
    set-i64 install/demo/ver 0x0001000000020000 set-str install/demo/name "Kavrin Demo" \
    set-i64 install/same/ver 0x0001000000030000 set-str install/same/name "Same Demo"

# window NAME: waits for a window of that name, prints its id.
window() {
    local w i
    for i in $(seq 600); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}
shot() { xwd -silent -id "$1" | convert-im6.q16 xwd:- "png:$KV_UPD_SHOTS/$2.png"; }
# gone PID: waits up to 30 s for the program; answers its status.
gone() {
    local i
    for i in $(seq 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$1" 2>/dev/null && { kill "$1"; fail "the program did not end"; }
    wait "$1"
}

# Quiet runs show nothing and only answer.
for row in "nothere:1" "same:0" "a/b:1"; do
    timeout 30 "$KAVRIN" update "${row%%:*}" quite 2>"$tmp/err"; rc=$?
    [ "$rc" = "${row##*:}" ] || fail "quiet ${row%%:*}: exit $rc"
done

# Not quiet: a message box, closed with Enter.
for row in "nothere:1" "same:0"; do
    "$KAVRIN" update "${row%%:*}" 2>"$tmp/err" &
    pid=$!
    w=$(window "Software manager") || { kill $pid; fail "no message for ${row%%:*}"; }
    sleep 0.3
    shot "$w" "message-${row%%:*}"
    xdotool key Return
    gone $pid; rc=$?
    [ "$rc" = "${row##*:}" ] || fail "${row%%:*}: exit $rc"
done

# The form, left with Escape: exit 0, nothing saved.
"$KAVRIN" update demo 2>"$tmp/err" &
pid=$!
w=$(window "Software Package Update") || { kill $pid; fail "no update form"; }
sleep 0.5
shot "$w" form
xdotool key Escape
gone $pid; rc=$?
[ "$rc" = 0 ] || fail "Escape: exit $rc"
[ -z "$(ls "$tmp/dl")" ] || fail "Escape saved something"

# Tab moves to Not now, whose Space ends the form with nothing done.
"$KAVRIN" update demo 2>"$tmp/err" &
pid=$!
w=$(window "Software Package Update") || { kill $pid; fail "no update form"; }
sleep 0.5
xdotool key Tab
sleep 0.3
shot "$w" form-not-now-focused
xdotool key space
gone $pid; rc=$?
[ "$rc" = 0 ] || fail "Not now: exit $rc"
[ -z "$(ls "$tmp/dl")" ] || fail "Not now saved something"

# Enter installs: the save place (the remembered folder, taken with
# Enter), the download, the installer started from the unpacked folder.
"$KAVRIN" update demo 2>"$tmp/err" &
pid=$!
w=$(window "Software Package Update") || { kill $pid; fail "no update form"; }
sleep 0.5
xdotool key Return
c=$(window "Save update file as...") || { kill $pid; fail "no save place"; }
sleep 0.5
shot "$c" save-place
xdotool key Return
gone $pid; rc=$?
[ "$rc" = 0 ] || fail "Install: exit $rc"
cmp -s "$tmp/dl/demo-1.0.3.tar" "$tmp/www/demo-1.0.3.tar" || fail "the saved installer differs"
for _ in $(seq 600); do [ -s "$tmp/installer-ran" ] && break; sleep 0.05; done
ran=$(cat "$tmp/installer-ran" 2>/dev/null)
case "$ran" in /tmp/vrksopkg.??????/setup.sh) ;; *) fail "installer: '$ran'" ;; esac
[ "$(cat "$tmp/installer-mode")" = 700 ] || fail "the unpacked folder is not private"
[ "$("$KVTOOL" cfg --user "$HOME/.vrk" get-str installer/temp)" = "$tmp/dl" ] || fail "installer/temp"
# The program waited for the installer and then removed its folder.
unpacked=$(dirname "$ran")
[ ! -e "$unpacked" ] || fail "the unpacked folder stayed after the installer ended"
"$KVTOOL" cfg --user "$HOME/.vrk" get-str installer/unpacked >/dev/null 2>&1 && fail "installer/unpacked stayed"

# A download cut short asks whether to try again; Enter (Yes) starts again
# from the first byte against a server that then stalls, and Escape in the
# progress form stops it at once. The update form stays open for another
# try; Escape leaves it.
hex() { printf "$1" | od -An -tx1 | tr -d ' \n'; }
printf '{"replies": [{"pieces": [["%s", 0]], "then": "close"}, {"pieces": [["%s", 0]], "then": "hold"}], "log": "%s"}\n' \
    "$(hex 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc')" \
    "$(hex 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nxy')" "$tmp/cut.log" > "$tmp/cut.json"
/usr/bin/python3 "$KV_SOURCE_DIR/tests/net/peers/raw_server.py" "$tmp/cut.json" > "$tmp/cutport" 2>/dev/null &
cutter=$!
trap 'kill $server $cutter 2>/dev/null' EXIT
for _ in $(seq 600); do [ -s "$tmp/cutport" ] && break; sleep 0.05; done
mkdir -p "$tmp/www/cut"
printf '1.0.3.0\r\nhttp://127.0.0.1:%s/demo-1.0.3.tar\r\n%s/\r\nNotes\r\n' "$(head -1 "$tmp/cutport")" "$base" \
    > "$tmp/www/cut/autocheck.php"
cfg set-str update/check "$base/cut/autocheck.php?softwareid="
rm -f "$tmp/dl/demo-1.0.3.tar"
"$KAVRIN" update demo 2>"$tmp/err" &
pid=$!
w=$(window "Software Package Update") || { kill $pid; fail "no update form"; }
sleep 0.5
xdotool key Return
c=$(window "Save update file as...") || { kill $pid; fail "no save place"; }
sleep 0.5
xdotool key Return
for _ in $(seq 600); do [ "$(grep -c . "$tmp/cut.log" 2>/dev/null || echo 0)" -ge 1 ] && break; sleep 0.05; done
q=$(window "Confirm") || { kill $pid; fail "no retry question"; }
sleep 0.5
xwd -silent -root | convert-im6.q16 xwd:- "png:$KV_UPD_SHOTS/retry-question.png"
xdotool key Return
p=$(window "Downloading file...") || { kill $pid; fail "no progress form for the retry"; }
for _ in $(seq 600); do [ "$(grep -c . "$tmp/cut.log" 2>/dev/null || echo 0)" -ge 2 ] && break; sleep 0.05; done
sleep 0.5
shot "$p" progress-stalled
start=$(date +%s%N)
xdotool key Escape
for _ in $(seq 600); do xdotool search --onlyvisible --name "^Downloading file...\$" >/dev/null 2>&1 || break; sleep 0.05; done
ms=$((($(date +%s%N) - start) / 1000000))
echo "stopped a stalled download in ${ms} ms"
xdotool search --onlyvisible --name "^Downloading file...\$" >/dev/null 2>&1 && fail "Stop left the progress form open"
[ "$(cat "$tmp/dl/demo-1.0.3.tar")" = xy ] || fail "the retry did not start from the first byte: $(cat "$tmp/dl/demo-1.0.3.tar")"
sleep 0.3
shot "$w" form-after-stop
xdotool key Escape
gone $pid; rc=$?
[ "$rc" = 0 ] || fail "after the stop: exit $rc"
EOS
echo ok
