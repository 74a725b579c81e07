#!/bin/bash
# kavrin without a verb, the installed-software form, under Xvfb inside
# tools/sandbox-root with a temporary HOME, driven with real input
# (xdotool): records in both trees (a codename in both is listed once), the
# update check against a loopback https server (python3 http.server with
# ssl, a test authority through "net/castore"), Enter on a row with an
# update on offer opens the update information form, a control item runs
# only a program the package recorded (taken with the mouse or the keyboard),
# the language switch builds the form again in the chosen language, icons show upright and only from
# inside the package's folder, an empty store says so, and the
# window closes within seconds while the update server stalls.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for tool in xdotool xwd convert-im6.q16 openssl /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "skipped: $tool is missing"; exit 77; }
done
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
shots="${KV_BUILD_DIR:-$tmp}/shots/app_manager"
mkdir -p "$shots"
export KV_MGR_TMP="$tmp" KV_MGR_SHOTS="$shots" KAVRIN KVTOOL KVXMSG KV_SOURCE_DIR
"$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash -s <<'EOS' || exit 1
set -u
tmp=$KV_MGR_TMP
fail() { echo "FAIL: $*"; [ -f "$tmp/err" ] && cat "$tmp/err"; exit 1; }
export HOME="$tmp/home"
mkdir -p "$HOME/.vrk" "$tmp/www" "$tmp/pki" "$tmp/bin" /etc/vrkcfg/vrk

cd "$tmp/pki" || exit 1
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
{ openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=manager e2e authority" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
  openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1 &&
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 2 -out leaf.pem -days 2 -extfile leaf.ext
} >/dev/null 2>&1 || fail "openssl"
cd "$tmp" || exit 1

/usr/bin/python3 "$KV_SOURCE_DIR/tests/net/peers/http_server.py" --protocol 1.1 --root "$tmp/www" \
    --log "$tmp/log" --cert "$tmp/pki/leaf.pem" --key "$tmp/pki/leaf.key" > "$tmp/port" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 200); do [ -s "$tmp/port" ] && break; sleep 0.05; done
port=$(head -1 "$tmp/port")
[ -n "$port" ] || fail "no server"
base="https://127.0.0.1:$port"
printf '1.0.3.0\r\n%s/demo-1.0.3.tar\r\n%s/\r\nNotes.\r\n' "$base" "$base" > "$tmp/www/autocheck.php"

# A control item's program, and one that is not the package's.
printf '#!/bin/sh\necho tool > %s/tool-ran\n' "$tmp" > "$tmp/bin/tool"
printf '#!/bin/sh\necho stray > %s/stray-ran\n' "$tmp" > "$tmp/bin/stray"
chmod 755 "$tmp/bin/tool" "$tmp/bin/stray"

# Icons: the demo's own, top half red and bottom half blue, inside its
# folder; the other package names one outside its folder, which is not read.
mkdir -p "$tmp/demo-folder" "$tmp/other-folder"
convert-im6.q16 -size 48x24 xc:'#ff0000' -size 48x24 xc:'#0000ff' -append "$tmp/demo-folder/icon.png"
cp "$tmp/demo-folder/icon.png" "$tmp/outside.png"
ln -s "$tmp/outside.png" "$tmp/other-folder/icon.png"
# pixel SHOT X Y: the colour there as "R,G,B".
pixel() {
    convert-im6.q16 "$KV_MGR_SHOTS/$1.png" -format '%[fx:int(255*p{'"$2,$3"'}.r)],%[fx:int(255*p{'"$2,$3"'}.g)],%[fx:int(255*p{'"$2,$3"'}.b)]' info:
}

user() { "$KVTOOL" cfg --user "$HOME/.vrk" "$@" save >/dev/null || fail "cfg $*"; }
system() { "$KVTOOL" cfg --user /etc/vrkcfg/vrk "$@" save >/dev/null || fail "cfg system $*"; }
user set-str update/check "$base/autocheck.php?softwareid=" set-str net/castore "$tmp/pki/ca.pem"
user set-i64 install/demo/ver 0x0001000000020000 set-str install/demo/name "Kavrin Demo" \
    set-i64 install/demo/utime 1700000000 set-str install/demo/publisher "https://publisher.example/" \
    set-str install/demo/updates "https://updates.example/" set-str install/demo/support "ftp://not.a.link/" \
    set-str install/demo/cplns0 "Stray item" set-str install/demo/cplcs0 "$tmp/bin/stray" \
    set-str install/demo/cplns1 "Run the tool" set-str install/demo/cplcs1 "$tmp/bin/tool" \
    set-u32 install/demo/files 1 set-str install/demo/file0 "$tmp/bin/tool" \
    set-str install/demo/path "$tmp/demo-folder" set-str install/demo/icon "$tmp/demo-folder/icon.png"
system set-i64 install/other/ver 0x0002000000000000 set-str install/other/name "Other App" \
    set-i64 install/other/utime 1600000000
user set-i64 install/other/ver 0x0002000000000000 set-str install/other/name "Other App" \
    set-i64 install/other/utime 1600000000 set-str install/other/path "$tmp/other-folder" \
    set-str install/other/icon "$tmp/other-folder/icon.png"

window() {
    local w i
    for i in $(seq 400); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}
shot() { xwd -silent -id "$1" | convert-im6.q16 xwd:- "png:$KV_MGR_SHOTS/$2.png"; }
gone() {
    local i
    for i in $(seq 400); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$1" 2>/dev/null && { kill "$1"; fail "the program did not end"; }
    wait "$1"
}
# checks N: waits until the server has answered N update checks.
checks() {
    local i
    for i in $(seq 400); do [ "$(grep -c . "$tmp/log" 2>/dev/null)" -ge "$1" ] && return 0; sleep 0.05; done
    return 1
}

"$KAVRIN" 2>"$tmp/err" &
pid=$!
w=$(window kavrin) || { kill $pid; fail "no window"; }
checks 2 || { kill $pid; fail "the checks were not asked"; }
sleep 1
[ "$(grep -c . "$tmp/log")" = 2 ] || fail "a codename in both trees was checked twice"
shot "$w" manager
# The list has the keyboard, on the first row in the walk's order (the
# system tree's "other"): Down, then Enter on the row with an update.
xdotool key Down
sleep 0.3
shot "$w" manager-demo
# The package icon (48 x 48 at 60, 275 of the form) shows upright.
[ "$(pixel manager-demo 84 280)" = 255,0,0 ] || fail "icon top: $(pixel manager-demo 84 280)"
[ "$(pixel manager-demo 84 318)" = 0,0,255 ] || fail "icon bottom: $(pixel manager-demo 84 318)"
# The control items: the stray program is refused, the recorded one runs.
click() {
    xdotool mousemove --window "$w" "$1" "$2"
    sleep 0.2
    xdotool click 1
    sleep 0.2
}
click $((45 + 85 + 20)) $((255 + 115 + 10))
# The recorded one from the keyboard: Tab from the list through the
# publisher and information links, Update, Uninstall and the stray item,
# then Space.
click 200 140
xdotool key Tab Tab Tab Tab Tab Tab
sleep 0.3
shot "$w" manager-tool-focused
xdotool key space
for _ in $(seq 200); do [ -s "$tmp/tool-ran" ] && break; sleep 0.05; done
[ -s "$tmp/tool-ran" ] || fail "the recorded control item did not run"
[ -e "$tmp/stray-ran" ] && fail "a program the package did not record ran"
# A click on the row gives the list the keyboard again; Enter updates.
click 200 140
xdotool key Return
u=$(window "Software Package Update") || { kill $pid; fail "Enter on the row opened no update form"; }
sleep 0.3
shot "$u" update-from-list
xdotool key Escape
for _ in $(seq 100); do xdotool search --onlyvisible --name "^Software Package Update\$" >/dev/null 2>&1 || break; sleep 0.05; done
xdotool search --onlyvisible --name "^Software Package Update\$" >/dev/null 2>&1 && fail "Escape left the update form open"
# A click on the other package's row shows its details instead.
click 200 110
sleep 0.3
shot "$w" manager-second
[ "$(pixel manager-second 84 280)" != 255,0,0 ] || fail "an icon outside the package's folder was read"
# The language switch (top right): the next language in the menu; the form
# is built again in it, with its rows read anew.
base_windows=$(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | wc -l)
click 712 37
for _ in $(seq 200); do
    [ "$(xdotool search --onlyvisible --maxdepth 1 --name '' 2>/dev/null | wc -l)" -gt "$base_windows" ] && break
    sleep 0.05
done
sleep 0.3
xwd -silent -root | convert-im6.q16 xwd:- "png:$KV_MGR_SHOTS/language-menu.png"
xdotool key Down Return
checks 4 || fail "the form was not built again after the switch"
w=$(window kavrin) || fail "no window after the switch (or not named from the new language's table)"
sleep 1
shot "$w" manager-switched
[ "$("$KVTOOL" cfg --user "$HOME/.vrk" get-int lang/current)" = 6 ] || fail "the language was not stored"
"$KVXMSG" "$w" delete
gone $pid; rc=$?
[ "$rc" = 0 ] || fail "closing: exit $rc"

# The update server stalls: closing the window ends the program anyway.
cat > "$tmp/hold.json" <<EOF
{"replies": [{"pieces": [], "then": "hold"}], "log": "$tmp/hold.log"}
EOF
/usr/bin/python3 "$KV_SOURCE_DIR/tests/net/peers/raw_server.py" "$tmp/hold.json" > "$tmp/hport" 2>/dev/null &
holder=$!
trap 'kill $server $holder 2>/dev/null' EXIT
for _ in $(seq 200); do [ -s "$tmp/hport" ] && break; sleep 0.05; done
user set-str update/check "http://127.0.0.1:$(head -1 "$tmp/hport")/autocheck.php?softwareid="
"$KAVRIN" 2>"$tmp/err" &
pid=$!
w=$(window kavrin) || { kill $pid; fail "no window"; }
for _ in $(seq 200); do [ -s "$tmp/hold.log" ] && break; sleep 0.05; done
[ -s "$tmp/hold.log" ] || fail "the stalled check was not asked"
shot "$w" manager-checking
start=$(date +%s%N)
"$KVXMSG" "$w" delete
gone $pid; rc=$?
ms=$((($(date +%s%N) - start) / 1000000))
echo "closed while the server stalled: ${ms} ms"
[ "$ms" -lt 5000 ] || fail "closing took ${ms} ms"

# Nothing installed: the form says so.
user del install/demo del install/other
system del install/other
"$KAVRIN" 2>"$tmp/err" &
pid=$!
w=$(window kavrin) || { kill $pid; fail "no window"; }
sleep 1
shot "$w" manager-empty
# The removal of the manager is offered (its link beside Refresh).
dark=$(convert-im6.q16 "$KV_MGR_SHOTS/manager-empty.png" -crop 200x30+45+440 -format '%[fx:minima.intensity<0.8]' info:)
[ "$dark" = 1 ] || fail "no removal link"

"$KVXMSG" "$w" delete
gone $pid
EOS
echo ok
