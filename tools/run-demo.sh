#!/bin/bash
# The main job: installs what is missing, builds both architectures and
# runs the program under its own Xvfb when there is no display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
bash tools/build.sh x64 i386
run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else tools/with-xvfb "$@"; fi
}
for t in x64 i386; do
    echo "kavrin ($t) version: $(run "build/$t/kavrin" version)"
done
