#!/bin/bash
# kvtool ui choose folder under Xvfb, driven with xdotool: an initial path
# with repeated and final "/" is listed on the way and comes back rebuilt;
# a typed folder is chosen at the first Select (Enter), a typed path that is
# no folder is answered with a message; the path field shows each folder
# selected in the tree; hidden folders are shown only
# when asked, and a path inside one gets an item of its full path; New
# folder over a file, a folder, a link to a folder, a dangling link and
# with names holding "/", "." or ".." answers with its messages and makes
# nothing, a good name makes and selects the folder; Cancel and Escape
# answer 0.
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
mkdir -p "$T/home" "$T/base/sub" "$T/base/.secret/inner" "$T/base/b" "$T/base/A" "$T/base/a"
touch "$T/base/file" "$T/base/zfile"
ln -s "$T/nowhere" "$T/base/dangling"
ln -s "$T/base/sub" "$T/base/linked"
export HOME=$T/home

chooser() {
    local name=$1
    shift
    start "$name" ui choose folder "$@" --log
    wait_line "$name" ready
    W=$(awk '/^window /{print $2; exit}' "$dir/$name.log")
    [ -n "$W" ] || fail "$name: no window"
    xdotool mousemove --window "$W" 250 300
    settle
}
# click NAME ELEMENT: a click in the middle of a printed element.
click() {
    local x y w h
    read -r x y w h <<<"$(layout "$1" "$2")"
    [ -n "$x" ] || fail "$1: no layout line for $2"
    xdotool mousemove --window "$W" $((x + w / 2)) $((y + h / 2)) click 1
    xdotool mousemove --window "$W" 250 300
}
readies() { grep -cx ready "$dir/$1.log"; }
# last_at NAME ELEMENT: a click on an element of the newest window.
last_at() {
    local win x y w h
    win=$(awk '/^window /{w = $2} END {print w}' "$dir/$1.log")
    read -r x y w h <<<"$(awk -v n="$2" '$1 == "layout" && $2 == n {v = $3 " " $4 " " $5 " " $6} END {print v}' "$dir/$1.log")"
    [ -n "$x" ] || fail "$1: no layout line for $2"
    xdotool mousemove --window "$win" $((x + w / 2)) $((y + h / 2)) click 1
}
# newname NAME TEXT [MESSAGE]: New folder, type TEXT, Enter; with MESSAGE
# the box that follows shows it and is closed with Enter.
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
    xdotool mousemove --window "$W" 250 300
}

# The initial path with repeated and final "/": each folder on the way is
# listed, the result is rebuilt; files and hidden folders are not shown,
# A a b in byte order; Enter confirms the shown path at once.
chooser init "$T//base///"
for p in / "$dir" "$T" "$T/base"; do
    grep -q "^listed $p " "$dir/init.log" || fail "init: $p not listed"
done
grep -qx "listed $T/base 5" "$dir/init.log" || fail "init: $(grep "listed $T/base" "$dir/init.log")"
order=$(awk -v b="$T/base/" '$1 == "item" && index($2, b) == 1 {print substr($2, length(b) + 1)}' "$dir/init.log" | tail -5 | tr '\n' ' ')
[ "$order" = "A a b linked sub " ] || fail "init: order $order"
shot chooser
xdotool key Return
finish init 0 1
grep -qx "path $T/base" "$dir/init.log" || fail "init: $(grep '^path' "$dir/init.log")"

# A typed folder: the first Enter chooses it, in its rebuilt form.
chooser typed "$T/base"
xdotool key ctrl+a
xdotool type -- "$T/base/sub/"
xdotool key Return
finish typed 0 1
grep -qx "selected $T/base/sub" "$dir/typed.log" || fail "typed: not selected on the way"
grep -qx "path $T/base/sub" "$dir/typed.log" || fail "typed: $(grep '^path' "$dir/typed.log")"
# A typed path that is no folder (missing, or a file): a message, and the
# dialog stays with its folder.
for typed in "$T/base/missing" "$T/base/file"; do
    chooser notfolder "$T/base"
    n=$(readies notfolder)
    xdotool key ctrl+a
    xdotool type -- "$typed"
    xdotool key Return
    wait_line notfolder ready $((n + 1))
    grep -qx "message There is no folder at this path." "$dir/notfolder.log" || fail "notfolder: no message for $typed"
    settle
    last_at notfolder ok
    settle
    grep -q '^result' "$dir/notfolder.log" && fail "notfolder: $typed ended the dialog"
    xdotool key Escape
    finish notfolder 0 0
done

# The path field follows the tree: each folder clicked shows its own
# path, the same pixels each time it is clicked again (the home folder's
# sub-folders, which lie in view below it).
field() {
    local x y w h
    read -r x y w h <<<"$(layout "$1" edit)"
    convert-im6.q16 "$dir/$2.png" -crop "${w}x$((h - 2))+$((x + 1))+$((y + 2))" +repage rgb:- | md5sum
}
itemclick() {
    local x y w h
    read -r x y w h <<<"$(awk -v p="$2" '$1 == "item" && $2 == p {v = $3 " " $4 " " $5 " " $6} END {print v}' "$dir/$1.log")"
    [ -n "$x" ] || fail "$1: no item $2"
    xdotool mousemove --window "$W" $((x + w / 2)) $((y + h / 2)) click 1
    xdotool mousemove --window "$W" 250 300
}
mkdir -p "$HOME/hA" "$HOME/hB"
chooser follow ""
itemclick follow "$HOME"
wait_line follow "selected $HOME"
declare -A seen
for f in hA hB hA; do
    n=$(grep -c "^selected $HOME/$f\$" "$dir/follow.log")
    itemclick follow "$HOME/$f"
    wait_line follow "selected $HOME/$f" $((n + 1))
    shot "follow-$f"
    sum=$(field follow "follow-$f")
    [ -z "${seen[$f]:-}" ] || [ "${seen[$f]}" = "$sum" ] || fail "follow: the field for $f changed between clicks"
    seen[$f]=$sum
done
[ "${seen[hA]}" != "${seen[hB]}" ] || fail "follow: the path field shows the same for hA and hB"
xdotool key Escape
finish follow 0 0
rmdir "$HOME/hA" "$HOME/hB"

# Hidden folders: shown with --hidden; a path inside one without it gets
# an item of its full path under the last listed folder.
chooser hidden "$T/base" --hidden
grep -qx "listed $T/base 6" "$dir/hidden.log" || fail "hidden: not shown"
xdotool key Escape
finish hidden 0 0
chooser inside "$T/base/.secret/inner"
grep -q "^item $T/base/.secret/inner " "$dir/inside.log" || fail "inside: no item of the full path"
click inside cancel
finish inside 0 0
grep -q '^path' "$dir/inside.log" && fail "inside: a path after Cancel"

# New folder: refusals, then a good name.
chooser nf "$T/base"
newname nf file "File already exists."
newname nf sub "Folder already exists."
newname nf linked "Folder already exists."
newname nf dangling "Unable to create directory."
newname nf 'x/y' "Unable to create directory."
newname nf '.' "Unable to create directory."
newname nf '..' "Unable to create directory."
[ -e "$T/base/x" ] && fail "nf: x/y made x"
newname nf made
wait_line nf "selected $T/base/made"
[ -d "$T/base/made" ] || fail "nf: nothing made"
xdotool key Escape
finish nf 0 0

# A path that does not exist selects nothing and has no New folder.
chooser none "$T/missing"
grep -q '^selected' "$dir/none.log" && fail "none: something selected"
xdotool key Return
settle
grep -q '^result' "$dir/none.log" && fail "none: Enter without a folder ended it"
xdotool key Escape
finish none 0 0

# The places under Computer: the home folder, the file system and the
# volumes of a private /media (tmpfs volumes on a tmpfs in a mount
# namespace of its own, so only as root). A volume comes back with its
# final "/".
if [ "$(id -u)" = 0 ] && [ -d /media ]; then
    unshare --mount --propagation private bash -c \
        'mount -t tmpfs kvmedia /media && mkdir /media/USB /media/disk && mount -t tmpfs usb /media/USB && mount -t tmpfs disk /media/disk && exec "$0" ui choose folder "" --log' \
        "$KVTOOL" >"$dir/places.log" 2>"$dir/places.err" &
    last=$!
    pids+=("$last")
    wait_line places ready
    W=$(awk '/^window /{print $2; exit}' "$dir/places.log")
    places=$(awk '$1 == "item" {print $2} $1 == "end" {exit}' "$dir/places.log" | tr '\n' ' ')
    # Volumes come in the order the system lists /media.
    [ "$places" = "- $HOME / /media/USB/ /media/disk/ " ] ||
        [ "$places" = "- $HOME / /media/disk/ /media/USB/ " ] || fail "places: $places"
    grep -q '^selected' "$dir/places.log" && fail "places: something selected at start"
    read -r x y w h <<<"$(awk '$1 == "item" && $2 == "/media/USB/" {print $3, $4, $5, $6; exit}' "$dir/places.log")"
    xdotool mousemove --window "$W" $((x + w / 2)) $((y + h / 2)) click 1
    wait_line places "selected /media/USB/"
    grep -qx 'listed /media/USB/ 0' "$dir/places.log" || fail "places: the volume was not listed"
    click places select
    finish places 0 1
    grep -qx 'path /media/USB/' "$dir/places.log" || fail "places: $(grep '^path' "$dir/places.log")"
fi
