#!/bin/bash
# make against tar with pigz -9 (the level the package is deflated at) on
# the same files, shape after shape: a few large files of mixed data
# (compressible text, random bytes and zeros) and many small text files.
# Each round runs make, then the peer, in the same minute; a shape's figure
# is the least of its rounds. For each shape: wall and CPU time of both,
# their ratio, the cost per file and per MiB, and the peak resident memory
# of each. At the end, a fit of make's time over the file-count
# series gives the exponent (1 is linear). Run it with the tree to measure:
#
#   bash bench/make.sh [TREE]        TREE: build/release-x64 (default),
#                                    build/release-i386, build/x64, ...
#
# KV_BENCH_SHAPES lists the shapes (default: all): bigN is 15 files of N MiB
# in all, file k of 15 holding k/120 of it; oneN one file of N MiB; smallN
# N text files of 200 bytes to 4 KiB (2 KiB on average) in folders of 100.
# KV_BENCH_ROUNDS sets the rounds per shape (default 3), KV_BENCH_DIR where
# the data and outputs go (default: a private folder under /tmp, deleted at
# the end; a given folder keeps its data for the next run) and
# KV_BENCH_THREADS the threads pigz may use (default: all, as pigz does).
# make runs through kvtool pkg make, the same verb without a display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree="${1:-build/release-x64}"
case "$tree" in /*) ;; *) tree="$top/$tree" ;; esac
kvtool="$tree/tools/kvtool"
[ -x "$kvtool" ] || { echo "bench/make.sh: $kvtool is missing (build the tree's kvtool first)" >&2; exit 1; }
for p in pigz tar /usr/bin/python3; do
    command -v "$p" > /dev/null || { echo "bench/make.sh: $p is missing (tools/deps.txt)" >&2; exit 1; }
done
shapes="${KV_BENCH_SHAPES:-big1 big16 big64 big256 big1024 big2048 one1024 small10 small100 small1000 small10000 small30000 small100000}"
rounds="${KV_BENCH_ROUNDS:-3}"
threads="${KV_BENCH_THREADS:-$(nproc)}"
work="${KV_BENCH_DIR:-}"
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
cd "$work"

# The builds: the tree's program and a stand-in of the other architecture
# (make reads only its ELF header).
own="$tree/kavrin"
[ -f "$own" ] || own="$kvtool"
cp "$own" other
/usr/bin/python3 - other <<'PY'
import sys
with open(sys.argv[1], "r+b") as f:
    head = bytearray(f.read(20))
    head[4], head[18], head[19] = (1, 3, 0) if head[4] == 2 else (2, 62, 0)
    f.seek(0)
    f.write(head)
PY
mkdir -p eula
printf 'ENG = "./en"\n' > eula/index
printf 'Licence text.\n' > eula/en

# The files of a shape under data-SHAPE/files, made once.
make_data() {
    local shape=$1
    [ -f "data-$shape/done" ] && return
    rm -rf "data-$shape"
    mkdir -p "data-$shape/files"
    /usr/bin/python3 - "$shape" "data-$shape/files" <<'PY'
import os, random, re, sys
shape, dst = sys.argv[1], sys.argv[2]
kind, n = re.fullmatch(r"(big|one|small)(\d+)", shape).groups()
n = int(n)
rng = random.Random(19)
words = ["".join(rng.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
text = bytearray()
while len(text) < 5 << 20:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(6, 14)))
    text += (line + (".\n" if rng.random() < 0.2 else " ")).encode()

def mixed(f, size):
    # 1 MiB pieces: a quarter random, a sixteenth zeros, the rest words at
    # shifting offsets of the text.
    i = 0
    while size > 0:
        k = min(size, 1 << 20)
        if i % 4 == 1:
            f.write(os.urandom(k))
        elif i % 16 == 6:
            f.write(bytes(k))
        else:
            at = rng.randrange(0, len(text) - k)
            f.write(text[at:at + k])
        size -= k
        i += 1

if kind == "small":
    for i in range(n):
        d = os.path.join(dst, "d%04d" % (i // 100))
        if i % 100 == 0:
            os.makedirs(d, exist_ok=True)
        k = rng.randint(200, 4000)
        at = rng.randrange(0, len(text) - k)
        with open(os.path.join(d, "f%06d.txt" % i), "wb") as f:
            f.write(text[at:at + k])
else:
    total = n << 20
    count = 15 if kind == "big" else 1
    weight = count * (count + 1) // 2
    left = total
    for k in range(1, count + 1):
        size = left if k == count else total * k // weight
        left -= size
        with open(os.path.join(dst, "f%02d.bin" % k), "wb") as f:
            mixed(f, size)
PY
    cat > "data-$shape/bench.scn" <<'SCN'
[General]
langs = ENG
[Software]
codename = "bench"
name = "Bench"
version = "1.0"
eula = "../eula/index"
[Install]
"files" = $pgm "files", 644
SCN
    touch "data-$shape/done"
}

# One timed run: "wall user+sys peak-KiB" of the command and its children.
measure() {
    /usr/bin/python3 - "$@" <<'PY'
import resource, subprocess, sys, time
start = time.perf_counter()
done = subprocess.run(sys.argv[1:], stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
wall = time.perf_counter() - start
if done.returncode != 0:
    sys.stderr.write(done.stderr.decode(errors="replace"))
    sys.exit(1)
u = resource.getrusage(resource.RUSAGE_CHILDREN)
print(f"{wall:.4f} {u.ru_utime + u.ru_stime:.4f} {u.ru_maxrss}")
PY
}

results="$work/results.txt"
: > "$results"
: > "$results.rounds"
for shape in $shapes; do
    make_data "$shape"
    files=$(find "data-$shape/files" -type f | wc -l)
    bytes=$(du -sb --apparent-size "data-$shape/files" | cut -f1)
    for r in $(seq "$rounds"); do
        rm -f "data-$shape/inst.sh" "data-$shape/pigz.tgz"
        read -r mw mc mk < <(cd "data-$shape" && measure "$kvtool" pkg make --own "$own" bench.scn inst.sh ../other)
        read -r pw pc pk < <(cd "data-$shape" && measure tar -I "pigz -9 -p $threads" -cf pigz.tgz files)
        echo "$shape $files $bytes $mw $mc $mk $pw $pc $pk" >> "$results.rounds"
    done
    /usr/bin/python3 - "$results.rounds" "$shape" >> "$results" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1]) if l.split()[0] == sys.argv[2]]
best = lambda i: min(float(r[i]) for r in rows)
r = rows[0]
print(r[0], r[1], r[2], best(3), best(4), int(best(5)), best(6), best(7), int(best(8)))
PY
done

/usr/bin/python3 - "$results" "$(basename "$tree")" "$threads" "$rounds" <<'PY'
import math, sys
rows = [l.split() for l in open(sys.argv[1])]
tree, threads, rounds = sys.argv[2], sys.argv[3], sys.argv[4]
print(f"{tree}: kavrin make against tar -I 'pigz -9 -p {threads}' -cf, least of {rounds} alternating rounds")
print(f"{'shape':>12} {'files':>7} {'MiB':>8} | {'make s':>7} {'cpu s':>7} {'peak MiB':>8} | {'pigz s':>7} {'cpu s':>7} {'peak MiB':>8} |"
      f" {'ratio':>5} {'cpu':>5} | {'ms/file':>7} {'ms/MiB':>7} {'pigz':>7} {'pigz':>7}")
small = []
for shape, files, size, mw, mc, mk, pw, pc, pk in rows:
    files, size = int(files), int(size)
    mw, mc, mk, pw, pc, pk = float(mw), float(mc), int(mk), float(pw), float(pc), int(pk)
    mib = size / 2**20
    print(f"{shape:>12} {files:7d} {mib:8.1f} | {mw:7.2f} {mc:7.2f} {mk / 1024:8.1f} | {pw:7.2f} {pc:7.2f} {pk / 1024:8.1f} |"
          f" {mw / pw if pw else 0:5.2f} {mc / pc if pc else 0:5.2f} |"
          f" {1000 * mw / files:7.3f} {1000 * mw / mib if mib else 0:7.2f} {1000 * pw / files:7.3f} {1000 * pw / mib if mib else 0:7.2f}")
    if shape.startswith("small"):
        small.append((files, mw, pw))
print("  ratio: wall time make / pigz (target <= 1.2); cpu: user+system make / pigz;")
print("  ms/file and ms/MiB: wall time per file and per MiB, make then pigz")
def exponent(points):
    # Least squares of log t over log n.
    xs = [math.log(n) for n, _ in points]
    ys = [math.log(t) for _, t in points]
    mx, my = sum(xs) / len(xs), sum(ys) / len(ys)
    sxx = sum((x - mx) ** 2 for x in xs)
    return sum((x - mx) * (y - my) for x, y in zip(xs, ys)) / sxx if sxx else float("nan")
big = [(n, m, p) for n, m, p in small if n >= 1000]
if len(big) >= 2:
    print(f"  scaling over {', '.join(str(n) for n, _, _ in big)} small files: time ~ n^{exponent([(n, m) for n, m, _ in big]):.2f}"
          f" (pigz n^{exponent([(n, p) for n, _, p in big]):.2f})")
PY
