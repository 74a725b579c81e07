#!/bin/bash
# kvtool inst run of a package holding a copy of /usr/share/doc (at most
# 500 MB of its regular files by default) against tar -xf of an
# uncompressed tar of the same files followed by sha256sum of every file
# extracted (both sides hash what they write): a first installation with a
# cold and with a warm cache, then a reinstall over it (a newer version
# with every file changed by one line, for tar a tar of those extracted
# over the first), then kvtool inst uninstall against rm -rf of the tar's
# copy.
# Wall time and peak resident memory of each (/usr/bin/time -v). Both sides
# run inside tools/sandbox-root (so needs root) and write into its overlays,
# which live on a tmpfs: the cold cache concerns the package and the tar
# read. A cold cache is made with /proc/sys/vm/drop_caches where that is
# permitted, else by evicting the input file's pages with
# posix_fadvise(DONTNEED) (the report says which). Run it with the tree
# to measure:
#
#   bash bench/install.sh [TREE]     TREE: build/release-x64 (default),
#                                    build/x64, build/release-i386, ...
#
# KV_BENCH_ROUNDS sets the rounds of both modes (default 1; a figure is the
# least of its rounds), KV_BENCH_MB the most data copied in MB (default 500), KV_BENCH_SRC
# the folder copied (default /usr/share/doc); KV_BENCH_FILES=N instead
# makes N small files of 2 KiB each (100 to a folder), the shape where the
# cost per file shows; KV_BENCH_BIG=MB instead makes 15 files of text
# together MB MiB (the shape where the payload's memory and the
# inflation show), and tar then takes a gzip-compressed tar (tar -xzf);
# KV_BENCH_MODES the cache modes run (default "cold warm"); KV_BENCH_DIR
# where the data
# and packages go (default: a private folder under /tmp, deleted at the end).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree="${1:-build/release-x64}"
case "$tree" in /*) ;; *) tree="$top/$tree" ;; esac
limit_mb="${KV_BENCH_MB:-500}"
src="${KV_BENCH_SRC:-/usr/share/doc}"
kvtool="$tree/tools/kvtool"
[ -x "$kvtool" ] || { echo "bench/install.sh: $kvtool is missing (build the tree's kvtool first)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "bench/install.sh: needs root (tools/sandbox-root)" >&2; exit 1; }
for p in tar sha256sum unshare /usr/bin/time /usr/bin/python3; do
    command -v "$p" > /dev/null || { echo "bench/install.sh: $p is missing (tools/deps.txt)" >&2; exit 1; }
done
work="${KV_BENCH_DIR:-}"
if [ -z "$work" ]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
fi
mkdir -p "$work"
cd "$work"

# The data: the regular files of the source folder in name order until the
# limit, links and unreadable files left out.
rm -rf files
mkdir -p files/doc
[ -n "${KV_BENCH_FILES:-}${KV_BENCH_BIG:-}" ] || /usr/bin/python3 - "$src" files/doc "$limit_mb" > copy.txt <<'PY'
import os, shutil, sys
src, dst, limit = sys.argv[1], sys.argv[2], int(sys.argv[3]) * 1000000
total = count = 0
full = False
for root, dirs, names in os.walk(src):
    dirs.sort()
    rel = os.path.relpath(root, src)
    for n in sorted(names):
        p = os.path.join(root, n)
        if os.path.islink(p) or not os.path.isfile(p) or not os.access(p, os.R_OK):
            continue
        size = os.path.getsize(p)
        if total + size > limit:
            full = True
            break
        os.makedirs(os.path.join(dst, rel), exist_ok=True)
        shutil.copyfile(p, os.path.join(dst, rel, n))
        total += size
        count += 1
    if full:
        break
print(total, count, "limit" if full else "all")
PY
if [ -n "${KV_BENCH_FILES:-}" ]; then
    src="$KV_BENCH_FILES small files"
    /usr/bin/python3 - files/doc "$KV_BENCH_FILES" > copy.txt <<'PY'
import os, sys
dst, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(dst, "d%04d" % (i // 100))
    if i % 100 == 0:
        os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%07d.txt" % i), "wb") as f:
        line = ("file %d of %d, a small one; " % (i, n)).encode()
        f.write((line * (2048 // len(line) + 1))[:2048])
print(2048 * n, n, "all")
PY
fi
if [ -n "${KV_BENCH_BIG:-}" ]; then
    src="15 files of text"
    /usr/bin/python3 - files/doc "$KV_BENCH_BIG" > copy.txt <<'PY'
import os, random, sys
dst, mib = sys.argv[1], int(sys.argv[2])
total = mib << 20
rng = random.Random(63)
words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 9))) for _ in range(5000)]
chunk = bytearray()
while len(chunk) < 4 << 20:
    chunk += (" ".join(rng.choice(words) for _ in range(12)) + "\n").encode()
chunk = bytes(chunk[: 4 << 20])
left = total
for i in range(15):
    size = left // (15 - i)
    left -= size
    with open(os.path.join(dst, "part%02d.txt" % i), "wb") as f:
        head = ("file %d\n" % i).encode()
        f.write(head)
        size -= len(head)
        while size > 0:
            f.write(chunk[: min(size, len(chunk))])
            size -= len(chunk)
print(total, 15, "all")
PY
fi
read -r data_bytes data_files data_all < copy.txt
tarz=
[ -z "${KV_BENCH_BIG:-}" ] || tarz=z

mkdir -p eula
printf 'ENG = "./en"\n' > eula/index
printf 'Licence text.\n' > eula/en
for v in 1.0 1.1; do
    cat > "bench-$v.scn" <<SCN
[General]
langs = ENG
[Software]
codename = "kvbench"
name = "Bench"
folder = "kvbench"
version = "$v"
eula = "eula/index"
[Install]
"files/doc" = \$pgm "doc", 644
SCN
done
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
# The newer version changes every file by one line at its end, so that
# the reinstall replaces them all (unchanged files are not written again).
for v in 1.0 1.1; do
    if [ "$v" = 1.1 ]; then
        find files -type f -exec sh -c 'for f; do echo changed >> "$f"; done' sh {} +
    fi
    tar -c${tarz}f "doc-$v.tar" -C files doc
    "$kvtool" pkg make --own "$own" "bench-$v.scn" "inst-$v.sh" other > make.log 2>&1 \
        || { cat make.log >&2; exit 1; }
done
offset=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' inst-1.0.sh)
offset2=$(sed -n 's/^export scenario_pos="0*\([0-9]*\)"$/\1/p' inst-1.1.sh)
[ -n "$offset" ] && [ -n "$offset2" ] || { echo "bench/install.sh: no package offset in the installer" >&2; exit 1; }
rm -rf files

# One round in a fresh sandbox: the installation, the reinstall, then tar
# and its second extraction; prints "NAME seconds peak-KiB" lines.
cat > inside.sh <<'SH'
set -eu
cd "$WORK"
measure() {
    local name=$1
    shift
    /usr/bin/time -v "$@" > "$WORK/out.log" 2> "$WORK/time.log" || { cat "$WORK/out.log" "$WORK/time.log" >&2; exit 1; }
    /usr/bin/python3 - "$WORK/time.log" "$name" <<'PY'
import re, sys
t = open(sys.argv[1]).read()
m = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (?:(\d+):)?(\d+):([\d.]+)", t)
secs = int(m.group(1) or 0) * 3600 + int(m.group(2)) * 60 + float(m.group(3))
rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", t).group(1))
print(f"{sys.argv[2]} {secs:.3f} {rss}")
PY
}
# Cold: the input out of the page cache; warm: read once before.
prepare() {
    if [ "$MODE" = cold ]; then
        if [ "$DROP" = drop_caches ]; then
            sync
            echo 3 > /proc/sys/vm/drop_caches
        else
            /usr/bin/python3 -c 'import os, sys
for p in sys.argv[1:]:
    fd = os.open(p, os.O_RDONLY); os.fsync(fd); os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED); os.close(fd)' "$@"
        fi
    else
        cat "$@" > /dev/null
    fi
}
ok() { grep -qx "status: 0" "$WORK/out.log" || { cat "$WORK/out.log" >&2; exit 1; }; }
prepare inst-1.0.sh
measure inst "$KVTOOL" inst run inst-1.0.sh "$OFFSET" --lang 0
ok
prepare inst-1.1.sh
measure inst-again "$KVTOOL" inst run inst-1.1.sh "$OFFSET2" --lang 0
ok
# The installed copy is checked against the tar's (both are the same files).
mkdir -p /opt/kvbench-tar
tar -x${TARZ}f doc-1.1.tar -C /opt/kvbench-tar
diff -r /opt/kvbench-tar/doc /usr/lib/kvbench/doc > /dev/null || { echo "the installed files differ" >&2; exit 1; }
# The uninstall against rm -rf of the same files.
measure uninst "$KVTOOL" inst uninstall kvbench
ok
[ ! -e /usr/lib/kvbench ] || { echo "the uninstall left /usr/lib/kvbench" >&2; exit 1; }
measure rm rm -rf /opt/kvbench-tar
mkdir -p /opt/kvbench-tar
untar='tar -x${TARZ}f "$0" -C /opt/kvbench-tar && cd /opt/kvbench-tar && find doc -type f -print0 | xargs -0 sha256sum > /dev/null'
prepare doc-1.0.tar
measure tar bash -c "$untar" doc-1.0.tar
prepare doc-1.1.tar
measure tar-again bash -c "$untar" doc-1.1.tar
SH

drop=fadvise
if (sync && echo 3 > /proc/sys/vm/drop_caches) 2> /dev/null; then drop=drop_caches; fi
modes="${KV_BENCH_MODES:-cold warm}"
rounds="${KV_BENCH_ROUNDS:-1}"
for round in $(seq "$rounds"); do
    for mode in $modes; do
        WORK="$work" KVTOOL="$kvtool" OFFSET="$offset" OFFSET2="$offset2" MODE="$mode" DROP="$drop" TARZ="$tarz" \
            "$top/tools/sandbox-root" bash "$work/inside.sh" | sed "s/^/$mode-/" >> results.txt
    done
done

/usr/bin/python3 - results.txt "$data_bytes" "$data_files" "$data_all" "$src" "$limit_mb" \
    "$(stat -c %s inst-1.0.sh)" "$(stat -c %s doc-1.0.tar)" "$(basename "$tree")" "$drop" "$rounds" "$modes" "$tarz" <<'PY'
import sys
path, nbytes, nfiles, whole, src, limit, pkg, tar, tree, drop, rounds, modes, tarz = sys.argv[1:]
r = {}
for line in open(path):
    name, secs, kib = line.split()
    # The least time of the rounds, with the most memory any round took.
    secs, kib = float(secs), int(kib)
    if name in r:
        secs, kib = min(secs, r[name][0]), max(kib, r[name][1])
    r[name] = (secs, kib)
what = f"all of {src}" if whole == "all" else f"the first {limit} MB of {src}"
print(f"{tree}: {int(nbytes) / 1e6:.1f} MB in {nfiles} files ({what})")
print(f"  package {int(pkg) / 1e6:.1f} MB, tar {int(tar) / 1e6:.1f} MB; cold cache by {drop}; "
      f"least of {rounds} round(s)")
for mode in modes.split():
    for a, b, label in (("inst", "tar", "install"), ("inst-again", "tar-again", "reinstall")):
        (ks, kk), (ts, tk) = r[f"{mode}-{a}"], r[f"{mode}-{b}"]
        print(f"  {mode} {label:9}  kvtool inst run {ks:7.2f} s  peak {kk / 1024:7.1f} MiB   "
              f"tar -x{tarz}f + sha256sum {ts:7.2f} s  peak {tk / 1024:7.1f} MiB   ratio {ks / ts:5.2f} (target <= 1.3)")
    (ks, kk), (ts, tk) = r[f"{mode}-uninst"], r[f"{mode}-rm"]
    print(f"  {mode} uninstall  kvtool inst uninstall {ks:7.2f} s  peak {kk / 1024:7.1f} MiB   "
          f"rm -rf {ts:7.2f} s   ratio {ks / ts:5.2f}")
PY
