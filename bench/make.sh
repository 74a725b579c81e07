#!/bin/bash
# make of a scenario holding one large file of mixed data (compressible
# text, random bytes and zeros; 1 GiB by default) against tar -czf and
# tar with pigz -9 (the level the package is deflated at) on the same file:
# wall time and peak resident memory of each (/usr/bin/time -v), and
# make's peak against the stored payload. Run it with the tree to measure:
#
#   bash bench/make.sh [TREE]        TREE: build/release-x64 (default),
#                                    build/release-i386, build/x64, ...
#
# KV_BENCH_MIB sets the file's size in MiB, KV_BENCH_DIR where the data
# and outputs go (default: a private folder under /tmp), and
# KV_BENCH_THREADS the threads pigz may use (default: all, as pigz does).
# make runs through kvtool pkg make, the same verb without a display.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree="${1:-build/release-x64}"
case "$tree" in /*) ;; *) tree="$top/$tree" ;; esac
mib="${KV_BENCH_MIB:-1024}"
kvtool="$tree/tools/kvtool"
[ -x "$kvtool" ] || { echo "bench/make.sh: $kvtool is missing (build the tree's kvtool first)" >&2; exit 1; }
for p in pigz tar gzip /usr/bin/time /usr/bin/python3; do
    command -v "$p" > /dev/null || { echo "bench/make.sh: $p is missing (tools/deps.txt)" >&2; exit 1; }
done
work="${KV_BENCH_DIR:-}"
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
cd "$work"

# The data: 1 MiB pieces, a quarter random, a sixteenth zeros, the rest
# words at shifting offsets of a 4 MiB text.
if [ "$(stat -c %s data.bin 2>/dev/null || echo 0)" != $((mib * 1048576)) ]; then
    /usr/bin/python3 - "$mib" <<'PY'
import os, random, sys
mib = int(sys.argv[1])
rng = random.Random(19)
words = ["".join(rng.choice("etaoinshrdlucmfwypvbgkjqxz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
text = bytearray()
while len(text) < 5 << 20:
    line = " ".join(rng.choice(words) for _ in range(rng.randint(6, 14)))
    text += (line + (".\n" if rng.random() < 0.2 else " ")).encode()
with open("data.bin", "wb") as f:
    for i in range(mib):
        if i % 4 == 1:
            f.write(os.urandom(1 << 20))
        elif i % 16 == 6:
            f.write(bytes(1 << 20))
        else:
            at = rng.randrange(0, len(text) - (1 << 20))
            f.write(text[at:at + (1 << 20)])
PY
fi
mkdir -p eula
printf 'ENG = "./en"\n' > eula/index
printf 'Licence text.\n' > eula/en
cat > bench.scn <<'SCN'
[General]
langs = ENG
[Software]
codename = "bench"
name = "Bench"
version = "1.0"
eula = "eula/index"
[Install]
"data.bin" = $pgm "data.bin", 644
SCN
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

# One timed run: "seconds peak-KiB".
measure() {
    local log="$work/time.log"
    /usr/bin/time -v "$@" > /dev/null 2> "$log" || { cat "$log" >&2; exit 1; }
    /usr/bin/python3 - "$log" <<'PY'
import re, sys
t = open(sys.argv[1]).read()
m = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", t)
secs = int(m.group(1) or 0) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1))
print(f"{secs:.2f} {rss}")
PY
}

threads="${KV_BENCH_THREADS:-$(nproc)}"
rm -f inst.sh tgz.tgz pigz.tgz
read -r make_s make_kib < <(measure "$kvtool" pkg make --own "$own" bench.scn inst.sh other)
read -r tar_s tar_kib < <(measure tar -czf tgz.tgz data.bin)
read -r pigz_s pigz_kib < <(measure tar -I "pigz -9 -p $threads" -cf pigz.tgz data.bin)
/usr/bin/python3 - "$mib" "$make_s" "$make_kib" "$tar_s" "$tar_kib" "$pigz_s" "$pigz_kib" \
    "$(stat -c %s inst.sh)" "$(stat -c %s tgz.tgz)" "$(stat -c %s pigz.tgz)" "$(basename "$tree")" "$threads" <<'PY'
import sys
mib, ms, mk, ts, tk, ps, pk, mb, tb, pb, tree, threads = sys.argv[1:]
mib, ms, ts, ps = int(mib), float(ms), float(ts), float(ps)
mk, tk, pk, mb, tb, pb = (int(v) for v in (mk, tk, pk, mb, tb, pb))
stored = mib << 20
print(f"{tree}: one file of {mib} MiB mixed data")
print(f"  kavrin make     {ms:8.2f} s  peak {mk / 1024:8.1f} MiB  installer {mb / 2**20:8.1f} MiB")
print(f"  tar -czf        {ts:8.2f} s  peak {tk / 1024:8.1f} MiB  archive   {tb / 2**20:8.1f} MiB")
print(f"  tar + pigz -9   {ps:8.2f} s  peak {pk / 1024:8.1f} MiB  archive   {pb / 2**20:8.1f} MiB  ({threads} threads)")
print(f"  time: make / pigz {ms / ps:.2f}, make / tar -czf {ms / ts:.2f} (target: make / pigz <= 1.2)")
print(f"  peak: make - stored payload = {(mk * 1024 - stored) / 2**20:.1f} MiB (target: <= 128 MiB)")
PY
