#!/bin/bash
# The installer and the installed-software form from the keyboard alone,
# inside tools/sandbox-root under Xvfb, without a window manager and under
# openbox, with real key presses (xdotool) and no focus given from outside:
# the language window (its class "kavrin", "Kavrin" and its title the
# product's name, though the program file has a random name) takes Tab
# through "Other languages" to Start; the
# wizard takes the keyboard when it appears; on the readme page Shift+Tab
# reaches the document, which shows the focus mark and scrolls by Down,
# End, PageDown, Home, PageUp and the wheel (its view's pixels compared),
# then Tab and Space tick the box and Enter goes on to the end of the
# installation (exit 0). The installed-software form then shows, for each
# Tab, its focus mark moving from control to control in reading order
# (the changed pixels of each press lie in the control left and the one
# reached), and Escape closes it. Opened by an ordinary user, the form
# lists the install from the system records.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for p in xdotool xprop Xvfb xwd convert-im6.q16 openbox setpriv /usr/bin/python3; do
    command -v $p > /dev/null || { echo "skipped: $p is missing"; exit 77; }
done
work=$(mktemp -d)
# The ordinary user runs the program from here too.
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
cp "$KAVRIN" "$work/kavrin"
cp "$KAVRIN" "$work/vrk.Tq3xZ9"
shots="${KV_BUILD_DIR:-$work}/shots/app_keyboard"
mkdir -p "$shots"

cat > "$work/inside.sh" <<'SH'
set -u
fail() { echo "FAIL: $*"; xwd -silent -root | convert-im6.q16 xwd:- "png:$SHOTS/$WM-failed.png"; exit 1; }
export HOME=$(mktemp -d)
unset SUDO_UID SUDO_GID SUDO_USER PKEXEC_UID
if [ "$WM" = openbox ]; then
    openbox > /dev/null 2>&1 &
    sleep 1
fi
xdotool mousemove 0 0
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$WORK/demo.sh")
shot() { sleep 0.4; xwd -silent -id "$1" | convert-im6.q16 xwd:- "png:$SHOTS/$WM-$2.png"; }
# same A B [X Y W H]: whether two shots agree (in the rectangle).
same() {
    /usr/bin/python3 - "$SHOTS/$WM-$1.png" "$SHOTS/$WM-$2.png" "${3:-0}" "${4:-0}" "${5:-0}" "${6:-0}" <<'PY'
import sys
from PIL import Image, ImageChops
a, b = (Image.open(p).convert("RGB") for p in sys.argv[1:3])
x, y, w, h = map(int, sys.argv[3:7])
if w:
    a, b = a.crop((x, y, x + w, y + h)), b.crop((x, y, x + w, y + h))
sys.exit(0 if ImageChops.difference(a, b).getbbox() is None else 1)
PY
}
# marked SHOT X Y W H: the focus colour (#3399FF) frames the rectangle.
marked() {
    /usr/bin/python3 - "$SHOTS/$WM-$1.png" "$2" "$3" "$4" "$5" <<'PY'
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
x, y, w, h = map(int, sys.argv[2:6])
near = lambda p: abs(p[0] - 0x33) < 40 and abs(p[1] - 0x99) < 40 and abs(p[2] - 0xFF) < 40
hits = sum(near(im.getpixel((i, j))) for i in range(x, x + w) for j in range(y, y + h))
sys.exit(0 if hits > 2 * (w + h) // 3 else 1)
PY
}
window() {
    local w
    for _ in $(seq 600); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n 1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}

# Under a random name, as an installer runs its temporary copy.
"$WORK/vrk.Tq3xZ9" install "$WORK/demo.sh" "$offset" > "$HOME/run.log" 2>&1 &
pid=$!
# The language window: Tab from the list reaches "Other languages" (its
# look changes at the bottom left), then Start.
lang=
for _ in $(seq 600); do
    for w in $(xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null); do
        xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 380x370' && lang=$w
    done
    [ -n "$lang" ] && break
    sleep 0.05
done
[ -n "$lang" ] || fail "no language window"
# The window manager's hints: the same class whatever the program file is
# called, and a title (the package's product name, its codename).
xprop -id "$lang" WM_CLASS | grep -qx 'WM_CLASS(STRING) = "kavrin", "Kavrin"' ||
    fail "language window: $(xprop -id "$lang" WM_CLASS)"
xprop -id "$lang" WM_NAME | grep -q '"kavrin-demo"' || fail "language window: $(xprop -id "$lang" WM_NAME)"
shot "$lang" lang-list
xdotool key Tab
shot "$lang" lang-link
xdotool key Tab
shot "$lang" lang-start
same lang-list lang-link 10 325 180 35 && fail "Tab did not reach the language window's link"
same lang-list lang-start 10 325 180 35 || fail "the link kept its mark after the next Tab"
same lang-link lang-start 260 325 110 35 && fail "Tab did not reach Start"
xdotool key Return

win=$(window "Kavrin Demo software installer") || fail "no wizard"
sleep 1
shot "$win" welcome
xdotool key Return
shot "$win" readme
same welcome readme && fail "the wizard did not take Enter"
marked readme 190 366 200 26 || fail "the readme's check box shows no focus mark"
xdotool key shift+Tab
shot "$win" doc-top
marked doc-top 200 72 330 290 || fail "the document shows no focus mark"
marked doc-top 190 366 200 26 && fail "the check box kept its mark"
view="200 72 390 290"
key_moves() { xdotool key "$1"; shot "$win" "doc-$2"; }
key_moves Down down
same doc-top doc-down $view && fail "Down did not scroll"
key_moves End end
same doc-down doc-end $view && fail "End did not scroll"
key_moves Next end-next
same doc-end doc-end-next $view || fail "PageDown at the end moved"
key_moves Home home
same doc-top doc-home $view || fail "Home did not go back to the top"
key_moves Next page
same doc-top doc-page $view && fail "PageDown did not scroll"
key_moves Prior page-back
same doc-top doc-page-back $view || fail "PageUp did not go back"
xdotool mousemove --window "$win" 400 200 click 5
shot "$win" doc-wheel
same doc-top doc-wheel $view && fail "the wheel did not scroll"
xdotool click 4
xdotool mousemove 0 0
shot "$win" doc-wheel-back
same doc-top doc-wheel-back $view || fail "the wheel did not scroll back"
xdotool key End Tab space
shot "$win" ticked
marked ticked 190 366 200 26 || fail "Tab from the document did not reach the check box"
# Next is enabled again: the licence page, its box, the folder page, the
# installation, the finish page.
for k in Return space Return Return; do xdotool key $k; sleep 0.5; done
for _ in $(seq 300); do
    xwd -silent -id "$win" | convert-im6.q16 xwd:- -crop "1x1+$((636 - 125 + 12))+$((443 - 51 + 13))" txt:- 2>/dev/null |
        tail -n 1 | grep -qi "#E7E7E7" && break
    sleep 0.1
done
shot "$win" finish
xdotool key Return
for _ in $(seq 300); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
wait $pid; rc=$?
[ $rc = 0 ] || fail "install by keys: exit $rc: $(cat "$HOME/run.log")"
[ -x /usr/lib/kavrin-demo/bin/demo-tool ] || fail "nothing installed"
[ "$WM" = openbox ] && { echo inside-ok; exit 0; }

# The installed-software form: each Tab moves the mark to the next control
# in reading order; Escape closes the form.
# The update check answers at once: nothing listens there.
"$KVTOOL" cfg --user "$HOME/.vrk" set-str update/check "http://127.0.0.1:1/autocheck.php?softwareid=" save \
    > /dev/null || fail "cfg"
"$WORK/kavrin" > "$HOME/form.log" 2>&1 &
pid=$!
form=$(window kavrin) || fail "no installed-software form"
# Until the reader job has filled the form: two looks a second apart agree.
shot "$form" form-0
for _ in $(seq 30); do
    sleep 1
    shot "$form" form-settle
    same form-0 form-settle && break
    cp "$SHOTS/$WM-form-settle.png" "$SHOTS/$WM-form-0.png"
done
i=0
for _ in $(seq 10); do
    xdotool key Tab
    i=$((i + 1))
    shot "$form" "form-$i"
done
/usr/bin/python3 - "$SHOTS/$WM-form" "$i" <<'PY' || fail "the form's tab order"
import sys
from PIL import Image, ImageChops
# The controls in reading order, as the form places them (770 x 480, a
# width of -91 reaching to x 725): the title tab, the language switch, the
# list, Uninstall (the demo needs no update), the three web links, the run
# item's link, Refresh. The window's one-pixel border shifts the shots.
controls = [("title tab", (45, 25, 200, 25)), ("language switch", (700, 25, 25, 25)),
            ("list", (45, 70, 680, 180)), ("Uninstall", (610, 255, 115, 30)),
            ("publisher link", (435, 325, 290, 20)), ("support link", (435, 345, 290, 20)),
            ("information link", (435, 365, 290, 20)), ("run item link", (130, 370, 300, 20)),
            ("Refresh", (610, 441, 114, 30))]
controls = [(n, (x + 1, y + 1, w, h)) for n, (x, y, w, h) in controls]
def inside(box, r):
    x, y, w, h = r
    return box[0] >= x - 3 and box[1] >= y - 3 and box[2] <= x + w + 3 and box[3] <= y + h + 3
base, count = sys.argv[1], int(sys.argv[2])
shots = [Image.open("%s-%d.png" % (base, k)).convert("RGB") for k in range(count + 1)]
at = 2  # the list has the keyboard when the form opens
for k in range(1, count + 1):
    diff = ImageChops.difference(shots[k - 1], shots[k]).convert("L").point(lambda v: 255 if v > 24 else 0)
    want = (at + 1) % len(controls)
    # Every changed pixel lies in the control left or the one reached, and
    # both changed.
    boxes = [controls[at][1], controls[want][1]]
    px = diff.load()
    w, h = diff.size
    stray = [(x, y) for y in range(0, h, 2) for x in range(0, w, 2) if px[x, y] and
             not any(b[0] - 3 <= x < b[0] + b[2] + 3 and b[1] - 3 <= y < b[1] + b[3] + 3 for b in boxes)]
    if stray:
        sys.exit("Tab %d from the %s: pixels changed outside it and the %s, first at %s" %
                 (k, controls[at][0], controls[want][0], stray[0]))
    for name, b in (controls[at], controls[want]):
        if diff.crop((b[0], b[1], b[0] + b[2], b[1] + b[3])).getbbox() is None:
            sys.exit("Tab %d: the %s did not change (mark expected to go from the %s to the %s)" %
                     (k, name, controls[at][0], controls[want][0]))
    at = want
PY
start=$(date +%s%N)
xdotool key Escape
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
kill -0 $pid 2>/dev/null && { kill $pid; fail "Escape did not close the form"; }
wait $pid; rc=$?
[ $rc = 0 ] || fail "the form closed by Escape answered $rc"
echo "Escape closed the form in $((($(date +%s%N) - start) / 1000000)) ms"

# An ordinary user (what the manager's menu entry starts) reads the system
# records it may not write: the form lists the system install.
user=$(mktemp -d)
chown 65534:65534 "$user"
as_user() { setpriv --reuid=65534 --regid=65534 --clear-groups env HOME="$user" "$@"; }
as_user mkdir -m 700 "$user/.vrk"
as_user "$KVTOOL" cfg --user "$user/.vrk" set-str update/check "http://127.0.0.1:1/autocheck.php?softwareid=" save \
    > "$user/cfg.log" 2>&1 || fail "cfg as the user: $(cat "$user/cfg.log")"
as_user "$WORK/kavrin" > "$user/form.log" 2>&1 &
pid=$!
form=$(window kavrin) || fail "no installed-software form for the user"
listed=
for _ in $(seq 50); do
    sleep 0.2
    shot "$form" user-form
    /usr/bin/python3 - "$SHOTS/$WM-user-form.png" <<'PY' && { listed=1; break; }
import sys
from PIL import Image
im = Image.open(sys.argv[1]).convert("RGB")
# The first row's name in dark blue from x 75 (the list is hidden while
# nothing is listed).
sys.exit(0 if any(max(im.getpixel((x, y))) < 140 for x in range(75, 250) for y in range(98, 124)) else 1)
PY
done
xdotool key Escape
for _ in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.05; done
kill -0 $pid 2>/dev/null && { kill $pid; fail "Escape did not close the user's form"; }
[ -n "$listed" ] || fail "the ordinary user's form does not list the system install"
rm -rf "$user"
echo inside-ok
SH
for wm in none openbox; do
    out=$(WORK="$work" WM=$wm SHOTS="$shots" "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
    printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$wm: $out"
done
echo ok
