#!/bin/bash
# Formats every C/C++ file of src, tests, tools, bench and fuzz in place with
# .clang-format and clang-format 14, less the generated tables named in
# tools/format-exclude.txt. tools/check-format.sh checks the result.
set -euo pipefail
. "$(dirname "$0")/format-common.sh"
cf=$(kv_clang_format)
cd "$kv_top"
kv_format_files | tr '\n' '\0' | xargs -0 -r -P "$(nproc)" -n 16 "$cf" -i --style="$kv_format_style"
echo "format-tree: formatted $(kv_format_files | wc -l) files with $("$cf" --version)"
