#!/bin/bash
# Runs every fuzz target of build/fuzz (or those named after the first
# argument) for a fixed time each (seconds, the first argument, default 20)
# over its seed corpus fuzz/corpus/NAME, in a scratch copy so that the
# committed corpus stays as it is. KV_FUZZ_JOBS targets run at once
# (default 1). Any finding (crash, leak, sanitizer report, time-out) fails
# the run; the input that caused it is kept under build/fuzz/findings/NAME/.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-20}
shift || true
jobs=${KV_FUZZ_JOBS:-1}
bin="$top/build/fuzz/fuzz"
[ -d "$bin" ] || { echo "run-fuzz: build the fuzz tree first (tools/build.sh fuzz)" >&2; exit 1; }

# One target: its verdict goes to found/verdict, its log to found/log.
run_one() {
    local t=$1 n=$2 found=$3 work
    work=$(mktemp -d "${TMPDIR:-/tmp}/kvfuzz.XXXXXXXXXX")
    [ -d "$top/fuzz/corpus/$n" ] && cp -r "$top/fuzz/corpus/$n/." "$work/"
    local dict=()
    [ -f "$top/fuzz/$n.dict" ] && dict=(-dict="$top/fuzz/$n.dict")
    if ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
        "$t" "$work" "${dict[@]}" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 \
            -max_len=262144 -artifact_prefix="$found/" -print_final_stats=1 >"$found/log" 2>&1; then
        echo "clean ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$found/log" | grep -o '[0-9]*$' || echo '?') runs)" \
            >"$found/verdict"
    else
        echo "FINDING" >"$found/verdict"
    fi
    rm -rf "$work"
}

names=()
for t in "$bin"/fuzz_*; do
    [ -x "$t" ] || continue
    n=$(basename "$t"); n=${n#fuzz_}
    if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$n"; then continue; fi
    found="$top/build/fuzz/findings/$n"
    mkdir -p "$found"
    rm -f "$found/verdict"
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n
    done
    run_one "$t" "$n" "$found" &
    names+=("$n")
done
wait

status=0
for n in "${names[@]}"; do
    found="$top/build/fuzz/findings/$n"
    verdict=$(cat "$found/verdict" 2>/dev/null || echo "FINDING")
    if [ "$verdict" = "FINDING" ]; then
        echo "fuzz $n: FINDING (see $found)" >&2
        tail -40 "$found/log" >&2
        status=1
    else
        echo "fuzz $n: $verdict"
    fi
done
[ ${#names[@]} -gt 0 ] || { echo "run-fuzz: no target ran" >&2; status=1; }
echo "run-fuzz: ${#names[@]} targets, $( [ $status -eq 0 ] && echo clean || echo FINDINGS)"
exit $status
