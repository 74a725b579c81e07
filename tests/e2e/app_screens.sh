#!/bin/bash
# The program's windows in all twelve languages, at depths 24 and 16 on an
# 800 x 600 screen, inside tools/sandbox-root under Xvfb, driven with real
# input (xdotool): a demo package in every language through the language
# window and every wizard page (the folder chooser opened from Browse),
# then the installed-software form with an update on offer and the update
# form of `kavrin update`. Each window is photographed ($KV_SHOTS, else
# build/shots/app_screens) and checked by its pixels: titles, buttons,
# check boxes, step captions and list cells keep their ink inside their
# boxes, the document pages show a scroll bar whose thumb differs from its
# track and no text under it, the last glyph of every button's text is
# whole.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for p in xdotool Xvfb xwd convert-im6.q16 openssl /usr/bin/python3; do
    command -v $p > /dev/null || { echo "skipped: $p is missing"; exit 77; }
done
/usr/bin/python3 -c 'import PIL' 2>/dev/null || { echo "skipped: python3-pil is missing"; exit 77; }
work=$(mktemp -d)
chmod 755 "$work"
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
shots=${KV_SHOTS:-${KV_BUILD_DIR:-$work}/shots/app_screens}
mkdir -p "$shots"

# The demo in the twelve languages: every document in English but the
# German one, the menu and run strings the same in each.
codes="ENG DEU JPN KOR FRA UKR ESP CHN TWN TUR POR POL"
ids=${KV_SCREENS_IDS:-"0 2 3 4 5 6 7 8 9 10 11 12"}
depths=${KV_SCREENS_DEPTHS:-"24 16"}
cp -r "$KV_SOURCE_DIR/examples/demo" "$work/demo"
sed -i "s/^langs = .*/langs = $codes/" "$work/demo/demo.scn"
for doc in welcome readme licence; do
    index="$work/demo/docs/$doc/index"
    : > "$index"
    for c in $codes; do
        [ "$c" = DEU ] && echo 'DEU = "./de.sidoc"' >> "$index" || echo "$c = \"./en.sidoc\"" >> "$index"
    done
done
for c in $codes; do
    [ "$c" = ENG ] || [ "$c" = DEU ] || sed -i "/^ENG.run_label/a $c.menu_name = \"Kavrin Demo Tool\"\n$c.menu_comment = \"Shows where the demo was installed\"\n$c.run_label = \"Start the demo tool now\"" "$work/demo/demo.scn"
done
cp "$KAVRIN" "$work/other"
/usr/bin/python3 - "$work/other" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    head = bytearray(f.read(20))
    head[4], head[18], head[19] = (1, 3, 0) if head[4] == 2 else (2, 62, 0)
    f.seek(0)
    f.write(head)
PY
(cd "$work/demo" && HOME="$work" "$KV_TOOLS/with-xvfb" "$KAVRIN" make demo.scn "$work/demo.sh" "$work/other") \
    > "$work/make.log" 2>&1 || fail "make: $(cat "$work/make.log")"
chmod 644 "$work/demo.sh"
cp "$KAVRIN" "$work/kavrin"
chmod 755 "$work/kavrin"

cat > "$work/inside.sh" <<'SH'
set -u
fail() { echo "FAIL: $*"; xwd -silent -root | convert-im6.q16 xwd:- "png:$SHOTS/failed-$DEPTH.png"; exit 1; }
tmp=$(mktemp -d)
chmod 755 "$tmp"
export HOME="$tmp/home"
mkdir -p "$HOME/.vrk" "$tmp/www" "$tmp/pki"
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$WORK/demo.sh")

# An update on offer, over https from a loopback server.
cd "$tmp/pki" || exit 1
printf 'subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
{ openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj "/CN=screens authority" \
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
printf '2.0.0.0\r\n%s/demo-2.0.tar\r\n%s/\r\nWhat changed:\r\n- everything fits\r\n' "$base" "$base" \
    > "$tmp/www/autocheck.php"
cfg() { "$KVTOOL" cfg --user "$HOME/.vrk" "$@" save > /dev/null || fail "cfg $*"; }
cfg set-str update/check "$base/autocheck.php?softwareid=" set-str net/castore "$tmp/pki/ca.pem"

# text ID TABLE N: entry N of a table of the application's pack.
text() { "$KVTOOL" app lang "$1" "$2" | sed -n "s/^$3: //p"; }
look() { xwd -silent -id "$1" 2>/dev/null | md5sum; }
# settle WINDOW: until two looks a fifth of a second apart agree.
settle() {
    local a b
    a=$(look "$1")
    for _ in $(seq 150); do
        sleep 0.2
        b=$(look "$1")
        [ "$a" = "$b" ] && return 0
        a=$b
    done
    fail "window $1 never settled"
}
# window NAME: waits for a visible window of that name; its id.
window() {
    local w
    for _ in $(seq 600); do
        w=$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1)
        [ -n "$w" ] && { echo "$w"; return 0; }
        sleep 0.05
    done
    return 1
}
shot() {
    settle "$1"
    xwd -silent -id "$1" | convert-im6.q16 xwd:- "png:$SHOTS/$2.png" || fail "screenshot $2"
}
# click WINDOW X Y: a click there, then the window settles again.
click() {
    xdotool mousemove --window "$1" "$2" "$3" click 1
    sleep 0.3
    settle "$1"
}
gone() {
    for _ in $(seq 600); do kill -0 "$1" 2>/dev/null || break; sleep 0.05; done
    kill -0 "$1" 2>/dev/null && { kill "$1"; fail "the program did not end"; }
    wait "$1"
}

k=0
for id in $IDS; do
    tag="$id-$DEPTH"
    rm -rf /usr/lib/kavrin-demo /etc/vrkcfg "$HOME/.vrk/install"
    # The language window: the k-th language (Down from the first).
    "$WORK/kavrin" install "$WORK/demo.sh" "$offset" > "$tmp/install.log" 2>&1 &
    pid=$!
    lw=
    for _ in $(seq 600); do
        for w in $(xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null); do
            xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 380x370' && lw=$w
        done
        [ -n "$lw" ] && break
        sleep 0.1
    done
    [ -n "$lw" ] || fail "$tag: no language window"
    xdotool windowfocus "$lw" 2>/dev/null
    settle "$lw"
    for _ in $(seq $k); do xdotool key Down; sleep 0.1; done
    shot "$lw" "$tag-language"
    xdotool key Return
    title=$(text "$id" zudo::instw 0 | sed "s/%s/Kavrin Demo/")
    win=$(window "$title") || fail "$tag: no wizard"
    xdotool windowfocus "$win" 2>/dev/null
    xdotool mousemove --window "$win" 5 5
    shot "$win" "$tag-1-welcome"
    click "$win" 560 404
    shot "$win" "$tag-2-readme"
    click "$win" 200 377
    click "$win" 560 404
    shot "$win" "$tag-3-licence"
    click "$win" 200 377
    click "$win" 560 404
    shot "$win" "$tag-4-folder"
    # Browse: the folder chooser, left with Escape.
    xdotool mousemove --window "$win" 550 155 click 1
    fc=$(window "$(text "$id" zudo::fsel 1)") || fail "$tag: no folder chooser"
    xdotool windowfocus "$fc" 2>/dev/null
    shot "$fc" "$tag-5-chooser"
    xdotool key Escape
    for _ in $(seq 100); do xdotool search --onlyvisible --name "^$(text "$id" zudo::fsel 1)\$" >/dev/null 2>&1 || break; sleep 0.1; done
    xdotool windowfocus "$win" 2>/dev/null
    settle "$win"
    click "$win" 560 404
    xdotool mousemove --window "$win" 5 5
    # The finish page once Next is enabled (#E7E7E7) again.
    for _ in $(seq 600); do
        xwd -silent -id "$win" | convert-im6.q16 xwd:- -crop "1x1+$((636 - 125 + 12))+$((443 - 51 + 13))" txt:- 2>/dev/null |
            tail -n 1 | grep -qi "#E7E7E7" && break
        sleep 0.1
    done
    shot "$win" "$tag-6-finish"
    click "$win" 220 191
    xdotool mousemove --window "$win" 560 404 click 1
    gone $pid
    # The installed-software form in the language, an update on offer.
    cfg set-i64 lang/current "$id"
    "$WORK/kavrin" > "$tmp/form.log" 2>&1 &
    pid=$!
    fw=$(window "$(text "$id" zudo::softm 0)") || fail "$tag: no installed-software form"
    for _ in $(seq 300); do grep -q . <(xwd -silent -id "$fw" 2>/dev/null | md5sum) && break; done
    sleep 1
    shot "$fw" "$tag-7-installed"
    kill $pid 2>/dev/null
    wait $pid 2>/dev/null
    # The update form of kavrin update.
    "$WORK/kavrin" update kavrin-demo > "$tmp/update.log" 2>&1 &
    pid=$!
    uw=$(window "$(text "$id" zudo::updi 0)") || fail "$tag: no update form"
    shot "$uw" "$tag-8-update"
    xdotool windowfocus "$uw" 2>/dev/null
    xdotool key Escape
    gone $pid
    k=$((k + 1))
done
echo inside-ok
SH

for depth in $depths; do
    out=$(WORK="$work" SHOTS="$shots" DEPTH=$depth IDS="$ids" "$KV_TOOLS/sandbox-root" \
        "$KV_TOOLS/with-xvfb" --screen "800x600x$depth" bash "$work/inside.sh" 2>&1)
    printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "depth $depth: $out"
done

# The pixel checks, over every picture (1 pixel of window border around
# each window's picture).
/usr/bin/python3 - "$shots" "$depths" $ids <<'PY' || fail "pixel checks"
import sys
from PIL import Image
shots, depths, ids = sys.argv[1], sys.argv[2].split(), sys.argv[3:]
bad = []

def img(name):
    return Image.open(f"{shots}/{name}.png").convert("RGB")

def ink(im, box, dark=None):
    """The columns (window coordinates) of the box that hold ink: pixels
    darker than dark, or without it far from the box's commonest colour."""
    x0, y0, x1, y1 = box
    px = {}
    for x in range(x0, x1):
        for y in range(y0, y1):
            c = im.getpixel((x + 1, y + 1))
            px[c] = px.get(c, 0) + 1
    ground = max(px, key=px.get)
    far = lambda c: sum(abs(a - b) for a, b in zip(c, ground)) > 120
    cols = []
    for x in range(x0, x1):
        n = 0
        for y in range(y0, y1):
            c = im.getpixel((x + 1, y + 1))
            n += 1 if ((max(c) < dark) if dark else far(c)) else 0
        # A column inked from top to bottom is a line (a frame, a focus
        # mark), not text.
        if n and n < 0.8 * (y1 - y0):
            cols.append(x)
    return cols

def inside(name, im, box, what, margin=2, dark=None, left=None):
    """The ink in box keeps margin from its right edge and left from its
    left one (margin unless given)."""
    cols = ink(im, box, dark)
    left = margin if left is None else left
    if not cols:
        bad.append(f"{name}: no ink in the {what}")
    elif cols[0] < box[0] + left or cols[-1] > box[2] - 1 - margin:
        bad.append(f"{name}: the {what}'s ink runs to its edge ({cols[0]}..{cols[-1]} in {box[0]}..{box[2]})")

for depth in depths:
    for id in ids:
        tag = f"{id}-{depth}"
        for page in ("1-welcome", "2-readme", "3-licence", "4-folder", "6-finish"):
            name = f"{tag}-{page}"
            im = img(name)
            # The page title in (195, 25, 416, 25): on its band, not to its end.
            inside(name, im, (195, 27, 195 + 416, 48), "title", margin=1, left=0)
            # The Next or Close button (510, 391, 100, 26): its text inside.
            inside(name, im, (512, 398, 609, 411), "Next button")
            # Step captions end before the page (x 200).
            cols = ink(im, (50, 85, 200, 85 + 22 * 7), dark=120)
            if cols and cols[-1] >= 197:
                bad.append(f"{name}: a step caption runs to the page ({cols[-1]})")
        for page in ("2-readme", "3-licence"):
            name = f"{tag}-{page}"
            im = img(name)
            # The check box label stays inside the window.
            cols = ink(im, (193, 371, 636, 386), dark=120)
            if not cols or cols[-1] > 632:
                bad.append(f"{name}: the check box label runs off the window ({cols[-1] if cols else None})")
            # The vertical bar (596..609 across, 72..361 along): down its
            # middle the two commonest shades are the thumb's and the
            # track's (whichever is longer), at least 25 apart, each over
            # a run of rows.
            lum = lambda c: (c[0] * 299 + c[1] * 587 + c[2] * 114) // 1000
            column = [lum(im.getpixel((603, y + 1))) for y in range(90, 345)]
            shades = sorted(set(column), key=column.count, reverse=True)
            # A document that fits has no bar: white there.
            if shades[0] < 250:
                if len(shades) < 2 or abs(shades[0] - shades[1]) < 25 or column.count(shades[1]) < 3:
                    bad.append(f"{name}: the scroll bar shows no thumb apart from its track")
        name = f"{tag}-4-folder"
        im = img(name)
        # Browse (510, 142, 80, 26).
        inside(name, im, (511, 149, 589, 162), "Browse button")
        # The installed-software form: Refresh (610, 441, 114, 30) and the
        # Update (480, 255, 115, 30) and Uninstall (610, 255, 115, 30)
        # buttons keep their text inside; the list's cells theirs.
        name = f"{tag}-7-installed"
        im = img(name)
        inside(name, im, (611, 449, 723, 464), "Refresh button")
        inside(name, im, (481, 263, 594, 278), "Update button")
        inside(name, im, (611, 263, 724, 278), "Uninstall button")
        # Rows from y 100 (the first row's text); columns from x 50 + 5:
        # name 270, installed 125, version 95, update to the list's end.
        for what, x0, x1 in (("installed", 325, 450), ("version", 450, 545), ("update", 545, 715)):
            cols = ink(im, (x0, 100, x1, 118), dark=215)
            if cols and cols[-1] > x1 - 3:
                bad.append(f"{name}: the {what} cell's text runs to the column's end ({cols[-1]} of {x0}..{x1})")
        name = f"{tag}-8-update"
        im = img(name)
        w, h = im.size[0] - 2, im.size[1] - 2
        # Install (w - 255, h - 32, 115, 25) and Not now (w - 125, h - 32).
        inside(name, im, (w - 254, h - 26, w - 141, h - 13), "Install button")
        inside(name, im, (w - 124, h - 26, w - 11, h - 13), "Not now button")
for b in bad:
    print(b)
sys.exit(1 if bad else 0)
PY
echo ok
