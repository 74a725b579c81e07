#!/bin/bash
# kvtool app: records written as section files by python3 into two trees
# and read back as the program's readers see them.
set -u
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
u="$tmp/user"; s="$tmp/system"
mkdir "$u" "$s"

# Writes the "install" section of a tree: a record of "demo" installed at
# the given time, with the given name, and fuller in the system tree.
write_record() { # FOLDER UTIME NAME FULL
    /usr/bin/python3 - "$@" <<'PY'
import struct, sys
folder, utime, name, full = sys.argv[1], int(sys.argv[2]), sys.argv[3], sys.argv[4] == '1'
def node(value, children):
    out = struct.pack('<H', len(value)) + value
    for key in sorted(children):
        field = key.encode()
        field += b'\0' * (4 - len(field) % 4)
        out += b'\x01' + bytes([len(field)]) + field + children[key]
    return out + b'\0'
rec = {
    'ver': struct.pack('<Q', 0x0001000800020003),
    'lang': struct.pack('<H', 2),
    'name': name.encode(),
    'utime': struct.pack('<I', utime),
}
if full:
    rec.update({
        'path': b'/opt/demo', 'updates': b'', 'support': b'https://example.org/s', 'publisher': b'P',
        'icon': b'/opt/demo/demo.png',
        'files': struct.pack('<I', 2), 'file0': b'/opt/demo/a', 'file1': b'/opt/demo/b\nc',
        'shortc': struct.pack('<I', 3), 'shortc0': b'/usr/share/applications/demo.desktop',
        'cplns0': b'Start', 'cplcs0': b'"/opt/demo/run" -x',
        'cplns1': b'Help', 'cplcs1': b'/opt/demo/help',
        'cplns2': b'', 'cplcs2': b'/opt/demo/after-gap',
    })
top = node(b'', {'demo': node(b'', {k: node(v, {}) for k, v in rec.items()})})
open(folder + '/install', 'wb').write(b'VRKC' + top)
PY
}

write_record "$s" 200 "System Demo" 1 || fail "python3 could not write the system tree"
write_record "$u" 100 "User Demo" 0 || fail "python3 could not write the per-user tree"
want_system='ver=281509336580099
lang=2
path=/opt/demo
name=System Demo
updates=
support=https://example.org/s
publisher=P
icon=/opt/demo/demo.png
utime=200
files=2
file0=/opt/demo/a
file1=/opt/demo/b\nc
shortc=3
shortc0=/usr/share/applications/demo.desktop
cplns0=Start
cplcs0="/opt/demo/run" -x
cplns1=Help
cplcs1=/opt/demo/help'
got=$("$KVTOOL" app record "$u" "$s" demo) || fail "app record on two trees"
[ "$got" = "$want_system" ] || fail "the newer system record: $got"

# A newer per-user record is read alone: nothing of the system record mixes in.
write_record "$u" 300 "User Demo" 0
got=$("$KVTOOL" app record "$u" "$s" demo) || fail "app record, newer per-user"
[ "$got" = "$(printf 'ver=281509336580099\nlang=2\nname=User Demo\nutime=300')" ] || fail "the newer per-user record: $got"
# A tie reads the system tree.
write_record "$u" 200 "User Demo" 0
"$KVTOOL" app record "$u" "$s" demo | grep -qx 'name=System Demo' || fail "a tie did not read the system tree"

for name in other ../demo "" demo/name; do
    "$KVTOOL" app record "$u" "$s" "$name" >/dev/null 2>&1 && fail "a record of \"$name\" was read"
done
"$KVTOOL" app record "$u" 2>/dev/null && fail "a short command line was accepted"

# The application's packs: every language holds its tables, in its own words.
[ "$("$KVTOOL" app lang 0 zudo::resp)" = "$(printf '0: Software manager\n1: Waiting for response...')" ] ||
    fail "the English zudo::resp table"
for id in 0 2 3 4 5 6 7 8 9 10 11 12; do
    [ "$("$KVTOOL" app lang $id zudo::langs | wc -l)" = 5 ] || fail "zudo::langs of language $id"
done
[ "$("$KVTOOL" app lang 2 zudo::langs | sed -n 3p)" = "2: Starten" ] || fail "the German Start button"
for args in "1 zudo::resp" "13 zudo::resp" "x zudo::resp" "0 zudo::none" "0"; do
    # shellcheck disable=SC2086
    "$KVTOOL" app lang $args >/dev/null 2>&1 && fail "app lang $args answered"
done
echo ok
