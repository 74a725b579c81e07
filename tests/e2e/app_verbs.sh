#!/bin/bash
# kavrin's command line, row by row of its verb table, under one Xvfb: the
# verbs that are not built yet say what they were asked for on stderr and
# exit 1, a command line that fits no verb (an unknown verb, missing or
# extra words, a malformed offset) prints the usage; an armed copy
# installs its block's package whatever the command line says (its initial
# form refuses what is no package). The install offsets are checked on the
# command-line parser's own table (tests/app); the install, uninstall and
# remove verbs, which change the system, are driven inside the sandbox.
set -u
command -v xdotool > /dev/null || { echo "skipped: xdotool is missing"; exit 77; }
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
export HOME="$tmp/home"
mkdir -p "$HOME"
trap 'rm -rf "$tmp"' EXIT
export KV_APP_VERBS_TMP="$tmp" KAVRIN KVTOOL

"$KV_TOOLS/with-xvfb" bash -s <<'EOS' || exit 1
set -u
fail() { echo "FAIL: $*"; exit 1; }
tmp=$KV_APP_VERBS_TMP
# run ARGS...: sets rc, out and err.
run() {
    out=$("$@" 2>"$tmp/err"); rc=$?; err=$(cat "$tmp/err")
}
# Each row: the words after the program, then what stderr says (or
# "usage", or "=VERSION" for the version on stdout with exit 0, or
# "=QUIET1" for exit 1 without a word: a quiet update of a package that is
# not installed).
while IFS='|' read -r words want; do
    # shellcheck disable=SC2086
    run "$KAVRIN" $words
    case "$want" in
    usage)
        [ $rc = 1 ] && [ -z "$out" ] && grep -q '^usage: kavrin' <<<"$err" || fail "'$words' rc=$rc out='$out' err='$err'" ;;
    =VERSION)
        [ $rc = 0 ] && [ "$out" = 0001000800000000 ] || fail "'$words' rc=$rc out='$out' err='$err'" ;;
    =QUIET1)
        [ $rc = 1 ] && [ -z "$out" ] && [ -z "$err" ] || fail "'$words' rc=$rc out='$out' err='$err'" ;;
    *)
        [ $rc = 1 ] && [ -z "$out" ] && [ "$err" = "kavrin: $want: not available in this build yet" ] ||
            fail "'$words' rc=$rc out='$out' err='$err'" ;;
    esac
done <<'ROWS'
install|usage
uninstall|usage
update|usage
update demo quite|=QUIET1
update demo quite x|usage
update demo loud|usage
update demo/x quite|=QUIET1
uninstall a b|usage
install pkg.vrk zz|usage
install pkg.vrk -1|usage
install pkg.vrk 18446744073709551616|usage
install pkg.vrk 5 6|usage
remove now|usage
make|usage
make a b|usage
make a b c d|usage
version|=VERSION
version more words|usage
--help|usage
INSTALL pkg.vrk|usage
installx pkg.vrk|usage
Version|usage
frobnicate|usage
ROWS

# Armed copies: mode 1 installs the program's own file, mode 2 the named
# file; a "./" name is taken from the program's folder and, when it is
# missing there, leaves the command line in charge.
mkdir -p "$tmp/bin"
size=$(stat -c %s "$KAVRIN")
"$KVTOOL" app cmdblock arm "$KAVRIN" "$tmp/bin/own" 1 "$size" || fail "arming mode 1"
"$KVTOOL" app cmdblock arm "$KAVRIN" "$tmp/bin/named" 2 0x20 ./demo.vrk || fail "arming mode 2"
"$KVTOOL" app cmdblock arm "$KAVRIN" "$tmp/bin/absolute" 2 7 /nowhere/demo.vrk || fail "arming mode 2, absolute"
chmod 755 "$tmp/bin/own" "$tmp/bin/named" "$tmp/bin/absolute"
# An armed copy runs the install verb: its initial form refuses what is no
# package with an error box, answered here with Enter.
run_answered() {
    "$@" > "$tmp/out" 2> "$tmp/err" & local pid=$! id=
    id=$(timeout 30 xdotool search --sync --onlyvisible --name '^Error$' | head -n 1)
    [ -n "$id" ] || { kill $pid; fail "'$*': no error box ($(cat "$tmp/err"))"; }
    xdotool windowfocus "$id" 2>/dev/null
    while xdotool search --onlyvisible --name '^Error$' 2>/dev/null | grep -qx "$id"; do
        xdotool key Return
        sleep 0.2
    done
    wait $pid; rc=$?; out=$(cat "$tmp/out")
}
for words in "" "version" "install other.vrk 5" "make a b c"; do
    # shellcheck disable=SC2086
    run_answered "$tmp/bin/own" $words
    [ $rc = 1 ] && [ -z "$out" ] || fail "armed copy with '$words': rc=$rc out='$out'"
done
run_answered "$tmp/bin/absolute" version
[ $rc = 1 ] || fail "absolute: rc=$rc"
run "$tmp/bin/named" version
[ $rc = 0 ] && [ "$out" = 0001000800000000 ] || fail "mode 2 without the named file: rc=$rc out='$out' err='$err'"
echo package > "$tmp/bin/demo.vrk"
run_answered "$tmp/bin/named" version
[ $rc = 1 ] && [ -z "$out" ] || fail "mode 2: rc=$rc out='$out'"

# The probe asks the program itself, and gets nothing from an armed copy.
[ "$("$KVTOOL" app probe "$KAVRIN")" = 0001000800000000 ] || fail "probe of kavrin"
[ "$("$KVTOOL" app probe "$tmp/bin/own" 2>/dev/null)" = FFFFFFFFFFFFFFFF ] || fail "probe of an armed copy"
EOS

# Without a display every verb ends with 1 before it runs.
out=$(env -u DISPLAY "$KAVRIN" version 2>/dev/null); rc=$?
[ $rc = 1 ] && [ -z "$out" ] || fail "version without a display: rc=$rc out='$out'"
echo ok
