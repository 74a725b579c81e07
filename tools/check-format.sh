#!/bin/bash
# Fails, listing them, when files are not as .clang-format and clang-format
# 14 lay them out. Without arguments it checks what tools/format-tree.sh
# formats (and that every entry of tools/format-exclude.txt names a file);
# with FILE arguments it checks those files, wherever they are. --self-test
# checks the check: a formatted scratch file passes, the same file with a
# planted violation fails and is listed, and a clang-format of another
# version is refused.
#   check-format.sh [--self-test | FILE...]
set -euo pipefail
. "$(dirname "$0")/format-common.sh"

self_test() {
    local me dir out rc=0
    me="$kv_top/tools/check-format.sh"
    dir=$(mktemp -d)
    trap 'rm -rf "$dir"' RETURN
    cat >"$dir/sample.cpp" <<'CPP'
#include <string.h>
// A sample the check must accept once clang-format has laid it out.
static int Count(const char* text, char c)
{
    int n = 0;
    for (const char* p = text; *p; ++p) {
        if (*p == c)
            ++n;
    }
    return n;
}
int Longest(const char* const* lines, int count) { int best = 0; for (int i = 0; i < count; ++i) best = (int)strlen(lines[i]) > best ? (int)strlen(lines[i]) : best; return best + Count(lines[0], ' '); }
CPP
    "$cf" -i --style="$kv_format_style" "$dir/sample.cpp"
    if ! out=$(bash "$me" "$dir/sample.cpp" 2>&1); then
        echo "self-test: a formatted file was refused:"; echo "$out"; rc=1
    fi
    # The planted violation: one body line indented by two spaces, not four.
    sed -i 's/^    int n = 0;$/  int n = 0;/' "$dir/sample.cpp"
    if out=$(bash "$me" "$dir/sample.cpp" 2>&1); then
        echo "self-test: a misindented line passed:"; echo "$out"; rc=1
    elif ! printf '%s\n' "$out" | grep -qxF "  $dir/sample.cpp"; then
        echo "self-test: the misindented file is not listed:"; echo "$out"; rc=1
    fi
    # Only version 14 is taken: stand-ins of another version on PATH are refused.
    mkdir "$dir/bin"
    for c in clang-format-14 clang-format; do
        printf '#!/bin/sh\necho "Debian clang-format version 15.0.7"\n' >"$dir/bin/$c"
        chmod +x "$dir/bin/$c"
    done
    if out=$(PATH="$dir/bin:$PATH" bash "$me" "$dir/sample.cpp" 2>&1); then
        echo "self-test: clang-format 15 was taken:"; echo "$out"; rc=1
    elif ! printf '%s\n' "$out" | grep -q "clang-format 14 is needed"; then
        echo "self-test: no word on the version needed:"; echo "$out"; rc=1
    fi
    [ $rc -eq 0 ] && echo "check-format: self-test passed"
    return $rc
}

cf=$(kv_clang_format)
export cf kv_format_style
if [ "${1:-}" = --self-test ]; then
    self_test
    exit
fi
status=0
if [ $# -eq 0 ]; then
    cd "$kv_top"
    while IFS= read -r f; do
        if [ ! -f "$f" ]; then
            echo "check-format: tools/format-exclude.txt names $f, which does not exist" >&2
            status=1
        fi
    done < <(kv_format_excluded)
    mapfile -t files < <(kv_format_files)
else
    files=("$@")
fi
if [ ${#files[@]} -eq 0 ]; then
    echo "check-format: no files to check" >&2
    exit 1
fi
# Each file is formatted to a scratch copy and compared: a file that
# differs is listed, one clang-format cannot read fails the check too.
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
export scratch
printf '%s\0' "${files[@]}" | xargs -0 -P "$(nproc)" -n 16 bash -c '
    for f; do
        out="$scratch/$(printf "%s" "$f" | md5sum | cut -c1-32)"
        if ! "$cf" --style="$kv_format_style" "$f" >"$out" 2>"$out.err"; then
            echo "clang-format failed on $f: $(head -n 1 "$out.err")" >>"$scratch/failed"
        elif ! cmp -s "$out" "$f"; then
            echo "$f" >>"$scratch/unformatted"
        fi
        rm -f "$out" "$out.err"
    done' _
if [ -s "$scratch/failed" ]; then
    sort "$scratch/failed" >&2
    status=1
fi
if [ -s "$scratch/unformatted" ]; then
    n=$(wc -l <"$scratch/unformatted")
    echo "check-format: $n of ${#files[@]} files are not formatted (tools/format-tree.sh formats them):"
    sort "$scratch/unformatted" | sed 's/^/  /'
    status=1
fi
[ $status -eq 0 ] && echo "check-format: ${#files[@]} files formatted"
exit $status
