// The client's handshake against any server. Byte 0 picks the part: 0 the
// whole handshake from the ServerHello on (with a fixed client key pair), the rest of the input being the
// server's bytes as they stand (Certificate messages are read and taken, so
// that the TLS 1.2 messages after them are reached); 1 and 2 the TLS 1.3
// server flight under known handshake keys (suite 275 or 531), the rest
// being chunks (a 2-byte length and the bytes) each sealed as one record's
// inner plaintext, with the certificate and its signature taken. Checks
// that a failed handshake leaves no protection installed.
#include "tlsfuzz.h"

#include "net/cert/servercheck.h"
#include "net/crypto/rsa.h"
#include "net/tls/keyschedule.h"

namespace {

// Takes every well-formed Certificate message with a fixed 2048-bit key.
class cFuzzTransport : public cHttpTransport {
public:
    bool acceptSignatures = false;
    bool CheckCertificate(const u8* body, i64 length) override
    {
        serverKeyAccepted = 0;
        sCertChain chain;
        if (!body || length < 1 || length > 0xFFFFFF)
            return false;
        const bool tls13 = CipherSuite() == 275 || CipherSuite() == 531;
        if (!TLSReadCertificateMessage(body, (u32)length, tls13, &chain))
            return false;
        u8 modulus[256];
        memset(modulus, 0xC5, sizeof modulus);
        modulus[0] = 0xE1;
        modulus[255] |= 1;
        const u8 exponent[3] = {1, 0, 1};
        if (!RSAPublicKeySet(&serverKey, modulus, sizeof modulus, exponent, 3))
            abort();
        serverKeyAccepted = 1;
        return true;
    }
    bool CheckCertificateVerify(const u8* body, i64 length) override
    {
        if (acceptSignatures)
            return body && length >= 0 && verifyTranscriptLength > 0;
        return cHttpTransport::CheckCertificateVerify(body, length);
    }
};

const u8 kIv[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    cFuzzTransport t;
    t.host.Assign("fuzz.example");
    cTlsFuzzWire wire;
    if (!wire.Open(t))
        return 0;
    std::vector<u8> stream;
    if (data[0] == 0) {
        // The handshake's own steps with a fixed key pair (making one per
        // run would cost most of the time).
        stream.assign(data + 1, data + size);
        wire.Feed(stream);
        sTLSKeyMaterial keys;
        for (int i = 0; i < 32; ++i)
            keys.clientPrivate[i] = (u8)(i * 7 + 1);
        static const u8 kBase[32] = {9};
        static u8 publicKey[32];
        static bool made = false;
        if (!made) {
            X25519ScalarMult(publicKey, keys.clientPrivate, kBase);
            made = true;
        }
        memcpy(keys.clientPublic, publicKey, 32);
        _typebuf<u8> clientHello, serverHello;
        bool tls12 = false;
        if (!t.SendClientHello(keys.clientPublic, keys.clientRandom, clientHello) ||
            !t.ReadServerHello(keys.serverPublic, keys.serverRandom, serverHello, &tls12))
            return 0;
        if (tls12 ? t.Handshake12(keys, serverHello, clientHello) : t.Handshake13(keys, serverHello, clientHello))
            abort(); // no input can forge the server's Finished
        if (t.Session()->Mode() != kTLSModeNone)
            abort();
        return 0;
    }
    const u32 suite = data[0] == 1 ? 275 : 531;
    t.Session()->SetCipherSuite(suite);
    t.acceptSignatures = true;
    sTLSHashCtx transcript;
    if (!transcript.Init(suite))
        abort();
    transcript.Update("fuzz", 4);
    sTLS13HandshakeKeys keys;
    memset(keys.serverKey, 0x42, sizeof keys.serverKey);
    memset(keys.serverSecret, 0x24, sizeof keys.serverSecret);
    memcpy(keys.serverIv, kIv, 12);
    keys.keyBits = suite == 275 ? 128 : 256;
    sTLSGcmState receive, seal;
    if (!TLSGcmSetKey(&receive, &keys, false) || !TLSGcmSetKey(&seal, &keys, false))
        abort();
    u64 sequence = 0;
    for (size_t at = 1; at + 2 <= size && stream.size() < kTlsFuzzMaxStream;) {
        size_t n = (size_t)data[at] << 8 | data[at + 1];
        at += 2;
        if (n > size - at)
            n = size - at;
        if (n > 16384 + 256)
            n = 16384 + 256;
        TlsFuzzGcm(stream, seal, sequence++, data + at, (u32)n);
        at += n;
    }
    wire.Feed(stream);
    t.ReadServerFlight13(receive, keys.serverSecret, transcript);
    if (t.Session()->Mode() != kTLSModeNone)
        abort();
    return 0;
}
