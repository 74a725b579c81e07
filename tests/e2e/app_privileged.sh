#!/bin/bash
# The installed-software form opened by an ordinary user (uid 65534) on a
# package installed for all users, inside tools/sandbox-root under Xvfb,
# with real input (xdotool): Uninstall asks for root through the privilege
# tool found first on PATH. Fake tools record their words and hand the
# command to this script's root side, which runs it (or answers as a
# cancelled password prompt would). Checked: without any tool the form says
# so and runs nothing; gksudo and the sudo form get exactly the installed
# manager, "uninstall" and the codename as words of their own (the sudo
# form with X access for root granted and taken back around it); while the
# tool waits the form draws its busy state; a cancel is an error box and the
# record, files and row stay; a success removes the record and files and
# the form's list shows nothing installed. Screenshots in English and
# German.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for p in xdotool Xvfb xwd convert-im6.q16 setpriv /usr/bin/python3; do
    command -v $p > /dev/null || { echo "skipped: $p is missing"; exit 77; }
done
/usr/bin/python3 -c 'import PIL' 2> /dev/null || { echo "skipped: python3-pil is missing"; exit 77; }
work=$(mktemp -d)
# The ordinary user runs the program from here too.
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
. "$KV_SOURCE_DIR/tests/e2e/helpers/otherbuild.sh"
other_build "$KAVRIN" "$work/other"
(cd "$KV_SOURCE_DIR/examples/demo" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "$work/demo.sh" \
    "$work/other") > "$work/make.log" 2>&1 || fail "make: $(cat "$work/make.log")"
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$work/demo.sh")
cp "$KAVRIN" "$work/kavrin"
shots="${KV_BUILD_DIR:-$work}/shots/app_privileged"
mkdir -p "$shots"

cat > "$work/inside.sh" <<'SH'
set -u
export HOME=$(mktemp -d)
unset SUDO_UID SUDO_GID SUDO_USER PKEXEC_UID
fail() { echo "FAIL: $*"; xwd -silent -root | convert-im6.q16 xwd:- "png:$SHOTS/failed.png"; exit 1; }
"$KVTOOL" inst run "$WORK/demo.sh" "$OFFSET" --lang 0 > "$HOME/inst.log" 2>&1 || fail "install: $(cat "$HOME/inst.log")"
[ -x /usr/bin/kavrin ] || fail "no manager installed"
[ -x /usr/lib/kavrin-demo/bin/demo-tool ] || fail "nothing installed"
# The system record, read from its file.
installed() {
    [ -f /etc/vrkcfg/vrk/install ] &&
        /usr/bin/python3 "$KV_SOURCE_DIR/tests/e2e/helpers/readrecord.py" /etc/vrkcfg/vrk/install \
            install/kavrin-demo/ | grep -q '^install/kavrin-demo/ver='
}
installed || fail "no system record"

user=$(mktemp -d)
chmod 755 "$user"
chown 65534:65534 "$user"
req="$user/req"
mkdir -p "$req" "$user/bin" "$user/nobin"
chown 65534:65534 "$req"
as_user() {
    setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$user" REQ="$req" "$@"
}
as_user mkdir -m 700 "$user/.vrk"
as_user "$KVTOOL" cfg --user "$user/.vrk" set-str update/check "http://127.0.0.1:1/autocheck.php?softwareid=" save \
    > "$user/cfg.log" 2>&1 || fail "cfg as the user: $(cat "$user/cfg.log")"

# A fake tool: its words (its own path first), NUL-separated, for the root
# side; then it waits for the root side's answer and ends with it.
fake() {
    cat > "$user/bin/$1" <<'TOOL'
#!/bin/sh
printf '%s\0' "$0" "$@" > "$REQ/argv.tmp" && /bin/mv "$REQ/argv.tmp" "$REQ/argv"
while [ ! -f "$REQ/status" ]; do /bin/sleep 0.1; done
read rc < "$REQ/status"
exit "$rc"
TOOL
    chmod 755 "$user/bin/$1"
}
# xhost only notes its words.
cat > "$user/bin/xhost" <<'TOOL'
#!/bin/sh
echo "$0 $*" >> "$REQ/xhost.log"
TOOL
chmod 755 "$user/bin/xhost"

shot() { sleep 0.4; xwd -silent -id "$1" | convert-im6.q16 xwd:- "png:$SHOTS/$2.png"; }
# listed SHOT: whether the first row's name shows (dark text from x 75;
# the list is hidden while nothing is listed).
listed() {
    /usr/bin/python3 - "$SHOTS/$1.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
sys.exit(0 if any(max(im.getpixel((x, y))) < 140 for x in range(75, 250) for y in range(98, 124)) else 1)
PY
}
# differs A B X Y W H: whether two shots differ in the rectangle.
differs() {
    /usr/bin/python3 - "$SHOTS/$1.png" "$SHOTS/$2.png" "$3" "$4" "$5" "$6" <<'PY'
import sys
from PIL import Image, ImageChops
a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
x, y, w, h = map(int, sys.argv[3:7])
box = (x, y, x + w, y + h)
sys.exit(0 if ImageChops.difference(a.crop(box), b.crop(box)).getbbox() else 1)
PY
}
# A visible window of the program other than the form.
other_window() {
    local w
    for _ in $(seq 300); do
        for w in $(xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null); do
            [ "$w" != "$form" ] && { echo "$w"; return 0; }
        done
        sleep 0.1
    done
    return 1
}
# until_gone ID KEY SHOT: shoots the box and presses KEY until it goes
# (without a window manager the box is given the keyboard).
until_gone() {
    xdotool windowfocus "$1" 2>/dev/null
    shot "$1" "$3"
    for _ in $(seq 20); do
        xdotool key "$2"
        for _ in $(seq 30); do
            xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null | grep -qx "$1" || return 0
            sleep 0.1
        done
    done
    fail "the box $3 did not take $2"
}
# answer NAME KEY SHOT: the same for the box titled NAME, once it shows.
answer() {
    local id
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
    [ -n "$id" ] || fail "no '$1' box"
    until_gone "$id" "$2" "$3"
}
# open_form NAME PATH: the form as the user with that search path, once it
# lists the package.
open_form() {
    as_user env PATH="$2" "$WORK/kavrin" > "$user/form.log" 2>&1 &
    formpid=$!
    form=
    for _ in $(seq 300); do
        form=$(xdotool search --onlyvisible --name '^kavrin$' 2>/dev/null | head -n 1)
        [ -n "$form" ] && break
        sleep 0.05
    done
    [ -n "$form" ] || fail "$1: no installed-software form"
    for _ in $(seq 50); do
        sleep 0.2
        shot "$form" "$1-form"
        listed "$1-form" && return 0
    done
    fail "$1: the form does not list the system install"
}
close_form() {
    xdotool windowfocus "$form" 2>/dev/null
    xdotool key Escape
    for _ in $(seq 100); do kill -0 $formpid 2>/dev/null || break; sleep 0.05; done
    kill -0 $formpid 2>/dev/null && { kill $formpid; fail "$1: Escape did not close the form"; }
    wait $formpid
}
# Uninstall in the details panel (the window's border shifts it by one).
press_uninstall() { xdotool mousemove --window "$form" 668 271 click 1; sleep 0.2; xdotool mousemove 0 0; }
# The words the fake tool got, one a line.
request_words() {
    for _ in $(seq 300); do
        [ -f "$req/argv" ] && break
        sleep 0.1
    done
    [ -f "$req/argv" ] || fail "$1: the privilege tool was not started"
    tr '\0' '\n' < "$req/argv"
}
still_installed() {
    installed || fail "$1: the record went"
    [ -x /usr/lib/kavrin-demo/bin/demo-tool ] || fail "$1: the files went"
}

# 1. No tool on the search path: the form says so at once, nothing runs.
open_form none "$user/nobin"
press_uninstall
box=$(other_window) || fail "none: no message"
until_gone "$box" Return none-error
[ ! -e "$req/argv" ] || fail "none: something ran"
still_installed none
shot "$form" none-after
listed none-after || fail "none: the row went"
close_form none

# 2. gksudo, its password prompt cancelled (German).
as_user "$KVTOOL" cfg --user "$user/.vrk" set-u16 lang/current 2 save > /dev/null || fail "cfg lang"
fake gksudo
fake sudo
rm -f "$req/argv" "$req/status" "$req/xhost.log"
open_form cancel "$user/bin:/usr/bin:/bin"
press_uninstall
words=$(request_words cancel)
want=$(printf '%s\n' "$user/bin/gksudo" -D "VRK Software Manager" /usr/bin/kavrin uninstall kavrin-demo)
[ "$words" = "$want" ] || fail "cancel: gksudo got: $words"
# The tool waits: the form is busy (Uninstall and Refresh disabled) and
# still draws.
shot "$form" cancel-busy
differs cancel-form cancel-busy 611 256 115 30 || fail "cancel: Uninstall does not show the busy form"
differs cancel-form cancel-busy 611 441 114 30 || fail "cancel: Refresh does not show the busy form"
echo 1 > "$req/status"
box=$(other_window) || fail "cancel: no error"
until_gone "$box" Return cancel-error-de
still_installed cancel
sleep 1
shot "$form" cancel-after
listed cancel-after || fail "cancel: the row went"
close_form cancel
as_user "$KVTOOL" cfg --user "$user/.vrk" set-u16 lang/current 0 save > /dev/null || fail "cfg lang"

# 3. The sudo form, which fails: X access for root is granted and taken
# back around it.
rm -f "$user/bin/gksudo" "$req/argv" "$req/status" "$req/xhost.log"
open_form sudo "$user/bin:/usr/bin:/bin"
press_uninstall
words=$(request_words sudo)
want=$(printf '%s\n' "$user/bin/sudo" /usr/bin/kavrin uninstall kavrin-demo)
[ "$words" = "$want" ] || fail "sudo: sudo got: $words"
echo 1 > "$req/status"
box=$(other_window) || fail "sudo: no error"
until_gone "$box" Return sudo-error
still_installed sudo
[ "$(cat "$req/xhost.log")" = "$(printf '%s\n' "$user/bin/xhost +SI:localuser:root" "$user/bin/xhost -SI:localuser:root")" ] ||
    fail "sudo: xhost got: $(cat "$req/xhost.log")"
close_form sudo

# 4. gksudo, whose command this root side runs: the uninstall's own
# question and message are answered, the form then lists nothing.
fake gksudo
rm -f "$req/argv" "$req/status"
open_form success "$user/bin:/usr/bin:/bin"
press_uninstall
words=$(request_words success)
want=$(printf '%s\n' "$user/bin/gksudo" -D "VRK Software Manager" /usr/bin/kavrin uninstall kavrin-demo)
[ "$words" = "$want" ] || fail "success: gksudo got: $words"
mapfile -d '' -t args < "$req/argv"
"${args[@]:3}" > "$HOME/root-run.log" 2>&1 &
rootpid=$!
answer Confirm Return success-confirm
answer Information Return success-done
wait $rootpid; rc=$?
[ $rc = 0 ] || fail "success: the root run answered $rc: $(cat "$HOME/root-run.log")"
echo $rc > "$req/status"
# The form reads the records again: nothing is installed.
gone=
for _ in $(seq 50); do
    sleep 0.2
    shot "$form" success-after
    listed success-after || { gone=1; break; }
done
[ -n "$gone" ] || fail "success: the form still lists the package"
[ -z "$(xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null | grep -vx "$form")" ] ||
    fail "success: a message over the form"
installed && fail "success: the record stays"
[ ! -e /usr/lib/kavrin-demo ] || fail "success: files left: $(find /usr/lib/kavrin-demo)"
close_form success
rm -rf "$user"
echo inside-ok
SH
out=$(WORK="$work" OFFSET="$offset" SHOTS="$shots" KV_SOURCE_DIR="$KV_SOURCE_DIR" "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
echo ok
