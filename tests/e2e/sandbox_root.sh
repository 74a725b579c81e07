#!/bin/bash
# A file written inside tools/sandbox-root does not appear outside it.
set -u
[ "$(id -u)" = 0 ] || { echo "skipped: needs root"; exit 77; }
probe="kv-sandbox-probe-$$"
inside=$("$KV_TOOLS/sandbox-root" bash -c "
    mkdir -p /etc/vrkcfg/vrk && echo x > /etc/vrkcfg/vrk/$probe &&
    echo y > /usr/bin/$probe && echo z > /usr/share/applications/$probe.desktop &&
    cat /etc/vrkcfg/vrk/$probe /usr/bin/$probe /usr/share/applications/$probe.desktop")
if [ "$inside" != "$(printf 'x\ny\nz')" ]; then
    echo "FAIL: files written inside the sandbox were not readable there: $inside"
    exit 1
fi
for f in /etc/vrkcfg/vrk/$probe /usr/bin/$probe /usr/share/applications/$probe.desktop; do
    if [ -e "$f" ]; then
        echo "FAIL: $f leaked out of the sandbox"
        rm -f "$f"
        exit 1
    fi
done
echo "ok"
