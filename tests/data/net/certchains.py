#!/usr/bin/python3
"""Makes certificate chains for the path-validation tests into OUTDIR.

Ordinary chains come from openssl req and openssl x509; the odd ones
(PSS parameters, repeated and unknown critical extensions, version 1
certificates, bad lengths, boundary times) are assembled here with a small
DER writer and signed with python3-cryptography. Writes manifest.tsv: one
case per line of the table at the end, with the chain as the server sends
it (leaf first), the store, the host, the moment, the verdict kvtool must
give, and whether openssl verify is expected to agree.
"""
import datetime
import hashlib
import os
import subprocess
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec, padding

OUT = sys.argv[1]
NOW = int(sys.argv[2]) if len(sys.argv) > 2 else int(datetime.datetime.now(datetime.timezone.utc).timestamp())
DAY = 86400


def path(name):
    return os.path.join(OUT, name)


def run(*args):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=OUT)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return name


# Keys: made once by openssl, used by both openssl and the assembler below.
def rsa_key(name, bits=2048):
    run("openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:%d" % bits, "-out", name + ".key")
    with open(path(name + ".key"), "rb") as f:
        return serialization.load_pem_private_key(f.read(), None)


KEYS = {n: rsa_key(n) for n in ("root", "inter", "leaf", "other")}
KEYS["weak"] = rsa_key("weak", 1024)
EC_KEY = ec.generate_private_key(ec.SECP256R1())

# ---------------------------------------------------------------- openssl
# The ordinary chain root -> inter -> leaf, and its variants, by openssl.
EXT = """
[req]
distinguished_name = dn
[dn]
[root]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[inter]
basicConstraints = critical, CA:TRUE, pathlen:0
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[inter_deep]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[inter_notca]
basicConstraints = critical, CA:FALSE
keyUsage = critical, keyCertSign
[inter_nobc]
keyUsage = critical, keyCertSign
[inter_nosign]
basicConstraints = critical, CA:TRUE
keyUsage = critical, digitalSignature, cRLSign
[inter_clientonly]
basicConstraints = critical, CA:TRUE
keyUsage = critical, keyCertSign
extendedKeyUsage = clientAuth
[leaf]
basicConstraints = CA:FALSE
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth, clientAuth
subjectAltName = DNS:www.example.test, DNS:*.wild.example.test, DNS:192.0.2.99, IP:192.0.2.7, IP:2001:db8::7
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[leaf_kenc]
keyUsage = critical, keyEncipherment
extendedKeyUsage = serverAuth
subjectAltName = DNS:www.example.test
[leaf_client]
keyUsage = critical, digitalSignature
extendedKeyUsage = clientAuth
subjectAltName = DNS:www.example.test
[leaf_anyeku]
keyUsage = critical, digitalSignature
extendedKeyUsage = anyExtendedKeyUsage
subjectAltName = DNS:www.example.test
[leaf_plain]
subjectAltName = DNS:www.example.test
"""
write("ext.cnf", EXT.encode())
SERIAL = [100]


def ossl_root(name, key, days=3650):
    run("openssl", "req", "-x509", "-new", "-key", key + ".key", "-subj", "/O=Kavrin Test/CN=%s" % name,
        "-days", str(days), "-sha256", "-config", "ext.cnf", "-extensions", "root", "-out", name + ".pem")
    return name + ".pem"


def ossl_cert(name, key, ca, cakey, section, days=365, digest="-sha256", cn=None, sigopts=()):
    SERIAL[0] += 1
    run("openssl", "req", "-new", "-key", key + ".key", "-subj", "/O=Kavrin Test/CN=%s" % (cn or name),
        "-config", "ext.cnf", "-out", name + ".csr")
    run("openssl", "x509", "-req", "-in", name + ".csr", "-CA", ca, "-CAkey", cakey + ".key", "-set_serial",
        str(SERIAL[0]), "-days", str(days), digest, "-extfile", "ext.cnf", "-extensions", section,
        *sum((["-sigopt", s] for s in sigopts), []), "-out", name + ".pem")
    return name + ".pem"


def pem(name):
    with open(path(name), "rb") as f:
        return f.read()


def cat(out, *names):
    return write(out, b"".join(pem(n) for n in names))


ossl_root("root", "root")
ossl_root("otherroot", "other")
ossl_cert("inter", "inter", "root.pem", "root", "inter", days=1825)
ossl_cert("leaf", "leaf", "inter.pem", "inter", "leaf", days=90)
ossl_cert("inter_short", "inter", "root.pem", "root", "inter", days=30)
ossl_cert("leaf_under_short", "leaf", "inter_short.pem", "inter", "leaf", days=90, cn="leaf")
for v in ("notca", "nobc", "nosign", "clientonly"):
    ossl_cert("inter_" + v, "inter", "root.pem", "root", "inter_" + v, cn="inter")
    ossl_cert("leaf_" + v, "leaf", "inter_%s.pem" % v, "inter", "leaf", cn="leaf")
for v in ("kenc", "client", "anyeku", "plain"):
    ossl_cert("leaf_" + v, "leaf", "inter.pem", "inter", "leaf_" + v, cn="leaf")
ossl_cert("leaf_sha1", "leaf", "inter.pem", "inter", "leaf", digest="-sha1", cn="leaf")
ossl_cert("leaf_weak", "weak", "inter.pem", "inter", "leaf", cn="leaf")
ossl_cert("inter_weak", "weak", "root.pem", "root", "inter", cn="inter")
ossl_cert("leaf_under_weak", "leaf", "inter_weak.pem", "weak", "leaf", cn="leaf")
for h in ("sha256", "sha384", "sha512"):
    ossl_cert("leaf_pss_" + h, "leaf", "inter.pem", "inter", "leaf", digest="-" + h, cn="leaf",
              sigopts=("rsa_padding_mode:pss", "rsa_pss_saltlen:digest"))
ossl_cert("leaf_pss_max", "leaf", "inter.pem", "inter", "leaf", cn="leaf",
          sigopts=("rsa_padding_mode:pss", "rsa_pss_saltlen:max"))
# pathlen:0 on inter, then one more intermediate below it.
ossl_cert("inter2", "other", "inter.pem", "inter", "inter_deep", cn="inter2")
ossl_cert("leaf_under_inter2", "leaf", "inter2.pem", "other", "leaf", cn="leaf")
# A chain of six intermediates (eight certificates with leaf and root) and
# one of seven.
prev, prevkey = "root.pem", "root"
for i in range(7):
    ossl_cert("deep%d" % i, "inter" if i % 2 == 0 else "other", prev, prevkey, "inter_deep", cn="deep%d" % i)
    prev, prevkey = "deep%d.pem" % i, "inter" if i % 2 == 0 else "other"
    ossl_cert("leaf_deep%d" % i, "leaf", prev, prevkey, "leaf", cn="leaf")

# ---------------------------------------------------------------- DER
def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b


def tlv(tag, content):
    return bytes([tag]) + length(len(content)) + content


def seq(*items):
    return tlv(0x30, b"".join(items))


def set_of(*items):
    return tlv(0x31, b"".join(items))


def integer(n):
    return tlv(0x02, n.to_bytes((n.bit_length() + 8) // 8, "big"))


def oid(text):
    arcs = [int(a) for a in text.split(".")]
    out = b""
    for v in [arcs[0] * 40 + arcs[1]] + arcs[2:]:
        chunk = [v & 0x7F]
        v >>= 7
        while v:
            chunk.insert(0, 0x80 | (v & 0x7F))
            v >>= 7
        out += bytes(chunk)
    return tlv(0x06, out)


NULL = tlv(0x05, b"")
TRUE = tlv(0x01, b"\xff")


def ctx(n, content, constructed=True):
    return tlv((0xA0 if constructed else 0x80) | n, content)


def bits(data, unused=0):
    return tlv(0x03, bytes([unused]) + data)


def when(t):
    d = datetime.datetime.fromtimestamp(t, datetime.timezone.utc)
    if 1950 <= d.year < 2050:
        return tlv(0x17, d.strftime("%y%m%d%H%M%SZ").encode())
    return tlv(0x18, d.strftime("%Y%m%d%H%M%SZ").encode())


def name(cn, o="Kavrin Test"):
    return seq(set_of(seq(oid("2.5.4.10"), tlv(0x0C, o.encode()))), set_of(seq(oid("2.5.4.3"), tlv(0x0C, cn.encode()))))


HASH_OID = {"sha256": "2.16.840.1.101.3.4.2.1", "sha384": "2.16.840.1.101.3.4.2.2", "sha512": "2.16.840.1.101.3.4.2.3"}
HASH = {"sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512, "sha1": hashes.SHA1}
PKCS1_OID = {"sha256": "1.2.840.113549.1.1.11", "sha384": "1.2.840.113549.1.1.12", "sha512": "1.2.840.113549.1.1.13"}


def pss_alg(h="sha256", mgf=None, salt=None, trailer=None, defaults=False):
    if defaults:
        return seq(oid("1.2.840.113549.1.1.10"), seq())
    mgf = mgf or h
    p = ctx(0, seq(oid(HASH_OID[h]), NULL)) + ctx(1, seq(oid("1.2.840.113549.1.1.8"), seq(oid(HASH_OID[mgf]), NULL)))
    p += ctx(2, integer(HASH[h].digest_size if salt is None else salt))
    if trailer is not None:
        p += ctx(3, integer(trailer))
    return seq(oid("1.2.840.113549.1.1.10"), seq(p))


def spki(key):
    return key.public_key().public_bytes(serialization.Encoding.DER, serialization.PublicFormat.SubjectPublicKeyInfo)


def key_id(key):
    # The SHA-1 of the key's BIT STRING content, as openssl makes it.
    pub = key.public_key()
    if isinstance(pub, ec.EllipticCurvePublicKey):
        raw = pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint)
    else:
        raw = pub.public_bytes(serialization.Encoding.DER, serialization.PublicFormat.PKCS1)
    return hashlib.sha1(raw).digest()


def ext(oid_text, value, critical=False):
    return seq(oid(oid_text), TRUE if critical else b"", tlv(0x04, value))


def basic(ca, pathlen=None):
    return ext("2.5.29.19", seq((TRUE if ca else b"") + (integer(pathlen) if pathlen is not None else b"")), True)


def key_usage(*names):
    order = ["digitalSignature", "nonRepudiation", "keyEncipherment", "dataEncipherment", "keyAgreement",
             "keyCertSign", "cRLSign", "encipherOnly", "decipherOnly"]
    v = 0
    for n in names:
        v |= 1 << order.index(n)
    top = max(order.index(n) for n in names)
    nbytes = top // 8 + 1
    data = bytearray(nbytes)
    for i in range(9):
        if v >> i & 1:
            data[i // 8] |= 0x80 >> (i % 8)
    return ext("2.5.29.15", bits(bytes(data), 7 - top % 8), True)


def eku(*oids):
    return ext("2.5.29.37", seq(*[oid(o) for o in oids]))


SERVER_AUTH = "1.3.6.1.5.5.7.3.1"


def san(*entries):
    out = b""
    for kind, v in entries:
        out += tlv(0x82, v.encode()) if kind == "dns" else tlv(0x87, v)
    return ext("2.5.29.17", seq(out))


def ski(key):
    return ext("2.5.29.14", tlv(0x04, key_id(key)))


def aki(key):
    return ext("2.5.29.35", seq(tlv(0x80, key_id(key))))


def sign(key, data, alg):
    if alg[0] == "pkcs1":
        return key.sign(data, padding.PKCS1v15(), HASH[alg[1]]())
    h, mgf, salt = alg[1], alg[2], alg[3]
    return key.sign(data, padding.PSS(padding.MGF1(HASH[mgf]()), salt), HASH[h]())


def sig_alg_der(alg):
    if alg[0] == "pkcs1":
        return seq(oid(PKCS1_OID[alg[1]]) if alg[1] != "sha1" else oid("1.2.840.113549.1.1.5"), NULL)
    return pss_alg(alg[1], alg[2], alg[3])


LEAF_EXTS = lambda key, issuer: [basic(False), key_usage("digitalSignature"), eku(SERVER_AUTH),
                                 san(("dns", "www.example.test")), ski(key), aki(issuer)]


def make(out, cn, key, issuer_cn, issuer_key, exts, nb=NOW - DAY, na=NOW + 365 * DAY, alg=("pkcs1", "sha256"),
         version=3, serial=None, sig_alg=None, tbs_hook=None, cert_hook=None, subject=None, issuer=None):
    SERIAL[0] += 1
    alg_der = sig_alg or sig_alg_der(alg)
    fields = b""
    if version > 1:
        fields += ctx(0, integer(version - 1))
    fields += integer(serial if serial is not None else SERIAL[0]) + alg_der
    fields += issuer if issuer is not None else name(issuer_cn)
    fields += seq(when(nb), when(na))
    fields += subject if subject is not None else name(cn)
    fields += spki(key)
    if exts:
        fields += ctx(3, seq(*exts))
    tbs = seq(fields)
    if tbs_hook:
        tbs = tbs_hook(tbs)
    signature = sign(issuer_key, tbs, alg) if alg[0] != "raw" else alg[1]
    der = seq(tbs, alg_der, bits(signature))
    if cert_hook:
        der = cert_hook(der)
    import base64
    b64 = base64.b64encode(der).decode()
    text = "-----BEGIN CERTIFICATE-----\n" + "\n".join(b64[i:i + 64] for i in range(0, len(b64), 64)) + \
           "\n-----END CERTIFICATE-----\n"
    write(out + ".pem", text.encode())
    write(out + ".der", der)
    return out + ".pem"


R, I, L, O = KEYS["root"], KEYS["inter"], KEYS["leaf"], KEYS["other"]
ROOT_EXTS = [basic(True), key_usage("keyCertSign", "cRLSign"), ski(R)]
INTER_EXTS = [basic(True, 0), key_usage("keyCertSign", "cRLSign"), ski(I), aki(R)]
# Valid until 2070 (GeneralizedTime), so that the time boundaries of 2049
# and 2050 can be tried on leaves below them.
make("proot", "proot", R, "proot", R, ROOT_EXTS, nb=NOW - 10 * DAY, na=3155760000)
make("pinter", "pinter", I, "proot", R, INTER_EXTS, na=3155760000)
make("pleaf", "pleaf", L, "pinter", I, LEAF_EXTS(L, I))
make("selfsigned", "selfsigned", L, "selfsigned", L, LEAF_EXTS(L, I)[:4])

# Roots: version 1, not a CA, without keyCertSign, expired, with an unknown
# critical extension, two of one name with different keys.
make("root_v1", "rootv1", R, "rootv1", R, [], version=1, nb=NOW - 10 * DAY, na=NOW + 3650 * DAY)
make("inter_of_v1", "pinter", I, "rootv1", R, INTER_EXTS)
make("root_notca", "rootnotca", R, "rootnotca", R, [basic(False), ski(R)])
make("inter_of_notca", "pinter", I, "rootnotca", R, INTER_EXTS)
make("root_nosign", "rootnosign", R, "rootnosign", R, [basic(True), key_usage("cRLSign"), ski(R)])
make("inter_of_nosign", "pinter", I, "rootnosign", R, INTER_EXTS)
make("root_expired", "rootexp", R, "rootexp", R, ROOT_EXTS, nb=NOW - 100 * DAY, na=NOW - DAY)
make("inter_of_expired", "pinter", I, "rootexp", R, INTER_EXTS)
make("root_crit", "rootcrit", R, "rootcrit", R, ROOT_EXTS + [ext("1.3.6.1.4.1.99999.1", NULL, True)])
make("inter_of_crit", "pinter", I, "rootcrit", R, INTER_EXTS)
make("twin_a", "twin", R, "twin", R, ROOT_EXTS)
make("twin_b", "twin", O, "twin", O, [basic(True), key_usage("keyCertSign"), ski(O)])
make("inter_of_twin_b", "pinter", I, "twin", O, [basic(True, 0), key_usage("keyCertSign"), ski(I), aki(O)])
make("twin_c", "twinx", R, "twinx", R, [basic(True), key_usage("keyCertSign")])
make("twin_d", "twinx", O, "twinx", O, [basic(True), key_usage("keyCertSign")])
make("inter_of_twin_d", "pinter", I, "twinx", O, [basic(True, 0), key_usage("keyCertSign")])

# Leaves under pinter.
def pleaf(out, exts=None, **kw):
    return make(out, "pleaf", L, "pinter", I, exts if exts is not None else LEAF_EXTS(L, I), **kw)


pleaf("leaf_crit", LEAF_EXTS(L, I) + [ext("1.3.6.1.4.1.99999.2", NULL, True)])
pleaf("leaf_noncrit", LEAF_EXTS(L, I) + [ext("1.3.6.1.4.1.99999.2", NULL, False)])
pleaf("leaf_namecons", LEAF_EXTS(L, I) + [ext("2.5.29.30", seq(ctx(0, seq(ctx(2, b"example.test", False)))), True)])
pleaf("leaf_dupext", LEAF_EXTS(L, I) + [eku(SERVER_AUTH)])
pleaf("leaf_dupsan", LEAF_EXTS(L, I) + [san(("dns", "other.example.test"))])
pleaf("leaf_v1", [], version=1)
pleaf("leaf_cn_only", [basic(False), key_usage("digitalSignature")], subject=name("www.example.test"))
make("leaf_ec", "pleaf", EC_KEY, "pinter", I, [basic(False), key_usage("digitalSignature"), san(("dns", "www.example.test"))])
pleaf("leaf_pss_params", alg=("pss", "sha256", "sha512", 20))
pleaf("leaf_pss_salt0", alg=("pss", "sha384", "sha384", 0))
pleaf("leaf_pss_sha1", sig_alg=pss_alg(defaults=True), alg=("pss", "sha1", "sha1", 20))
pleaf("leaf_pss_trailer", sig_alg=pss_alg("sha256", trailer=2), alg=("pss", "sha256", "sha256", 32))
pleaf("leaf_pss_wrongsalt", sig_alg=pss_alg("sha256", salt=20), alg=("pss", "sha256", "sha256", 32))
pleaf("leaf_badsig", cert_hook=lambda d: d[:-1] + bytes([d[-1] ^ 1]))
make("leaf_wrongkey", "pleaf", L, "pinter", O, LEAF_EXTS(L, I))
pleaf("leaf_gen2060", na=2840140800)  # 2060-01-01, GeneralizedTime
pleaf("leaf_utc1950", na=-631152000)  # 1950-01-01 as UTCTime "500101000000Z"
pleaf("leaf_utc2049", na=2524607999)  # 2049-12-31T23:59:59Z as UTCTime "491231235959Z"
pleaf("leaf_notyet", nb=NOW + 10 * DAY, na=NOW + 20 * DAY)
pleaf("leaf_ipv6", LEAF_EXTS(L, I)[:3] + [san(("ip", bytes.fromhex("20010db8000000000000000000000001")))])
pleaf("leaf_wild_tld", LEAF_EXTS(L, I)[:3] + [san(("dns", "*.test"))])
pleaf("leaf_wild_partial", LEAF_EXTS(L, I)[:3] + [san(("dns", "w*.example.test"))])
# Outer and signed algorithm differ: the TBS says sha256, the outer sha384.
def outer_sha384(d):
    alg = seq(oid(PKCS1_OID["sha256"]), NULL)
    at = d.rindex(alg)
    return d[:at] + seq(oid(PKCS1_OID["sha384"]), NULL) + d[at + len(alg):]


pleaf("leaf_algmismatch", cert_hook=outer_sha384)
# Bad lengths: the certificate's outer length one too long (the file is
# cut short), and the version's length in long form where the short form
# fits (signed as it stands).
pleaf("leaf_badlen", cert_hook=lambda d: d[:2] + (int.from_bytes(d[2:4], "big") + 1).to_bytes(2, "big") + d[4:])


def long_version_length(t):
    body = t[4:]
    assert body[:2] == b"\xa0\x03"
    return tlv(0x30, b"\xa0\x81\x03" + body[2:])


pleaf("leaf_longlen", tbs_hook=long_version_length)
pleaf("leaf_trailing", cert_hook=lambda d: d + b"\x00")

# ---------------------------------------------------------------- cases
CASES = []


def case(label, chain, ca, host, want, t=NOW + 3600, path_length=None, openssl="agree", partial=False):
    """chain: the files the server sends, leaf first. openssl: "agree" (the
    same verdict), "fails" (openssl refuses too, for another reason),
    "differs: why" (openssl gives another verdict) or "skip" (no peer
    verdict: the moment or host is outside what openssl takes)."""
    chain_file = "chain_%s.pem" % label
    cat(chain_file, *chain)
    untrusted = None
    if len(chain) > 1:
        untrusted = "untrusted_%s.pem" % label
        cat(untrusted, *chain[1:])
    CASES.append({"name": label, "chain": chain_file, "leaf": chain[0], "untrusted": untrusted, "ca": ca,
                  "host": host, "time": t, "want": want, "path": path_length, "openssl": openssl,
                  "partial": partial})


cat("store.pem", "otherroot.pem", "root.pem")
cat("pstore.pem", "proot.pem")
H = "www.example.test"
IL = ["leaf.pem", "inter.pem"]
case("ok", IL, "store.pem", H, "ok", path_length=3)
case("ok_root_sent", IL + ["root.pem"], "store.pem", H, "ok", path_length=3)
case("ok_extra_cert_sent", ["leaf.pem", "otherroot.pem", "inter.pem"], "store.pem", H, "ok", path_length=3)
case("wildcard", IL, "store.pem", "a.wild.example.test", "ok", path_length=3)
case("wildcard_case", IL, "store.pem", "A.WILD.Example.Test", "ok", path_length=3)
case("wildcard_two_labels", IL, "store.pem", "a.b.wild.example.test", "name-mismatch")
case("wildcard_bare", IL, "store.pem", "wild.example.test", "name-mismatch")
case("name_case", IL, "store.pem", "WWW.EXAMPLE.TEST", "ok", path_length=3)
case("name_other", IL, "store.pem", "example.test", "name-mismatch")
case("ip4", IL, "store.pem", "192.0.2.7", "ok", path_length=3)
case("ip6", IL, "store.pem", "2001:db8::7", "ok", path_length=3)
case("ip4_other", IL, "store.pem", "192.0.2.8", "name-mismatch")
case("ip_as_dns_entry", IL, "store.pem", "192.0.2.99", "name-mismatch")
case("missing_inter", ["leaf.pem"], "store.pem", H, "untrusted")
case("wrong_store", IL, "otherroot.pem", H, "untrusted")
case("untrusted_root_sent", ["leaf.pem", "inter.pem", "root.pem"], "otherroot.pem", H, "untrusted")
case("root_as_server", ["otherroot.pem"], "store.pem", H, "key-usage")
case("expired_leaf", IL, "store.pem", H, "expired", t=NOW + 100 * DAY)
case("not_yet_valid", IL, "store.pem", H, "not-yet-valid", t=NOW - 2 * DAY)
case("expired_inter", ["leaf_under_short.pem", "inter_short.pem"], "store.pem", H, "expired", t=NOW + 40 * DAY)
case("inter_not_ca", ["leaf_notca.pem", "inter_notca.pem"], "store.pem", H, "not-ca")
case("inter_no_basic_constraints", ["leaf_nobc.pem", "inter_nobc.pem"], "store.pem", H, "not-ca")
case("inter_no_keycertsign", ["leaf_nosign.pem", "inter_nosign.pem"], "store.pem", H, "key-usage")
case("inter_client_eku", ["leaf_clientonly.pem", "inter_clientonly.pem"], "store.pem", H, "ext-key-usage")
case("leaf_key_encipherment_only", ["leaf_kenc.pem", "inter.pem"], "store.pem", H, "key-usage",
     openssl="differs: openssl's sslserver purpose accepts keyEncipherment alone")
case("leaf_client_eku", ["leaf_client.pem", "inter.pem"], "store.pem", H, "ext-key-usage")
case("leaf_any_eku", ["leaf_anyeku.pem", "inter.pem"], "store.pem", H, "ok", path_length=3,
     openssl="differs: openssl's sslserver purpose wants serverAuth itself")
case("leaf_no_usage_extensions", ["leaf_plain.pem", "inter.pem"], "store.pem", H, "ok", path_length=3)
case("path_length", ["leaf_under_inter2.pem", "inter2.pem", "inter.pem"], "store.pem", H, "path-length")
case("sha1_signature", ["leaf_sha1.pem", "inter.pem"], "store.pem", H, "unsupported")
case("weak_leaf", ["leaf_weak.pem", "inter.pem"], "store.pem", H, "weak-key")
case("weak_inter", ["leaf_under_weak.pem", "inter_weak.pem"], "store.pem", H, "weak-key")
for h in ("sha256", "sha384", "sha512"):
    case("pss_" + h, ["leaf_pss_%s.pem" % h, "inter.pem"], "store.pem", H, "ok", path_length=3)
case("pss_max_salt", ["leaf_pss_max.pem", "inter.pem"], "store.pem", H, "ok", path_length=3)
deep = ["leaf_deep5.pem"] + ["deep%d.pem" % i for i in range(5, -1, -1)]
case("eight_certificates", deep, "store.pem", H, "ok", path_length=8)
deep = ["leaf_deep6.pem"] + ["deep%d.pem" % i for i in range(6, -1, -1)]
case("nine_certificates", deep, "store.pem", H, "too-deep")
case("no_store", IL, "missing.pem", H, "no-store", openssl="skip")
case("store_is_intermediate", IL, "inter.pem", H, "ok", path_length=2, partial=True)

PI = ["pinter.pem"]
case("self_signed_trusted", ["selfsigned.pem"], "selfsigned.pem", H, "ok", path_length=1)
case("self_signed_untrusted", ["selfsigned.pem"], "pstore.pem", H, "untrusted")
case("py_ok", ["pleaf.pem"] + PI, "pstore.pem", H, "ok", path_length=3)
case("root_v1", ["pleaf.pem", "inter_of_v1.pem"], "root_v1.pem", H, "ok", path_length=3)
case("root_not_ca", ["pleaf.pem", "inter_of_notca.pem"], "root_notca.pem", H, "not-ca")
case("root_no_keycertsign", ["pleaf.pem", "inter_of_nosign.pem"], "root_nosign.pem", H, "key-usage")
case("root_expired", ["pleaf.pem", "inter_of_expired.pem"], "root_expired.pem", H, "expired")
case("root_unknown_critical", ["pleaf.pem", "inter_of_crit.pem"], "root_crit.pem", H, "unknown-critical")
cat("twins.pem", "twin_a.pem", "twin_b.pem")
case("same_name_roots_by_key_id", ["pleaf.pem", "inter_of_twin_b.pem"], "twins.pem", H, "ok", path_length=3)
cat("twinsx.pem", "twin_c.pem", "twin_d.pem")
case("same_name_roots_by_signature", ["pleaf.pem", "inter_of_twin_d.pem"], "twinsx.pem", H, "ok", path_length=3,
     openssl="differs: openssl tries only the first anchor of the name")
case("leaf_unknown_critical", ["leaf_crit.pem"] + PI, "pstore.pem", H, "unknown-critical")
case("leaf_unknown_noncritical", ["leaf_noncrit.pem"] + PI, "pstore.pem", H, "ok", path_length=3)
case("leaf_name_constraints", ["leaf_namecons.pem"] + PI, "pstore.pem", H, "unknown-critical",
     openssl="differs: openssl reads critical name constraints, which are not ours")
case("leaf_repeated_extension", ["leaf_dupext.pem"] + PI, "pstore.pem", H, "malformed", openssl="fails")
case("leaf_repeated_san", ["leaf_dupsan.pem"] + PI, "pstore.pem", H, "malformed", openssl="fails")
case("leaf_v1", ["leaf_v1.pem"] + PI, "pstore.pem", H, "unsupported", openssl="fails")
case("leaf_common_name_only", ["leaf_cn_only.pem"] + PI, "pstore.pem", H, "name-mismatch",
     openssl="differs: openssl falls back to the common name without subjectAltName")
case("leaf_ec_key", ["leaf_ec.pem"] + PI, "pstore.pem", H, "unsupported",
     openssl="differs: openssl accepts ECDSA keys, which the ClientHello does not offer")
case("pss_other_mgf_hash", ["leaf_pss_params.pem"] + PI, "pstore.pem", H, "ok", path_length=3)
case("pss_zero_salt", ["leaf_pss_salt0.pem"] + PI, "pstore.pem", H, "ok", path_length=3)
case("pss_sha1_defaults", ["leaf_pss_sha1.pem"] + PI, "pstore.pem", H, "unsupported")
case("pss_bad_trailer", ["leaf_pss_trailer.pem"] + PI, "pstore.pem", H, "unsupported")
case("pss_wrong_salt_length", ["leaf_pss_wrongsalt.pem"] + PI, "pstore.pem", H, "bad-signature")
case("bad_signature", ["leaf_badsig.pem"] + PI, "pstore.pem", H, "bad-signature")
case("signed_by_other_key", ["leaf_wrongkey.pem"] + PI, "pstore.pem", H, "bad-signature")
case("generalized_time_2060", ["leaf_gen2060.pem"] + PI, "pstore.pem", H, "ok", t=2524608000, path_length=3)
case("generalized_time_2060_after", ["leaf_gen2060.pem"] + PI, "pstore.pem", H, "expired", t=2840140801)
case("utc_time_50_is_1950", ["leaf_utc1950.pem"] + PI, "pstore.pem", H, "expired")
case("utc_time_49_is_2049", ["leaf_utc2049.pem"] + PI, "pstore.pem", H, "ok", path_length=3)
case("utc_time_49_is_2049_last_second", ["leaf_utc2049.pem"] + PI, "pstore.pem", H, "ok", t=2524607999,
     path_length=3, openssl="differs: openssl counts the notAfter second itself as expired")
case("utc_time_49_is_2049_after", ["leaf_utc2049.pem"] + PI, "pstore.pem", H, "expired", t=2524608000)
case("leaf_not_yet_valid", ["leaf_notyet.pem"] + PI, "pstore.pem", H, "not-yet-valid")
case("ipv6_bracketed", ["leaf_ipv6.pem"] + PI, "pstore.pem", "[2001:db8::1]", "ok", path_length=3,
     openssl="skip")
case("ipv6_full_form", ["leaf_ipv6.pem"] + PI, "pstore.pem", "2001:0db8:0:0:0:0:0:1", "ok", path_length=3)
case("wildcard_public_suffix", ["leaf_wild_tld.pem"] + PI, "pstore.pem", "example.test", "name-mismatch")
case("wildcard_partial_label", ["leaf_wild_partial.pem"] + PI, "pstore.pem", "www.example.test", "name-mismatch",
     openssl="differs: openssl lets '*' stand for part of a label")
case("algorithm_mismatch", ["leaf_algmismatch.pem"] + PI, "pstore.pem", H, "malformed", openssl="fails")
case("bad_length", ["leaf_badlen.pem"] + PI, "pstore.pem", H, "malformed")
case("non_minimal_length", ["leaf_longlen.pem"] + PI, "pstore.pem", H, "malformed",
     openssl="differs: openssl reads lengths that are not minimally encoded")
case("trailing_byte", ["leaf_trailing.pem"] + PI, "pstore.pem", H, "malformed",
     openssl="differs: openssl reads a certificate and ignores bytes after it")

# One case a line, fields separated by tabs, "-" for none.
with open(path("manifest.tsv"), "w") as f:
    for c in CASES:
        fields = [c["name"], c["chain"], c["leaf"], c["untrusted"] or "-", c["ca"], c["host"], str(c["time"]),
                  c["want"], str(c["path"] or 0), c["openssl"], "partial" if c["partial"] else "-"]
        f.write("\t".join(fields) + "\n")
