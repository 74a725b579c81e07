#!/bin/bash
# kvtool ui doc under Xvfb, driven with xdotool: the demo's documents in
# both languages shown at the top, scrolled by keys, the bar and the wheel,
# their links opened through a recording opener (in the sandbox's private
# /usr/bin when run as root, as root and for a sudo user); a compiled
# document's file:, javascript: and plain-path links refused; a document
# over 40,000 pixels tall painted to its end. Screenshots check text at the
# top, after End, and links in their colour.
set -u
fail() { echo "FAIL: $*"; exit 1; }

for tool in xdotool xwd convert-im6.q16; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

if [ "${1:-}" != "--inner" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    chmod 755 "$work"
    for d in welcome readme licence; do
        "$KVTOOL" doc compile "$KV_SOURCE_DIR/examples/demo/docs/$d/index" "$work/$d.vrkhdocf" || fail "compile $d"
    done
    mkdir "$work/links" "$work/tall"
    cat >"$work/links/en.sidoc" <<'DOC'
<text mb=8><link ref="file:///etc/passwd">file link</link></text>
<text mb=8><link ref="javascript:alert(1)">script link</link></text>
<text mb=8><link ref="/usr/bin/xterm">path link</link></text>
<text mb=8><link ref="https://example.org/ok?a=1&b=$(id)">web link</link></text>
DOC
    echo 'ENG = "./en.sidoc"' >"$work/links/index"
    {
        echo '<text f=std,15,6,b mb=8>The top row</text>'
        for i in $(seq 1 2600); do echo "<text>Row $i of a tall document</text>"; done
        echo '<text><link ref="https://example.org/the-end">The last link</link></text>'
    } >"$work/tall/en.sidoc"
    echo 'ENG = "./en.sidoc"' >"$work/tall/index"
    for d in links tall; do
        "$KVTOOL" doc compile "$work/$d/index" "$work/$d.vrkhdocf" || fail "compile $d"
    done
    export KV_DOCS=$work
    if [ "$(id -u)" = 0 ]; then
        "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" --screen 800x600x24 bash "$0" --inner /usr/bin || exit 1
    else
        "$KV_TOOLS/with-xvfb" --screen 800x600x24 bash "$0" --inner "$work/bin" || exit 1
    fi
    echo "ok"
    exit 0
fi

# The recording opener: its user id and arguments, one line a start.
bin=$2
mkdir -p "$bin"
rec=$(mktemp -d)
chmod 777 "$rec"
: >"$rec/opened"
chmod 666 "$rec/opened"
cat >"$bin/xdg-open" <<EOF2
#!/bin/sh
echo "\$(id -u) \$*" >> "$rec/opened"
EOF2
chmod 755 "$bin/xdg-open"
export PATH="$bin:$PATH" DESKTOP_SESSION=kde
unset SUDO_UID SUDO_GID PKEXEC_UID

dir=$(mktemp -d)
last=""
. "$(dirname "$0")/helpers/killown.sh"
cleanup() {
    [ -n "$last" ] && kill_own "$last"
    rm -rf "$dir" "$rec"
}
trap cleanup EXIT

start() {
    name=$1
    shift
    "$KVTOOL" ui doc "$@" >"$dir/$name.log" 2>"$dir/$name.err" &
    last=$!
    wait_line ready
    W=$(awk '/^window /{print $2; exit}' "$dir/$name.log")
    xdotool windowfocus --sync "$W" 2>/dev/null
    read -r _ _ vx vy vw vh <<<"$(grep -m1 '^layout viewer' "$dir/$name.log")"
    [ -n "$vh" ] || fail "$name: no layout line"
    xdotool mousemove --window "$W" $((vx + 2)) $((vy + 2)) click 1
}
wait_line() {
    for _ in $(seq 1 600); do
        grep -qxF "$1" "$dir/$name.log" && return 0
        sleep 0.05
    done
    fail "$name: no '$1' in: $(tr '\n' '|' <"$dir/$name.log")"
}
finish() {
    xdotool key Escape
    for _ in $(seq 1 600); do
        kill -0 "$last" 2>/dev/null || break
        sleep 0.05
    done
    kill -0 "$last" 2>/dev/null && fail "$name: Escape did not end it"
    wait "$last"
    local rc=$?
    last=""
    [ $rc -eq 0 ] || fail "$name ended with $rc: $(cat "$dir/$name.err")"
    [ "$(tail -n 1 "$dir/$name.log")" = "result 0" ] || fail "$name: last line $(tail -n 1 "$dir/$name.log")"
}
# wait_pages N: the viewer has drawn its page (or a band of it) N times.
wait_pages() {
    for _ in $(seq 1 600); do
        [ "$(grep -c '^page ' "$dir/$name.log")" -ge "$1" ] && return 0
        sleep 0.05
    done
    fail "$name: fewer than $1 page draws"
}
# wait_scroll OP N: until the viewer's scroll position is OP (-gt, -eq) N.
wait_scroll() {
    for _ in $(seq 1 600); do
        [ "$(scroll_now)" "$1" "$2" ] && return 0
        sleep 0.05
    done
    return 1
}
page_height() { awk '/^page /{h=$3} END{print h}' "$dir/$name.log"; }
scroll_now() { awk '/^scroll /{s=$2} END{print s+0}' "$dir/$name.log"; }
# zone REF: "L T R B" of the first rectangle of a link.
zone() { awk -v r="\"$1\"" '$1 == "zone" && $2 == r {print $3, $4, $5, $6; exit}' "$dir/$name.log"; }
shot() {
    sleep 0.3
    xwd -silent -id "$W" | convert-im6.q16 xwd:- "png:$dir/$1.png" || fail "screenshot"
    mkdir -p "$KV_BUILD_DIR/screenshots"
    cp "$dir/$1.png" "$KV_BUILD_DIR/screenshots/doc-$1.png"
}
# darkest SHOT X Y W H: the least red and the least blue in a box of the
# window ("R B", 0 to 255); the window's (x, y) is (x + 1, y + 1) of the
# shot.
darkest() {
    convert-im6.q16 "$dir/$1.png" -crop "$4x$5+$(($2 + 1))+$(($3 + 1))" +repage \
        -format '%[fx:int(255*minima.r)] %[fx:int(255*minima.b)]' info:
}
has_text() { # SHOT X Y W H WHAT: dark text in the box
    read -r r b <<<"$(darkest "$1" "$2" "$3" "$4" "$5")"
    [ "$r" -lt 90 ] && [ "$b" -lt 90 ] || fail "$6: no dark text ($r $b)"
}
has_link() { # SHOT L T R B WHAT: a link's box (window coordinates) shows blue text
    read -r r b <<<"$(darkest "$1" "$2" "$3" $(($4 - $2 + 1)) $(($5 - $3 + 1)))"
    [ "$r" -lt 90 ] && [ "$b" -gt 150 ] || fail "$6: no link colour ($r $b)"
}
# click_link REF: moves onto the link's first rectangle as it shows now
# and clicks it.
click_link() {
    read -r l t r b <<<"$(zone "$1")"
    [ -n "$b" ] || fail "$name: no zone for $1"
    local s
    s=$(scroll_now)
    xdotool mousemove --window "$W" $((vx + l + 2)) $((vy + t - s + 2))
    sleep 0.1
    xdotool click 1
}
opened() { cat "$rec/opened" 2>/dev/null; }
wait_opened() {
    for _ in $(seq 1 600); do
        [ "$(opened | grep -cxF "$1")" -ge "${2:-1}" ] && return 0
        sleep 0.05
    done
    fail "the opener did not get '$1': $(opened | tr '\n' '|')"
}

# The demo's documents in both languages: text at the top, the page fits
# the viewer's width.
for d in welcome readme licence; do
    for lang in ENG DEU; do
        start "$d-$lang" "$KV_DOCS/$d.vrkhdocf" $lang 500 400
        grep -q '^page ' "$dir/$name.log" || fail "$name: no page line"
        read -r _ pw _ <<<"$(grep -m1 '^page ' "$dir/$name.log")"
        [ "$pw" -le "$vw" ] || fail "$name: page $pw wider than the viewer $vw"
        shot "$name-top"
        has_text "$name-top" "$vx" "$vy" "$vw" 30 "$name at the top"
        finish
    done
done

# The readme scrolls: keys, the bar's arrow, the wheel; End shows its last
# link, which opens as root and, for a sudo user, as that user.
for lang in ENG DEU; do
    start "readme-scroll-$lang" "$KV_DOCS/readme.vrkhdocf" $lang 500 400
    h=$(page_height)
    [ "$h" -gt $((vh + 200)) ] || fail "$name: the readme ($h) is not several screens of $vh"
    read -r l t r b <<<"$(zone https://example.org/kavrin-demo/support)"
    [ -n "$b" ] || fail "$name: no support link zone"
    [ -n "$(zone https://example.org/kavrin-demo/changes)" ] || fail "$name: no changes link zone"
    xdotool key Down
    wait_line "scroll 15"
    xdotool key Next
    wait_scroll -gt 15 || fail "$name: Page Down did not scroll"
    xdotool key Home
    wait_line "scroll 0"
    # The bar's down arrow at the viewer's lower right corner.
    xdotool mousemove --window "$W" $((vx + vw - 5)) $((vy + vh - 5)) click 1
    wait_scroll -eq 15 || fail "$name: the bar's arrow gave $(scroll_now)"
    xdotool mousemove --window "$W" $((vx + 100)) $((vy + 100)) click 5
    wait_scroll -gt 15 || fail "$name: the wheel did not scroll"
    xdotool key End
    wait_line "scroll $((h - vh))"
    shot "$name-end"
    s=$(scroll_now)
    has_link "$name-end" $((vx + l)) $((vy + t - s)) $((vx + r)) $((vy + b - s)) "$name: the support link"
    has_text "$name-end" "$vx" $((vy + vh - 60)) "$vw" 60 "$name at the end"
    click_link https://example.org/kavrin-demo/support
    wait_line "open https://example.org/kavrin-demo/support"
    grep -qxF "cursor 3" "$dir/$name.log" || fail "$name: no hand over the link"
    if [ "$lang" = DEU ]; then
        wait_opened "0 https://example.org/kavrin-demo/support"
        finish
        break
    fi
    finish
    export SUDO_UID=65534 SUDO_GID=65534
    start "readme-sudo" "$KV_DOCS/readme.vrkhdocf" ENG 500 400
    xdotool key End
    wait_line "scroll $(($(page_height) - vh))"
    click_link https://example.org/kavrin-demo/support
    wait_line "open https://example.org/kavrin-demo/support"
    if [ "$(id -u)" = 0 ]; then
        wait_opened "65534 https://example.org/kavrin-demo/support"
    fi
    finish
    unset SUDO_UID SUDO_GID
done

# Links the opener must not get: refused, nothing started; the web link
# opens with its text as one argument.
: >"$rec/opened"
chmod 666 "$rec/opened"
start links "$KV_DOCS/links.vrkhdocf" ENG 500 400
for ref in "file:///etc/passwd" "javascript:alert(1)" "/usr/bin/xterm"; do
    click_link "$ref"
    wait_line "refused $ref"
done
click_link 'https://example.org/ok?a=1&b=$(id)'
wait_line 'open https://example.org/ok?a=1&b=$(id)'
wait_opened "$(id -u) https://example.org/ok?a=1&b=\$(id)"
finish
[ "$(opened | wc -l)" = 1 ] || fail "the opener was started for a refused link: $(opened | tr '\n' '|')"

# A document over 40,000 pixels tall: its top, then its end after End,
# with the last link there and working.
start tall "$KV_DOCS/tall.vrkhdocf" ENG 500 400
h=$(page_height)
[ "$h" -gt 40000 ] || fail "tall: the document is only $h tall"
shot tall-top
has_text tall-top "$vx" "$vy" "$vw" 30 "tall at the top"
xdotool key End
wait_line "scroll $((h - vh))"
wait_pages 2
shot tall-end
read -r l t r b <<<"$(zone https://example.org/the-end)"
s=$(scroll_now)
has_link tall-end $((vx + l)) $((vy + t - s)) $((vx + r)) $((vy + b - s)) "tall: the last link"
has_text tall-end "$vx" $((vy + vh - 80)) "$vw" 40 "tall above its end"
click_link https://example.org/the-end
wait_line "open https://example.org/the-end"
# Half way down by the bar's position, then back to the top.
up=$(grep -c '^scroll ' "$dir/$name.log")
xdotool key Prior Prior Prior
for _ in $(seq 1 600); do
    [ "$(grep -c '^scroll ' "$dir/$name.log")" -ge $((up + 3)) ] && break
    sleep 0.05
done
[ "$(grep -c '^scroll ' "$dir/$name.log")" -ge $((up + 3)) ] || fail "tall: three Page Ups did not scroll three times"
shot tall-up
has_text tall-up "$vx" "$vy" "$vw" "$vh" "tall after paging up"
xdotool key Home
wait_line "scroll 0"
wait_pages 3
shot tall-home
has_text tall-home "$vx" "$vy" "$vw" 30 "tall back at the top"
finish
