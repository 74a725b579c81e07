#!/usr/bin/python3
"""A TLS 1.3 and TLS 1.2 server written over raw sockets with python3's
cryptography, for the client's handshake and record tests: it answers an
HTTP GET correctly, or with one of the faults below.

    tls_peer.py --cert LEAF.pem --key LEAF.key --log FILE
                [--version 1.3|1.2] [--suite HEX] [--body N] [--close]
                [--fault NAME]...

The port is printed on the first line. Each connection is served in turn;
the log gets one JSON line per event: {"conn": N, "hello": HEX} for the
client's first record, {"conn": N, "record": [TYPE, LENGTH]} for each later
record the client sends, {"conn": N, "closed": true} when the client closes
and {"conn": N, "error": TEXT} when the peer gave up. The reply body is N
bytes of a pattern (default 100000); --close frames it by the end of the
stream (HTTP/1.0, no length) instead of Content-Length.

Faults, TLS 1.3: no-versions (drop supported_versions), versions-12 (name
0x0303 only), group (a P-256 key share), zero-key (an all-zero key share),
hrr (a HelloRetryRequest), no-ccs, no-extensions, one-record (the whole
flight in one record), split-cert (the Certificate over two records),
finished-early (Finished before CertificateVerify), bad-cv, bad-finished,
cert-request, oversized (a record above the limit), nst (a NewSessionTicket
before the reply), padding (reply records with zero padding), keyupdate
(a KeyUpdate in place of the reply), bad-tag (the reply's tag broken),
no-close-notify (the stream ends without close_notify), empty-records
(empty data records before the reply), tiny-records (the reply in
one-byte records).
TLS 1.2: version-10 (a TLS 1.0 ServerHello), downgrade-12 and downgrade-11
(the random's marker), done-early (ServerHelloDone before Certificate),
bad-sig, bad-finished, nst (a NewSessionTicket before change_cipher_spec),
one-record, oversized, bad-mac, pss (sign the ServerKeyExchange with
RSA-PSS), no-close-notify, and --suite 1301 for a TLS 1.3 suite.
"""
import argparse
import hashlib
import hmac
import json
import os
import socket
import struct
import sys

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import padding, x25519
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM

parser = argparse.ArgumentParser()
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
parser.add_argument("--log", required=True)
parser.add_argument("--version", default="1.3")
parser.add_argument("--suite")
parser.add_argument("--body", type=int, default=100000)
parser.add_argument("--close", action="store_true")
parser.add_argument("--fault", action="append", default=[])
args = parser.parse_args()
faults = set(args.fault)

cert_der = []
for block in open(args.cert).read().split("-----END CERTIFICATE-----"):
    if "-----BEGIN CERTIFICATE-----" in block:
        from cryptography import x509
        cert_der.append(x509.load_pem_x509_certificate(
            (block + "-----END CERTIFICATE-----\n").encode()).public_bytes(serialization.Encoding.DER))
signing_key = serialization.load_pem_private_key(open(args.key, "rb").read(), None)

PATTERN = bytes(range(65, 91))
BODY = (PATTERN * (args.body // len(PATTERN) + 1))[: args.body]
CONN = {"n": 0}


def log(**entry):
    entry["conn"] = CONN["n"]
    with open(args.log, "a") as f:
        f.write(json.dumps(entry) + "\n")


class Closed(Exception):
    pass


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise Closed()
        data += piece
    return data


def read_record(conn):
    header = recv_exact(conn, 5)
    body = recv_exact(conn, struct.unpack(">H", header[3:5])[0])
    return header, body


def record(type_, body, version=b"\x03\x03"):
    return bytes([type_]) + version + struct.pack(">H", len(body)) + body


def message(type_, body):
    return bytes([type_]) + struct.pack(">I", len(body))[1:] + body


def vec(n, data):
    return len(data).to_bytes(n, "big") + data


def hkdf_extract(name, salt, ikm):
    return hmac.new(salt, ikm, name).digest()


def hkdf_expand_label(name, secret, label, context, length):
    info = struct.pack(">H", length) + vec(1, b"tls13 " + label) + vec(1, context)
    out, block, i = b"", b"", 1
    while len(out) < length:
        block = hmac.new(secret, block + info + bytes([i]), name).digest()
        out += block
        i += 1
    return out[:length]


def prf(secret, label, seed, length):
    seed = label + seed
    a, out = seed, b""
    while len(out) < length:
        a = hmac.new(secret, a, "sha256").digest()
        out += hmac.new(secret, a + seed, "sha256").digest()
    return out[:length]


def parse_client_hello(body):
    assert body[0] == 1
    at = 4 + 2
    random = body[at:at + 32]
    at += 32
    sid = body[at + 1:at + 1 + body[at]]
    at += 1 + body[at]
    at += 2 + struct.unpack(">H", body[at:at + 2])[0]
    at += 1 + body[at]
    end = at + 2 + struct.unpack(">H", body[at:at + 2])[0]
    at += 2
    share = None
    while at < end:
        t, n = struct.unpack(">HH", body[at:at + 4])
        ext = body[at + 4:at + 4 + n]
        if t == 51:
            k = 2
            while k < len(ext):
                group, kn = struct.unpack(">HH", ext[k:k + 4])
                if group == 0x1D:
                    share = ext[k + 4:k + 4 + kn]
                k += 4 + kn
        at += 4 + n
    return random, sid, share


def http_reply():
    if args.close:
        return b"HTTP/1.0 200 OK\r\n\r\n" + BODY
    return b"HTTP/1.1 200 OK\r\nContent-Length: %d\r\n\r\n" % len(BODY) + BODY


# ---- TLS 1.3

class Gcm:
    def __init__(self, name, secret, key_length):
        self.aead = AESGCM(hkdf_expand_label(name, secret, b"key", b"", key_length))
        self.iv = hkdf_expand_label(name, secret, b"iv", b"", 12)
        self.seq = 0

    def nonce(self):
        n = bytes(a ^ b for a, b in zip(self.iv, b"\0" * 4 + struct.pack(">Q", self.seq)))
        self.seq += 1
        return n

    def seal(self, type_, content, pad=0, break_tag=False):
        inner = content + bytes([type_]) + b"\0" * pad
        header = b"\x17\x03\x03" + struct.pack(">H", len(inner) + 16)
        sealed = self.aead.encrypt(self.nonce(), inner, header)
        if break_tag:
            sealed = sealed[:-1] + bytes([sealed[-1] ^ 1])
        return header + sealed

    def open(self, header, body):
        inner = self.aead.decrypt(self.nonce(), body, header).rstrip(b"\0")
        return inner[-1], inner[:-1]


def serve13(conn, hello):
    random, sid, share = parse_client_hello(hello)
    suite = int(args.suite or "1301", 16)
    name, size, key_length = ("sha256", 32, 16) if suite != 0x1302 else ("sha384", 48, 32)
    if suite not in (0x1301, 0x1302):
        name, size, key_length = "sha256", 32, 16
    private = x25519.X25519PrivateKey.generate()
    public = private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    server_random = os.urandom(32)
    if "hrr" in faults:
        server_random = hashlib.sha256(b"HelloRetryRequest").digest()
    exts = b""
    if "no-versions" not in faults:
        exts += struct.pack(">HH", 43, 2) + (b"\x03\x03" if "versions-12" in faults else b"\x03\x04")
    if "hrr" in faults:
        exts += struct.pack(">HHH", 51, 2, 0x1D)
    elif "group" in faults:
        exts += struct.pack(">HHHH", 51, 69, 0x17, 65) + b"\x04" * 65
    else:
        exts += struct.pack(">HHHH", 51, 36, 0x1D, 32) + (b"\0" * 32 if "zero-key" in faults else public)
    body = b"\x03\x03" + server_random + vec(1, sid) + struct.pack(">HB", suite, 0)
    body += b"" if "no-extensions" in faults else vec(2, exts)
    server_hello = message(2, body)
    conn.sendall(record(22, server_hello))
    if "no-ccs" not in faults:
        conn.sendall(record(20, b"\x01"))
    if share is None:
        raise Closed()
    shared = private.exchange(x25519.X25519PublicKey.from_public_bytes(share))
    transcript = hello + server_hello
    H = lambda data: hashlib.new(name, data).digest()
    zeros = b"\0" * size
    early = hkdf_extract(name, zeros, zeros)
    hs_secret = hkdf_extract(name, hkdf_expand_label(name, early, b"derived", H(b""), size), shared)
    c_hs = hkdf_expand_label(name, hs_secret, b"c hs traffic", H(transcript), size)
    s_hs = hkdf_expand_label(name, hs_secret, b"s hs traffic", H(transcript), size)
    send, receive = Gcm(name, s_hs, key_length), Gcm(name, c_hs, key_length)

    ee = message(8, b"\0\0")
    cert = message(11, b"\0" + vec(3, b"".join(vec(3, d) + b"\0\0" for d in cert_der)))
    flight = [ee]
    if "cert-request" in faults:
        flight.append(message(13, b"\0" + vec(2, struct.pack(">HH", 13, 4) + b"\0\x02\x08\x04")))
    flight.append(cert)
    content = b" " * 64 + b"TLS 1.3, server CertificateVerify\0" + H(transcript + b"".join(flight))
    signature = signing_key.sign(content, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256())
    if "bad-cv" in faults:
        signature = signature[:-1] + bytes([signature[-1] ^ 1])
    cv = message(15, struct.pack(">H", 0x0804) + vec(2, signature))
    finished_key = hkdf_expand_label(name, s_hs, b"finished", b"", size)
    if "finished-early" in faults:
        verify = hmac.new(finished_key, H(transcript + b"".join(flight)), name).digest()
        flight += [message(20, verify), cv]
    else:
        flight.append(cv)
        verify = hmac.new(finished_key, H(transcript + b"".join(flight)), name).digest()
        if "bad-finished" in faults:
            verify = verify[:-1] + bytes([verify[-1] ^ 1])
        flight.append(message(20, verify))
    transcript += b"".join(flight)
    if "one-record" in faults:
        conn.sendall(send.seal(22, b"".join(flight)))
    elif "split-cert" in faults:
        for m in flight:
            if m[0] == 11:
                conn.sendall(send.seal(22, m[:100]) + send.seal(22, m[100:]))
            else:
                conn.sendall(send.seal(22, m))
    else:
        for m in flight:
            conn.sendall(send.seal(22, m))

    # The client's change_cipher_spec and Finished.
    header, body = read_record(conn)
    log(record=[header[0], len(body)])
    if header[0] == 20:
        header, body = read_record(conn)
        log(record=[header[0], len(body)])
    type_, content = receive.open(header, body)
    client_key = hkdf_expand_label(name, c_hs, b"finished", b"", size)
    if type_ != 22 or content != message(20, hmac.new(client_key, H(transcript), name).digest()):
        raise Exception("the client's Finished is wrong")
    master = hkdf_extract(name, hkdf_expand_label(name, hs_secret, b"derived", H(b""), size), zeros)
    c_ap = hkdf_expand_label(name, master, b"c ap traffic", H(transcript), size)
    s_ap = hkdf_expand_label(name, master, b"s ap traffic", H(transcript), size)
    send, receive = Gcm(name, s_ap, key_length), Gcm(name, c_ap, key_length)
    if "nst" in faults:
        ticket = struct.pack(">IIB", 7200, 0x01020304, 0) + vec(2, b"ticket" * 8) + b"\0\0"
        conn.sendall(send.seal(22, message(4, ticket)) + send.seal(22, message(4, ticket)))
    serve_requests(conn, lambda: read_app13(conn, receive), lambda t, c, **k: send.seal(t, c, **k))


def read_app13(conn, receive):
    header, body = read_record(conn)
    log(record=[header[0], len(body)])
    type_, content = receive.open(header, body)
    return content if type_ == 23 else b""


# ---- TLS 1.2

class Cbc:
    def __init__(self, key, mac_key):
        self.key, self.mac_key, self.seq = key, mac_key, 0

    def mac(self, type_, content):
        return hmac.new(self.mac_key, struct.pack(">QB", self.seq, type_) + b"\x03\x03" +
                        struct.pack(">H", len(content)) + content, "sha1").digest()

    def seal(self, type_, content, break_mac=False):
        mac = self.mac(type_, content)
        if break_mac:
            mac = mac[:-1] + bytes([mac[-1] ^ 1])
        self.seq += 1
        p = (16 - (len(content) + 21) % 16) % 16
        plain = content + mac + bytes([p]) * (p + 1)
        iv = os.urandom(16)
        e = Cipher(algorithms.AES(self.key), modes.CBC(iv)).encryptor()
        return record(type_, iv + e.update(plain) + e.finalize())

    def open(self, header, body):
        d = Cipher(algorithms.AES(self.key), modes.CBC(body[:16])).decryptor()
        plain = d.update(body[16:]) + d.finalize()
        p = plain[-1]
        content, mac = plain[:-p - 21], plain[-p - 21:-p - 1]
        if not hmac.compare_digest(mac, self.mac(header[0], content)):
            raise Exception("a client record's MAC is wrong")
        self.seq += 1
        return header[0], content


def serve12(conn, hello):
    random, sid, share = parse_client_hello(hello)
    suite = int(args.suite or "c013", 16)
    key_length = 32 if suite == 0xC014 else 16
    private = x25519.X25519PrivateKey.generate()
    public = private.public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
    server_random = os.urandom(24) + b"\0" * 8
    if "downgrade-12" in faults:
        server_random = server_random[:24] + b"DOWNGRD\x01"
    if "downgrade-11" in faults:
        server_random = server_random[:24] + b"DOWNGRD\x00"
    version = b"\x03\x01" if "version-10" in faults else b"\x03\x03"
    server_hello = message(2, version + server_random + vec(1, b"") + struct.pack(">HB", suite, 0) +
                           vec(2, struct.pack(">HH", 11, 2) + b"\x01\x00"))
    cert = message(11, vec(3, b"".join(vec(3, d) for d in cert_der)))
    params = b"\x03\x00\x1d\x20" + public
    signed = random + server_random + params
    if "pss" in faults:
        scheme, sig = 0x0804, signing_key.sign(signed, padding.PSS(padding.MGF1(hashes.SHA256()), 32),
                                               hashes.SHA256())
    else:
        scheme, sig = 0x0401, signing_key.sign(signed, padding.PKCS1v15(), hashes.SHA256())
    if "bad-sig" in faults:
        sig = sig[:-1] + bytes([sig[-1] ^ 1])
    ske = message(12, params + struct.pack(">H", scheme) + vec(2, sig))
    done = message(14, b"")
    flight = [done, cert, ske] if "done-early" in faults else [cert, ske, done]
    if "one-record" in faults:
        conn.sendall(record(22, server_hello + b"".join(flight)))
    elif "oversized" in faults:
        conn.sendall(record(22, server_hello) + b"\x16\x03\x03\x40\x01")
        raise Closed()
    else:
        conn.sendall(b"".join(record(22, m) for m in [server_hello] + flight))
    transcript = hello + server_hello + b"".join(flight)

    header, body = read_record(conn)
    log(record=[header[0], len(body)])
    if header[0] != 22 or body[0] != 16:
        raise Exception("no ClientKeyExchange")
    transcript += body
    shared = private.exchange(x25519.X25519PublicKey.from_public_bytes(body[5:37]))
    master = prf(shared, b"master secret", random + server_random, 48)
    block = prf(master, b"key expansion", server_random + random, 128)
    receive = Cbc(block[40:40 + key_length], block[:20])
    send = Cbc(block[40 + key_length:40 + 2 * key_length], block[20:40])
    header, body = read_record(conn)
    log(record=[header[0], len(body)])
    header, body = read_record(conn)
    log(record=[header[0], len(body)])
    type_, content = receive.open(header, body)
    want = message(20, prf(master, b"client finished", hashlib.sha256(transcript).digest(), 12))
    if type_ != 22 or content != want:
        raise Exception("the client's Finished is wrong")
    transcript += content
    if "nst" in faults:
        ticket = message(4, struct.pack(">I", 7200) + vec(2, b"ticket" * 8))
        conn.sendall(record(22, ticket))
        transcript += ticket
    verify = prf(master, b"server finished", hashlib.sha256(transcript).digest(), 12)
    if "bad-finished" in faults:
        verify = verify[:-1] + bytes([verify[-1] ^ 1])
    conn.sendall(record(20, b"\x01") + send.seal(22, message(20, verify)))
    serve_requests(conn, lambda: read_app12(conn, receive),
                   lambda t, c, **k: send.seal(t, c, break_mac=k.get("break_tag", False)))


def read_app12(conn, receive):
    header, body = read_record(conn)
    log(record=[header[0], len(body)])
    type_, content = receive.open(header, body)
    return content if type_ == 23 else b""


def serve_requests(conn, read, seal):
    while True:
        request = b""
        while b"\r\n\r\n" not in request:
            piece = read()
            if not piece:
                raise Closed()
            request += piece
        if "oversized" in faults:
            conn.sendall(b"\x17\x03\x03" + struct.pack(">H", 16384 + 2049 if args.version == "1.2" else 16641))
            raise Closed()
        if "keyupdate" in faults:
            conn.sendall(seal(22, message(24, b"\0")))
            raise Closed()
        if "empty-records" in faults:
            conn.sendall(b"".join(seal(23, b"") for _ in range(5)))
        reply = http_reply()
        size = 1 if "tiny-records" in faults else 16384
        pieces = [reply[i:i + size] for i in range(0, len(reply), size)]
        out = []
        for i, p in enumerate(pieces):
            last = i == len(pieces) - 1
            kw = {"break_tag": last and ("bad-tag" in faults or "bad-mac" in faults)}
            if "padding" in faults:
                kw["pad"] = 3
            out.append(seal(23, p, **kw))
        conn.sendall(b"".join(out))
        if args.close:
            if "no-close-notify" not in faults:
                conn.sendall(seal(21, b"\x01\x00"))
            conn.shutdown(socket.SHUT_WR)
            return


def serve(conn):
    header, hello = read_record(conn)
    log(hello=(header + hello).hex())
    if args.version == "1.2":
        serve12(conn, hello)
    else:
        serve13(conn, hello)


listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(16)
print(listener.getsockname()[1], flush=True)
while True:
    conn, _ = listener.accept()
    CONN["n"] += 1
    conn.settimeout(10)
    try:
        serve(conn)
        log(done=True)
    except Closed:
        pass
    except Exception as e:
        log(error=str(e))
    # Whatever the client sends until it closes is logged, then the end.
    try:
        while True:
            header, body = read_record(conn)
            log(record=[header[0], len(body)])
    except Exception:
        pass
    log(closed=True)
    conn.close()
