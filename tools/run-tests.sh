#!/bin/bash
# The test command: installs what is missing, builds the x86-64, i386,
# sanitizer and fuzz trees, checks what the programs link, the library
# graph, that src/ keeps to the program's own containers and that every
# function of src/ is called (or allowed), runs every test in every tree
# and every fuzz target for 20 s over its seed corpus (a finding fails).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
start=$(date +%s)

bash tools/install-deps.sh
bash tools/check-no-std.sh
bash tools/build.sh x64 i386 asan fuzz

bash tools/check-needed.sh build/x64/kavrin build/i386/kavrin
/usr/bin/python3 tools/check-layers.py build/x64 build/i386 build/asan
# Functions nothing calls: the unoptimised tree judges (an optimised one
# drops the copies of what it inlined) and the x86-64 tree adds the
# benchmarks' calls. The fuzz tree (clang) is not relinked: its sanitizer
# adds constructors of its own; what only fuzz targets call is allowed.
/usr/bin/python3 tools/check-unreferenced.py build/asan build/x64
file build/x64/kavrin | grep -q 'x86-64' || { echo "build/x64/kavrin is not an x86-64 program" >&2; exit 1; }
file build/i386/kavrin | grep -q 'Intel 80386' || { echo "build/i386/kavrin is not an i386 program" >&2; exit 1; }

status=0
for t in x64 i386 asan; do
    echo "== test $t"
    rm -f "build/$t/Testing/Temporary/LastTestsFailed.log"
    if ! (cd "build/$t" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
            UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
            ctest -j "$(nproc)" --output-on-failure --timeout 900); then
        status=1
    fi
done
echo "== fuzz"
fuzzJobs=$(( $(nproc) / 2 ))
[ "$fuzzJobs" -ge 1 ] || fuzzJobs=1
if ! KV_FUZZ_JOBS=$fuzzJobs bash tools/run-fuzz.sh 20; then
    status=1
fi
# The log's tail is what a reader sees first: name every failed test again.
for t in x64 i386 asan; do
    failed="build/$t/Testing/Temporary/LastTestsFailed.log"
    if [ -s "$failed" ]; then
        echo "== failed in $t:"
        sed 's/^/   /' "$failed"
    fi
done
echo "== run-tests: $( [ $status -eq 0 ] && echo passed || echo FAILED ) in $(( $(date +%s) - start )) s"
exit $status
