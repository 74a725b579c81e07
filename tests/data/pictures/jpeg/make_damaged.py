#!/usr/bin/python3
"""Writes the damaged JPEG files of this folder from cjpeg output (run here;
the files are committed). Each is refused by the decoder with a reason."""
import subprocess


def cjpeg(*args, w=48, h=32):
    rgb = bytes((x * 9 + y * 5 + c * 70 + (x * y) % 13) % 256 for y in range(h) for x in range(w) for c in range(3))
    ppm = b"P6\n%d %d\n255\n" % (w, h) + rgb
    return subprocess.run(["cjpeg", *args], input=ppm, capture_output=True, check=True).stdout


def markers(j):
    """(offset, marker byte) of every marker outside segment bodies."""
    out, i = [(0, 0xD8)], 2
    while i + 1 < len(j):
        if j[i] != 0xFF or j[i + 1] in (0x00, 0xFF):
            i += 1
            continue
        m = j[i + 1]
        out.append((i, m))
        if m == 0xD9 or 0xD0 <= m <= 0xD7:
            i += 2
        else:
            i += 2 + (j[i + 2] << 8 | j[i + 3])
    return out


def first(j, m):
    return next(o for o, k in markers(j) if k == m)


def put(name, data):
    with open(name, "wb") as f:
        f.write(data)


base = cjpeg("-sample", "2x2")
prog = cjpeg("-progressive")
rst = cjpeg("-restart", "1B")
sof = first(base, 0xC0)
sos = first(base, 0xDA)
dht = first(base, 0xC4)
# A restart marker out of order in a real file.
r = bytearray(rst)
at = next(o for o, k in markers(rst) if k == 0xD1)
r[at + 1] = 0xD3
put("restart-out-of-order.jpg", bytes(r))
# Segment lengths 0 and 1 in the frame header.
for n in (0, 1):
    b = bytearray(base)
    b[sof + 2:sof + 4] = bytes([0, n])
    put("sof-length-%d.jpg" % n, bytes(b))
# A quantisation selector of 4 in the frame, a Huffman selector of 5 in the scan.
b = bytearray(base)
b[sof + 12] = 4
put("frame-tq-4.jpg", bytes(b))
b = bytearray(base)
b[sos + 6] = 0x50
put("scan-td-5.jpg", bytes(b))
# The scan names the first component twice.
b = bytearray(base)
b[sos + 7] = b[sos + 5]
put("scan-component-twice.jpg", bytes(b))
# The first DHT's counts over-fill their lengths: three more codes of
# length 1, taken from a longer length, so that the total stays.
b = bytearray(base)
l = next(k for k in range(1, 16) if b[dht + 5 + k] >= 3)
b[dht + 5] += 3
b[dht + 5 + l] -= 3
put("dht-overfull.jpg", bytes(b))
# A progressive file cut in its third scan, and one that ends after a scan.
scans = [o for o, k in markers(prog) if k == 0xDA]
put("progressive-cut.jpg", prog[:(scans[2] + scans[3]) // 2])
put("progressive-no-eoi.jpg", prog[:scans[3]])
# A frame of 65500 x 65500 in a file of a few hundred bytes.
b = bytearray(base)
b[sof + 5:sof + 9] = bytes([0xFF, 0xDC, 0xFF, 0xDC])
put("huge-frame.jpg", bytes(b))
