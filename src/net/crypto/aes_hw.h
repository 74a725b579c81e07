// AES rounds with the AES-NI instructions over the program's own key
// schedules (whose words hold the key bytes most significant first), for
// the AES and GCM code. Only included where KV_AES_X86 is set; callers
// carry the same target attribute.
#ifndef KV_NET_CRYPTO_AES_HW_H
#define KV_NET_CRYPTO_AES_HW_H

#if defined(__i386__) || defined(__x86_64__)
#define KV_AES_X86 1
#include <immintrin.h>

#include "aes.h"

#define KV_AES_TARGET __attribute__((target("aes,pclmul,sse4.1,ssse3")))

// The schedule runs the rounds beyond the tenth only for 12 or 14 rounds.
inline u32 AESRoundsOf(const sAESKeySchedule* s)
{
    return s->rounds == 12 || s->rounds == 14 ? s->rounds : 10;
}

// Round key r as the instruction wants it: each word byte-swapped.
KV_AES_TARGET inline __m128i AESRoundKeyNI(const sAESKeySchedule* s, u32 r)
{
    const __m128i swap = _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
    return _mm_shuffle_epi8(_mm_loadu_si128((const __m128i*)&s->words[4 * r]), swap);
}

KV_AES_TARGET inline void AESLoadKeysNI(const sAESKeySchedule* s, __m128i* rk, u32 rounds)
{
    for (u32 r = 0; r <= rounds; ++r)
        rk[r] = AESRoundKeyNI(s, r);
}

KV_AES_TARGET inline __m128i AESEncryptNI(__m128i x, const __m128i* rk, u32 rounds)
{
    x = _mm_xor_si128(x, rk[0]);
    for (u32 r = 1; r < rounds; ++r)
        x = _mm_aesenc_si128(x, rk[r]);
    return _mm_aesenclast_si128(x, rk[rounds]);
}

#endif
#endif
