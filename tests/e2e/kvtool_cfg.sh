#!/bin/bash
# kvtool cfg runs store commands in order on a per-user store, alone or
# joined with a system store; python3 reads the section files it writes.
set -u
fail() { echo "FAIL: $*"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
u="$tmp/user"; s="$tmp/system"
mkdir "$u" "$s"
"$KVTOOL" cfg --user "$u" set-u16 lang/current 3 set-str install/abc/name "Abc App" set-i64 install/abc/ver -5 save \
    || fail "setting and saving failed"
[ "$("$KVTOOL" cfg --user "$u" get-int lang/current get-str install/abc/name get-int install/abc/ver)" = \
  "$(printf '3\nAbc App\n-5')" ] || fail "values did not read back"
# An independent reader of the section format.
got=$(/usr/bin/python3 - "$u/install" <<'PY'
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert data[:4] == b'VRKC', data[:4]
pos = 4
def node(path):
    global pos
    (n,) = struct.unpack_from('<H', data, pos); pos += 2
    value = data[pos:pos + n]; pos += n
    if path:
        print(path, value.hex())
    while True:
        marker = data[pos]; pos += 1
        if marker == 0:
            return
        assert marker == 1
        n = data[pos]; pos += 1
        name = data[pos:pos + n].split(b'\0')[0].decode(); pos += n
        node(path + '/' + name if path else name)
node('')
assert pos == len(data), (pos, len(data))
PY
) || fail "python3 could not read the section file"
want=$(printf 'abc \nabc/name 41626320417070\nabc/ver fbffffffffffffff')
[ "$got" = "$want" ] || fail "section file content: $got"

"$KVTOOL" cfg --user "$s" set-str install/a/name A set-str install/b/name B save >/dev/null || fail "system store"
"$KVTOOL" cfg --user "$u" set-str install/b/name UB save >/dev/null || fail "user store"
[ "$("$KVTOOL" cfg --user "$u" --system "$s" enum install)" = "$(printf 'a\nb\nabc\nb')" ] || fail "joined enum"
[ "$("$KVTOOL" cfg --user "$u" --system "$s" get-str install/b/name get-str install/a/name)" = "$(printf 'UB\nA')" ] \
    || fail "joined lookup"
[ "$("$KVTOOL" cfg --user "$u" --system "$s" exists install/a exists install/zz)" = "$(printf '1\n0')" ] || fail "exists"
"$KVTOOL" cfg --user "$u" --system "$s" del install/b save || fail "joined delete of a key in both stores"
[ "$("$KVTOOL" cfg --user "$u" --system "$s" exists install/b)" = 0 ] || fail "deleted from both"
"$KVTOOL" cfg --user "$u" --system "$s" del install/a 2>/dev/null && fail "a key in one store only answers false"
"$KVTOOL" cfg --user "$u" get-int missing/key 2>/dev/null && fail "a missing key was read"
"$KVTOOL" cfg --user "$u" set-u16 x/y 70000 2>/dev/null && fail "an out-of-range number was accepted"
out=$("$KVTOOL" cfg --user "$u" set-u16 lang/current 9 revert get-int lang/current) || fail "revert"
[ "$out" = 3 ] || fail "revert kept the change: $out"
"$KVTOOL" cfg get-int x 2>/dev/null && fail "no store was accepted"
echo ok
