#!/bin/bash
# kavrin update under Xvfb inside tools/sandbox-root, with a temporary HOME
# and a loopback https update server (python3 http.server with ssl, a test
# authority made by openssl, named through "net/castore"), driven with
# real key presses (xdotool): the messages and exit codes of a package that
# is not installed and of one that needs no update, quiet or not; the
# update information form (screenshots), Escape, Not now from the keyboard,
# Enter through the save place, the download and the start of the unpacked
# installer; and a download cut short: the retry question, the retry from
# the first byte and Stop in the progress form; refused addresses and
# archives, each message with its reason, nothing left behind. kvtool's
# fetch reaches the server through the same trust-store setting.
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

# kvtool's fetch loads the settings as the program does: the authority
# named by "net/castore" lets it reach the test server; without the
# setting (another HOME) the certificate is refused.
"$KVTOOL" update fetch "$base/demo-1.0.3.tar" "$tmp/fetched.tar" > "$tmp/fetch.out" 2>&1 ||
    fail "kvtool update fetch with net/castore: $(cat "$tmp/fetch.out")"
cmp -s "$tmp/fetched.tar" "$tmp/www/demo-1.0.3.tar" || fail "kvtool update fetch brought other bytes"
mkdir -p "$tmp/bare"
HOME="$tmp/bare" "$KVTOOL" update fetch "$base/demo-1.0.3.tar" "$tmp/fetched.tar" > "$tmp/fetch.out" 2>&1 &&
    fail "kvtool update fetch trusted the test authority without the setting"
rm -f "$tmp/fetched.tar"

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

# Refusals: a plain-http download and one from another port are refused
# before anything is saved or downloaded, an archive with a ".." member
# once it is there; each message names its reason (screenshots, compared
# with each other) and nothing stays in the downloads folder.
rm -f "$tmp/dl/demo-1.0.3.tar"
/usr/bin/python3 - "$tmp/www/parent.tar" <<'PY' || fail "tarfile"
import io, sys, tarfile
with tarfile.open(sys.argv[1], "w") as t:
    i = tarfile.TarInfo("../setup.sh")
    b = b"#!/bin/sh\n"
    i.size, i.mode = len(b), 0o755
    t.addfile(i, io.BytesIO(b))
PY
for row in "http:http://127.0.0.1:$port/demo-1.0.3.tar" "port:https://127.0.0.1:$((port + 1))/demo-1.0.3.tar" \
           "parent:$base/parent.tar"; do
    name=${row%%:*}
    mkdir -p "$tmp/www/refuse-$name"
    printf '1.0.3.0\r\n%s\r\n%s/\r\nNotes\r\n' "${row#*:}" "$base" > "$tmp/www/refuse-$name/autocheck.php"
    cfg set-str update/check "$base/refuse-$name/autocheck.php?softwareid="
    "$KAVRIN" update demo 2>"$tmp/err" &
    pid=$!
    w=$(window "Software Package Update") || { kill $pid; fail "$name: no update form"; }
    sleep 0.5
    xdotool key Return
    if [ "$name" = parent ]; then
        c=$(window "Save update file as...") || { kill $pid; fail "$name: no save place"; }
        sleep 0.5
        xdotool key Return
    fi
    e=$(window "Error") || { kill $pid; fail "$name: no error message"; }
    sleep 0.5
    shot "$e" "refused-$name"
    xdotool key Return
    sleep 0.5
    xdotool search --onlyvisible --name "^Software Package Update\$" >/dev/null 2>&1 && xdotool key Escape
    gone $pid
    [ -z "$(ls "$tmp/dl")" ] || fail "$name: the refused download stayed: $(ls "$tmp/dl")"
done
# Three reasons, three messages.
for pair in "http port" "http parent" "port parent"; do
    set -- $pair
    cmp -s "$KV_UPD_SHOTS/refused-$1.png" "$KV_UPD_SHOTS/refused-$2.png" && fail "the $1 and $2 refusals look the same"
done

# A download cut short asks whether to try again; Enter (Yes) starts again
# from the first byte against a server that then stalls, and Escape in the
# progress form stops it at once. The update form stays open for another
# try; Escape leaves it. One TLS raw server answers the check, cuts the
# first download and stalls the second (the download comes from the
# check's host and port, as it must).
hex() { printf "$1" | od -An -tx1 | tr -d ' \n'; }
cutport=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
check=$(printf '1.0.3.0\r\nhttps://127.0.0.1:%s/demo-1.0.3.tar\r\n%s/\r\nNotes\r\n' "$cutport" "$base")
printf '{"port": %s, "cert": "%s", "key": "%s", "replies": [{"pieces": [["%s", 0]], "then": "close"}, {"pieces": [["%s", 0]], "then": "close"}, {"pieces": [["%s", 0]], "then": "hold"}], "log": "%s"}\n' \
    "$cutport" "$tmp/pki/leaf.pem" "$tmp/pki/leaf.key" \
    "$(hex "HTTP/1.1 200 OK\r\nContent-Length: ${#check}\r\n\r\n$check")" \
    "$(hex 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nabc')" \
    "$(hex 'HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nxy')" "$tmp/cut.log" > "$tmp/cut.json"
/usr/bin/python3 "$KV_SOURCE_DIR/tests/net/peers/raw_server.py" "$tmp/cut.json" > "$tmp/cutport" 2>/dev/null &
cutter=$!
trap 'kill $server $cutter 2>/dev/null' EXIT
for _ in $(seq 600); do [ -s "$tmp/cutport" ] && break; sleep 0.05; done
[ "$(head -1 "$tmp/cutport")" = "$cutport" ] || fail "the raw server did not take port $cutport"
cfg set-str update/check "https://127.0.0.1:$cutport/autocheck.php?softwareid="
rm -f "$tmp/dl/demo-1.0.3.tar"
"$KAVRIN" update demo 2>"$tmp/err" &
pid=$!
w=$(window "Software Package Update") || { kill $pid; fail "no update form"; }
sleep 0.5
xdotool key Return
c=$(window "Save update file as...") || { kill $pid; fail "no save place"; }
sleep 0.5
xdotool key Return
for _ in $(seq 600); do [ "$(grep -c . "$tmp/cut.log" 2>/dev/null || echo 0)" -ge 2 ] && break; sleep 0.05; done
q=$(window "Confirm") || { kill $pid; fail "no retry question"; }
sleep 0.5
xwd -silent -root | convert-im6.q16 xwd:- "png:$KV_UPD_SHOTS/retry-question.png"
xdotool key Return
p=$(window "Downloading file...") || { kill $pid; fail "no progress form for the retry"; }
for _ in $(seq 600); do [ "$(grep -c . "$tmp/cut.log" 2>/dev/null || echo 0)" -ge 3 ] && break; sleep 0.05; done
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
