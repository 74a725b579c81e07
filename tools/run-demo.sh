#!/bin/bash
# The main job: installs what is missing, builds the program for both
# architectures as stripped release builds (what a maker ships; kvtool
# comes from the x64 tree), runs it under its own Xvfb when there is no
# display, builds the complete demo installer from examples/demo with
# kavrin make and shows its package with kvtool pkg dump, the welcome
# page, readme and licence agreement among it; then, as root, installs it
# through the wizard, lists it and uninstalls it inside tools/sandbox-root.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
cd "$top"
bash tools/install-deps.sh
bash tools/build.sh x64
# Release builds without debug information, stripped at link time.
for t in x64 i386; do
    args=()
    [ "$t" = i386 ] && args=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/i386.cmake")
    cmake -S "$top" -B "$top/build/release-$t" -DCMAKE_BUILD_TYPE=Release -DCMAKE_EXE_LINKER_FLAGS=-s \
        -DKV_BUILD_BENCH=OFF "${args[@]}" > /dev/null
    cmake --build "$top/build/release-$t" -j "$(nproc)" --target kavrin > /dev/null
done
run() {
    if [ -n "${DISPLAY:-}" ]; then "$@"; else "$top/tools/with-xvfb" "$@"; fi
}
for t in x64 i386; do
    echo "kavrin ($t, $(stat -c %s "build/release-$t/kavrin") bytes) version: $(run "build/release-$t/kavrin" version)"
done

out="$top/build/demo"
mkdir -p "$out"
rm -f "$out/demo-installer.sh"
echo "kavrin make examples/demo/demo.scn:"
set +e
(cd examples/demo && run "$top/build/release-x64/kavrin" make demo.scn "$out/demo-installer.sh" \
    "$top/build/release-i386/kavrin") \
    | tee "$out/make.log"
rc=${PIPESTATUS[0]}
set -e
[ "$rc" = 0 ] || { echo "run-demo: kavrin make failed with $rc" >&2; exit 1; }
build/x64/tools/kvtool pkg dump "$out/demo-installer.sh" > "$out/demo-package.json"
echo "demo installer: $out/demo-installer.sh ($(stat -c %s "$out/demo-installer.sh") bytes)"
echo "its package, read back with kvtool pkg dump: $out/demo-package.json"
grep -E '"(codename|name)"|"version"' "$out/demo-package.json" | head -3
# The three help documents: their sizes, then per document the languages
# it holds (language id: boxes) and its tables.
grep -A3 -E '"documents"' "$out/demo-package.json"
# The update road: the installed-software form and kavrin update with a
# second build served over https from a loopback server.
bash tools/demo-update.sh "$out" "$top/build/release-x64/kavrin" "$top/build/release-i386/kavrin" "$top/build/x64/tools/kvtool"

# The demo installed, listed and uninstalled as a user would, inside the
# sandbox (the system folders it writes are private overlays there), under
# its own Xvfb: the wizard driven page by page by tools/drive-wizard.sh.
if [ "$(id -u)" != 0 ]; then
    echo "run-demo: the install steps need root (they run inside tools/sandbox-root); skipped"
    exit 0
fi
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' "$out/demo-installer.sh")
cat > "$out/demo-install.sh" <<SH
set -u
export HOME=\$(mktemp -d)
"$top/build/release-x64/kavrin" install "$out/demo-installer.sh" $offset & pid=\$!
bash "$top/tools/drive-wizard.sh" "Kavrin Demo software installer" || exit 1
wait \$pid || exit 1
echo "installed files:"
find /usr/lib/kavrin-demo -type f | sort | xargs sha256sum
echo "its record (kvtool app record):"
"$top/build/x64/tools/kvtool" app record "\$HOME/.vrk" /etc/vrkcfg/vrk kavrin-demo
echo "kavrin uninstall kavrin-demo:"
"$top/build/release-x64/kavrin" uninstall kavrin-demo & pid=\$!
for caption in Confirm Information; do
    id=\$(timeout 30 xdotool search --sync --onlyvisible --name "^\$caption\\\$" | head -n 1)
    [ -n "\$id" ] || exit 1
    xdotool windowfocus "\$id" 2>/dev/null
    while xdotool search --onlyvisible --name "^\$caption\\\$" 2>/dev/null | grep -qx "\$id"; do
        xdotool key Return; sleep 0.3
    done
done
wait \$pid || exit 1
[ ! -e /usr/lib/kavrin-demo ] && echo "uninstalled: /usr/lib/kavrin-demo is gone"
SH
"$top/tools/sandbox-root" "$top/tools/with-xvfb" bash "$out/demo-install.sh"
