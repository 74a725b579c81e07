#!/bin/bash
# The install road killed at each of its file operations, inside
# tools/sandbox-root: kvtool inst run, uninstall and remove with
# --abort-at op:N for N = 1, 2, ... until the command runs to its end. A
# small package has a file each version changes, one that stays, one that
# version 2 drops and one it adds. After each kill "inst check" (which
# first finishes or rolls back the killed job) must leave every target
# with the sha256sum of exactly the version the record names, no .tmp,
# .bkp or store file behind, and the record's file list equal to what is
# on disk (the record read by python3); then the next job completes. Four
# runs: an update over an older version, an update that adds no file, an
# uninstall and the removal of the manager.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
[ -x /usr/bin/python3 ] || { echo "skipped: /usr/bin/python3 is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

. "$KV_SOURCE_DIR/tests/e2e/helpers/otherbuild.sh"
other_build "$KAVRIN" "$work/other"
mkdir -p "$work/eula"
printf 'ENG = "./en"\n' > "$work/eula/index"
printf 'Licence text.\n' > "$work/eula/en"
# version V: its files under $work/vV, its scenario and its installer.
make_version() {
    local v=$1 d="$work/v$1"
    mkdir -p "$d/bin" "$d/share"
    printf '#!/bin/sh\necho version %s\n' "$v" > "$d/bin/tool"
    printf 'the same in every version\n' > "$d/share/same.txt"
    local extra=
    case $v in
    1 | 3)
        mkdir -p "$d/share/old"
        printf 'only in versions 1 and 3\n' > "$d/share/old/gone.txt"
        extra="\"$d/share/old/gone.txt\" = \$pgm \"share/old/gone.txt\", 644"
        ;;
    2)
        mkdir -p "$d/lib/new"
        # Over a MiB, so that its record stream is inflated ahead on a job
        # of its own while the job writes it.
        head -c 3000000 /dev/zero | tr '\0' a > "$d/lib/new/added.so"
        extra="\"$d/lib/new/added.so\" = \$pgm \"lib/new/added.so\", 644"
        ;;
    esac
    cat > "$d.scn" <<SCN
[General]
langs = ENG
[Software]
codename = "kv-kill"
name = "Kill test"
folder = "kv-kill"
version = "1.$v"
eula = "$work/eula/index"
[Install]
"$d/bin/tool" = \$pgm "bin/tool", 755
"$d/share/same.txt" = \$pgm "share/same.txt", 644
$extra
[Menu]
"Kill Test $v" = \$pgm "bin/tool", \$pgm "bin/tool"
SCN
    "$KVTOOL" pkg make --own "$KAVRIN" "$d.scn" "$d.sh" "$work/other" > "$work/make.log" 2>&1 ||
        fail "make $v: $(cat "$work/make.log")"
    sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$d.sh" > "$d.offset"
    (cd "$d" && find . -type f | sort | while read -r f; do
        printf '%s %s\n' "${f#./}" "$(sha256sum < "$f" | cut -c1-64)"
    done) > "$work/v1.$v.0.0.sums"
    echo "vrk-kill-test-$v.desktop" > "$work/v1.$v.0.0.menu"
}
for v in 1 2 3; do make_version "$v"; done

cat > "$work/inside.sh" <<'SH'
set -u
export HOME="$WORK/home"
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }
folder=/usr/lib/kv-kill
reset() {
    rm -rf "$folder" /etc/vrkcfg "$HOME/.vrk" /usr/bin/kavrin /usr/bin/kavrin.tmp /usr/share/pixmaps/vrk-soft-manager.png
    rm -f /usr/share/applications/vrk-*.desktop
}
run() { "$KVTOOL" inst run "$WORK/v$1.sh" "$(cat "$WORK/v$1.offset")" --lang 0 "${@:2}"; }
. "$KV_SOURCE_DIR/tests/e2e/helpers/installcheck.sh"
CODENAME=kv-kill FOLDER=$folder SUMS=$WORK MENU_GLOB='vrk-kill-*'
whole() { install_whole "$@" || fail "$(install_whole "$@")"; }

# sweep NAME SETUP JOB FROM TO NEXT: SETUP, then JOB killed at op N for
# N = 1, 2, ...; after each kill "inst check" recovers, whole FROM TO, and
# NEXT completes the job.
sweep() {
    local name=$1 setup=$2 job=$3 from=$4 to=$5 next=$6 n=0 out
    while :; do
        n=$((n + 1))
        reset
        eval "$setup" > "$WORK/setup.log" 2>&1 || fail "$name: setup: $(cat "$WORK/setup.log")"
        out=$(eval "$job --abort-at op:$n" 2>&1)
        if ! printf '%s\n' "$out" | grep -q "^killed at op $n:"; then
            whole 0 "$to" "$name: ran to its end at op $n"
            break
        fi
        "$KVTOOL" inst check "$WORK/v1.sh" "$(cat "$WORK/v1.offset")" --lang 0 > "$WORK/check.log"
        grep -q '^result: \(0\|4\|12\)$' "$WORK/check.log" || fail "$name: check after op $n: $(cat "$WORK/check.log")"
        whole "$from" "$to" "$name: recovered after $(printf '%s\n' "$out" | grep '^killed')"
        eval "$next" > "$WORK/next.log" 2>&1
        whole 0 "$to" "$name: next job after op $n ($(cat "$WORK/next.log" | grep status))"
    done
    [ $n -gt 8 ] || fail "$name: only $n operations"
    echo "$name: $((n - 1)) stop points"
}
sweep "update over an older version" "run 1" "run 2" 1.1.0.0 1.2.0.0 "run 2"
sweep "update that adds no file" "run 1" "run 3" 1.1.0.0 1.3.0.0 "run 3"
sweep "uninstall" "run 1" '"$KVTOOL" inst uninstall kv-kill' 1.1.0.0 0 '"$KVTOOL" inst uninstall kv-kill'

# The removal of the manager: its menu entry and its file go, whichever
# operation the first attempt died at.
n=0
while :; do
    n=$((n + 1))
    reset
    run 1 > /dev/null && "$KVTOOL" inst uninstall kv-kill > /dev/null || fail "remove: setup"
    [ -x /usr/bin/kavrin ] || fail "remove: no manager"
    out=$("$KVTOOL" inst remove --abort-at op:$n 2>&1)
    printf '%s\n' "$out" | grep -q "^killed at op $n:" || break
    out=$("$KVTOOL" inst remove) || fail "remove after op $n: $out"
    [ ! -e /usr/bin/kavrin ] || fail "remove after op $n: the manager stays"
    ls /usr/share/applications/vrk-* > /dev/null 2>&1 && fail "remove after op $n: $(ls /usr/share/applications)"
done
echo inside-ok
SH
out=$(WORK="$work" "$KV_TOOLS/sandbox-root" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
printf '%s\n' "$out" | grep 'stop points'
echo ok
