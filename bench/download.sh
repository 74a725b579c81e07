#!/bin/bash
# kvtool http get against curl, as a user runs them: one file of 256 MiB
# over https from openssl s_server -WWW on loopback, under TLS 1.3
# (TLS_AES_128_GCM_SHA256) and TLS 1.2 (ECDHE-RSA-AES128-SHA), each client
# a whole process writing the body to a file. Each round runs kvtool, then
# curl, against the same server in the same minute; a figure is the least
# of its rounds. For each version: wall and CPU time (user + system) of
# both, their ratio, and the peak resident memory of each. The ratio that
# counts is the CPU one: the server runs on the same machine and paces the
# wall time. Run it with the tree to measure:
#
#   bash bench/download.sh [TREE]    TREE: build/release-x64 (default),
#                                    build/x64, build/release-i386, ...
#
# KV_BENCH_ROUNDS sets the rounds (default 5), KV_BENCH_MIB the size
# (default 256). Data, certificates and outputs go to a private folder
# under /tmp, deleted at the end.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
tree="${1:-build/release-x64}"
case "$tree" in /*) ;; *) tree="$top/$tree" ;; esac
kvtool="$tree/tools/kvtool"
[ -x "$kvtool" ] || { echo "bench/download.sh: $kvtool is missing (build the tree's kvtool first)" >&2; exit 1; }
for p in openssl curl /usr/bin/python3; do
    command -v "$p" > /dev/null || { echo "bench/download.sh: $p is missing (tools/deps.txt)" >&2; exit 1; }
done
rounds="${KV_BENCH_ROUNDS:-5}"
mib="${KV_BENCH_MIB:-256}"
work=$(mktemp -d)
server=""
cleanup() {
    [ -n "$server" ] && kill "$server" 2> /dev/null && wait "$server" 2> /dev/null
    rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir www

# A test authority and a leaf for localhost signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.pem -days 2 -subj /CN=bench-ca \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2> /dev/null
openssl req -newkey rsa:2048 -nodes -keyout leaf.key -out leaf.csr -subj /CN=localhost 2> /dev/null
printf 'subjectAltName=DNS:localhost\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > leaf.ext
openssl x509 -req -in leaf.csr -CA ca.pem -CAkey ca.key -CAcreateserial -out leaf.pem -days 2 -extfile leaf.ext \
    2> /dev/null
# Incompressible bytes, so that nothing on the way can shorten the work.
head -c $((mib << 20)) /dev/urandom > www/big.bin

# One timed run: "wall user+sys peak-KiB" of the command.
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

: > rounds.txt
for version in 1.3 1.2; do
    if [ "$version" = 1.3 ]; then
        args=(-tls1_3 -ciphersuites TLS_AES_128_GCM_SHA256)
    else
        args=(-tls1_2 -cipher ECDHE-RSA-AES128-SHA)
    fi
    /usr/bin/python3 "$top/tests/net/peers/openssl_www.py" www -cert "$work/leaf.pem" -key "$work/leaf.key" "${args[@]}" > port.txt &
    server=$!
    for _ in $(seq 100); do
        [ -s port.txt ] && break
        sleep 0.1
    done
    port=$(head -n1 port.txt)
    [ -n "$port" ] || { echo "bench/download.sh: openssl s_server did not start" >&2; exit 1; }
    url="https://localhost:$port/big.bin"
    for _ in $(seq "$rounds"); do
        rm -f out.kv out.curl
        read -r kw kc kk < <(measure "$kvtool" http get --ca ca.pem "$url" out.kv)
        read -r cw cc ck < <(measure curl -sS --fail --cacert ca.pem -o out.curl "$url")
        cmp -s out.kv www/big.bin || { echo "bench/download.sh: kvtool's body differs from the file" >&2; exit 1; }
        echo "$version $kw $kc $kk $cw $cc $ck" >> rounds.txt
    done
    kill "$server" 2> /dev/null || true
    wait "$server" 2> /dev/null || true
    server=""
done

/usr/bin/python3 - rounds.txt "$(basename "$tree")" "$rounds" "$mib" <<'PY'
import sys
rows = [l.split() for l in open(sys.argv[1])]
tree, rounds, mib = sys.argv[2], sys.argv[3], sys.argv[4]
print(f"{tree}: kvtool http get against curl, {mib} MiB over https from openssl s_server, least of {rounds} alternating rounds")
print(f"{'TLS':>4} | {'kvtool s':>8} {'cpu s':>6} {'peak MiB':>8} | {'curl s':>7} {'cpu s':>6} {'peak MiB':>8} | {'wall':>5} {'cpu':>5}")
for version in ("1.3", "1.2"):
    r = [x for x in rows if x[0] == version]
    if not r:
        continue
    best = lambda i: min(float(x[i]) for x in r)
    kw, kc, kk, cw, cc, ck = (best(i) for i in range(1, 7))
    print(f"{version:>4} | {kw:8.2f} {kc:6.2f} {kk / 1024:8.1f} | {cw:7.2f} {cc:6.2f} {ck / 1024:8.1f} |"
          f" {kw / cw if cw else 0:5.2f} {kc / cc if cc else 0:5.2f}")
print("  wall, cpu: kvtool / curl (target: cpu <= 1.3)")
PY
