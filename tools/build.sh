#!/bin/bash
# Configures and builds the trees named on the command line (x64, i386,
# asan, fuzz; default the first three) under build/, with every core.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
jobs=${KV_JOBS:-$(nproc)}
trees=("$@")
# A compiler cache, where one is installed, shares objects between trees
# and checkouts of the same sources.
launcher=()
command -v ccache >/dev/null 2>&1 && launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
[ ${#trees[@]} -eq 0 ] && trees=(x64 i386 asan)
for t in "${trees[@]}"; do
    case "$t" in
        x64) args=() ;;
        i386) args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386.cmake") ;;
        asan) args=(-DKV_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug) ;;
        fuzz) args=(-DKV_FUZZ=ON -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14)
              # The cache hashes the list of functions left without coverage
              # tracing, which the compiler reads beside the sources.
              [ ${#launcher[@]} -gt 0 ] && args+=(
                  "-DCMAKE_C_COMPILER_LAUNCHER=env;CCACHE_EXTRAFILES=$top/fuzz/coverage-ignore.txt;ccache"
                  "-DCMAKE_CXX_COMPILER_LAUNCHER=env;CCACHE_EXTRAFILES=$top/fuzz/coverage-ignore.txt;ccache") ;;
        *) echo "build.sh: unknown tree $t" >&2; exit 1 ;;
    esac
    echo "== build $t"
    cmake -S "$top" -B "$top/build/$t" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR="${KV_WERROR:-ON}" "${launcher[@]}" "${args[@]}" >/dev/null
    cmake --build "$top/build/$t" -j "$jobs"
done
