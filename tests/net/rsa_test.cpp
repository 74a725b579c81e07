// RSA verification: openssl dgst -sign signatures (PKCS #1 v1.5 and PSS,
// three hashes, moduli of 2048, 2049 and 4096 bits) verify through the
// library and kvtool rsa verify, altered ones do not; signature blocks of
// the shapes that fool parsing verifiers (bytes after the DigestInfo, short
// padding, the e = 3 cube root) are refused; the TLS schemes; key limits.
#include "certtest.h"

#include "net/crypto/rsa.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace nettest;
using certtest::Kvtool;

namespace {

// Big-endian bytes without a leading zero byte, the form in which RSAPublicKeySet is given them
// below.
struct Key {
    Bytes n, e;
};

// The modulus and exponent of a PEM key, through python's cryptography.
Key PublicOf(const std::string& pemPath)
{
    // Under python3 -c with no further arguments sys.argv holds one entry, so the script takes the
    // path from stdin, which is why the path goes in as an input line.
    std::string out = Python("import sys\n"
                             "from cryptography.hazmat.primitives import serialization\n"
                             "k = serialization.load_pem_private_key(open(sys.argv[1] if len(sys.argv) > 1 else "
                             "sys.stdin.readline().strip(), 'rb').read(), None)\n"
                             "p = k.public_key().public_numbers()\n"
                             "print('%x' % p.n); print('%x' % p.e)\n",
                             pemPath + "\n");
    std::istringstream lines(out);
    std::string n, e;
    std::getline(lines, n);
    std::getline(lines, e);
    // '%x' prints no leading zeros and Unhex pairs digits from the left. The exponent 65537
    // arrives as "10001" and would be read as 10 00; with the zero in front it becomes 01 00 01. A
    // 2049-bit modulus has 513 digits and needs the same.
    if (n.size() % 2)
        n = "0" + n;
    if (e.size() % 2)
        e = "0" + e;
    return {Unhex(n), Unhex(e)};
}

// A python snippet defining exact_key(bits): an RSA private key whose
// modulus has exactly that many bits (the key generators round odd sizes).
const char* kExactKey = R"(
import math, secrets
from cryptography.hazmat.primitives.asymmetric import rsa
SMALL = math.prod(p for p in range(3, 3000, 2) if all(p % q for q in range(3, int(p ** 0.5) + 1, 2)))
def probable_prime(bits):
    while True:
        # Top two bits set, so that two of them multiply to 2 bits - 1 or more.
        p = secrets.randbits(bits) | (3 << (bits - 2)) | 1
        if math.gcd(p, SMALL) == 1 and pow(2, p - 1, p) == 1 and miller_rabin(p):
            return p
def miller_rabin(n):
    d, r = n - 1, 0
    while d % 2 == 0:
        d //= 2
        r += 1
    for _ in range(30):
        x = pow(secrets.randbelow(n - 3) + 2, d, n)
        if x in (1, n - 1):
            continue
        for _ in range(r - 1):
            x = pow(x, 2, n)
            if x == n - 1:
                break
        else:
            return False
    return True
def exact_key(bits, e=65537):
    while True:
        p, q = probable_prime((bits + 1) // 2), probable_prime(bits // 2)
        n = p * q
        phi = (p - 1) * (q - 1)
        if n.bit_length() == bits and phi % e:
            break
    d = pow(e, -1, phi)
    pub = rsa.RSAPublicNumbers(e, n)
    return rsa.RSAPrivateNumbers(p, q, d, d % (p - 1), d % (q - 1), pow(q, -1, p), pub).private_key()
)";

// Uses one hash for both the message and the PSS mask. The salt argument matters to PSS only: left
// at -1 it has to match signatures salted with as many bytes as the digest, while PssBlockShapes
// expects a 20-byte salt under SHA-256 to be refused.
bool Verify(const sRSAPublicKey& key, u8 padding, u8 hash, const Bytes& msg, const Bytes& sig, i32 salt = -1)
{
    sRSAScheme s;
    s.padding = padding;
    s.hash = hash;
    s.mgfHash = hash;
    s.saltLength = salt;
    return RSAVerify(&key, s, msg.data(), msg.size(), sig.data(), (u32)sig.size());
}

} // namespace

// For each modulus size, hash and padding, openssl signs one random message. The library must
// accept that signature under exactly the parameters it was made with, and kvtool must come to the
// same verdicts from the files on disk.
TEST(Rsa, OpensslSignaturesVerifyAndAlteredOnesDoNot)
{
    KV_REQUIRE_PEER("openssl");
    kvtest::TempDir dir;
    // The fixed seed gives the same message in each run, though keys and PSS salts are fresh.
    std::mt19937 rng(5);
    const std::string msgPath = dir.file("msg");
    const Bytes msg = RandomBytes(rng, 1000);
    kvtest::WriteFile(msgPath, std::string(msg.begin(), msg.end()));
    const char* hashes[] = {"sha256", "sha384", "sha512"};
    for (int bits : {2048, 2049, 4096}) {
        const std::string keyPath = dir.file("k" + std::to_string(bits)), pubPath = keyPath + ".pub";
        std::string out;
        // Only 2049 is not a multiple of 8, so it goes through exact_key. That multiplies a
        // 1025-bit and a 1024-bit prime, each with its top two bits set: the product is at least
        // 9/16 of 2^2049, which is above 2^2048, so it has the full 2049 bits.
        if (bits % 8 == 0) {
            ASSERT_TRUE(OpenSSL({"genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:" + std::to_string(bits),
                                 "-out", keyPath},
                                "", &out));
        } else {
            Python(std::string(kExactKey) + R"(
import sys
from cryptography.hazmat.primitives import serialization
bits, path = sys.stdin.read().split()
open(path, "wb").write(exact_key(int(bits)).private_bytes(serialization.Encoding.PEM,
    serialization.PrivateFormat.PKCS8, serialization.NoEncryption()))
)",
                   std::to_string(bits) + " " + keyPath);
        }
        // The public half goes to a file of its own because kvtool takes a key path, while the
        // library call takes the numbers read by PublicOf.
        ASSERT_TRUE(OpenSSL({"pkey", "-in", keyPath, "-pubout", "-out", pubPath}, "", &out));
        Key k = PublicOf(keyPath);
        sRSAPublicKey key;
        ASSERT_TRUE(RSAPublicKeySet(&key, k.n.data(), (u32)k.n.size(), k.e.data(), (u32)k.e.size()));
        // A bit count taken from the byte length would pass for 2048 and 4096 but not for 2049,
        // whose 257 bytes would make 2056.
        EXPECT_EQ(key.modulus.bits, bits);
        for (int h = 0; h < 3; ++h) {
            for (bool pss : {false, true}) {
                SCOPED_TRACE(std::to_string(bits) + " " + hashes[h] + (pss ? " pss" : " pkcs1"));
                const std::string sigPath = dir.file("sig");
                std::vector<std::string> args{"dgst", std::string("-") + hashes[h], "-sign", keyPath, "-out", sigPath};
                // openssl dgst signs with PKCS #1 v1.5 unless told otherwise, so only PSS needs
                // options. They have to go in before the message path, since openssl stops reading
                // options at the first file operand.
                if (pss)
                    args.insert(args.end(), {"-sigopt", "rsa_padding_mode:pss", "-sigopt", "rsa_pss_saltlen:digest"});
                args.push_back(msgPath);
                ASSERT_TRUE(OpenSSL(args, "", &out));
                std::string s = kvtest::ReadFile(sigPath);
                Bytes sig(s.begin(), s.end());
                // Adding h relies on the three hash constants being consecutive and in the order
                // of the hashes array.
                const u8 pad = pss ? kRSAPadPSS : kRSAPadPKCS1, hash = (u8)(kRSAHashSHA256 + h);
                EXPECT_TRUE(Verify(key, pad, hash, msg, sig));
                // The padding is part of what is verified: a sound signature must fail when the
                // other padding is named.
                EXPECT_FALSE(Verify(key, pss ? kRSAPadPKCS1 : kRSAPadPSS, hash, msg, sig));
                // Picks a hash that differs from the signing one: SHA-384 when h is 0, SHA-256 for
                // the other two.
                EXPECT_FALSE(Verify(key, pad, h == 0 ? kRSAHashSHA384 : kRSAHashSHA256, msg, sig));
                if (pss) {
                    // The salt length is matched exactly, not as a minimum or a maximum. The
                    // signature carries a digest-sized salt, so both 0 and, for SHA-256, 33 must
                    // be refused.
                    EXPECT_FALSE(Verify(key, pad, hash, msg, sig, 0));
                    EXPECT_FALSE(Verify(key, pad, hash, msg, sig, (i32)RSAHashSize(hash) + 1));
                }
                // Touches the first, middle and last byte. With the 2049-bit key the first byte is
                // 0 or 1, so flipping 0x10 there also makes the number larger than the modulus,
                // which has to be refused as well.
                for (size_t at : {(size_t)0, sig.size() / 2, sig.size() - 1}) {
                    Bytes bad = sig;
                    bad[at] ^= 0x10;
                    EXPECT_FALSE(Verify(key, pad, hash, msg, bad)) << at;
                }
                Bytes otherMsg = msg;
                otherMsg[999] ^= 1;
                EXPECT_FALSE(Verify(key, pad, hash, otherMsg, sig));
                Bytes longer = sig;
                // A zero in front leaves the number unchanged, so only the length can give this
                // one away: 257 bytes for a 2048-bit key. The next check drops the first byte and
                // is one byte short instead.
                longer.insert(longer.begin(), 0);
                EXPECT_FALSE(Verify(key, pad, hash, msg, longer));
                EXPECT_FALSE(Verify(key, pad, hash, msg, Bytes(sig.begin() + 1, sig.end())));

                // kvtool with the public key file, then with an altered signature.
                const char* padName = pss ? "pss" : "pkcs1";
                // kvtool reports through both its exit status and its output: 0 with "ok" for a
                // sound signature, 1 with "bad" for a refused one.
                EXPECT_EQ(Kvtool({"rsa", "verify", padName, hashes[h], pubPath, sigPath, msgPath}, &out), 0);
                EXPECT_EQ(out, "ok\n");
                Bytes bad = sig;
                bad[10] ^= 1;
                // Overwrites the signature in place so that the command stays the same but for the
                // file's content. The next round's openssl run writes the same path again.
                kvtest::WriteFile(sigPath, std::string(bad.begin(), bad.end()));
                EXPECT_EQ(Kvtool({"rsa", "verify", padName, hashes[h], pubPath, sigPath, msgPath}, &out), 1);
                EXPECT_EQ(out, "bad\n");
            }
        }
    }
}

// The script prints "key n e" before the signatures made with that key, then "good" or "bad", a
// name and the signature in hex. The DigestInfo is 51 bytes, so a sound 256-byte block holds 202
// bytes of 0xff, while short_padding has only 7. The cube root needs no private key: its prefix
// fills 62 bytes and leaves 194 free, or 1552 bits, and neighbouring cubes of that size lie less
// than 2^1358 apart, so one of them fits the prefix.
TEST(Rsa, ForgeryShapesAreRefused)
{
    // python makes keys with e = 65537 and e = 3 and "signs" chosen blocks
    // with the private exponent: one sound block and the shapes a verifier
    // that parses the padding would take.
    std::string out = Python(R"(
import hashlib
from cryptography.hazmat.primitives.asymmetric import rsa
msg = b"forgery shapes"
h = hashlib.sha256(msg).digest()
di = bytes.fromhex("3031300d060960864801650304020105000420") + h
di_nonull = bytes.fromhex("302f300b0609608648016503040201" "0420") + h
di384 = bytes.fromhex("3031300d060960864801650304020205000420") + h
def icbrt(x):
    lo, hi = 0, 1 << ((x.bit_length() + 2) // 3 + 1)
    while lo < hi:
        mid = (lo + hi) // 2
        if mid ** 3 < x: lo = mid + 1
        else: hi = mid
    return lo
for e in (65537, 3):
    key = rsa.generate_private_key(e, 2048)
    p = key.private_numbers()
    n, d, k = p.public_numbers.n, p.d, 256
    print("key %x %x" % (n, e))
    def sign(name, em, good=False):
        print("%s %s %x" % ("good" if good else "bad", name, pow(int.from_bytes(em, "big"), d, n)))
    pad = lambda t: b"\x00\x01" + b"\xff" * (k - 3 - len(t)) + b"\x00" + t
    sign("sound", pad(di), True)
    sign("garbage_after_digest", b"\x00\x01" + b"\xff" * (k - 3 - len(di) - 8) + b"\x00" + di + b"\x01" * 8)
    sign("short_padding", b"\x00\x01" + b"\xff" * 7 + b"\x00" + di + b"\x00" * (k - 10 - len(di)))
    sign("no_padding", b"\x00\x01\x00" + di + b"\x55" * (k - 3 - len(di)))
    sign("block_type_2", b"\x00\x02" + b"\xff" * (k - 3 - len(di)) + b"\x00" + di)
    sign("digest_info_without_null", pad(di_nonull))
    sign("other_hash_oid", pad(di384))
    sign("zero_in_padding", pad(di)[:40] + b"\x00" + pad(di)[41:])
    sign("leading_one", b"\x01" + pad(di)[1:])
    sign("digest_info_length_lies", pad(bytes.fromhex("3032") + di[2:]))
    sign("digest_info_then_zero", b"\x00\x01" + b"\xff" * (k - 4 - len(di)) + b"\x00" + di + b"\x00")
    if e == 3:
        # Bleichenbacher's cube root: right prefix, garbage that makes a cube.
        prefix = b"\x00\x01\xff\xff\xff\xff\xff\xff\xff\xff\x00" + di
        target = int.from_bytes(prefix + b"\x00" * (k - len(prefix)), "big")
        s = icbrt(target)
        while (s ** 3).to_bytes(k, "big")[:len(prefix)] != prefix:
            s += 1
        print("bad cube_root %x" % s)
    print("bad zero 0")
    print("bad one 1")
    print("bad modulus %x" % n)
)");
    std::istringstream lines(out);
    std::string line;
    sRSAPublicKey key;
    int checked = 0;
    const Bytes msg = Text("forgery shapes");
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string kind, name, hex;
        f >> kind >> name >> hex;
        // The signatures are printed as numbers too, so they can have an odd count of digits; "0"
        // becomes the single byte 00.
        if (hex.size() % 2)
            hex = "0" + hex;
        // On a key line the second field is the modulus and the third the exponent. The key then
        // stays in force until the next key line, so the order of the script's output matters.
        if (kind == "key") {
            if (name.size() % 2)
                name = "0" + name;
            Bytes n = Unhex(name), ev = Unhex(hex);
            ASSERT_TRUE(RSAPublicKeySet(&key, n.data(), (u32)n.size(), ev.data(), (u32)ev.size()));
            continue;
        }
        Bytes sig = Unhex(hex);
        // Restores the leading zeros that the hex form lost, up to the modulus length. Without
        // them a bad block could be refused for its length alone, and the shape under test would
        // not be reached. The count cannot go negative, as no printed value is larger than the
        // modulus.
        sig.insert(sig.begin(), (size_t)key.modulus.bytes - sig.size(), 0);
        EXPECT_EQ(Verify(key, kRSAPadPKCS1, kRSAHashSHA256, msg, sig), kind == "good") << name;
        // Even the sound block must fail here, since it is padded for PKCS #1 v1.5.
        EXPECT_FALSE(Verify(key, kRSAPadPSS, kRSAHashSHA256, msg, sig)) << name;
        ++checked;
    }
    // Each key gives 14 signatures: one sound, ten shaped blocks and the numbers 0, 1 and n. The
    // key with e = 3 adds the cube root, which makes 29. The count also catches a script that
    // printed too little, for which the loop would pass without checking anything.
    EXPECT_EQ(checked, 2 * 14 + 1);
}

// For 2048 bits the encoded message has 2047 bits in 256 bytes, so the first byte is masked with
// 0x7f. For 2049 bits it has 2048 bits, again in 256 bytes, and the modulus has 257, which leaves
// one byte above it. Each block holds 190 zero bytes, the separator, a 32-byte salt, the 32-byte
// hash and the trailer. For byte_above the script draws salts until the enlarged value is below n,
// because a larger one would be reduced and lose the byte.
TEST(Rsa, PssBlockShapes)
{
    // Sound and unsound PSS blocks over moduli of 2048 bits (the encoded
    // message's top bit must be clear) and 2049 bits (the encoded message
    // is one byte shorter than the modulus).
    std::string out = Python(std::string(kExactKey) + R"(
import hashlib, os
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import rsa
from cryptography.hazmat.primitives.asymmetric import padding
msg = b"pss shapes"
mh = hashlib.sha256(msg).digest()
def mgf1(seed, length):
    out = b""
    c = 0
    while len(out) < length:
        out += hashlib.sha256(seed + c.to_bytes(4, "big")).digest()
        c += 1
    return out[:length]
for bits in (2048, 2049):
    key = exact_key(bits) if bits % 8 else rsa.generate_private_key(65537, bits)
    p = key.private_numbers()
    n, d = p.public_numbers.n, p.d
    print("key %x" % n)
    emBits = n.bit_length() - 1
    emLen = (emBits + 7) // 8
    def em(salt, trailer=0xbc, topbit=False, one=0x01, zeros_ok=True):
        h = hashlib.sha256(b"\0" * 8 + mh + salt).digest()
        ps = b"\0" * (emLen - len(salt) - 32 - 2)
        if not zeros_ok: ps = b"\0" * (len(ps) - 1) + b"\x07"
        db = ps + bytes([one]) + salt
        masked = bytes(a ^ b for a, b in zip(db, mgf1(h, len(db))))
        first = masked[0] & (0xff >> (8 * emLen - emBits))
        if topbit: first |= 0x80
        return bytes([first]) + masked[1:] + h + bytes([trailer])
    def sign(kind, name, block):
        print("%s %s %x" % (kind, name, pow(int.from_bytes(block, "big"), d, n)))
    salt = os.urandom(32)
    sign("good", "sound", em(salt))
    sign("bad", "trailer", em(salt, trailer=0xbb))
    if bits == 2048:
        sign("bad", "top_bit", em(salt, topbit=True))
    else:
        # The byte above the encoded message must be zero.
        while True:
            s2 = os.urandom(32)
            v = int.from_bytes(em(s2), "big") + (1 << 2048)
            if v < n:
                break
        sign("bad", "byte_above", v.to_bytes(257, "big"))
    sign("bad", "separator", em(salt, one=0x02))
    sign("bad", "nonzero_padding", em(salt, zeros_ok=False))
    sign("bad", "short_salt", em(salt[:20]))
    print("good cryptography %s" % key.sign(msg, padding.PSS(padding.MGF1(hashes.SHA256()), 32), hashes.SHA256()).hex())
)");
    std::istringstream lines(out);
    std::string line;
    sRSAPublicKey key;
    const Bytes msg = Text("pss shapes");
    int checked = 0;
    std::string bitsSeen;
    // Both ways of making a key here use 65537, so the script prints the modulus only.
    const u8 e[] = {1, 0, 1};
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string kind, name;
        f >> kind >> name;
        std::string hex;
        // A key line has two fields, so hex stays empty there and the modulus is read from name.
        f >> hex;
        if (kind == "key") {
            if (name.size() % 2)
                name = "0" + name;
            Bytes n = Unhex(name);
            ASSERT_TRUE(RSAPublicKeySet(&key, n.data(), (u32)n.size(), e, 3));
            // Collects the sizes in order, so that the final comparison shows that the second
            // modulus really had 2049 bits and the byte-above case was exercised.
            bitsSeen += std::to_string(key.modulus.bits) + " ";
            continue;
        }
        if (hex.size() % 2)
            hex = "0" + hex;
        Bytes sig = Unhex(hex);
        // Fills up to the modulus length, 257 bytes for the second key. The signature made by the
        // cryptography package is printed from bytes and already has full length, so nothing is
        // added to it.
        sig.insert(sig.begin(), (size_t)key.modulus.bytes - sig.size(), 0);
        EXPECT_EQ(Verify(key, kRSAPadPSS, kRSAHashSHA256, msg, sig), kind == "good") << name << " " << key.modulus.bits;
        ++checked;
    }
    // Seven signatures for each of the two keys: six made by hand, plus one from the cryptography
    // package as a check on the hand-made encoding.
    EXPECT_EQ(checked, 14);
    EXPECT_EQ(bitsSeen, "2048 2049 ");
}

// Signs one message under six TLS scheme codes with the same key, then tries each signature under
// each code: of the 36 pairs only the 6 with equal codes may verify.
TEST(Rsa, TlsSchemes)
{
    std::string out = Python(R"(
from cryptography.hazmat.primitives.asymmetric import rsa, padding
from cryptography.hazmat.primitives import hashes
key = rsa.generate_private_key(65537, 2048)
print("%x" % key.public_key().public_numbers().n)
msg = b"tls data"
for code, h in ((0x0401, hashes.SHA256), (0x0501, hashes.SHA384), (0x0601, hashes.SHA512)):
    print("%04x %s" % (code, key.sign(msg, padding.PKCS1v15(), h()).hex()))
for code, h in ((0x0804, hashes.SHA256), (0x0805, hashes.SHA384), (0x0806, hashes.SHA512)):
    print("%04x %s" % (code, key.sign(msg, padding.PSS(padding.MGF1(h()), h.digest_size), h()).hex()))
)");
    std::istringstream lines(out);
    std::string nHex;
    std::getline(lines, nHex);
    // A 2048-bit modulus always prints as 512 digits, so no zero is needed in front.
    Bytes n = Unhex(nHex);
    const u8 e[] = {1, 0, 1};
    sRSAPublicKey key;
    ASSERT_TRUE(RSAPublicKeySet(&key, n.data(), (u32)n.size(), e, 3));
    const Bytes msg = Text("tls data");
    std::vector<std::pair<u16, Bytes>> sigs;
    std::string line;
    // A line is four hex digits of scheme code, a space, then the signature from position 5 on.
    while (std::getline(lines, line))
        sigs.emplace_back((u16)std::stoi(line.substr(0, 4), nullptr, 16), Unhex(line.substr(5)));
    // Has to stop the test on failure, since sigs[0] is used further down.
    ASSERT_EQ(sigs.size(), 6u);
    for (auto& s : sigs) {
        // The pairs include codes that share a hash and differ in padding, such as 0x0401 and
        // 0x0804, as well as codes that share a padding and differ in hash.
        for (auto& t : sigs)
            EXPECT_EQ(VerifyTLSSignature(t.first, &key, msg.data(), msg.size(), s.second.data(), (u32)s.second.size()),
                      s.first == t.first)
                << std::hex << s.first << " under " << t.first;
        // A missing key has to be a plain refusal even for a genuine signature.
        EXPECT_FALSE(
            VerifyTLSSignature(s.first, nullptr, msg.data(), msg.size(), s.second.data(), (u32)s.second.size()));
    }
    // Schemes the ClientHello does not offer: SHA-1, PSS keys, ECDSA, Ed25519.
    for (u16 other : {0x0201, 0x0203, 0x0809, 0x080a, 0x0403, 0x0807, 0x0000, 0xffff}) {
        sRSAScheme s;
        EXPECT_FALSE(TLSSignatureScheme(other, &s)) << std::hex << other;
        // The signature is the genuine one for 0x0401, so the scheme code is the only thing wrong
        // with the call.
        EXPECT_FALSE(
            VerifyTLSSignature(other, &key, msg.data(), msg.size(), sigs[0].second.data(), (u32)sigs[0].second.size()));
    }
}

// Only the limits on key numbers are tested, so the moduli are random odd numbers and not products
// of two primes.
TEST(Rsa, KeyLimits)
{
    std::mt19937 rng(1);
    // The top bit makes the bit length exactly eight times the byte count, and the low bit makes
    // the number odd. Each call draws on, so the rows get different values.
    auto odd = [&](size_t bytes) {
        Bytes b = RandomBytes(rng, bytes);
        b[0] |= 0x80;
        b.back() |= 1;
        return b;
    };
    const u8 f4[] = {1, 0, 1}, one[] = {1}, even[] = {1, 0, 0}, three[] = {3};
    // The rows sit on both sides of each limit. Moduli of 256 and 1024 bytes (2048 and 8192 bits)
    // pass, 255 is weak and 1025 unsupported. An exponent of 1 is weak, an even or empty one
    // malformed, and 32 bytes pass where 33 are unsupported.
    struct {
        Bytes n, e;
        bool ok;
        i32 code;
    } cases[] = {
        {odd(256), Bytes(f4, f4 + 3), true, 0},
        {odd(256), Bytes(three, three + 1), true, 0},
        {odd(1024), Bytes(f4, f4 + 3), true, 0},
        {odd(255), Bytes(f4, f4 + 3), false, kRSAKeyWeak},
        {odd(128), Bytes(f4, f4 + 3), false, kRSAKeyWeak},
        {odd(256), Bytes(one, one + 1), false, kRSAKeyWeak},
        {odd(256), Bytes(even, even + 3), false, kRSAKeyMalformed},
        {odd(256), Bytes(), false, kRSAKeyMalformed},
        {odd(1025), Bytes(f4, f4 + 3), false, kRSAKeyUnsupported},
        {odd(256), odd(33), false, kRSAKeyUnsupported},
        {odd(256), odd(32), true, 0},
    };
    // Row 6 is the one with the even exponent; its modulus has to be odd, or the malformed code
    // could come from the modulus instead.
    cases[6].n.back() |= 1;
    Bytes evenN = odd(256);
    // An even modulus cannot come from the helper, which sets the low bit, so it is made here and
    // checked after the table.
    evenN.back() &= 0xfe;
    for (auto& c : cases) {
        sRSAPublicKey key;
        sRefusal why;
        EXPECT_EQ(RSAPublicKeySet(&key, c.n.data(), (u32)c.n.size(), c.e.data(), (u32)c.e.size(), &why), c.ok)
            << c.n.size() << " " << c.e.size();
        // Accepted rows must leave the code at 0, and each row starts with a fresh refusal object
        // so that no code carries over.
        EXPECT_EQ(why.code, c.code);
    }
    sRSAPublicKey key;
    sRefusal why;
    EXPECT_FALSE(RSAPublicKeySet(&key, evenN.data(), (u32)evenN.size(), f4, 3, &why));
    EXPECT_EQ(why.code, kRSAKeyMalformed);
}
