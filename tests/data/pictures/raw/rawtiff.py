"""A small TIFF structure writer for the camera generators: IFDs in
either byte order, each value in line or after the IFD, and blobs (maker
notes, sub-IFDs, previews) placed after the IFD whose entries point at
them, so that every offset is known when it is written."""
import struct

BYTE, ASCII, SHORT, LONG, RATIONAL, UNDEFINED, SLONG = 1, 2, 3, 4, 5, 7, 9
UNIT = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, UNDEFINED: 1, SLONG: 4}


def pack(e, kind, values):
    """Value bytes and count of a list of numbers (or bytes / text)."""
    if kind == ASCII:
        data = values if isinstance(values, bytes) else values.encode("latin-1") + b"\0"
        return data, len(data)
    if kind in (BYTE, UNDEFINED):
        data = bytes(values)
        return data, len(data)
    code = {SHORT: "H", LONG: "I", SLONG: "i"}[kind]
    return struct.pack(e + "%d%s" % (len(values), code), *values), len(values)


def ifd(e, at, origin, entries, blobs=(), next_ifd=0):
    """The bytes of an IFD written at frame position at, followed by its
    out-of-line values and its blobs. A stored offset is origin plus the
    frame position. entries: (tag, type, values) or (tag, type, count,
    ("blob", k)), whose field holds the offset of blob k, or (tag, type,
    count, ("at", value)), whose field holds value. A blob is bytes,
    or a function of its frame position answering bytes of a size that
    does not depend on it."""
    n = len(entries)
    head = 2 + 12 * n + 4
    fields = []
    extra = bytearray()
    for entry in entries:
        if len(entry) == 4:
            fields.append(entry)
            continue
        tag, kind, values = entry
        data, count = pack(e, kind, values)
        if len(data) <= 4:
            fields.append((tag, kind, count, data.ljust(4, b"\0")))
        else:
            if len(extra) & 1:
                extra += b"\0"
            fields.append((tag, kind, count, ("extra", len(extra))))
            extra += data
    if len(extra) & 1:
        extra += b"\0"
    placed = []
    pos = at + head + len(extra)
    out_blobs = bytearray()
    for b in blobs:
        size = len(b(0)) if callable(b) else len(b)
        data = b(pos) if callable(b) else b
        assert len(data) == size
        placed.append(pos)
        out_blobs += data
        pos += size
        if size & 1:
            out_blobs += b"\0"
            pos += 1
    out = bytearray(struct.pack(e + "H", n))
    for tag, kind, count, field in sorted(fields, key=lambda f: f[0]):
        if isinstance(field, tuple) and field[0] == "at":
            field = struct.pack(e + "I", field[1])
        elif isinstance(field, tuple):
            where = at + head + field[1] if field[0] == "extra" else placed[field[1]]
            field = struct.pack(e + "I", origin + where)
        out += struct.pack(e + "HHI", tag, kind, count) + field
    out += struct.pack(e + "I", next_ifd)
    return bytes(out + extra + out_blobs)
