#include "clienthello.h"

#include "base/byteorder.h"
#include "net/crypto/entropy.h"

#include <string.h>

namespace {

// The fixed part; the zeros at the length fields, random, session id and
// key are filled in for each hello.
const u8 kTemplate[kTLSClientHelloFixed] =
    {
        0x16, 0x03, 0x01, 0x00, 0x00, // record: handshake, TLS 1.0, length
        0x01, 0x00, 0x00, 0x00,       // ClientHello, length
        0x03, 0x03,                   // legacy version TLS 1.2
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, // random
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        32, // session id
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0x00, 0x08, 0x13, 0x01, 0x13, 0x02, 0xC0, 0x13, 0xC0, 0x14, // cipher suites
        0x01, 0x00,                                                 // compression: none
        0x00, 0x00,                                                 // extensions length
        0x00, 0x0B, 0x00, 0x02, 0x01, 0x00,                         // ec_point_formats: uncompressed
        0x00, 0x0A, 0x00, 0x04, 0x00, 0x02, 0x00, 0x1D,             // supported_groups: x25519
        0x00, 0x23, 0x00, 0x00,                                     // session_ticket
        0x00, 0x0D, 0x00, 0x0E, 0x00, 0x0C, 0x04, 0x01, 0x05, 0x01, 0x06, 0x01, 0x08, 0x04, 0x08, 0x05,
        0x08, 0x06, 0x00, 0x2D, 0x00, 0x02, 0x01, 0x01,             // psk_key_exchange_modes: psk_dhe_ke
        0x00, 0x2B, 0x00, 0x05, 0x04, 0x03, 0x04, 0x03, 0x03,       // supported_versions: 1.3, 1.2
        0x00, 0x33, 0x00, 0x26, 0x00, 0x24, 0x00, 0x1D, 0x00, 0x20, // key_share: x25519
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, // public key
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0x00, 0x00, // server_name
        0x00, 0x00, // its length
        0x00, 0x00, // server name list length
        0x00,       // host_name
        0x00, 0x00, // name length
};

} // namespace

bool TLSBuildClientHello(const char* host, u32 hostLength, const u8* publicKey, u8* clientRandom, _typebuf<u8>& record)
{
    if (!host || hostLength == 0 || !publicKey || !clientRandom)
        return false;
    const u32 total = kTLSClientHelloFixed + hostLength;
    if (hostLength > 0xFFFF || total - 5 > 0xFFFF)
        return false;
    if (!record.ResizeByteBuffer(total))
        return false;
    u8* r = record.data;
    memcpy(r, kTemplate, kTLSClientHelloFixed);
    StoreBE16(r + 3, (u16)(total - 5));
    r[6] = (u8)((total - 9) >> 16);
    StoreBE16(r + 7, (u16)(total - 9));
    for (int i = 0; i < 32; ++i) {
        r[kTLSClientRandomAt + i] = (u8)RandomByte();
        r[kTLSSessionIdAt + i] = (u8)RandomByte();
    }
    memcpy(clientRandom, r + kTLSClientRandomAt, 32);
    StoreBE16(r + 88, (u16)(total - 90));
    memcpy(r + kTLSKeyShareAt, publicKey, 32);
    StoreBE16(r + 185, (u16)(hostLength + 5));
    StoreBE16(r + 187, (u16)(hostLength + 3));
    StoreBE16(r + 190, (u16)hostLength);
    memcpy(r + kTLSClientHelloFixed, host, hostLength);
    return true;
}
