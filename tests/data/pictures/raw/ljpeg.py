#!/usr/bin/python3
"""Lossless JPEG (SOF3, predictor 1) as camera files store their sensor
data, with the raw array a decoder must make of it.

The JPEG rows are laid end to end as linear positions of a W x H raw
array: without slices row by row (top-down, or with row order 1 the even
JPEG rows from the top and the odd ones from the bottom), with slices
(count, width, last width) filling the slices one after the other, each
top to bottom. Precision 15 with three components stores Y, Cb and Cr at
4:2:2 or 4:2:0, three values per raw position.

Every sample is predicted from the previous sample of its component, the
first of an MCU row from the first of the MCU row above, 2^(P-1) at the
start and after each restart.

usage: ljpeg.py OUT.ljpg EXPECT.raw --raw W H --frame X Y --components N
                [--precision P] [--slices N W L] [--row-order 1]
                [--sampling 422|420] [--restart ROWS] [--seed S]
EXPECT.raw holds the raw array as little-endian u16 (W x H, or W x H x 3),
0 where no sample reaches."""
import argparse
import struct
import sys

import numpy as np


def code_lengths(freq):
    """Huffman code lengths of at most 16 bits (T.81 Annex K.2 and K.3):
    the counts of codes of length 1..16 and the symbols in code order."""
    freq = [int(f) for f in freq] + [1]  # a reserved symbol keeps codes off all ones
    n = len(freq)
    size = [0] * n
    others = [-1] * n
    while True:
        v1 = -1
        for i in range(n):
            if freq[i] > 0 and (v1 < 0 or freq[i] <= freq[v1]):
                v1 = i
        v2 = -1
        for i in range(n):
            if i != v1 and freq[i] > 0 and (v2 < 0 or freq[i] <= freq[v2]):
                v2 = i
        if v2 < 0:
            break
        freq[v1] += freq[v2]
        freq[v2] = 0
        size[v1] += 1
        while others[v1] >= 0:
            v1 = others[v1]
            size[v1] += 1
        others[v1] = v2
        size[v2] += 1
        while others[v2] >= 0:
            v2 = others[v2]
            size[v2] += 1
    bits = [0] * 40
    for s in size:
        if s:
            bits[s] += 1
    i = 39
    while i > 16:
        while bits[i] > 0:
            j = i - 2
            while bits[j] == 0:
                j -= 1
            bits[i] -= 2
            bits[i - 1] += 1
            bits[j + 1] += 2
            bits[j] -= 1
        i -= 1
    while bits[i] == 0:
        i -= 1
    bits[i] -= 1
    order = sorted([s for s in range(n - 1) if size[s]], key=lambda s: (size[s], s))
    return bits[1:17], order


def canonical(counts, order):
    """symbol -> (code, length)"""
    table, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(counts[length - 1]):
            table[order[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return table


def categories(diff):
    """SSSS of each difference (already folded into -32768..32767)."""
    a = np.abs(diff.astype(np.int64))
    cat = np.zeros(a.shape, dtype=np.int64)
    for s in range(1, 17):
        cat[a >= (1 << (s - 1))] = s
    return cat


def pack_bits(values, lengths):
    """The codes (value, length <= 48) one after the other, MSB first, the
    last byte padded with 1 bits, FF bytes followed by 00."""
    out = []
    carry_v, carry_n = 0, 0
    step = 1 << 20
    for at in range(0, len(values), step):
        v = values[at:at + step].astype(np.uint64)
        n = lengths[at:at + step].astype(np.int64)
        width = 48
        shifts = np.arange(width - 1, -1, -1, dtype=np.uint64)
        bits = ((v[:, None] >> shifts[None, :]) & np.uint64(1)).astype(np.uint8)
        keep = np.arange(width)[None, :] >= (width - n)[:, None]
        stream = bits[keep]
        if carry_n:
            head = np.array([(carry_v >> (carry_n - 1 - i)) & 1 for i in range(carry_n)], dtype=np.uint8)
            stream = np.concatenate([head, stream])
        whole = len(stream) // 8 * 8
        out.append(np.packbits(stream[:whole]))
        rest = stream[whole:]
        carry_n = len(rest)
        carry_v = 0
        for b in rest:
            carry_v = (carry_v << 1) | int(b)
    if carry_n:
        pad = 8 - carry_n
        out.append(np.array([((carry_v << pad) | ((1 << pad) - 1)) & 255], dtype=np.uint8))
    data = np.concatenate(out) if out else np.zeros(0, dtype=np.uint8)
    ff = np.nonzero(data == 0xFF)[0]
    if len(ff):
        data = np.insert(data, ff + 1, 0)
    return data.tobytes()


def segment(marker, body):
    return bytes([0xFF, marker]) + struct.pack(">H", len(body) + 2) + body


class Frame:
    """A lossless frame: components (id, h, v) and, per MCU row, each
    component's samples in decode order (MCU by MCU, H x V each)."""

    def __init__(self, width, height, precision, sampling):
        self.width, self.height, self.precision = width, height, precision
        self.sampling = sampling  # [(h, v)] per component
        self.hmax = max(h for h, _ in sampling)
        self.vmax = max(v for _, v in sampling)
        self.mcu_rows = (height + self.vmax - 1) // self.vmax
        self.mcus = width // self.hmax

    def encode(self, rows, restart_rows=0):
        """rows[c]: array of mcu_rows x (mcus * h * v) samples."""
        p = self.precision
        initial = 1 << (p - 1)
        diffs = []
        for c, (h, v) in enumerate(self.sampling):
            s = rows[c].astype(np.int64)
            d = np.empty_like(s)
            d[:, 1:] = s[:, 1:] - s[:, :-1]
            first = np.empty(self.mcu_rows, dtype=np.int64)
            first[0] = initial
            first[1:] = s[:-1, 0]
            if restart_rows:
                first[::restart_rows] = initial
            d[:, 0] = s[:, 0] - first
            d = ((d + 32768) & 0xFFFF) - 32768
            g = h * v
            diffs.append(d.reshape(self.mcu_rows, self.mcus, g))
        inter = np.concatenate(diffs, axis=2)  # MCU order: each component's group in turn
        inter = inter.reshape(self.mcu_rows, -1)
        cat = categories(inter)
        counts, order = code_lengths(np.bincount(cat.ravel(), minlength=17)[:17])
        table = canonical(counts, order)
        code_of = np.zeros(17, dtype=np.uint64)
        len_of = np.zeros(17, dtype=np.int64)
        for sym, (code, length) in table.items():
            code_of[sym], len_of[sym] = code, length
        extra = np.where(inter >= 0, inter, inter + (1 << cat) - 1) & ((1 << cat) - 1)
        extra = np.where(cat == 16, 0, extra)
        nextra = np.where(cat == 16, 0, cat)
        values = (code_of[cat] << nextra.astype(np.uint64)) | extra.astype(np.uint64)
        lengths = len_of[cat] + nextra
        out = bytearray(b"\xff\xd8")
        dht = bytes([0x00]) + bytes(counts) + bytes(order)
        out += segment(0xC4, dht)
        sof = struct.pack(">BHHB", p, self.height, self.width, len(self.sampling))
        for c, (h, v) in enumerate(self.sampling):
            sof += bytes([c + 1, (h << 4) | v, 0])
        out += segment(0xC3, sof)
        if restart_rows:
            out += segment(0xDD, struct.pack(">H", restart_rows * self.mcus))
        sos = bytes([len(self.sampling)])
        for c in range(len(self.sampling)):
            sos += bytes([c + 1, 0x00])
        sos += bytes([1, 0, 0])
        out += segment(0xDA, sos)
        if restart_rows:
            for k, r0 in enumerate(range(0, self.mcu_rows, restart_rows)):
                if k:
                    out += bytes([0xFF, 0xD0 + (k - 1) % 8])
                out += pack_bits(values[r0:r0 + restart_rows].ravel(), lengths[r0:r0 + restart_rows].ravel())
        else:
            out += pack_bits(values.ravel(), lengths.ravel())
        out += b"\xff\xd9"
        return bytes(out)


def slice_map(p, count, width, last, height):
    """Raw (row, column) of linear positions p (numpy) in the slices."""
    span = width * height
    s = p // span
    inside = s < count
    q = np.where(inside, p - s * span, p - count * span)
    w = np.where(inside, width, last)
    row = q // w
    col = q % w + np.where(inside, s, count) * width
    return row, col


def sensor(w, h, bits, seed, channels=1):
    """Gradients with noise, like a photograph's sensor data."""
    rng = np.random.default_rng(seed)
    top = (1 << bits) - 1
    y, x = np.mgrid[0:h, 0:w]
    base = (x * 0.6 + y * 0.4) * top / max(w + h, 1)
    out = []
    for c in range(channels):
        noise = rng.integers(-top // 16 - 1, top // 16 + 2, size=(h, w))
        out.append(np.clip(base * (1 + 0.2 * c) + noise, 0, top).astype(np.int64))
    return out[0] if channels == 1 else np.stack(out, axis=2)


def samples_layout(a, rng):
    """Mode 0: JPEG samples and the raw array they make."""
    W, H = a.raw
    X, Y = a.frame
    n = a.components
    top = (1 << a.precision) - 1
    per_row = X * n
    vals = rng.integers(0, top + 1, size=(Y, per_row)).astype(np.int64)
    vals = np.minimum(vals, np.arange(per_row)[None, :] * 37 % (top + 1) + top // 3)  # some runs of equal values
    expect = np.zeros((H, W), dtype=np.int64)
    ratio = 1
    if n == 4:
        ratio = 4 // (W // X)
    for y in range(Y):
        yy = y * ratio
        k = np.arange(per_row, dtype=np.int64)
        if a.slices:
            row, col = slice_map(yy * W + k, *a.slices, H)
        else:
            if a.row_order == 1:
                start = H - 1 - yy // 2 if yy & 1 else yy // 2
            else:
                start = yy
            row = start + k // W
            col = k % W
        ok = (row >= 0) & (row < H) & (col < W)
        expect[row[ok], col[ok]] = vals[y][ok]
    rows = [vals[:, c::n] for c in range(n)]
    frame = Frame(X, Y, a.precision, [(1, 1)] * n)
    return frame.encode(rows, a.restart), expect


def samples_422(a, rng):
    W, H = a.raw
    X, Y = a.frame
    count, sw, lw = a.slices
    sw, lw = sw // 2, lw // 2
    top = (1 << 15) - 1
    mcus = X // 2
    luma = rng.integers(0, top + 1, size=(Y, mcus * 2)).astype(np.int64)
    cb = rng.integers(0, top + 1, size=(Y, mcus)).astype(np.int64)
    cr = rng.integers(0, top + 1, size=(Y, mcus)).astype(np.int64)
    expect = np.zeros((H * W, 3), dtype=np.int64)
    for y in range(Y):
        x = np.arange(mcus * 2, dtype=np.int64)
        row, col = slice_map(y * W + x, count, sw, lw, H)
        at = row * X + col
        ok = (row < H) & (col < W) & (at < W * H)
        expect[at[ok], 0] = luma[y][ok]
        expect[at[ok], 1] = (cb[y][x // 2][ok] - 16384) & 0xFFFF
        expect[at[ok], 2] = (cr[y][x // 2][ok] - 16384) & 0xFFFF
    frame = Frame(X, Y, 15, [(2, 1), (1, 1), (1, 1)])
    return frame.encode([luma, cb, cr], a.restart), expect


def samples_420(a, rng):
    W, H = a.raw
    X, Y = a.frame
    count, sw, lw = a.slices
    sw, lw = sw // 3, lw // 3
    top = (1 << 15) - 1
    frame = Frame(X, Y, 15, [(2, 2), (1, 1), (1, 1)])
    mcus = frame.mcus
    luma = rng.integers(0, top + 1, size=(frame.mcu_rows, mcus * 4)).astype(np.int64)
    cb = rng.integers(0, top + 1, size=(frame.mcu_rows, mcus)).astype(np.int64)
    cr = rng.integers(0, top + 1, size=(frame.mcu_rows, mcus)).astype(np.int64)
    expect = np.zeros((H * W, 3), dtype=np.int64)
    for r in range(frame.mcu_rows):
        pos, m = r * 2 * W, 0
        while m < mcus:
            row, col = slice_map(np.array([pos]), count, sw, lw, H)
            row, col = int(row[0]), int(col[0])
            seg = sw if pos // (sw * H) < count else lw
            if row + 2 > H:
                sys.exit("ljpeg: a 4:2:0 row falls outside the raw height")
            k = 0
            while k < seg // 2 and m < mcus:
                for j in range(4):
                    c = col + 2 * k + (j & 1)
                    if c < W:
                        at = (row + j // 2) * W + c
                        expect[at] = [luma[r][m * 4 + j], (cb[r][m] - 16384) & 0xFFFF, (cr[r][m] - 16384) & 0xFFFF]
                k += 1
                m += 1
            pos += 2 * seg
    return frame.encode([luma, cb, cr], a.restart), expect


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("out")
    ap.add_argument("expect")
    ap.add_argument("--raw", nargs=2, type=int, required=True)
    ap.add_argument("--frame", nargs=2, type=int, required=True)
    ap.add_argument("--components", type=int, default=1)
    ap.add_argument("--precision", type=int, default=12)
    ap.add_argument("--slices", nargs=3, type=int)
    ap.add_argument("--row-order", type=int, default=0)
    ap.add_argument("--sampling", choices=["422", "420"])
    ap.add_argument("--restart", type=int, default=0)
    ap.add_argument("--seed", type=int, default=1)
    a = ap.parse_args()
    rng = np.random.default_rng(a.seed)
    if a.sampling == "422":
        data, expect = samples_422(a, rng)
    elif a.sampling == "420":
        data, expect = samples_420(a, rng)
    else:
        data, expect = samples_layout(a, rng)
    with open(a.out, "wb") as f:
        f.write(data)
    with open(a.expect, "wb") as f:
        f.write(expect.astype("<u2").tobytes())


if __name__ == "__main__":
    main()
