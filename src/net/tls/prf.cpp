/*
 * Stretches a secret into the wanted number of bytes from a chain of HMAC-SHA256 values, working
 * in stack buffers.
 */
#include "prf.h"

#include "net/crypto/sha2.h"
#include "net/crypto/wipe.h"

#include <string.h>

bool TLS12PRF(const u8* secret, u32 secretLength, const char* label, const u8* seed, u32 seedLength, u8* out,
              u32 outLength)
{
    if (!out || !label || (!secret && secretLength) || (!seed && seedLength))
        return false;
    const size_t labelLength = strlen(label);
    enum { kMaxLabelSeed = 1024 };
    // Comparing the seed with what the label leaves free avoids a sum that could wrap.
    if (labelLength > kMaxLabelSeed || seedLength > kMaxLabelSeed - labelLength)
        return false;
    // work = A(i) | label | seed; A(0) is label | seed itself.
    u8 work[kSHA256DigestSize + kMaxLabelSeed];
    u8 a[kSHA256DigestSize];
    u8 block[kSHA256DigestSize];
    const u32 labelSeed = (u32)labelLength + seedLength;
    memcpy(work + kSHA256DigestSize, label, labelLength);
    if (seedLength)
        memcpy(work + kSHA256DigestSize + labelLength, seed, seedLength);
    HMACSHA256(work + kSHA256DigestSize, labelSeed, secret, secretLength, a);
    // A(1) is in a by now. Each round puts A(i) in front of the fixed label and seed and runs HMAC
    // over the lot; 48 bytes take 32 from the first round and 16 from the second.
    for (u32 done = 0; done < outLength;) {
        memcpy(work, a, sizeof a);
        HMACSHA256(work, kSHA256DigestSize + labelSeed, secret, secretLength, block);
        const u32 n = outLength - done < (u32)kSHA256DigestSize ? outLength - done : (u32)kSHA256DigestSize;
        memcpy(out + done, block, n);
        done += n;
        // The chain moves on to A(i+1) only when another block is needed.
        if (done < outLength)
            HMACSHA256(a, sizeof a, secret, secretLength, a);
    }
    CryptoWipe(work, sizeof work);
    CryptoWipe(a, sizeof a);
    CryptoWipe(block, sizeof block);
    return true;
}
