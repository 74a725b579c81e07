# Sourced by the scripts that kill the install road and check what the next
# run made of it (inside tools/sandbox-root, as root).
#
# install_whole FROM TO WHAT: the record of $CODENAME in /etc/vrkcfg/vrk
# (read by python3) names version FROM or TO (four numbers, 1.2.0.0; 0: no
# record at all), and the
# disk holds exactly that version under $FOLDER: every file of
# $SUMS/vV.sums ("PATH SHA256" lines, paths below the folder) with that
# sha256sum, no other file, no empty folder, the record's file list equal
# to those files, the menu entries of $SUMS/vV.menu (file names in
# /usr/share/applications matching $MENU_GLOB), and no .tmp, .bkp or
# private store file anywhere the road writes. Answers 1 with the reason
# on stdout.
install_whole() {
    local from=$1 to=$2 what=$3 rec
    rec=$(/usr/bin/python3 - /etc/vrkcfg/vrk/install "$CODENAME" <<'PY'
import os, struct, sys
path, codename = sys.argv[1], sys.argv[2]
if not os.path.exists(path):
    print(0); sys.exit()
data = open(path, "rb").read()
assert data[:4] == b"VRKC"
pos = 4
values = {}
def node(p):
    global pos
    (n,) = struct.unpack_from("<H", data, pos); pos += 2
    values[p] = data[pos:pos + n]; pos += n
    while True:
        marker = data[pos]; pos += 1
        if marker == 0:
            return
        n = data[pos]; pos += 1
        name = data[pos:pos + n].split(b"\0")[0].decode(); pos += n
        node(p + "/" + name)
node("install")
r = "install/%s/" % codename
if r + "ver" not in values:
    print(0); sys.exit()
ver = struct.unpack("<Q", values[r + "ver"][:8])[0]
files = struct.unpack("<I", values[r + "files"][:4])[0]
print("%d.%d.%d.%d" % (ver >> 48, (ver >> 32) & 0xFFFF, (ver >> 16) & 0xFFFF, ver & 0xFFFF),
      *sorted(values[r + "file%d" % i].decode() for i in range(files)))
PY
) || { echo "$what: the record cannot be read"; return 1; }
    set -- $rec
    local v=$1
    shift
    [ "$v" = "$from" ] || [ "$v" = "$to" ] || { echo "$what: the record names version $v"; return 1; }
    if [ "$v" = 0 ]; then
        [ ! -e "$FOLDER" ] || { echo "$what: no record, but $(find "$FOLDER" | head)"; return 1; }
        if compgen -G "/usr/share/applications/$MENU_GLOB" > /dev/null; then
            echo "$what: a menu entry without a record: $(ls /usr/share/applications)"
            return 1
        fi
    else
        local want=() f sum
        while read -r f sum; do
            want+=("$FOLDER/$f")
            [ "$(sha256sum < "$FOLDER/$f" 2>/dev/null | cut -c1-64)" = "$sum" ] ||
                { echo "$what: $f is not as in version $v, which the record names"; return 1; }
        done < "$SUMS/v$v.sums"
        [ "$(printf '%s\n' "${want[@]}" | sort)" = "$(printf '%s\n' "$@")" ] ||
            { echo "$what: the record lists other files than version $v has"; return 1; }
        [ "$(find "$FOLDER" -type f | sort)" = "$(printf '%s\n' "${want[@]}" | sort)" ] ||
            { echo "$what: other files on disk than version $v has: $(find "$FOLDER" -type f | sort | head)"; return 1; }
        [ -z "$(find "$FOLDER" -type d -empty)" ] ||
            { echo "$what: empty folders $(find "$FOLDER" -type d -empty)"; return 1; }
        local entries
        entries=$(cd /usr/share/applications && compgen -G "$MENU_GLOB" | sort)
        [ "$entries" = "$(sort "$SUMS/v$v.menu")" ] || { echo "$what: menu entries '$entries'"; return 1; }
    fi
    local stray
    stray=$(find "$FOLDER" /usr/bin /usr/share/applications /usr/share/pixmaps /etc/vrkcfg "$HOME" \
        \( -name '*.tmp' -o -name '*.bkp' -o -name '.vrkc-*' \) 2>/dev/null)
    [ -z "$stray" ] || { echo "$what: left over: $stray"; return 1; }
    return 0
}
