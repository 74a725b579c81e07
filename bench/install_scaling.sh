#!/bin/bash
# The install's cost against the file count: bench/install.sh with
# KV_BENCH_FILES set to each count of KV_BENCH_COUNTS (default
# "1000 10000 30000 100000"), then a least-squares fit of log(time) on
# log(count) for kvtool inst run and for tar -xf + sha256sum (warm cache,
# first installation). An exponent near 1 is linear; the ratio per count
# is the one install.sh reports. Run it as install.sh is run:
#
#   bash bench/install_scaling.sh [TREE]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
counts="${KV_BENCH_COUNTS:-1000 10000 30000 100000}"
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for n in $counts; do
    KV_BENCH_FILES=$n bash "$top/bench/install.sh" "$@" > "$out.one"
    cat "$out.one"
    sed -n "s/^ *warm install .*inst run *\([0-9.]*\) s.*sha256sum *\([0-9.]*\) s.*/$n \1 \2/p" "$out.one" >> "$out"
    rm -f "$out.one"
done
/usr/bin/python3 - "$out" <<'PY'
import math, sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if l.strip()]
def slope(pairs):
    xs = [math.log(n) for n, t in pairs]
    ys = [math.log(t) for n, t in pairs]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else float("nan")
print("files      kvtool s   tar+sha256sum s   ratio   kvtool us/file")
for n, k, t in rows:
    print(f"{int(n):7d}  {k:9.2f}  {t:16.2f}  {k / t:6.2f}  {k * 1e6 / n:14.1f}")
if len(rows) >= 2:
    print(f"exponent of time in the file count: kvtool inst run {slope([(n, k) for n, k, t in rows]):.2f}, "
          f"tar -xf + sha256sum {slope([(n, t) for n, k, t in rows]):.2f} (1 is linear)")
PY
