#!/bin/bash
# kill -9 at 20 random instants of the real program inside
# tools/sandbox-root under Xvfb: ten of "kavrin install" of a demo update
# (driven through its wizard by tools/drive-wizard.sh) over the installed
# older version, ten of "kavrin uninstall" (its confirmation answered with
# Return). The package carries 300 files of 100 KB that the update
# changes, a file it drops and one it adds, so that its job takes a while;
# each kill comes at a random moment from the appearance of the job's
# journal to a little past the job's measured length. After each kill the
# next run (kvtool inst check, which finishes or rolls back the dead job
# first) must leave exactly one version whole as the record says
# (tests/e2e/helpers/installcheck.sh), and the next job must complete.
# KV_KILL_SEED repeats a run's instants.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
for p in xdotool Xvfb xwd convert-im6.q16; do
    command -v $p > /dev/null || { echo "skipped: $p is missing"; exit 77; }
done
[ -x /usr/bin/python3 ] || { echo "skipped: /usr/bin/python3 is missing"; exit 77; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
seed=${KV_KILL_SEED:-$(date +%s)}
echo "seed $seed"

. "$KV_SOURCE_DIR/tests/e2e/helpers/otherbuild.sh"
other_build "$KAVRIN" "$work/other"
# Two versions of the demo with the big files.
for v in 1 2; do
    d="$work/demo$v"
    cp -r "$KV_SOURCE_DIR/examples/demo" "$d"
    sed -i "s/^version = .*/version = \"1.0.$v.0\"/" "$d/demo.scn"
    mkdir -p "$d/files/big"
    /usr/bin/python3 - "$d/files/big" "$v" <<'PY'
import os, random, sys
folder, v = sys.argv[1], int(sys.argv[2])
rng = random.Random(v)
for i in range(300):
    with open(os.path.join(folder, "part%03d.bin" % i), "wb") as f:
        f.write(rng.randbytes(100000))
name = "dropped.txt" if v == 1 else "added.txt"
open(os.path.join(folder, name), "w").write("only in version %d\n" % v)
PY
    printf '"files/big" = $pgm "big", 644\n' > "$work/big.line"
    sed -i "/^\[Menu\]/e cat $work/big.line" "$d/demo.scn"
    (cd "$d" && "$KVTOOL" pkg make --own "$KAVRIN" demo.scn "$work/v$v.sh" "$work/other") > "$work/make.log" 2>&1 ||
        fail "make $v: $(cat "$work/make.log")"
    sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$work/v$v.sh" > "$work/v$v.offset"
done

cat > "$work/inside.sh" <<'SH'
set -u
export HOME="$WORK/home"
mkdir -p "$HOME"
fail() { echo "FAIL: $*"; exit 1; }
. "$KV_SOURCE_DIR/tests/e2e/helpers/installcheck.sh"
CODENAME=kavrin-demo FOLDER=/usr/lib/kavrin-demo SUMS=$WORK MENU_GLOB='vrk-kavrin-demo-*'
whole() { install_whole "$@" || fail "$(install_whole "$@")"; }
journal=/etc/vrkcfg/vrk/.vrkc-job-kavrin-demo
title="Kavrin Demo software installer"
run() { "$KVTOOL" inst run "$WORK/v$1.sh" "$(cat "$WORK/v$1.offset")" --lang 0 > "$WORK/run.log" 2>&1 ||
    fail "kvtool inst run $1: $(cat "$WORK/run.log")"; }
reset() {
    rm -rf "$FOLDER" /etc/vrkcfg "$HOME/.vrk" /usr/bin/kavrin /usr/share/pixmaps/vrk-soft-manager.png
    rm -f /usr/share/applications/vrk-*.desktop
}
# The reference lists: each version installed headless on its own.
for v in 1 2; do
    reset
    run $v
    (cd "$FOLDER" && find . -type f | sort | while read -r f; do
        printf '%s %s\n' "${f#./}" "$(sha256sum < "$f" | cut -c1-64)"
    done) > "$WORK/v1.0.$v.0.sums"
    (cd /usr/share/applications && compgen -G "$MENU_GLOB") > "$WORK/v1.0.$v.0.menu"
done
. "$KV_SOURCE_DIR/tests/e2e/helpers/killown.sh"
# killer PID DELAY: waits for the journal, then DELAY seconds, then kill -9;
# prints how long the journal existed when the job ended first.
killer() {
    /usr/bin/python3 - "$journal" "$1" "$2" <<'PY'
import os, signal, sys, time
path, pid, delay = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
def stat():
    try:
        return open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    except OSError:
        return None
# The job's start time: a number that has been reused names another process.
first = stat()
born = first[19] if first else None
def alive():
    s = stat()
    return s is not None and s[0] != "Z" and s[19] == born
while not os.path.exists(path):
    if not alive():
        print("gone"); sys.exit()
    time.sleep(0.0005)
start = time.monotonic()
if delay < 0:
    while os.path.exists(path):
        time.sleep(0.0005)
    print("%.4f" % (time.monotonic() - start)); sys.exit()
time.sleep(delay)
if not alive():
    print("gone"); sys.exit()
os.kill(pid, signal.SIGKILL)
print("killed %.4f" % delay)
PY
}
answer() {
    local id
    id=$(timeout 60 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
    [ -n "$id" ] || return 1
    xdotool windowfocus "$id" 2>/dev/null
    for _ in $(seq 20); do
        xdotool key "$2"
        for _ in $(seq 30); do
            xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | grep -qx "$id" || return 0
            sleep 0.1
        done
    done
    return 1
}
install_gui() {
    "$KAVRIN" install "$WORK/v2.sh" "$(cat "$WORK/v2.offset")" > "$WORK/gui.log" 2>&1 & gui=$!
    bash "$KV_TOOLS/drive-wizard.sh" "$title" "" --update > "$WORK/wizard.log" 2>&1 & wizard=$!
}
uninstall_gui() {
    "$KAVRIN" uninstall kavrin-demo > "$WORK/gui.log" 2>&1 & gui=$!
    (answer Confirm Return && answer Information Return) > /dev/null 2>&1 & wizard=$!
}
# The job's length, measured once each way on an uninterrupted run (which
# must leave the new state whole too).
reset
run 1
install_gui
install_time=$(killer $gui -1)
wait $wizard || fail "the wizard: $(cat "$WORK/wizard.log")"
wait $gui || fail "kavrin install: $(cat "$WORK/gui.log")"
whole 1.0.2.0 1.0.2.0 "the uninterrupted install"
uninstall_gui
uninstall_time=$(killer $gui -1)
wait $wizard; wait $gui || fail "kavrin uninstall: $(cat "$WORK/gui.log")"
whole 0 0 "the uninterrupted uninstall"
echo "job lengths: install $install_time s, uninstall $uninstall_time s"

RANDOM=$SEED
for i in $(seq 20); do
    reset
    run 1
    if [ "$i" -le 10 ]; then
        kind=install length=$install_time
        install_gui
    else
        kind=uninstall length=$uninstall_time
        uninstall_gui
    fi
    delay=$(/usr/bin/python3 -c "import sys; print('%.4f' % (float(sys.argv[1]) * 1.1 * int(sys.argv[2]) / 32767))" \
        "$length" "$RANDOM")
    how=$(killer $gui "$delay")
    wait $gui 2>/dev/null
    kill_own $wizard
    wait $wizard 2>/dev/null
    what="kavrin $kind killed after $delay s ($how)"
    "$KVTOOL" inst check "$WORK/v2.sh" "$(cat "$WORK/v2.offset")" --lang 0 > "$WORK/check.log"
    grep -q '^result: \(0\|12\)$' "$WORK/check.log" || fail "$what: check: $(cat "$WORK/check.log")"
    if [ $kind = install ]; then
        whole 1.0.1.0 1.0.2.0 "$what"
        "$KVTOOL" inst run "$WORK/v2.sh" "$(cat "$WORK/v2.offset")" --lang 0 > "$WORK/next.log"
        grep -q '^\(status: 0\|result: 12\)$' "$WORK/next.log" || fail "$what: the install again: $(cat "$WORK/next.log")"
        whole 1.0.2.0 1.0.2.0 "$what, then the install again"
    else
        whole 1.0.1.0 0 "$what"
        "$KVTOOL" inst uninstall kavrin-demo > "$WORK/next.log"
        whole 0 0 "$what, then the uninstall again"
    fi
    echo "$what: whole"
done
echo inside-ok
SH
out=$(WORK="$work" SEED="$seed" "$KV_TOOLS/sandbox-root" "$KV_TOOLS/with-xvfb" bash "$work/inside.sh" 2>&1)
printf '%s\n' "$out" | tail -n 1 | grep -qx inside-ok || fail "$out"
printf '%s\n' "$out" | grep -E 'job lengths|whole$'
echo ok
