#!/bin/bash
# The main job: installs what is missing, builds both architectures, runs
# the program under its own Xvfb when there is no display, and builds the
# demo installer from examples/demo with kavrin make, checked with kvtool
# pkg dump.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
bash tools/build.sh x64 i386
run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else "$top/tools/with-xvfb" "$@"; fi
}
for t in x64 i386; do
    echo "kavrin ($t) version: $(run "build/$t/kavrin" version)"
done

out="$top/build/demo"
mkdir -p "$out"
rm -f "$out/demo-installer.sh"
echo "kavrin make examples/demo/demo.scn:"
set +e
(cd examples/demo && run "$top/build/x64/kavrin" make demo.scn "$out/demo-installer.sh" "$top/build/i386/kavrin") \
    | tee "$out/make.log"
rc=${PIPESTATUS[0]}
set -e
if [ "$rc" = 0 ]; then
    build/x64/tools/kvtool pkg dump "$out/demo-installer.sh" > "$out/demo-package.json"
    echo "demo installer: $out/demo-installer.sh ($(stat -c %s "$out/demo-installer.sh") bytes)"
    echo "its package, read back with kvtool pkg dump: $out/demo-package.json"
    grep -E '"(codename|name)"|"version"' "$out/demo-package.json" | head -3
elif grep -q "error code 21!" "$out/make.log"; then
    # The licence agreement is compiled by the documents library, which the
    # program does not have yet: make stops at the eula line.
    echo "make stopped at the licence agreement: help documents cannot be compiled yet"
else
    echo "run-demo: kavrin make failed with $rc" >&2
    exit 1
fi
