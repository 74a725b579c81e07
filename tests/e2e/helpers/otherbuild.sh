# Sourced by scripts that build packages: other_build SRC DEST writes a
# stand-in of the other architecture's build (make reads only its ELF
# header) from the program SRC.
other_build() {
    cp "$1" "$2"
    /usr/bin/python3 - "$2" <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    head = bytearray(f.read(20))
    head[4], head[18], head[19] = (1, 3, 0) if head[4] == 2 else (2, 62, 0)
    f.seek(0)
    f.write(head)
PY
}
