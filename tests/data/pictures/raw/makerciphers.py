"""The two camera makers' ciphers for the test generators, with the
constants of tools/gen/rawciphers.txt (the table file the decoders'
constants are made of): Nikon's colour-balance keystream and Sony's SR2
pad. Both are their own inverse."""
import os
import struct

TABLE_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "..", "tools", "gen",
                          "rawciphers.txt")


def constants():
    """{name: value or list of bytes} of the table file."""
    values, current = {}, None
    for line in open(TABLE_FILE, encoding="utf-8"):
        words = line.split("#")[0].split()
        if not words:
            continue
        if len(words) == 2:
            values[words[0]], current = int(words[1], 0), None
        elif words[0] in ("nikon-serial", "nikon-count"):
            current = values.setdefault(words[0], [])
        else:
            current += [int(w, 16) for w in words]
    return values


def nikon_keystream(data, serial, count):
    """data with Nikon's keystream of the serial number and shutter count
    applied."""
    c = constants()
    x = c["nikon-serial"][serial & 0xFF]
    y = c["nikon-count"][(count ^ count >> 8 ^ count >> 16 ^ count >> 24) & 0xFF]
    n = c["nikon-counter-start"]
    out = bytearray(data)
    for i in range(len(out)):
        y = (y + x * n) & 0xFF
        out[i] ^= y
        n = (n + 1) & 0xFF
    return out


def sr2_pad(block, key):
    """The SR2 pad of key over the block's whole big-endian words; bytes
    after the last whole word stay as they are."""
    c = constants()
    mul, add = c["sony-sr2-multiplier"], c["sony-sr2-addend"]
    pad = [0] * 128
    for i in range(4):
        key = (key * mul + add) & 0xFFFFFFFF
        pad[i] = key
    pad[3] = (pad[3] << 1 | (pad[0] ^ pad[2]) >> 31) & 0xFFFFFFFF
    for i in range(4, 127):
        pad[i] = ((pad[i - 4] ^ pad[i - 2]) << 1 | (pad[i - 3] ^ pad[i - 1]) >> 31) & 0xFFFFFFFF
    words = len(block) // 4
    data = list(struct.unpack(">%dI" % words, block[:4 * words]))
    for j in range(words):
        i = 127 + j
        pad[i & 127] = pad[(i + 1) & 127] ^ pad[(i + 65) & 127]
        data[j] ^= pad[i & 127]
    return struct.pack(">%dI" % words, *data) + block[4 * words:]
