// The transport's protected receive over any stream of records. Byte 0
// picks the protection: bit 0 TLS 1.2 (AES-CBC with HMAC-SHA1) or TLS 1.3
// (AES-GCM), bit 1 a 256-bit key, bits 2-7 the size of each receive. Then
// chunks follow, each a flag byte, a 2-byte length and the bytes: with the
// flag's bit 0 the bytes are sealed as the next record (TLS 1.3: as its
// inner plaintext; TLS 1.2: the first byte is the content type, the rest
// the content), else they go on the wire as they are. Checks that nothing
// is handed out after a failed record and that the transport ends closed
// when a record failed.
#include "tlsfuzz.h"

#include "net/crypto/aes.h"

namespace {

const u8 kKey[32] = {1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15, 16,
                     17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32};
const u8 kIv[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 1, 2, 3, 4, 5, 6};
const u8 kMac[20] = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9,
                     0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0xB1, 0xB2, 0xB3};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 1)
        return 0;
    const bool tls12 = data[0] & 1;
    const u32 bits = data[0] & 2 ? 256 : 128;
    const i32 readSize = 1 + (data[0] >> 2) * 300;

    cHttpTransport t;
    cTlsFuzzWire wire;
    if (!wire.Open(t))
        return 0;
    sTLSGcmState peerGcm;
    cBlockCBC peerCbc;
    if (tls12) {
        _ownptr<cAESCipher> r(new cAESCipher);
        _ownptr<cAESCipher> s(new cAESCipher);
        cAESCipher* p = new cAESCipher;
        peerCbc.SetCipher(p);
        if (!r->SetKey(kKey, bits) || !s->SetKey(kKey, bits) || !p->SetKey(kKey, bits))
            abort();
        t.Session()->InstallCbc(std::move(s), std::move(r), kMac, kMac);
    } else {
        sTLSGcmState receive, send;
        if (!TLSGcmSetRawKey(&receive, kKey, bits, kIv) || !TLSGcmSetRawKey(&peerGcm, kKey, bits, kIv))
            abort();
        t.Session()->InstallGcm(receive, send);
    }

    std::vector<u8> stream;
    u64 sequence = 0;
    for (size_t at = 1; at + 3 <= size && stream.size() < kTlsFuzzMaxStream;) {
        const u8 flag = data[at];
        size_t n = (size_t)data[at + 1] << 8 | data[at + 2];
        at += 3;
        if (n > size - at)
            n = size - at;
        const u8* bytes = data + at;
        at += n;
        if (!(flag & 1)) {
            stream.insert(stream.end(), bytes, bytes + n);
        } else if (!tls12) {
            if (n > 16384 + 256)
                n = 16384 + 256;
            TlsFuzzGcm(stream, peerGcm, sequence++, bytes, (u32)n);
        } else if (n >= 1) {
            u32 content = (u32)(n - 1 > 16384 ? 16384 : n - 1);
            std::vector<u8> record(TLS12CbcRecordLength(content));
            if (!TLS12CbcSeal(&peerCbc, kMac, sequence++, bytes[0], bytes + 1, content, kIv, record.data()))
                abort();
            stream.insert(stream.end(), record.begin(), record.end());
        }
    }
    wire.Feed(stream);

    std::vector<u8> buffer((size_t)readSize);
    for (int reads = 0; reads < 100000; ++reads) {
        const i32 n = t.Recv(buffer.data(), readSize, nullptr);
        if (n < 0 || n > readSize)
            abort();
        if (n == 0)
            break;
        if (t.Session()->Failed())
            abort();
    }
    if (t.Session()->Failed() && (t.IsOpen() || t.Recv(buffer.data(), readSize, nullptr) != 0))
        abort();
    // A reply the parser took as whole is one only after close_notify.
    if (t.Session()->CloseNotify() && t.Session()->Failed())
        abort();
    t.WriteRecord((const u8*)"ab\x17", 3);
    return 0;
}
