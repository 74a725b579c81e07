#!/bin/bash
# drive-wizard.sh NAME [SHOTS [--update]]: goes through the installer wizard whose
# window title is NAME with real input (xdotool): the language window's
# preselected language, Next on the welcome page,
# the readme and licence check boxes ticked and Next, Next on the
# folder page (the proposed folder; none with --update), waits for the
# install to end, unticks the run items on the finish page and presses
# Close. With SHOTS a folder, a screenshot of every page goes there (the
# language window's as page0-language, the install page's as it shows).
# Element positions are those of the wizard's layout: the Next button at
# (-126, -52) 100 x 26 from the window's bottom-right corner, the check
# boxes at (193, 369), the run items from (15, 110) on the finish panel at
# (200, 72).
set -u
name=$1
shots=${2:-}
# --update: a previous installation gives the folder, so there is no
# folder page.
update=${3:-}
fail() { echo "drive-wizard: $*" >&2; exit 1; }
# A package in several languages first shows the language window (380 x
# 370, titled with the product name): Enter takes the preselected language.
win=
for _ in $(seq 600); do
    win=$(xdotool search --onlyvisible --name "^$name\$" 2>/dev/null | head -n 1)
    [ -n "$win" ] && break
    for w in $(xdotool search --onlyvisible --class '^Kavrin$' 2>/dev/null); do
        if xdotool getwindowgeometry "$w" 2>/dev/null | grep -q 'Geometry: 380x370'; then
            sleep 0.5
            [ -n "$shots" ] && xwd -silent -id "$w" | convert-im6.q16 xwd:- "png:$shots/page0-language.png"
            xdotool key Return
        fi
    done
    sleep 0.1
done
[ -n "$win" ] || fail "no window '$name'"
# There is no window manager to give the wizard the keyboard.
xdotool windowfocus "$win" 2>/dev/null
read -r W H <<<"$(xdotool getwindowgeometry --shell "$win" | awk -F= '/WIDTH/ {w=$2} /HEIGHT/ {h=$2} END {print w, h}')"
n=0
shot() {
    n=$((n + 1))
    [ -n "$shots" ] && xwd -silent -id "$win" | convert-im6.q16 xwd:- "png:$shots/page$n-$1.png"
    return 0
}
look() { xwd -silent -id "$win" 2>/dev/null | md5sum; }
# settle: until two looks a fifth of a second apart agree (at most 30 s).
settle() {
    local a b
    a=$(look)
    for _ in $(seq 150); do
        sleep 0.2
        b=$(look)
        [ "$a" = "$b" ] && return 0
        a=$b
    done
    fail "the window never settled"
}
# click X Y: presses there and waits until the window shows the change.
click() {
    xdotool mousemove --window "$win" "$1" "$2"
    settle
    local before
    before=$(look)
    xdotool click 1
    for _ in $(seq 300); do
        [ "$(look)" != "$before" ] && { settle; return 0; }
        sleep 0.1
    done
    fail "nothing changed after a click at $1 $2"
}
nx=$((W - 125 + 50))
ny=$((H - 51 + 13))
next() { click "$nx" "$ny"; }
# The Next button's fill: #E7E7E7 when enabled and not under the pointer.
button_enabled() {
    xwd -silent -id "$win" | convert-im6.q16 xwd:- -crop "1x1+$((nx - 38))+$ny" txt:- 2>/dev/null |
        tail -n 1 | grep -qi "#E7E7E7"
}
settle
shot welcome
next
shot readme
click 200 377
next
shot licence
click 200 377
next
if [ "$update" != --update ]; then
    shot folder
    # Next starts the install: the install page is taken as soon as it
    # shows (it runs too briefly to settle).
    xdotool mousemove --window "$win" "$nx" "$ny"
    settle
    before=$(look)
    xdotool click 1
    for _ in $(seq 300); do
        [ "$(look)" != "$before" ] && break
        sleep 0.02
    done
fi
shot install
# The install page: Next is disabled while the job runs and enabled again
# on the finish page.
xdotool mousemove --window "$win" 5 5
for _ in $(seq 600); do
    button_enabled && break
    sleep 0.1
done
button_enabled || { shot stuck; fail "the install did not end"; }
settle
shot finish
click 220 191
shot finish-unticked
xdotool mousemove --window "$win" "$nx" "$ny"
settle
xdotool click 1
