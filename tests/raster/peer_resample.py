#!/usr/bin/python3
"""Outside reference for the resampler: reads a binary PGM, resamples it
to DW x DH and writes the result as PGM.

  box    PIL's box filter (area average, rounded to nearest)
  area   the area average per pass with numpy, truncated after each pass
  linear linear interpolation between pixel centres at the left edge of
         each destination pixel, ends held (numpy.interp), truncated after
         each pass

Exit 77 when PIL or numpy is missing."""
import sys

try:
    import numpy as np
    from PIL import Image
except ImportError:
    sys.exit(77)


def area_pass(rows, m):
    n = rows.shape[1]
    if m == n:
        return rows
    r = n / m
    out = np.zeros((rows.shape[0], m))
    for j in range(m):
        s0, s1 = j * r, (j + 1) * r
        w = np.zeros(n)
        for k in range(n):
            lo, hi = max(s0, k), min(s1, k + 1)
            if hi > lo:
                w[k] = hi - lo
        out[:, j] = rows @ w / w.sum()
    return np.floor(out)


def linear_pass(rows, m):
    n = rows.shape[1]
    if m == n:
        return rows
    # The sample positions accumulate by n / m, as the resampler's do.
    xs = np.cumsum(np.concatenate(([0.0], np.full(m - 1, n / m))))
    centres = np.arange(n) + 0.5
    out = np.array([np.interp(xs, centres, row) for row in rows])
    return np.floor(out)


def main():
    src, dw, dh, out, mode = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
    img = Image.open(src)
    if mode == "box":
        res = img.resize((dw, dh), Image.BOX)
    else:
        a = np.asarray(img, dtype=np.float64)
        step = area_pass if mode == "area" else linear_pass
        a = step(a, dw)          # each row to dw columns
        a = step(a.T, dh).T      # each column to dh rows
        res = Image.fromarray(np.clip(a, 0, 255).astype(np.uint8), "L")
    res.save(out, "PPM")


main()
