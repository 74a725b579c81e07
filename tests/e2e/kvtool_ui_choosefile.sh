#!/bin/bash
# kvtool ui choose save and open under Xvfb, driven with xdotool: folders
# come before files, each group in byte order; type-ahead and Enter pick a
# file from the keyboard alone; the filter's extension is added unless the
# name ends with it exactly; a typed wildcard filters the files; a typed
# folder is listed and a typed full path accepted; several files come back
# in read order; hidden entries show only when asked, greyed; New folder
# refuses names holding "/" or ".."; the places and, as root, the
# volumes of a private /media; Cancel answers 0.
set -u

for tool in xdotool xwd convert-im6.q16; do
    command -v "$tool" >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

if [ "${1:-}" != "--inner" ]; then
    "$KV_TOOLS/with-xvfb" --screen 1024x768x24 bash "$0" --inner || exit 1
    echo "ok"
    exit 0
fi

. "$(dirname "$0")/helpers/uidrive.sh"

T=$dir/t
B=$T/base
mkdir -p "$T/home" "$B/sub" "$B/Alpha" "$B/zeta" "$B/.hid"
for f in b.txt a.png c.jpg Report.md .dot; do echo "$f" >"$B/$f"; done
head -c 5000 /dev/zero >"$B/c.jpg"
export HOME=$T/home

# chooser NAME ARGS...: starts it and waits for its first listing.
chooser() {
    local name=$1
    shift
    start "$name" ui choose "$@" --log
    wait_line "$name" ready
    W=$(awk '/^window /{print $2; exit}' "$dir/$name.log")
    [ -n "$W" ] || fail "$name: no window"
    xdotool mousemove --window "$W" 250 150
    wait_listed "$name"
}
# wait_listed NAME [N]: until the Nth "listed" line (and its rows) is there.
wait_listed() {
    local n=${2:-1}
    for _ in $(seq 1 200); do
        [ "$(awk '$1 == "listed" {l++} $1 == "end" && l {e++} END {print e + 0}' "$dir/$1.log")" -ge "$n" ] && return 0
        sleep 0.05
    done
    fail "$1: no listing $n in: $(tr '\n' '|' <"$dir/$1.log")"
}
listings() { awk '$1 == "end" {e++} END {print e + 0}' "$dir/$1.log"; }
# rows NAME: the names of the last listing's rows, in display order.
rows() { awk '$1 == "listed" {s = ""} $1 == "row" {s = s $5 " "} END {print s}' "$dir/$1.log"; }
click() {
    local x y w h
    read -r x y w h <<<"$(layout "$1" "$2")"
    [ -n "$x" ] || fail "$1: no layout line for $2"
    xdotool mousemove --window "$W" $((x + w / 2)) $((y + h / 2)) click 1
}
# row_click NAME ENTRY [MODIFIER]: a click on the row of the last listing.
row_click() {
    local y h
    read -r y h <<<"$(awk -v n="$2" '$1 == "listed" {v = ""} $1 == "row" && $5 == n {v = $3 " " $4} END {print v}' "$dir/$1.log")"
    [ -n "$y" ] || fail "$1: no row $2"
    local lx
    read -r lx _ <<<"$(layout "$1" list)"
    if [ -n "${3:-}" ]; then
        xdotool keydown "$3" mousemove --window "$W" $((lx + 40)) $((y + h / 2)) click 1 keyup "$3"
    else
        xdotool mousemove --window "$W" $((lx + 40)) $((y + h / 2)) click 1
    fi
}
# typed NAME TEXT: replaces the name field's text and presses Enter.
typed() {
    click "$1" name
    settle 0.1
    xdotool key ctrl+a
    xdotool type -- "$2"
    xdotool key Return
}
path_is() { grep -qxF "path $2" "$dir/$1.log" || fail "$1: $(grep '^path' "$dir/$1.log" | tr '\n' '|') is not $2"; }

# Folders first, then files, each in byte order; hidden entries left out.
# The listing ran on the job: the bar was busy, then idle.
chooser save save report txt "$B"
[ "$(rows save)" = "Alpha sub zeta Report.md a.png b.txt c.jpg " ] || fail "save: order $(rows save)"
# The bar goes idle just after the rows are logged: wait for that line.
wait_line save 'state 0'
[ "$(awk '$0 == "state 2" && !b {b = NR} $0 == "state 0" && b {i = NR} END {print (b && i) ? "busy idle" : "-"}' "$dir/save.log")" = "busy idle" ] ||
    fail "save: bar states $(grep '^state' "$dir/save.log" | tr '\n' '|')"
shot choosefile-save
# The keyboard alone: type-ahead selects b.txt (its name goes to the
# field), Enter accepts it; the name already ends with the extension.
xdotool key b
wait_line save "selected b.txt"
xdotool key Return
finish save 0 1
path_is save "$B/b.txt"
grep -qx 'filter 0' "$dir/save.log" || fail "save: no filter line"

# The extension rule: report gets .txt, report.TXT gets .txt too.
for pair in "report:report.txt" "report.TXT:report.TXT.txt" "sub/deep.txt:sub/deep.txt"; do
    chooser ext save report txt "$B"
    typed ext "${pair%%:*}"
    finish ext 0 1
    path_is ext "$B/${pair#*:}"
done

# Without an extension (-) the name is kept; a name given with a folder
# part lists that folder.
chooser plain save "$B/sub/notes" - /nowhere
grep -qx "listed $B/sub 0" "$dir/plain.log" || fail "plain: $(grep '^listed' "$dir/plain.log")"
xdotool key Return
finish plain 0 1
path_is plain "$B/sub/notes"

# A typed wildcard filters the files, folders stay; then a typed folder
# is listed (the field emptied) and a typed full path is accepted.
chooser open open "$B" --filter "Pictures:*.png:png" --filter "Everything:*"
[ "$(rows open)" = "Alpha sub zeta a.png " ] || fail "open: filtered $(rows open)"
typed open '*.txt;*.jpg'
wait_listed open 2
[ "$(rows open)" = "Alpha sub zeta b.txt c.jpg " ] || fail "open: wildcard $(rows open)"
shot choosefile-wildcard
typed open "$B/sub"
wait_line open "listed $B/sub 0"
typed open "$B/Report.md"
finish open 0 1
path_is open "$B/Report.md"

# Several files: the first in read order (lowest row id) in name, the
# others after it; the folder among them is left out.
chooser multi open "$B" --multi
row_click multi a.png
row_click multi c.jpg ctrl
row_click multi Report.md ctrl
row_click multi sub ctrl
wait_line multi "selected sub"
shot choosefile-multi
expect=$(awk '$1 == "row" && ($5 == "a.png" || $5 == "c.jpg" || $5 == "Report.md") {print $2, $5}' "$dir/multi.log" | sort -n | awk -v b="$B" '{print "path " b "/" $2}')
click multi ok
finish multi 0 1
[ "$(grep '^path' "$dir/multi.log")" = "$expect" ] || fail "multi: $(grep '^path' "$dir/multi.log" | tr '\n' '|') not $(echo "$expect" | tr '\n' '|')"

# Hidden entries when asked for, greyed (0x808080), the others not.
chooser hidden open "$B" --hidden
[ "$(rows hidden)" = ".hid Alpha sub zeta .dot Report.md a.png b.txt c.jpg " ] || fail "hidden: $(rows hidden)"
shot choosefile-hidden
# The darkest pixel of the name text: grey 128 for hidden entries, near
# black for the others.
read -r lx _ _ _ <<<"$(layout hidden list)"
darkest() {
    local y h
    read -r y h <<<"$(awk -v n="$1" '$1 == "row" && $5 == n {print $3, $4}' "$dir/hidden.log")"
    convert-im6.q16 "$dir/choosefile-hidden.png" -crop "60x$((h - 4))+$((lx + 26))+$((y + 3))" -colorspace gray \
        -format '%[fx:int(255*minima+0.5)]' info:
}
[ "$(darkest .dot)" -ge 120 ] || fail "hidden: .dot is not grey ($(darkest .dot))"
[ "$(darkest .hid)" -ge 120 ] || fail "hidden: .hid is not grey ($(darkest .hid))"
[ "$(darkest Alpha)" -lt 80 ] || fail "hidden: Alpha is grey ($(darkest Alpha))"
click hidden cancel
finish hidden 0 0
grep -q '^path' "$dir/hidden.log" && fail "hidden: a path after Cancel"

# Save refuses a name in a missing folder silently; New folder refuses
# names that leave the listed folder, lists an existing folder without a
# message and makes and lists a new one.
readies() { grep -cx ready "$dir/$1.log"; }
last_at() {
    local win x y w h
    win=$(awk '/^window /{w = $2} END {print w}' "$dir/$1.log")
    read -r x y w h <<<"$(awk -v n="$2" '$1 == "layout" && $2 == n {v = $3 " " $4 " " $5 " " $6} END {print v}' "$dir/$1.log")"
    [ -n "$x" ] || fail "$1: no layout line for $2"
    xdotool mousemove --window "$win" $((x + w / 2)) $((y + h / 2)) click 1
}
newname() {
    local n
    n=$(readies "$1")
    click "$1" newfolder
    wait_line "$1" ready $((n + 1))
    settle
    last_at "$1" edit
    xdotool type -- "$2"
    xdotool key Return
    if [ -n "${3:-}" ]; then
        wait_line "$1" ready $((n + 2))
        grep -qxF "message $3" "$dir/$1.log" || fail "$1: no message '$3' for '$2'"
        settle
        last_at "$1" ok
    fi
    settle
    # Back over the chooser, which takes the keys again.
    xdotool mousemove --window "$W" 250 150
}
chooser nf save x - "$B"
typed nf "nosuch/x"
settle
grep -q '^result' "$dir/nf.log" && fail "nf: a name in a missing folder was accepted"
newname nf 'x/y' "Unable to create directory."
newname nf '..' "Unable to create directory."
newname nf b.txt "File already exists."
[ -e "$B/x" ] && fail "nf: x/y made x"
n=$(listings nf)
newname nf sub
wait_listed nf $((n + 1))
grep -qx "listed $B/sub 0" "$dir/nf.log" || fail "nf: sub not listed"
newname nf made
wait_line nf "listed $B/sub/made 0"
[ -d "$B/sub/made" ] || fail "nf: nothing made"
xdotool key Escape
finish nf 0 0

# The places: the home folder and the file system first, in their order
# and with the texts of the language's pack ("Home" and "File system" in
# English), then any volumes; the path shown empty.
chooser places open "$B"
click places places
wait_listed places 2
names=$(awk '$1 == "listed" {s = ""} $1 == "row" {sub(/^row [0-9]+ [0-9-]+ [0-9]+ /, ""); s = s $0 "|"} END {print s}' "$dir/places.log")
case "$names" in "Home|File system|"*) ;; *) fail "places: $names" ;; esac
grep -q '^listed  [0-9]' "$dir/places.log" || fail "places: $(grep '^listed' "$dir/places.log" | tail -1)"
shot choosefile-places
xdotool key Escape
finish places 0 0

# The volumes of a private /media among the places (tmpfs volumes on a
# tmpfs in a mount namespace of its own, so only as root); Enter on one
# lists it.
if [ "$(id -u)" = 0 ] && [ -d /media ]; then
    unshare --mount --propagation private bash -c \
        'mount -t tmpfs kvmedia /media && mkdir /media/USB && mount -t tmpfs usb /media/USB && touch /media/USB/photo.png && exec "$0" ui choose open "" --log' \
        "$KVTOOL" >"$dir/media.log" 2>"$dir/media.err" &
    last=$!
    pids+=("$last")
    wait_line media ready
    W=$(awk '/^window /{print $2; exit}' "$dir/media.log")
    xdotool mousemove --window "$W" 250 150
    wait_listed media
    click media places
    wait_listed media 2
    names=$(awk '$1 == "listed" {s = ""} $1 == "row" {sub(/^row [0-9]+ [0-9-]+ [0-9]+ /, ""); s = s $0 "|"} END {print s}' "$dir/media.log")
    [ "$names" = "Home|File system|USB|" ] || fail "media: $names"
    # From the keyboard: type-ahead to the volume, Enter lists it.
    xdotool key U
    wait_line media "selected USB"
    xdotool key Return
    wait_line media "listed /media/USB/ 1"
    xdotool key Escape
    finish media 0 0
fi
