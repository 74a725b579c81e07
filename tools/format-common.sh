# Sourced by tools/format-tree.sh and tools/check-format.sh: the one
# clang-format version the tree is formatted with, and the C/C++ files the
# format covers. Other versions lay out some constructs differently, so a
# check made with another version would fail a tree formatted with this one.
KV_FORMAT_MAJOR=14
kv_top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
kv_format_style="file:$kv_top/.clang-format"
kv_format_exclude="$kv_top/tools/format-exclude.txt"
kv_format_folders=(src tests tools bench fuzz)

# Prints the path of clang-format-14, or of the clang-format on PATH when it
# is version 14; fails naming the package to install.
kv_clang_format() {
    local c v
    for c in "clang-format-$KV_FORMAT_MAJOR" clang-format; do
        command -v "$c" >/dev/null 2>&1 || continue
        v=$("$c" --version 2>/dev/null | sed -n 's/.*clang-format version \([0-9][0-9]*\)\..*/\1/p' | head -n 1)
        if [ "$v" = "$KV_FORMAT_MAJOR" ]; then
            command -v "$c"
            return 0
        fi
    done
    echo "$(basename "$0"): clang-format $KV_FORMAT_MAJOR is needed (Debian package" \
        "clang-format-$KV_FORMAT_MAJOR, listed in tools/deps.txt)" >&2
    return 1
}

# The excluded paths, one a line, without the comments.
kv_format_excluded() {
    sed -e 's/#.*//' -e 's/[[:space:]]*$//' -e 's/^[[:space:]]*//' "$kv_format_exclude" | grep -v '^$' || true
}

# The covered files, relative to the top, one a line: C and C++ sources and
# headers (and src's extensionless headers) under the folders above, tracked
# or new but not ignored, less the excluded ones.
kv_format_files() {
    (
        cd "$kv_top"
        if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
            git ls-files --cached --others --exclude-standard -- "${kv_format_folders[@]}"
        else
            find "${kv_format_folders[@]}" -type f | sort
        fi | grep -E '\.(c|cc|cpp|h|hpp|inc)$|^src/([^./]+/)*[^./]+$' |
            grep -vxF -f <(kv_format_excluded) | sort -u |
            while IFS= read -r f; do
                [ -f "$f" ] && printf '%s\n' "$f"
            done
    )
}
