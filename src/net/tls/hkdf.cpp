/*
 * Stretches a secret into keys, IVs and further secrets by chaining HMAC blocks. The public
 * expanding functions only choose the hash: the label variants go through ExpandLabel, which has
 * TLS13BuildHkdfLabel lay out the info bytes and hands them to HkdfExpand for the output.
 * TLS13ExpandLabel adds the choice by suite and asks for one digest's length. No state outlives a
 * call.
 */
#include "hkdf.h"

#include "base/byteorder.h"
#include "net/crypto/wipe.h"

#include <new>
#include <string.h>

namespace {

typedef void (*tHmac)(const void* message, u64 messageLength, const void* key, i64 keyLength, u8* digest);

bool HkdfExpand(tHmac hmac, u32 hashLength, const u8* prk, u32 prkLength, const u8* info, u32 infoLength, u8* out,
                u32 outLength)
{
    if (!out || outLength == 0 || (!prk && prkLength) || (!info && infoLength))
        return false;
    // The block counter is one byte, so 255 blocks is the ceiling, 8160 bytes with SHA-256. The
    // second test keeps workLength from wrapping around.
    if (outLength > 255 * hashLength || infoLength > 0x7FFFFFFF - hashLength - 1)
        return false;
    // previous block | info | counter
    const u32 workLength = hashLength + infoLength + 1;
    u8* work = new (std::nothrow) u8[workLength];
    if (!work)
        return false;
    u8 block[kSHA512DigestSize];
    u32 previous = 0;
    u32 done = 0;
    for (u32 counter = 1; done < outLength; ++counter) {
        // The first round has no previous block, so info starts at offset 0; from the second on it
        // starts at hashLength. With SHA-256 and 48 bytes wanted, round one gives 32 bytes and
        // round two the first 16 of its block.
        memcpy(work, block, previous);
        if (infoLength)
            memcpy(work + previous, info, infoLength);
        work[previous + infoLength] = (u8)counter;
        hmac(work, previous + infoLength + 1, prk, prkLength, block);
        // Each round copies the previous block and info in afresh, so the whole buffer can be
        // wiped here.
        CryptoWipe(work, workLength);
        previous = hashLength;
        const u32 n = outLength - done < hashLength ? outLength - done : hashLength;
        memcpy(out + done, block, n);
        done += n;
    }
    CryptoWipe(block, sizeof block);
    delete[] work;
    return true;
}

bool ExpandLabel(tHmac hmac, u32 hashLength, const u8* secret, u32 secretLength, const u8* context, u32 contextLength,
                 const char* label, u8* out, u32 outLength)
{
    if (!label || (!context && contextLength))
        return false;
    const size_t labelLength = strlen(label);
    // The label's length byte also counts the 6 bytes of the prefix, hence 249 = 255 - 6. Tested
    // before the cast and the sum, the lengths cannot overflow capacity.
    if (labelLength > 249 || contextLength > 255)
        return false;
    const u32 capacity = (u32)labelLength + contextLength + 10;
    u8* info = new (std::nothrow) u8[capacity];
    if (!info)
        return false;
    const u32 n = TLS13BuildHkdfLabel(label, context, contextLength, outLength, info, capacity);
    // A length of 0 means that no label was built, and nothing is then expanded.
    const bool ok = n && HkdfExpand(hmac, hashLength, secret, secretLength, info, n, out, outLength);
    CryptoWipe(info, capacity);
    delete[] info;
    return ok;
}

} // namespace

bool HkdfExpandSha256(const u8* prk, u32 prkLength, const u8* info, u32 infoLength, u8* out, u32 outLength)
{
    return HkdfExpand(HMACSHA256, kSHA256DigestSize, prk, prkLength, info, infoLength, out, outLength);
}

u32 TLS13BuildHkdfLabel(const char* label, const u8* context, u32 contextLength, u32 outLength, u8* out, u32 capacity)
{
    if (!label || !out || (!context && contextLength))
        return 0;
    const size_t labelLength = strlen(label);
    if (labelLength > 249 || contextLength > 255 || outLength > 0xFFFF)
        return 0;
    const u32 total = (u32)labelLength + contextLength + 10;
    if (capacity < total)
        return 0;
    // For the label "key", no context and 16 bytes out, the result is 00 10, 09, the nine bytes of
    // "tls13 key" and 00, which makes 3 + 0 + 10 = 13 bytes.
    StoreBE16(out, (u16)outLength);
    out[2] = (u8)(6 + labelLength);
    memcpy(out + 3, "tls13 ", 6);
    memcpy(out + 9, label, labelLength);
    out[9 + labelLength] = (u8)contextLength;
    if (contextLength)
        memcpy(out + 10 + labelLength, context, contextLength);
    return total;
}

bool HkdfExpandLabelSha256(const u8* secret, u32 secretLength, const u8* context, u32 contextLength, const char* label,
                           u8* out, u32 outLength)
{
    return ExpandLabel(HMACSHA256, kSHA256DigestSize, secret, secretLength, context, contextLength, label, out,
                       outLength);
}

bool HkdfExpandLabelSha384(const u8* secret, u32 secretLength, const u8* context, u32 contextLength, const char* label,
                           u8* out, u32 outLength)
{
    return ExpandLabel(HMACSHA384, kSHA384DigestSize, secret, secretLength, context, contextLength, label, out,
                       outLength);
}

bool TLS13ExpandLabel(const sTLSHashCtx& ctx, const u8* secret, const u8* context, u32 contextLength, const char* label,
                      u8* out)
{
    if (ctx.suite == kTLSAes128GcmSha256)
        return HkdfExpandLabelSha256(secret, kSHA256DigestSize, context, contextLength, label, out, kSHA256DigestSize);
    if (ctx.suite == kTLSAes256GcmSha384)
        return HkdfExpandLabelSha384(secret, kSHA384DigestSize, context, contextLength, label, out, kSHA384DigestSize);
    return false;
}
