#include "cbcrecord.h"

#include "base/byteorder.h"
#include "consttime.h"
#include "net/crypto/sha1.h"
#include "net/crypto/wipe.h"

#include <string.h>

namespace {

// One SHA-1 compression of a 64-byte block (the portable path wipes the
// words it decoded from the block).
void Compress(u32* state, const u8* block)
{
    SHA1Blocks(state, block, 1);
}

void InitState(u32* state)
{
    sSHA1Ctx c;
    SHA1Init(&c);
    memcpy(state, c.state, sizeof c.state);
}

// The state after the key block XOR pad.
void KeyBlock(u32* state, const u8* key, u8 pad)
{
    u8 block[64];
    for (int i = 0; i < 64; ++i)
        block[i] = (u8)((i < kTLS12MacLength ? key[i] : 0) ^ pad);
    InitState(state);
    Compress(state, block);
    CryptoWipe(block, sizeof block);
}

// The pseudo-header the MAC covers: sequence number, type, version, length.
void PseudoHeader(u8* out, u64 sequence, u8 type, u8 major, u8 minor, u32 n)
{
    StoreBE64(out, sequence);
    out[8] = type;
    out[9] = major;
    out[10] = minor;
    StoreBE16(out + 11, (u16)n);
}

} // namespace

u32 TLS12CbcRecordLength(u32 n)
{
    return 5 + kTLS12IvLength + ((n + kTLS12MacLength + 1 + 15) & ~15u);
}

void TLS12HmacSha1(const u8* key, const u8* msg, u32 length, u32 minLength, u32 maxLength, u8* mac)
{
    u32 inner[5];
    KeyBlock(inner, key, 0x36);
    // Whole blocks that every length in the range fills with data.
    const u32 open = minLength / 64;
    if (open)
        SHA1Blocks(inner, msg, open);
    // The blocks where the data may end: each is built by masks and
    // compressed, and the state after the one that really ends the padded
    // message is kept.
    const u32 last = (maxLength + 8) / 64;
    const u32 final = (length + 8) / 64;
    u8 bits[8];
    StoreBE64(bits, ((u64)length + 64) * 8);
    u32 result[5] = {0, 0, 0, 0, 0};
    u8 block[64];
    for (u32 b = open; b <= last; ++b) {
        const u32 isFinal = CtEqualMask(b, final);
        for (u32 j = 0; j < 64; ++j) {
            const u32 at = 64 * b + j;
            const u32 v = at < maxLength ? msg[at] : 0;
            u32 x = (v & CtLessMask(at, length)) | (0x80 & CtEqualMask(at, length));
            if (j >= 56)
                x = (x & ~isFinal) | (bits[j - 56] & isFinal);
            block[j] = (u8)x;
        }
        Compress(inner, block);
        for (int k = 0; k < 5; ++k)
            result[k] |= inner[k] & isFinal;
    }
    u32 outer[5];
    KeyBlock(outer, key, 0x5C);
    memset(block, 0, sizeof block);
    for (int k = 0; k < 5; ++k)
        StoreBE32(block + 4 * k, result[k]);
    block[20] = 0x80;
    StoreBE64(block + 56, (64 + 20) * 8);
    Compress(outer, block);
    for (int k = 0; k < 5; ++k)
        StoreBE32(mac + 4 * k, outer[k]);
    CryptoWipe(inner, sizeof inner);
    CryptoWipe(outer, sizeof outer);
    CryptoWipe(result, sizeof result);
    CryptoWipe(block, sizeof block);
}

bool TLS12CbcSeal(cBlockCBC* cipher, const u8* macKey, u64 sequence, u8 type, const u8* content, u32 n, const u8* iv,
                  u8* out)
{
    if (!cipher || !macKey || !iv || !out || (n && !content) || n > 16384)
        return false;
    const u32 total = TLS12CbcRecordLength(n);
    const u32 p = total - 5 - kTLS12IvLength;
    // The pseudo-header goes just before the content, where the IV will
    // be, so that the MAC runs over one contiguous range.
    u8* data = out + 5 + kTLS12IvLength;
    if (n)
        memcpy(data, content, n);
    PseudoHeader(data - 13, sequence, type, 3, 3, n);
    TLS12HmacSha1(macKey, data - 13, 13 + n, 13 + n, 13 + n, data + n);
    const u8 pad = (u8)(p - n - kTLS12MacLength - 1);
    memset(data + n + kTLS12MacLength, pad, (size_t)pad + 1);
    out[0] = type;
    out[1] = 3;
    out[2] = 3;
    StoreBE16(out + 3, (u16)(kTLS12IvLength + p));
    memcpy(out + 5, iv, kTLS12IvLength);
    cipher->SetIV(iv, kTLS12IvLength);
    return cipher->Encrypt(data, data, p);
}

bool TLS12CbcOpen(cBlockCBC* cipher, const u8* macKey, u64 sequence, const u8* header, u8* body, u32 length,
                  u32* contentLength)
{
    if (!cipher || !macKey || !header || !body || length % 16 || length < 48 || length > kTLS12MaxCiphertext)
        return false;
    cipher->SetIV(body, kTLS12IvLength);
    if (!cipher->Decrypt(body + kTLS12IvLength, body + kTLS12IvLength, length - kTLS12IvLength))
        return false;
    // The longest padding this length can hold, at most 15: public.
    const u32 room = length - kTLS12MinRecord;
    const u32 maxPad = room < 15 ? room : 15;
    const u32 p = body[length - 1];
    const u32 good = CtLessMask(p, maxPad + 1);
    const u32 pad = p & good;
    // Every byte that could be padding is looked at.
    u32 diff = 0;
    for (u32 i = 0; i < maxPad; ++i)
        diff |= ((u32)body[length - 2 - i] ^ pad) & CtLessMask(i, pad);
    const u32 n = length - kTLS12MinRecord - pad;
    // The pseudo-header takes the place of the IV's last 13 bytes.
    u8* msg = body + kTLS12IvLength - 13;
    PseudoHeader(msg, sequence, header[0], header[1], header[2], n);
    u8 mac[kTLS12MacLength];
    TLS12HmacSha1(macKey, msg, 13 + n, 13 + length - kTLS12MinRecord - maxPad, 13 + length - kTLS12MinRecord, mac);
    // The received MAC, read from every place the padding may put it.
    u8 got[kTLS12MacLength] = {0};
    for (u32 c = 0; c <= maxPad; ++c) {
        const u8 sel = (u8)CtEqualMask(c, pad);
        const u8* at = body + length - 1 - kTLS12MacLength - c;
        for (u32 j = 0; j < kTLS12MacLength; ++j)
            got[j] |= at[j] & sel;
    }
    for (u32 j = 0; j < kTLS12MacLength; ++j)
        diff |= (u32)(mac[j] ^ got[j]);
    const u32 ok = good & CtEqualMask(diff, 0);
    CryptoWipe(mac, sizeof mac);
    CryptoWipe(got, sizeof got);
    *contentLength = n & ok;
    return ok != 0;
}
