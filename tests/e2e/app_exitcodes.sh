#!/bin/bash
# The exit codes of kavrin install, inside tools/sandbox-root under Xvfb,
# the wizard driven from the keyboard alone (xdotool): 1 for a cancel on
# each page before the install (Escape, then Yes), for an abort while the install job holds at its
# stop point ("installer/stop-at"), for a failed installation, for a
# refusal on the folder page as an ordinary user and for a package that
# needs no update; 0 for an installation (an ordinary user's into a folder
# of its own: the finish page then does not name the menu), also when the
# abort is confirmed after the job went past the point where it can stop
# (a message says so).
# After an abort the installation folder is gone and the finish page's
# step list does not mark the install step done (its icon's pixels).
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for p in xdotool Xvfb xwd convert-im6.q16 setpriv /usr/bin/python3; do
    command -v $p > /dev/null || { echo "skipped: $p is missing"; exit 77; }
done
work=$(mktemp -d)
chmod 755 "$work"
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
chmod 644 "$work/demo.sh"
cp "$KAVRIN" "$work/kavrin"
chmod 755 "$work/kavrin"
shots="${KV_BUILD_DIR:-$work}/shots/app_exitcodes"
mkdir -p "$shots"

cat > "$work/inside.sh" <<'SH'
set -u
fail() { echo "FAIL: $*"; xwd -silent -root | convert-im6.q16 xwd:- "png:$SHOTS/failed.png"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
unset SUDO_UID SUDO_GID SUDO_USER PKEXEC_UID
export HOME="$tmp/home"
mkdir -p "$HOME/.vrk"
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$WORK/demo.sh")
title="Kavrin Demo software installer"
demo=/usr/lib/kavrin-demo
cfg() { "$KVTOOL" cfg --user "$HOME/.vrk" "$@" save > /dev/null || fail "cfg $*"; }
# The files a first installation unpacks: steps 1 to n of the job.
n=$("$KVTOOL" inst check "$WORK/demo.sh" "$offset" --lang 0 | grep -c '^file new ')

look() { xwd -silent -id "$win" 2>/dev/null | md5sum; }
# settle: until two looks a fifth of a second apart agree.
settle() {
    local a b
    a=$(look)
    for _ in $(seq 150); do
        sleep 0.2
        b=$(look)
        [ "$a" = "$b" ] && return 0
        a=$b
    done
}
key() { xdotool key "$@"; sleep 0.2; settle; }
shot() { xwd -silent -id "$win" | convert-im6.q16 xwd:- "png:$SHOTS/$1.png"; }
# box CAPTION: waits for a message box; its id.
box() {
    local id
    id=$(timeout 30 xdotool search --sync --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
    [ -n "$id" ] || fail "no '$1' box"
    echo "$id"
}
# answer CAPTION KEY [SHOT]: presses the key in the box until it goes.
answer() {
    local id
    id=$(box "$1")
    xdotool windowfocus "$id" 2>/dev/null
    sleep 0.3
    [ -n "${3:-}" ] && xwd -silent -id "$id" | convert-im6.q16 xwd:- "png:$SHOTS/$3.png"
    for _ in $(seq 20); do
        xdotool key "$2"
        for _ in $(seq 30); do
            xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$id" || { sleep 0.2; return 0; }
            sleep 0.1
        done
    done
    fail "the '$1' box did not take $2"
}
# start [user]: the installer's program, as root or as the ordinary user;
# Enter takes the language window's preselection; the wizard gets the
# keyboard.
start() {
    if [ "${1:-}" = user ]; then
        setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$tmp/nobody" \
            "$WORK/kavrin" install "$WORK/demo.sh" "$offset" > "$tmp/run.log" 2>&1 &
    else
        "$WORK/kavrin" install "$WORK/demo.sh" "$offset" > "$tmp/run.log" 2>&1 &
    fi
    pid=$!
    win=
    for _ in $(seq 600); do
        win=$(xdotool search --onlyvisible --name "^$title\$" 2>/dev/null | head -n 1)
        [ -n "$win" ] && break
        for w in $(xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null); do
            if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 380x370'; then
                xdotool windowfocus "$w" 2>/dev/null
                sleep 0.3
                xdotool key Return
            fi
        done
        sleep 0.1
    done
    [ -n "$win" ] || fail "no wizard"
    xdotool windowfocus "$win" 2>/dev/null
    sleep 0.3
    settle
}
# to PAGE: from the welcome page to welcome, readme, licence, folder or
# install, by Enter and Space alone.
to() {
    case $1 in welcome) return ;; esac
    key Return
    case $1 in readme) return ;; esac
    key space
    key Return
    case $1 in licence) return ;; esac
    key space
    key Return
    case $1 in folder) return ;; esac
    key Return
}
# ended RC: waits for the program and checks its exit status.
ended() {
    local rc
    for _ in $(seq 600); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$pid" 2>/dev/null && { kill "$pid"; fail "the program did not end"; }
    wait "$pid"
    rc=$?
    [ "$rc" = "$1" ] || fail "$2: exit $rc, not $1: $(cat "$tmp/run.log")"
}
# The Next button (from the bottom-right corner) is enabled again once the
# job ended.
W=636 H=443
finished() {
    for _ in $(seq 300); do
        xwd -silent -id "$win" | convert-im6.q16 xwd:- -crop "1x1+$((W - 125 + 12))+$((H - 51 + 13))" txt:- 2>/dev/null |
            tail -n 1 | grep -qi "#E7E7E7" && { settle; return 0; }
        sleep 0.1
    done
    fail "the install did not end"
}
# second_line SHOT: where the second line of the finish page's detail text
# ends (its rightmost dark pixel).
second_line() {
    /usr/bin/python3 - "$SHOTS/$1.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
dark = lambda x, y: max(im.getpixel((x, y))) < 170
rows = [any(dark(x, y) for x in range(210, 610)) for y in range(110, 178)]
starts = [i for i, r in enumerate(rows) if r and (i == 0 or not rows[i - 1])]
band = range(110 + starts[1], 110 + starts[1] + 12) if len(starts) > 1 else []
print(max([x for x in range(210, 610) for y in band if dark(x, y)] or [0]))
PY
}
# held PERCENT: waits until the install page's bar stands at about that
# share (the job holds at its stop point once the step is shown).
held() {
    local at
    for _ in $(seq 300); do
        xwd -silent -id "$win" | convert-im6.q16 xwd:- "png:$tmp/bar.png" 2>/dev/null
        at=$(/usr/bin/python3 - "$tmp/bar.png" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
y, x0, x1 = 163, 222, 588
empty = im.getpixel((x1 - 1, y))
filled = [x for x in range(x0, x1) if max(abs(a - b) for a, b in zip(im.getpixel((x, y)), empty)) > 30]
print(round(100 * (max(filled) - x0 + 1) / (x1 - x0)) if filled else 0)
PY
)
        [ "$at" -ge $(($1 - 4)) ] && [ "$at" -le $(($1 + 4)) ] && { settle; return 0; }
        sleep 0.1
    done
    fail "the job did not hold at $1 % (bar at $at %)"
}
# done_icon ROW: the step icon of that row is the green "done" mark.
done_icon() {
    /usr/bin/python3 - "$SHOTS/$1.png" "$2" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
row = int(sys.argv[2])
green = sum(1 for x in range(25, 41) for y in range(85 + 22 * row, 99 + 22 * row)
            if (lambda p: p[1] > p[0] + 40 and p[1] > p[2] + 20)(im.getpixel((x, y))))
sys.exit(0 if green > 10 else 1)
PY
}

# A cancel on each page: Escape, then Yes.
for page in welcome readme licence folder; do
    start
    to $page
    key Escape
    answer Confirm Return "cancel-$page"
    ended 1 "cancel on the $page page"
    [ ! -e "$demo" ] || fail "a cancel on $page left $demo"
done

# An abort while the job holds at the first unpack step: the folder it
# would have made is gone, nothing is recorded, the install step is not
# marked done.
cfg set-i64 installer/stop-at 1
start
to install
held $((100 / (n + 4)))
shot install-held
key Escape
answer Confirm Return abort-question
finished
shot abort-finish
done_icon abort-finish 3 || fail "the folder step is not marked done"
done_icon abort-finish 4 && fail "an aborted install is marked done"
key Return
ended 1 "an abort"
[ ! -e "$demo" ] || fail "the abort left $(find "$demo")"
"$KVTOOL" cfg --user /etc/vrkcfg/vrk get-int install/kavrin-demo/ver > /dev/null 2>&1 && fail "an aborted install is recorded"

# A failure: while the job holds, a folder takes the first file's
# temporary name; No to the abort question lets the job go on and fail.
start
to install
held $((100 / (n + 4)))
mkdir -p "$demo/bin/demo-tool.tmp"
key Escape
answer Confirm Escape
finished
shot failed-finish
done_icon failed-finish 4 && fail "a failed install is marked done"
key Return
ended 1 "a failed install"
rm -rf "$demo"

# An ordinary user is refused on the folder page (no access to /usr/lib),
# then cancels.
mkdir -p "$tmp/nobody"
chown 65534:65534 "$tmp/nobody"
start user
to folder
key Return
answer Error Return user-refused
key Escape
answer Confirm Return
ended 1 "an ordinary user's cancel after the refusal"

# An ordinary user installs into a folder of its own: no menu entry can be
# written, and the finish page does not name the menu (the second line of
# its detail text ends well before the one of an installation with a menu
# entry, below).
mkdir -p "$demo"
chown 65534:65534 "$demo"
start user
to install
finished
shot user-finish
key Return
ended 0 "an ordinary user's install"
[ -x "$demo/bin/demo-tool" ] || fail "the user's install is not there"
ls /usr/share/applications/vrk-kavrin-demo* > /dev/null 2>&1 && fail "a menu entry was written"
rm -rf "$demo"

# Yes to the abort after the job went past its last stop (the backup step,
# after the n files): a message says so and the installation completes.
[ "$n" -gt 0 ] || fail "no files to install"
cfg set-i64 installer/stop-at $((n + 1))
start
to install
held $(((n + 1) * 100 / (n + 4)))
shot too-late-held
key Escape
answer Confirm Return
answer Information Return too-late
finished
shot too-late-finish
done_icon too-late-finish 4 || fail "a completed install is not marked done"
menu=$(second_line too-late-finish) nomenu=$(second_line user-finish)
[ "$nomenu" -gt 0 ] && [ $((nomenu + 50)) -lt "$menu" ] ||
    fail "the finish page without a menu entry names it (second lines end at $nomenu and $menu)"
key Return
ended 0 "an install whose abort came too late"
[ -x "$demo/bin/demo-tool" ] || fail "not installed"

# The same version again: nothing to do, exit 1.
"$WORK/kavrin" install "$WORK/demo.sh" "$offset" > "$tmp/run.log" 2>&1 &
pid=$!
for _ in $(seq 600); do
    for w in $(xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null); do
        if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 380x370'; then
            xdotool windowfocus "$w" 2>/dev/null; sleep 0.3; xdotool key Return
        fi
    done
    xdotool search --onlyvisible --name '^Information$' > /dev/null 2>&1 && break
    sleep 0.1
done
answer Information Return nothing-to-do
ended 1 "no update required"
echo inside-ok
SH
out=$(WORK="$work" SHOTS="$shots" "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
echo ok
