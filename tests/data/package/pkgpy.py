#!/usr/bin/python3
"""An independent reader and writer of "VRKSOPKG" package files, built on
Python's zlib and hashlib and sharing no code with the program, to check
the program's reader and writer against.

  pkgpy.py read FILE [OFFSET]   prints the package as JSON (the shape of
                                kvtool pkg dump); --order also prints the
                                record tags in the order they came
  pkgpy.py write SPEC OUT       writes a package from a JSON spec of that
                                shape, blob contents given as "data_hex"
"""
import hashlib
import json
import struct
import sys
import zlib

MAGIC = b"VRKSOPKG"


class Reader:
    def __init__(self, data):
        self.d = data
        self.p = 0

    def take(self, n):
        if self.p + n > len(self.d):
            raise ValueError("short record stream")
        b = self.d[self.p:self.p + n]
        self.p += n
        return b

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def string(self):
        raw = self.take(self.u16())
        return raw.split(b"\0", 1)[0].decode("latin-1")

    def more(self):
        m = self.u8()
        if m not in (0, 1):
            raise ValueError("bad marker %d" % m)
        return m == 1

    def strmap(self):
        out = {}
        while self.more():
            k = self.take(self.u16()).split(b"\0", 1)[0].decode("latin-1")
            if k in out or not k:
                raise ValueError("duplicate or empty key")
            out[k] = self.string()
        return out


def read(data, offset=0):
    h = data[offset:offset + 49]
    if len(h) != 49 or h[:8] != MAGIC or h[8] > 1:
        raise ValueError("bad header")
    unpacked, packed = struct.unpack("<II", h[9:17])
    body = data[offset + 49:offset + 49 + packed]
    records = zlib.decompress(body)
    if len(records) != unpacked or hashlib.sha256(records).digest() != h[17:49]:
        raise ValueError("size or digest mismatch")
    r = Reader(records)
    pkg = {"version": [0, 0, 0, 0], "support_url": "", "publisher_url": "", "updates_url": "",
           "manual_url": "", "icon": {"folder": "", "path": ""}, "strings": {},
           "language_strings": {}, "menu_items": [], "files": [], "run_items": [],
           "settings": [], "deprecated": [],
           "documents": {"welcome": 0, "readme": 0, "readme_confirmation": 0, "licence": 0},
           "blobs": []}
    order = []
    while True:
        tag = r.u8()
        order.append(tag)
        if tag == 0:
            break
        if tag == 1:
            pkg["version"] = [r.u32() for _ in range(4)]
            for k in ("support_url", "publisher_url", "updates_url", "manual_url"):
                pkg[k] = r.string()
        elif tag == 2:
            pkg["icon"] = {"folder": r.string(), "path": r.string()}
        elif tag == 3:
            while r.more():
                f = [r.string() for _ in range(7)]
                pkg["menu_items"].append({"name": f[0], "command_folder": f[1], "command_path": f[2],
                                          "arguments": f[3], "icon_folder": f[4], "icon_path": f[5],
                                          "comment": f[6], "flags": r.u8()})
        elif tag == 4:
            while r.more():
                blob, attrs = r.u32(), r.u32()
                folder, path = r.string(), r.string()
                langs = []
                while True:
                    l = r.u8()
                    if l == 0xFF:
                        break
                    if l > 13:
                        raise ValueError("bad language")
                    langs.append(l)
                pkg["files"].append({"blob": blob, "attributes": attrs, "folder": folder,
                                     "path": path, "languages": langs})
        elif tag == 5:
            while r.more():
                pre = r.u8() & 1
                f = [r.string() for _ in range(4)]
                pkg["run_items"].append({"label": f[0], "command_folder": f[1], "command_path": f[2],
                                         "arguments": f[3], "preselected": pre})
        elif tag == 6:
            pkg["strings"].update(r.strmap())
        elif tag == 7:
            while True:
                l = r.u8()
                if l == 0xFF:
                    break
                pkg["language_strings"][str(l)] = r.strmap()
        elif tag == 8:
            while r.more():
                name = r.take(r.u16()).split(b"\0", 1)[0].decode("latin-1")
                value = r.take(r.u16())
                pkg["settings"].append({"name": name, "value_hex": value.hex()})
        elif tag in (9, 10, 11):
            key = {9: "welcome", 10: "readme", 11: "licence"}[tag]
            if tag == 10:
                pkg["documents"]["readme_confirmation"] = r.u8() & 1
            pkg["documents"][key] = len(r.take(r.u32()))
        elif tag == 12:
            while r.more():
                pkg["deprecated"].append({"codename": r.string(), "major": r.u16()})
        elif tag == 13:
            pkg["blobs"] = []
            while True:
                up, st = r.u32(), r.u32()
                if st == 0:
                    if up:
                        raise ValueError("bad end marker")
                    break
                digest = r.take(32)
                stored = r.take(st)
                content = zlib.decompress(stored, -15) if up else stored
                if len(content) != (up or st):
                    raise ValueError("blob size")
                pkg["blobs"].append({"size": len(content), "stored": st, "compressed": bool(up),
                                     "sha256": digest.hex(),
                                     "content_sha256": hashlib.sha256(content).hexdigest()})
        else:
            raise ValueError("bad tag %d" % tag)
    pkg["languages"] = sorted(int(k) for k in pkg["language_strings"])
    return pkg, order


def put_string(out, s):
    b = s.encode("latin-1")
    out += struct.pack("<H", len(b)) + b


def put_map(out, m):
    for k in sorted(m, key=lambda k: k.encode("latin-1")):
        kb = k.encode("latin-1")
        out += b"\x01" + struct.pack("<H", len(kb)) + kb
        put_string(out, m[k])
    out += b"\x00"


def write(spec):
    out = bytearray()
    out += b"\x01" + struct.pack("<4I", *spec.get("version", [0, 0, 0, 0]))
    for k in ("support_url", "publisher_url", "updates_url", "manual_url"):
        put_string(out, spec.get(k, ""))
    if spec.get("strings"):
        out += b"\x06"
        put_map(out, spec["strings"])
    if spec.get("language_strings"):
        out += b"\x07"
        for l in sorted(spec["language_strings"], key=int):
            out += bytes([int(l)])
            put_map(out, spec["language_strings"][l])
        out += b"\xff"
    icon = spec.get("icon", {"folder": "", "path": ""})
    if icon["folder"]:
        out += b"\x02"
        put_string(out, icon["folder"])
        put_string(out, icon["path"])
    if spec.get("menu_items"):
        out += b"\x03"
        for m in spec["menu_items"]:
            out += b"\x01"
            for k in ("name", "command_folder", "command_path", "arguments", "icon_folder",
                      "icon_path", "comment"):
                put_string(out, m[k])
            out += bytes([m["flags"]])
        out += b"\x00"
    if spec.get("files"):
        out += b"\x04"
        for f in spec["files"]:
            out += b"\x01" + struct.pack("<II", f["blob"], f["attributes"])
            put_string(out, f["folder"])
            put_string(out, f["path"])
            out += bytes(f["languages"]) + b"\xff"
        out += b"\x00"
    if spec.get("run_items"):
        out += b"\x05"
        for r in spec["run_items"]:
            out += b"\x01" + bytes([r["preselected"]])
            for k in ("label", "command_folder", "command_path", "arguments"):
                put_string(out, r[k])
        out += b"\x00"
    if spec.get("settings"):
        out += b"\x08"
        for s in spec["settings"]:
            n, v = s["name"].encode("latin-1"), bytes.fromhex(s["value_hex"])
            out += b"\x01" + struct.pack("<H", len(n)) + n + struct.pack("<H", len(v)) + v
        out += b"\x00"
    if spec.get("deprecated"):
        out += b"\x0c"
        for d in spec["deprecated"]:
            out += b"\x01"
            put_string(out, d["codename"])
            out += struct.pack("<H", d["major"])
        out += b"\x00"
    docs = spec.get("documents_hex", {})
    if docs.get("welcome"):
        b = bytes.fromhex(docs["welcome"])
        out += b"\x09" + struct.pack("<I", len(b)) + b
    if docs.get("readme"):
        b = bytes.fromhex(docs["readme"])
        out += b"\x0a" + bytes([spec.get("readme_confirmation", 0)]) + struct.pack("<I", len(b)) + b
    if docs.get("licence"):
        b = bytes.fromhex(docs["licence"])
        out += b"\x0b" + struct.pack("<I", len(b)) + b
    if spec.get("blobs"):
        out += b"\x0d"
        for b in spec["blobs"]:
            content = bytes.fromhex(b["data_hex"])
            if b.get("compressed"):
                c = zlib.compressobj(9, zlib.DEFLATED, -15, 8)
                stored = c.compress(content) + c.flush()
                out += struct.pack("<II", len(content), len(stored))
            else:
                stored = content
                out += struct.pack("<II", 0, len(stored))
            out += hashlib.sha256(content).digest() + stored
        out += b"\x00" * 8
    out += b"\x00"
    records = bytes(out)
    packed = zlib.compress(records, 9)
    return (MAGIC + bytes([1]) + struct.pack("<II", len(records), len(packed)) +
            hashlib.sha256(records).digest() + packed)


def main():
    if len(sys.argv) >= 3 and sys.argv[1] == "read":
        args = [a for a in sys.argv[2:] if a != "--order"]
        data = open(args[0], "rb").read()
        pkg, order = read(data, int(args[1]) if len(args) > 1 else 0)
        if "--order" in sys.argv:
            pkg["record_order"] = " ".join(str(t) for t in order)
        print(json.dumps(pkg, indent=1, sort_keys=True))
    elif len(sys.argv) == 4 and sys.argv[1] == "write":
        spec = json.load(open(sys.argv[2]))
        open(sys.argv[3], "wb").write(write(spec))
    else:
        print(__doc__, file=sys.stderr)
        sys.exit(2)


if __name__ == "__main__":
    main()
