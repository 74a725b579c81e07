#!/bin/bash
# Runs the fuzz targets of build/fuzz (every one, or those named) under
# ASan/UBSan.
#
# Short mode (CI): run-fuzz.sh [SECONDS] [TARGET...]
#   each target for SECONDS (default 20) over its seed corpus
#   fuzz/corpus/NAME, in a scratch copy so that the committed corpus stays
#   as it is; KV_FUZZ_JOBS targets at once (default 1). Any finding (crash,
#   leak, sanitizer report, time-out) fails the run; the input that caused
#   it is kept under build/fuzz/findings/NAME/.
#
# Long mode (a nightly campaign): run-fuzz.sh --long [OPTION...] [TARGET...]
#   --seconds N     time per target (default 600)
#   --jobs N        targets at once (default 4), each under nice
#   --rss-mb N      memory limit of a run, in MiB (default 2048)
#   --malloc-mb N   largest single allocation, in MiB (default: the RSS limit)
#   --timeout N     seconds one input may take (default 20)
#   --max-len N     largest input the fuzzer makes (default 65536)
#   --seeds DIR     more seeds: DIR/NAME/ for target NAME (may be repeated;
#                   real files of each format, for instance)
#   --dict FILE     a dictionary added to every target's own fuzz/NAME.dict
#                   (may be repeated; NAME=FILE adds it to one target only)
#   --bin DIR       the fuzz programs (default build/fuzz/fuzz; a copy keeps a
#                   campaign apart from rebuilds)
#   --out DIR       where the runs go (default build/fuzz/long)
#   --merge         afterwards, add the inputs of the grown corpus that
#                   bring new coverage to fuzz/corpus/NAME/ (libFuzzer's
#                   merge; inputs up to --merge-len bytes, default 4096, and
#                   at most --merge-kb KiB a target, default 48)
#   The fuzzer goes on after a finding (fork mode), so one night collects
#   every finding of every target under OUT/NAME/findings/; the summary
#   (executions, final coverage, corpus size, findings, seconds per target)
#   is OUT/summary.txt. Findings fail the run; each is to become a
#   fixture of the reader's tests.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/build/fuzz/fuzz"
outdir="$top/build/fuzz/long"
sanitizers() {
    ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
        UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 "$@"
}

long=0
if [ "${1:-}" = "--long" ]; then
    long=1
    shift
fi
secs=20 jobs=${KV_FUZZ_JOBS:-1} rss=2048 malloc= timeout=10 maxlen=262144 merge=0 mergelen=4096 mergekb=48
seeds=() dicts=()
if [ $long -eq 1 ]; then
    secs=600 jobs=4 timeout=20 maxlen=65536
    while [ $# -gt 0 ]; do
        case "$1" in
            --seconds) secs=$2; shift 2 ;;
            --jobs) jobs=$2; shift 2 ;;
            --rss-mb) rss=$2; shift 2 ;;
            --malloc-mb) malloc=$2; shift 2 ;;
            --timeout) timeout=$2; shift 2 ;;
            --max-len) maxlen=$2; shift 2 ;;
            --seeds) seeds+=("$2"); shift 2 ;;
            --dict) dicts+=("$2"); shift 2 ;;
            --bin) bin=$(cd "$2" && pwd); shift 2 ;;
            --out) outdir=$2; shift 2 ;;
            --merge) merge=1; shift ;;
            --merge-len) mergelen=$2; shift 2 ;;
            --merge-kb) mergekb=$2; shift 2 ;;
            --*) echo "run-fuzz: unknown option $1" >&2; exit 1 ;;
            *) break ;;
        esac
    done
else
    secs=${1:-20}
    shift || true
fi
malloc=${malloc:-$rss}
[ -d "$bin" ] || { echo "run-fuzz: build the fuzz tree first (tools/build.sh fuzz)" >&2; exit 1; }

# The dictionary of target n: its own and the extra ones, in one file.
dictionary() {
    local n=$1 out=$2 d
    : >"$out"
    [ -f "$top/fuzz/$n.dict" ] && cat "$top/fuzz/$n.dict" >>"$out"
    for d in "${dicts[@]+"${dicts[@]}"}"; do
        case "$d" in
            *=*) [ "${d%%=*}" = "$n" ] && cat "${d#*=}" >>"$out" ;;
            *) cat "$d" >>"$out" ;;
        esac
        echo >>"$out"
    done
}

# One short run: its verdict goes to found/verdict, its log to found/log.
run_one() {
    local t=$1 n=$2 found=$3 work dict=()
    work=$(mktemp -d "${TMPDIR:-/tmp}/kvfuzz.XXXXXXXXXX")
    [ -d "$top/fuzz/corpus/$n" ] && cp -r "$top/fuzz/corpus/$n/." "$work/"
    if [ -s "$top/fuzz/$n.dict" ]; then dict=(-dict="$top/fuzz/$n.dict"); fi
    if sanitizers "$t" "$work" "${dict[@]+"${dict[@]}"}" -max_total_time="$secs" -timeout="$timeout" \
            -rss_limit_mb="$rss" -malloc_limit_mb="$malloc" -max_len="$maxlen" -artifact_prefix="$found/" \
            -print_final_stats=1 >"$found/log" 2>&1; then
        echo "clean ($(grep -o 'stat::number_of_executed_units: *[0-9]*' "$found/log" | grep -o '[0-9]*$' || echo '?') runs)" \
            >"$found/verdict"
    else
        echo "FINDING" >"$found/verdict"
    fi
    rm -rf "$work"
}

# One long run in fork mode; the grown corpus stays in out/corpus, the
# findings in out/findings, the figures in out/figures.
run_long() {
    local t=$1 n=$2 out=$3 extra=() d dict=()
    rm -rf "$out"
    mkdir -p "$out/corpus" "$out/findings"
    [ -d "$top/fuzz/corpus/$n" ] && cp -r "$top/fuzz/corpus/$n/." "$out/corpus/"
    for d in "${seeds[@]+"${seeds[@]}"}"; do
        [ -d "$d/$n" ] && extra+=("$d/$n")
    done
    dictionary "$n" "$out/dict"
    if [ -s "$out/dict" ]; then dict=(-dict="$out/dict"); fi
    local start
    start=$(date +%s)
    sanitizers nice -n 10 "$t" "$out/corpus" "${extra[@]+"${extra[@]}"}" "${dict[@]+"${dict[@]}"}" -fork=1 \
        -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 -max_total_time="$secs" -timeout="$timeout" \
        -rss_limit_mb="$rss" -malloc_limit_mb="$malloc" -max_len="$maxlen" -artifact_prefix="$out/findings/" \
        >"$out/log" 2>&1
    local last runs cov corp found
    last=$(grep -E '^#[0-9]+: cov:' "$out/log" | tail -1)
    runs=$(echo "$last" | sed -n 's/^#\([0-9]*\):.*/\1/p')
    cov=$(echo "$last" | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
    corp=$(ls "$out/corpus" | wc -l)
    found=$(find "$out/findings" -type f | wc -l)
    echo "$n ${runs:-?} ${cov:-?} $corp $found $(( $(date +%s) - start ))" >"$out/figures"
    if [ "$merge" -eq 1 ]; then
        # The grown inputs of at most --merge-len bytes that bring coverage
        # the committed corpus lacks, smallest first (libFuzzer's merge);
        # then the largest of those added go again until they fit the
        # target's budget.
        local dest="$top/fuzz/corpus/$n" small="$out/small" f added=0 bytes=0
        mkdir -p "$dest" "$small"
        find "$out/corpus" -type f -size -"$((mergelen + 1))"c -exec cp {} "$small/" \;
        ls "$dest" | sort >"$out/before"
        sanitizers nice -n 10 "$t" -merge=1 -timeout="$timeout" -rss_limit_mb="$rss" -malloc_limit_mb="$malloc" \
            "$dest" "$small" >"$out/merge.log" 2>&1
        ls "$dest" | sort | comm -13 "$out/before" - >"$out/added"
        while read -r f; do
            bytes=$((bytes + $(stat -c %s "$dest/$f")))
        done <"$out/added"
        while [ "$bytes" -gt $((mergekb * 1024)) ]; do
            f=$(cd "$dest" && xargs -a "$out/added" ls -S 2>/dev/null | head -1)
            [ -n "$f" ] || break
            bytes=$((bytes - $(stat -c %s "$dest/$f")))
            rm -f "$dest/$f"
            grep -vx "$f" "$out/added" >"$out/added.left"
            mv "$out/added.left" "$out/added"
        done
        added=$(wc -l <"$out/added")
        echo "  merged: $added inputs ($bytes bytes) added to fuzz/corpus/$n" >>"$out/figures"
    fi
}

names=()
for t in "$bin"/fuzz_*; do
    [ -x "$t" ] || continue
    n=$(basename "$t"); n=${n#fuzz_}
    if [ $# -gt 0 ] && ! printf '%s\n' "$@" | grep -qx "$n"; then continue; fi
    while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
        wait -n
    done
    if [ $long -eq 1 ]; then
        run_long "$t" "$n" "$outdir/$n" &
    else
        found="$top/build/fuzz/findings/$n"
        mkdir -p "$found"
        rm -f "$found/verdict"
        run_one "$t" "$n" "$found" &
    fi
    names+=("$n")
done
wait
[ ${#names[@]} -gt 0 ] || { echo "run-fuzz: no target ran" >&2; exit 1; }

status=0
if [ $long -eq 1 ]; then
    summary="$outdir/summary.txt"
    {
        echo "target executions coverage corpus findings seconds"
        for n in "${names[@]}"; do
            cat "$outdir/$n/figures" 2>/dev/null || echo "$n ? ? ? ? ?"
        done
    } >"$summary"
    cat "$summary"
    for n in "${names[@]}"; do
        f=$(find "$outdir/$n/findings" -type f 2>/dev/null | wc -l)
        if [ "$f" -gt 0 ]; then
            echo "fuzz $n: $f FINDINGS in $outdir/$n/findings" >&2
            status=1
        fi
    done
    echo "run-fuzz: ${#names[@]} targets, ${secs} s each, $( [ $status -eq 0 ] && echo clean || echo FINDINGS)"
    exit $status
fi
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
echo "run-fuzz: ${#names[@]} targets, $( [ $status -eq 0 ] && echo clean || echo FINDINGS)"
exit $status
