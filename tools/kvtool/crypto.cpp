// kvtool hash, hmac, aes, x25519, random, tls: the hashes, ciphers, key
// agreement, random source and the TLS key derivations (HKDF-Expand-Label,
// the TLS 1.2 PRF) from the shell, for comparing them with outside tools.
#include "command.h"
#include "files.h"

#include "net/crypto/aes.h"
#include "net/crypto/blockmodes.h"
#include "net/crypto/entropy.h"
#include "net/crypto/gcm.h"
#include "net/crypto/sha2.h"
#include "net/crypto/wipe.h"
#include "net/crypto/x25519.h"
#include "net/tls/hkdf.h"
#include "net/tls/prf.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

// Runs one cryptographic operation per shell command. The handlers registered at the end receive
// the arguments after the command name, check their count, decode hexadecimal ones with ParseHex
// and call the library. Hashing streams its file through StreamFile, while HMAC and AES load their
// whole input first. Digests, X25519 results and TLS derivations leave through PrintHex as one
// line of lower-case hexadecimal; AES output and random bytes leave as raw binary.
typedef std::vector<u8> tBytes;

// Reads two digits per byte in either case: "aF" gives 10 * 16 + 15 = 175. An empty string
// succeeds with an empty result, so callers that need a size check it themselves. After a bad
// digit out keeps the bytes before it and means nothing.
bool ParseHex(const std::string& s, tBytes& out)
{
    out.clear();
    if (s.size() % 2)
        return false;
    for (size_t i = 0; i < s.size(); i += 2) {
        int v = 0;
        for (int k = 0; k < 2; ++k) {
            char c = s[i + k];
            int d = c >= '0' && c <= '9'   ? c - '0'
                    : c >= 'a' && c <= 'f' ? c - 'a' + 10
                    : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                           : -1;
            if (d < 0)
                return false;
            v = v * 16 + d;
        }
        out.push_back((u8)v);
    }
    return true;
}

std::string ToHex(const u8* p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

int PrintHex(const u8* p, size_t n)
{
    std::string s = ToHex(p, n) + "\n";
    // stdout is buffered, so a write error may show only at the flush, which is therefore part of
    // the test.
    if (fwrite(s.data(), 1, s.size(), stdout) != s.size() || fflush(stdout) != 0)
        return kvFail("cannot write the output");
    return 0;
}

int WriteAll(const u8* p, size_t n)
{
    // An empty vector's data() may be null, so fwrite is skipped when n is 0.
    if ((n && fwrite(p, 1, n, stdout) != n) || fflush(stdout) != 0)
        return kvFail("cannot write the output");
    return 0;
}

// Feeds a file to `feed` in pieces.
template <class Fn>
bool StreamFile(const std::string& path, Fn feed)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<char> buf(1 << 20);
    // The last read usually comes up short and sets eof and fail together, yet gcount still tells
    // how many bytes arrived, so they are fed before the loop tests the stream again. A file of
    // 1.5 MiB gives pieces of 1048576 and 524288 bytes; an empty file gives none.
    while (in) {
        in.read(buf.data(), (std::streamsize)buf.size());
        std::streamsize n = in.gcount();
        if (n > 0)
            feed((const u8*)buf.data(), (u32)n);
    }
    // Reaching the end sets the fail bit too, so only bad() tells a read error from a normal
    // finish.
    return !in.bad();
}

int RunHash(const std::vector<std::string>& args)
{
    if (args.size() != 2)
        return kvUsage("hash");
    const std::string& alg = args[0];
    const std::string& path = args[1];
    u8 digest[64];
    size_t size = 0;
    bool ok = false;
    if (alg == "sha1") {
        sSHA1FastCtx ctx;
        SHA1FastInit(&ctx);
        ok = StreamFile(path, [&](const u8* p, u32 n) { SHA1FastUpdate(&ctx, p, n); });
        // SHA-1 closes in two steps: the first completes ctx.state, the second turns it into
        // bytes.
        SHA1FastFinal(&ctx);
        SHA1FastDigest(ctx.state, digest);
        size = 20;
    } else if (alg == "sha256") {
        sSHA256Ctx ctx;
        SHA256Init(&ctx);
        ok = StreamFile(path, [&](const u8* p, u32 n) { SHA256Update(&ctx, p, n); });
        SHA256Final(&ctx, digest);
        size = 32;
    } else if (alg == "sha384") {
        sSHA384Ctx ctx;
        SHA384Init(&ctx);
        ok = StreamFile(path, [&](const u8* p, u32 n) { SHA384Update(&ctx, p, n); });
        SHA384Final(&ctx, digest);
        size = 48;
    } else if (alg == "sha512") {
        sSHA512Ctx ctx;
        SHA512Init(&ctx);
        ok = StreamFile(path, [&](const u8* p, u32 n) { SHA512Update(&ctx, p, n); });
        SHA512Final(&ctx, digest);
        size = 64;
    } else {
        return kvFail("unknown hash: " + alg);
    }
    // A failed read is looked at only after the hash was finished; that digest covers part of the
    // file at best and is dropped.
    if (!ok)
        return kvFail("cannot read " + path);
    return PrintHex(digest, size);
}

int RunHmac(const std::vector<std::string>& args)
{
    if (args.size() != 3)
        return kvUsage("hmac");
    const std::string& alg = args[0];
    tBytes key;
    std::string message;
    if (!ParseHex(args[1], key))
        return kvFail("the key is not hexadecimal");
    // Checking the name here lets the last branch below stand for sha512 alone.
    if (alg != "sha1" && alg != "sha256" && alg != "sha384" && alg != "sha512")
        return kvFail("unknown hash: " + alg);
    if (!kvReadFile(args[2], message))
        return kvFail("cannot read " + args[2]);
    u8 digest[64];
    size_t size;
    const u8* m = (const u8*)message.data();
    const u8* k = key.data();
    if (alg == "sha1") {
        HMACSHA1(m, message.size(), k, (i64)key.size(), digest);
        size = 20;
    } else if (alg == "sha256") {
        HMACSHA256(m, message.size(), k, (i64)key.size(), digest);
        size = 32;
    } else if (alg == "sha384") {
        HMACSHA384(m, message.size(), k, (i64)key.size(), digest);
        size = 48;
    } else {
        HMACSHA512(m, message.size(), k, (i64)key.size(), digest);
        size = 64;
    }
    CryptoWipe(key.data(), key.size());
    return PrintHex(digest, size);
}

// Encryption writes the ciphertext followed by the 16-byte tag, and decryption expects the same
// layout: 20 bytes in give 36 out, and 36 in split into 20 of ciphertext and 16 of tag. Failures
// set rc instead of returning, so that the context is deleted at the end.
int RunGcm(bool encrypt, const tBytes& key, const tBytes& iv, const tBytes& aad, const tBytes& in)
{
    sGCMContext* ctx = new sGCMContext();
    int rc = 0;
    if (!GCMSetKey(ctx, key.data(), (u32)key.size() * 8)) {
        rc = kvFail("the key must be 16, 24 or 32 bytes");
    } else if (iv.empty()) {
        rc = kvFail("gcm needs an IV");
    } else if (encrypt) {
        tBytes out(in.size() + 16);
        if (!GCMEncrypt(ctx, iv.data(), (i64)iv.size(), aad.data(), aad.size(), in.data(), out.data(), (i64)in.size(),
                        out.data() + in.size(), 16))
            rc = kvFail("encryption failed");
        else
            rc = WriteAll(out.data(), out.size());
    } else if (in.size() < 16) {
        rc = kvFail("the input is shorter than the 16-byte tag");
    } else {
        // The input has at least 16 bytes here, so the unsigned subtraction cannot wrap; exactly
        // 16 mean an empty message with its tag.
        size_t n = in.size() - 16;
        tBytes out(n);
        if (!GCMDecrypt(ctx, iv.data(), (i64)iv.size(), aad.data(), aad.size(), in.data(), out.data(), (i64)n,
                        in.data() + n, 16)) {
            // Whatever decryption left in out is wiped, and none of it reaches stdout when the tag
            // is wrong.
            CryptoWipe(out.data(), out.size());
            rc = kvFail("authentication failed: the tag does not match");
        } else {
            rc = WriteAll(out.data(), out.size());
        }
    }
    delete ctx;
    return rc;
}

int RunAes(const std::vector<std::string>& args)
{
    if (args.size() < 4 || args.size() > 5)
        return kvUsage("aes");
    const std::string& mode = args[0];
    const std::string& dir = args[1];
    if (dir != "enc" && dir != "dec")
        return kvUsage("aes");
    bool encrypt = dir == "enc";
    tBytes key, iv, aad, in;
    std::string input;
    if (!ParseHex(args[2], key))
        return kvFail("the key is not hexadecimal");
    if (!ParseHex(args[3], iv))
        return kvFail("the IV is not hexadecimal");
    // A fifth argument is parsed only for gcm, as the || stops early for other modes; the mode is
    // tested again to pick the message.
    if (args.size() == 5 && (mode != "gcm" || !ParseHex(args[4], aad)))
        return mode != "gcm" ? kvFail("additional data is for gcm only")
                             : kvFail("the additional data is not hexadecimal");
    if (mode != "ecb" && mode != "cbc" && mode != "xts" && mode != "gcm")
        return kvFail("unknown mode: " + mode);
    if (!kvReadStdin(input))
        return kvFail("cannot read the input");
    in.assign(input.begin(), input.end());
    if (mode == "gcm")
        return RunGcm(encrypt, key, iv, aad, in);

    bool xts = mode == "xts";
    // An XTS key is two AES keys end to end: 64 bytes give a dataKey of 32, the first half for the
    // data and the second for the tweak. An odd length needs its own test, since 33 / 2 is 16 and
    // would pass as a valid size.
    size_t dataKey = xts ? key.size() / 2 : key.size();
    if ((xts && key.size() % 2) || !AESIsValidKeyBits((i64)dataKey * 8))
        return kvFail(xts ? "the key must be two AES keys (32, 48 or 64 bytes)" : "the key must be 16, 24 or 32 bytes");
    cBlockCipherChaining* m = mode == "ecb"   ? (cBlockCipherChaining*)new cBlockECB()
                              : mode == "cbc" ? (cBlockCipherChaining*)new cBlockCBC()
                                              : (cBlockCipherChaining*)new cBlockXTS();
    cAESCipher* aes = new cAESCipher();
    aes->SetKey(key.data(), (i64)dataKey * 8);
    m->SetCipher(aes);
    if (xts)
        static_cast<cBlockXTS*>(m)->SetTweakKey(key.data() + dataKey, (i64)dataKey * 8);
    // ECB uses no IV, though IVHEX must still be given and be hexadecimal.
    if (mode != "ecb")
        m->SetIV(iv.data(), (i64)iv.size());
    // CBC and XTS encryption write a partial tail as a whole block.
    size_t outSize = encrypt && mode != "ecb" ? (in.size() + 15) / 16 * 16 : in.size();
    // For 17 bytes, CBC or XTS encryption gets (17 + 15) / 16 * 16 = 32 bytes of room, and 16 stay
    // 16. Decryption and ECB get exactly the input size.
    tBytes out(outSize);
    int rc = 0;
    if (!in.empty()) {
        bool ok = encrypt ? m->Encrypt(in.data(), out.data(), (i64)in.size())
                          : m->Decrypt(in.data(), out.data(), (i64)in.size());
        rc = ok ? 0 : kvFail("the cipher failed");
    }
    delete m;
    CryptoWipe(key.data(), key.size());
    // Output is written only after the cipher took the whole input, so a failure prints no partial
    // data.
    return rc ? rc : WriteAll(out.data(), out.size());
}

int RunX25519(const std::vector<std::string>& args)
{
    if (args.empty() || args.size() > 2)
        return kvUsage("x25519");
    tBytes priv, peer;
    if (!ParseHex(args[0], priv) || priv.size() != 32)
        return kvFail("the private key must be 32 bytes in hexadecimal");
    u8 out[32];
    if (args.size() == 1) {
        // The X25519 base point, 9 as 32 little-endian bytes. Multiplying it by the private key
        // gives the public key, which is the result when no peer key is named.
        static const u8 base[32] = {9};
        X25519ScalarMult(out, priv.data(), base);
    } else {
        if (!ParseHex(args[1], peer) || peer.size() != 32)
            return kvFail("the peer's public key must be 32 bytes in hexadecimal");
        if (!X25519Shared(out, peer.data(), priv.data()))
            return kvFail("the peer's public key gives an all-zero shared secret");
    }
    CryptoWipe(priv.data(), priv.size());
    return PrintHex(out, 32);
}

int RunRandom(const std::vector<std::string>& args)
{
    if (args.size() != 1)
        return kvUsage("random");
    const std::string& s = args[0];
    char* end = 0;
    unsigned long long n = strtoull(s.c_str(), &end, 10);
    // strtoull accepts a minus sign and wraps the value, hence the test for a leading one; *end
    // catches trailing text as in "12k".
    if (s.empty() || *end || s[0] == '-')
        return kvFail("not a byte count: " + s);
    u8 buf[4096];
    while (n) {
        // A count of 5000 goes out as 4096 and then 904 bytes; 0 writes nothing.
        size_t k = n < sizeof buf ? (size_t)n : sizeof buf;
        for (size_t i = 0; i < k; ++i)
            buf[i] = (u8)RandomByte();
        if (fwrite(buf, 1, k, stdout) != k)
            return kvFail("cannot write the output");
        n -= k;
    }
    CryptoWipe(buf, sizeof buf);
    if (fflush(stdout) != 0)
        return kvFail("cannot write the output");
    return 0;
}

// Accepts a decimal number from 0 to max. Too many digits make strtoull return its largest value,
// which exceeds a u32 max and is refused as well. out is written only on success.
bool ParseLength(const std::string& s, u32 max, u32& out)
{
    char* end = 0;
    unsigned long long v = strtoull(s.c_str(), &end, 10);
    if (s.empty() || *end || s[0] == '-' || v > max)
        return false;
    out = (u32)v;
    return true;
}

// tls label sha256|sha384 SECRETHEX LABEL CONTEXTHEX LENGTH
// tls prf SECRETHEX LABEL SEEDHEX LENGTH
int RunTls(const std::vector<std::string>& args)
{
    tBytes secret, context, out;
    u32 length = 0;
    bool ok;
    if (args.size() == 6 && args[0] == "label") {
        if (args[1] != "sha256" && args[1] != "sha384")
            return kvUsage("tls");
        if (!ParseHex(args[2], secret) || !ParseHex(args[4], context))
            return kvFail("the secret and the context must be hexadecimal");
        if (!ParseLength(args[5], 0xFFFF, length) || length == 0)
            return kvFail("not a length: " + args[5]);
        out.resize(length);
        // Both functions share one signature, so the conditional picks the one to call. LABEL is
        // passed as plain text, unlike the hexadecimal secret and context.
        ok = (args[1] == "sha256" ? HkdfExpandLabelSha256 : HkdfExpandLabelSha384)(secret.data(), (u32)secret.size(),
                                                                                   context.data(), (u32)context.size(),
                                                                                   args[3].c_str(), out.data(), length);
    } else if (args.size() == 5 && args[0] == "prf") {
        if (!ParseHex(args[1], secret) || !ParseHex(args[3], context))
            return kvFail("the secret and the seed must be hexadecimal");
        if (!ParseLength(args[4], 1 << 20, length))
            return kvFail("not a length: " + args[4]);
        out.resize(length);
        ok = TLS12PRF(secret.data(), (u32)secret.size(), args[2].c_str(), context.data(), (u32)context.size(),
                      out.data(), length);
    } else {
        return kvUsage("tls");
    }
    // Wiped before ok is tested, so a refused derivation clears the secret too.
    CryptoWipe(secret.data(), secret.size());
    if (!ok)
        return kvFail("the derivation refused its input");
    int rc = PrintHex(out.data(), out.size());
    CryptoWipe(out.data(), out.size());
    return rc;
}

// These constructors run during static initialisation, before main dispatches. The first string is
// also the name the handlers pass to kvUsage, so the two must change together.
kvCommand hashCmd("hash", "hash sha1|sha256|sha384|sha512 FILE", RunHash);
kvCommand hmacCmd("hmac", "hmac sha1|sha256|sha384|sha512 KEYHEX FILE", RunHmac);
kvCommand aesCmd("aes", "aes ecb|cbc|xts|gcm enc|dec KEYHEX IVHEX [AADHEX]  (stdin to stdout)", RunAes);
kvCommand x25519Cmd("x25519", "x25519 PRIVHEX [PEERPUBHEX]", RunX25519);
kvCommand randomCmd("random", "random N", RunRandom);
kvCommand tlsCmd("tls",
                 "tls label sha256|sha384 SECRETHEX LABEL CONTEXTHEX LENGTH | tls prf SECRETHEX LABEL SEEDHEX LENGTH",
                 RunTls);

} // namespace
