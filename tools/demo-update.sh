#!/bin/bash
# demo-update.sh OUT KAVRIN OTHER_BUILD KVTOOL: the update road of the demo, inside
# tools/sandbox-root under Xvfb with a temporary HOME. It builds a second
# demo (version 1.0.3.0) into a tar, serves it from a loopback https server
# (python3 http.server with ssl, a test authority made by openssl, the
# settings "update/check" and "net/castore" in the sandbox's system tree),
# shows the installed-software form (OUT/manager.png) and runs
# "kavrin update kavrin-demo" driven with xdotool through Install and the
# save place (OUT/update.png), then prints the recorded version before and
# after. Without a recorded demo it records version 1.0.2.0 itself.
set -euo pipefail
out=$1 kavrin=$2 other=$3 kvtool=$4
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
if ! sys get-int install/kavrin-demo/ver >/dev/null 2>&1; then
    sys set-i64 install/kavrin-demo/ver 0x0001000000020000 set-str install/kavrin-demo/name "Kavrin Demo" \
        set-i64 install/kavrin-demo/utime "$(date +%s)" set-str install/kavrin-demo/publisher "https://example.org/" \
        set-str install/kavrin-demo/updates "https://example.org/kavrin-demo/updates" save >/dev/null
fi
"$KVTOOL" cfg --user "$HOME/.vrk" set-str installer/temp "$HOME/Downloads" save >/dev/null
echo "recorded version before the update: $(sys get-int install/kavrin-demo/ver | xargs printf '%016X')"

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
gone() {
    local i
    for i in $(seq 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$1" 2>/dev/null && { kill "$1"; echo "demo-update: the program did not end" >&2; return 1; }
    wait "$1"
}

"$KAVRIN" 2>"$tmp/err" &
pid=$!
w=$(window kavrin)
for _ in $(seq 400); do [ -s "$tmp/log" ] && break; sleep 0.05; done
sleep 1
xwd -silent -id "$w" | convert-im6.q16 xwd:- "png:$DEMO_OUT/manager.png"
echo "installed-software form: $DEMO_OUT/manager.png"
kill "$pid" 2>/dev/null || true
wait "$pid" 2>/dev/null || true

"$KAVRIN" update kavrin-demo 2>"$tmp/err" &
pid=$!
w=$(window "Software Package Update")
sleep 0.5
xwd -silent -id "$w" | convert-im6.q16 xwd:- "png:$DEMO_OUT/update.png"
echo "update information form: $DEMO_OUT/update.png"
xdotool key Return
window "Save update file as..." >/dev/null
sleep 0.5
xdotool key Return
gone "$pid" || exit 1
ls -l "$HOME/Downloads"
echo "recorded version after the update: $(sys get-int install/kavrin-demo/ver | xargs printf '%016X')"
# The unpacked installer's private folder goes with the demo.
unpacked=$("$KVTOOL" cfg --user "$HOME/.vrk" get-str installer/unpacked 2>/dev/null || true)
case "$unpacked" in /tmp/vrksopkg.??????) sleep 2; rm -rf "$unpacked" ;; esac
EOS
