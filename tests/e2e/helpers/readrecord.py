#!/usr/bin/python3
"""readrecord.py SECTION PREFIX: prints the values below PREFIX of a
configuration section file as PATH=HEX lines, read from the file itself
(an independent reader of the store's format)."""
import struct
import sys

data = open(sys.argv[1], "rb").read()
assert data[:4] == b"VRKC", "not a section file"
pos = 4


def node(path):
    global pos
    (n,) = struct.unpack_from("<H", data, pos)
    pos += 2
    value = data[pos:pos + n]
    pos += n
    if path.startswith(sys.argv[2]):
        print(f"{path}={value.hex()}")
    while True:
        marker = data[pos]
        pos += 1
        if marker == 0:
            return
        assert marker == 1
        n = data[pos]
        pos += 1
        name = data[pos:pos + n].split(b"\0")[0].decode()
        pos += n
        node(path + "/" + name)


node(sys.argv[1].rsplit("/", 1)[-1])
assert pos == len(data)
