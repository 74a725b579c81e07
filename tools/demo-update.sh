#!/bin/bash
# demo-update.sh OUT KAVRIN OTHER_BUILD KVTOOL: the update road of the demo, inside
# tools/sandbox-root under Xvfb with a temporary HOME. It installs the demo
# of OUT/demo-installer.sh (version 1.0.2.0) by running that installer and
# driving its wizard, builds a second demo (version 1.0.3.0, the same
# files) into a tar and serves it from a loopback https server (python3
# http.server with ssl, a test authority made by openssl, the settings
# "update/check" and "net/castore" in the sandbox's system tree). It shows
# the installed-software form (OUT/manager.png), runs "kavrin update
# kavrin-demo" driven with xdotool through Install and the save place
# (OUT/update.png), drives the downloaded installer's wizard to its end
# (OUT/update-wizard/) and prints the recorded version before and after
# the update and the SHA-256 of the installed files; the form once more
# after the update (OUT/manager-after.png). It fails when the
# version after the update is not 1.0.3.0 or the unpacked installer's
# folder stays behind.
set -euo pipefail
out=$1 kavrin=$2 other=$3 kvtool=$4
# The sandboxed part works in its own folder: every path given is made absolute.
out=$(realpath "$out") kavrin=$(realpath "$kavrin") other=$(realpath "$other") kvtool=$(realpath "$kvtool")
top=$(cd "$(dirname "$0")/.." && pwd)
for tool in xdotool xwd convert-im6.q16 openssl /usr/bin/python3; do
    command -v "$tool" >/dev/null || { echo "demo-update: $tool is missing" >&2; exit 1; }
done
[ "$(id -u)" = 0 ] || { echo "demo-update: skipped, tools/sandbox-root needs root"; exit 0; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# The second build: the demo with its version raised.
cp -r "$top/examples/demo" "$tmp/demo2"
sed -i 's/^version = "1.0.2.0"/version = "1.0.3.0"/' "$tmp/demo2/demo.scn"
mkdir -p "$tmp/www"
(cd "$tmp/demo2" && "$top/tools/with-xvfb" "$kavrin" make demo.scn "$tmp/demo-1.0.3.sh" "$other") > "$tmp/make.log" ||
    { cat "$tmp/make.log" >&2; exit 1; }
chmod 755 "$tmp/demo-1.0.3.sh"
tar -cf "$tmp/www/kavrin-demo-1.0.3.tar" -C "$tmp" demo-1.0.3.sh

export DEMO_TMP="$tmp" DEMO_OUT="$out" KAVRIN="$kavrin" KVTOOL="$kvtool" DEMO_TOP="$top"
"$top/tools/sandbox-root" "$top/tools/with-xvfb" bash -s <<'EOS'
set -eu
tmp=$DEMO_TMP
export HOME="$tmp/home"
# Root here is the user: nothing is handed to a user who ran sudo.
unset SUDO_UID SUDO_GID SUDO_USER PKEXEC_UID
mkdir -p "$HOME/.vrk" "$HOME/Downloads" "$tmp/pki" /etc/vrkcfg/vrk
cd "$tmp/pki"
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
{ openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=demo update authority" \
      -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign &&
  openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=127.0.0.1 &&
  openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -set_serial 2 -out leaf.pem -days 2 -extfile leaf.ext
} >/dev/null 2>&1
cd "$tmp"
/usr/bin/python3 "$DEMO_TOP/tests/net/peers/http_server.py" --protocol 1.1 --root "$tmp/www" --log "$tmp/log" \
    --cert "$tmp/pki/leaf.pem" --key "$tmp/pki/leaf.key" > "$tmp/port" 2>/dev/null &
server=$!
trap 'kill $server 2>/dev/null' EXIT
for _ in $(seq 200); do [ -s "$tmp/port" ] && break; sleep 0.05; done
base="https://127.0.0.1:$(head -1 "$tmp/port")"
printf '1.0.3.0\r\n%s/kavrin-demo-1.0.3.tar\r\n%s/\r\nVersion 1.0.3.0 of the demo:\r\n- served over https from a loopback server\r\n' \
    "$base" "$base" > "$tmp/www/autocheck.php"

sys() { "$KVTOOL" cfg --user /etc/vrkcfg/vrk "$@"; }
sys set-str update/check "$base/autocheck.php?softwareid=" set-str net/castore "$tmp/pki/ca.pem" save >/dev/null
"$KVTOOL" cfg --user "$HOME/.vrk" set-str installer/temp "$HOME/Downloads" save >/dev/null

window() {
    local w i
    for i in $(seq 400); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    echo "demo-update: no window $1" >&2
    return 1
}
# gone PID [SECONDS]: waits for the program to end; its exit status.
gone() {
    local i
    for i in $(seq $((${2:-30} * 20))); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$1" 2>/dev/null && { kill "$1"; echo "demo-update: the program did not end" >&2; return 1; }
    wait "$1"
}
version() { sys get-int install/kavrin-demo/ver 2>/dev/null | xargs printf '%016X'; }

# Version 1.0.2.0, installed by its own installer as a user would.
echo "installing the demo 1.0.2.0: sh demo-installer.sh (its wizard driven by tools/drive-wizard.sh)"
sh "$DEMO_OUT/demo-installer.sh" > "$tmp/install-1.0.2.log" 2>&1 &
pid=$!
bash "$DEMO_TOP/tools/drive-wizard.sh" "Kavrin Demo software installer" || { cat "$tmp/install-1.0.2.log" >&2; exit 1; }
gone "$pid" 60 || { cat "$tmp/install-1.0.2.log" >&2; echo "demo-update: the 1.0.2.0 installer failed" >&2; exit 1; }
tail -n 1 "$tmp/install-1.0.2.log"
before=$(version)
echo "recorded version before the update: $before"
[ "$before" = 0001000000020000 ] || { echo "demo-update: the demo 1.0.2.0 is not recorded" >&2; exit 1; }

"$KAVRIN" 2>"$tmp/err" &
pid=$!
w=$(window kavrin)
for _ in $(seq 400); do [ -s "$tmp/log" ] && break; sleep 0.05; done
sleep 1
xwd -silent -id "$w" | convert-im6.q16 xwd:- "png:$DEMO_OUT/manager.png"
echo "installed-software form: $DEMO_OUT/manager.png"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

# The update: the form, Install, the save place, the download, then the
# downloaded installer's wizard; kavrin update waits for that installer
# and removes the folder it was unpacked into.
"$KAVRIN" update kavrin-demo > "$tmp/update.log" 2>&1 &
pid=$!
w=$(window "Software Package Update")
sleep 0.5
xwd -silent -id "$w" | convert-im6.q16 xwd:- "png:$DEMO_OUT/update.png"
echo "update information form: $DEMO_OUT/update.png"
xdotool key Return
window "Save update file as..." >/dev/null
sleep 0.5
xdotool key Return
mkdir -p "$DEMO_OUT/update-wizard"
# The folder the installer runs from, recorded before it starts.
unpacked=
for _ in $(seq 600); do
    unpacked=$("$KVTOOL" cfg --user "$HOME/.vrk" get-str installer/unpacked 2>/dev/null || true)
    [ -n "$unpacked" ] && break
    sleep 0.1
done
bash "$DEMO_TOP/tools/drive-wizard.sh" "Kavrin Demo software installer" "$DEMO_OUT/update-wizard" --update ||
    { cat "$tmp/update.log" >&2; exit 1; }
echo "the downloaded installer's wizard: $DEMO_OUT/update-wizard/"
gone "$pid" 60 || { cat "$tmp/update.log" >&2; echo "demo-update: kavrin update failed" >&2; exit 1; }
ls -l "$HOME/Downloads"
grep "exited with code" "$tmp/update.log" || true
after=$(version)
echo "recorded version after the update: $after"
echo "installed files after the update:"
find /usr/lib/kavrin-demo -type f | sort | xargs sha256sum
case "$unpacked" in
/tmp/vrksopkg.??????)
    if [ -e "$unpacked" ]; then
        rm -rf "$unpacked"
        echo "demo-update: the unpacked installer's folder stayed: $unpacked" >&2
        exit 1
    fi
    echo "the unpacked installer's folder is gone: $unpacked" ;;
*) echo "demo-update: no unpacked installer's folder was recorded ($unpacked)" >&2; exit 1 ;;
esac
[ "$after" = 0001000000030000 ] || { echo "demo-update: the update did not land (recorded $after)" >&2; exit 1; }
echo "the update landed: kavrin-demo 1.0.3.0 is recorded"
"$KAVRIN" 2>"$tmp/err" &
pid=$!
w=$(window kavrin)
sleep 2
xwd -silent -id "$w" | convert-im6.q16 xwd:- "png:$DEMO_OUT/manager-after.png"
echo "installed-software form after the update (no update offered): $DEMO_OUT/manager-after.png"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true
EOS
