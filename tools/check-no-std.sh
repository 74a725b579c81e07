#!/bin/bash
# Product code keeps its data in the program's own containers and strings:
# fails on a standard-library container, string, stream or thread header
# or name under src/.
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
headers='string|string_view|vector|map|set|unordered_map|unordered_set|list|forward_list|deque|queue|stack|array|bitset|span|iostream|istream|ostream|sstream|fstream|iomanip|thread|mutex|shared_mutex|condition_variable|future|memory|functional|regex|optional|variant|any'
names='string|wstring|u16string|string_view|vector|map|multimap|set|multiset|unordered_map|unordered_set|list|forward_list|deque|queue|priority_queue|stack|array|bitset|span|cout|cerr|cin|ostream|istream|stringstream|ostringstream|istringstream|ifstream|ofstream|fstream|thread|mutex|recursive_mutex|condition_variable|unique_ptr|shared_ptr|function|optional|variant|any'
hits=$(grep -rnE --include='*.h' --include='*.cpp' --include='*.inc' --include='buffers' \
    -e "#[[:space:]]*include[[:space:]]*<($headers)>" -e "std::($names)\b" "$top/src" || true)
if [ -n "$hits" ]; then
    echo "check-no-std: standard-library containers, strings, streams or threads in src/:" >&2
    echo "$hits" >&2
    exit 1
fi
echo "check-no-std: src/ is clean"
