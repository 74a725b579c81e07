#!/bin/bash
# Configures and builds the trees named on the command line (x64, i386,
# asan; default all three) under build/, with every core.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
trees=("$@")
[ ${#trees[@]} -eq 0 ] && trees=(x64 i386 asan)
for t in "${trees[@]}"; do
    case "$t" in
        x64) args=() ;;
        i386) args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386.cmake") ;;
        asan) args=(-DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
        *) echo "build.sh: unknown tree $t" >&2; exit 1 ;;
    esac
    echo "== build $t"
    cmake -S "$top" -B "$top/build/$t" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${args[@]}" >/dev/null
    cmake --build "$top/build/$t" -j "$jobs"
done
