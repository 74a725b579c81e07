#include "checksum.h"

#include "byteorder.h"

#include <string.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define KV_CRC32_CLMUL 1
#endif

namespace {

// Entry i of a reflected table is the remainder of the byte value i
// processed bit by bit; tables 1 to 15 extend table 0 so that sixteen
// bytes can be folded in per step (each byte still takes one look-up).
template <class T, T Generator, int Slices>
struct sReflectedTables {
    T t[Slices][256];
    constexpr sReflectedTables() : t()
    {
        for (unsigned i = 0; i < 256; ++i) {
            T r = T(i);
            for (int k = 0; k < 8; ++k)
                r = (r & 1) ? T((r >> 1) ^ Generator) : T(r >> 1);
            t[0][i] = r;
        }
        for (unsigned i = 0; i < 256; ++i)
            for (int s = 1; s < Slices; ++s)
                t[s][i] = T((t[s - 1][i] >> 8) ^ t[0][t[s - 1][i] & 0xFF]);
    }
};

struct sMsbTable {
    u32 t[256];
    constexpr sMsbTable() : t()
    {
        for (u32 i = 0; i < 256; ++i) {
            u32 r = i << 24;
            for (int k = 0; k < 8; ++k)
                r = (r & 0x80000000u) ? (r << 1) ^ kCrc32MsbGenerator : r << 1;
            t[i] = r;
        }
    }
};

constexpr sReflectedTables<u32, kCrc32Generator, 16> kCrc32Tables;
constexpr sReflectedTables<u32, kCrc32cGenerator, 1> kCrc32cTable;
constexpr sReflectedTables<u64, kCrc64Generator, 1> kCrc64Table;
constexpr sMsbTable kCrc32MsbTable;

// The reflected CRC-32 loop over the bytes, sixteen at a time.
u32 Crc32Tables(u32 c, const u8* p, i64 len)
{
    const u32(*t)[256] = kCrc32Tables.t;
    while (len >= 16) {
        u32 w0 = LoadLE32(p) ^ c;
        u32 w1 = LoadLE32(p + 4);
        u32 w2 = LoadLE32(p + 8);
        u32 w3 = LoadLE32(p + 12);
        c = t[15][w0 & 0xFF] ^ t[14][(w0 >> 8) & 0xFF] ^ t[13][(w0 >> 16) & 0xFF] ^ t[12][w0 >> 24] ^ t[11][w1 & 0xFF] ^
            t[10][(w1 >> 8) & 0xFF] ^ t[9][(w1 >> 16) & 0xFF] ^ t[8][w1 >> 24] ^ t[7][w2 & 0xFF] ^
            t[6][(w2 >> 8) & 0xFF] ^ t[5][(w2 >> 16) & 0xFF] ^ t[4][w2 >> 24] ^ t[3][w3 & 0xFF] ^
            t[2][(w3 >> 8) & 0xFF] ^ t[1][(w3 >> 16) & 0xFF] ^ t[0][w3 >> 24];
        p += 16;
        len -= 16;
    }
    while (len-- > 0)
        c = (c >> 8) ^ t[0][(c ^ *p++) & 0xFF];
    return c;
}

#ifdef KV_CRC32_CLMUL
// CRC-32 of a whole number of 16-byte blocks, at least four, by folding
// with carry-less multiplication: four lanes of 128 bits are folded 512
// bits ahead, then into one lane, then reduced to 32 bits (Barrett). The
// constants are x^n mod P for the fold distances and the reduction values
// of the reflected generator. c and the result are the CRC register, as in
// Crc32Tables.
__attribute__((target("pclmul,sse4.1"))) u32 Crc32Clmul(u32 c, const u8* p, i64 len)
{
    const __m128i k1k2 = _mm_set_epi64x(0x01C6E41596ll, 0x0154442BD4ll);
    const __m128i k3k4 = _mm_set_epi64x(0x00CCAA009Ell, 0x01751997D0ll);
    const __m128i k5 = _mm_set_epi64x(0, 0x0163CD6124ll);
    const __m128i poly = _mm_set_epi64x(0x01F7011641ll, 0x01DB710641ll);
    const __m128i low32 = _mm_setr_epi32(~0, 0, ~0, 0);

    __m128i x1 = _mm_loadu_si128((const __m128i*)(p + 0x00));
    __m128i x2 = _mm_loadu_si128((const __m128i*)(p + 0x10));
    __m128i x3 = _mm_loadu_si128((const __m128i*)(p + 0x20));
    __m128i x4 = _mm_loadu_si128((const __m128i*)(p + 0x30));
    x1 = _mm_xor_si128(x1, _mm_cvtsi32_si128((int)c));
    p += 64;
    len -= 64;
    while (len >= 64) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k1k2, 0x00);
        __m128i x6 = _mm_clmulepi64_si128(x2, k1k2, 0x00);
        __m128i x7 = _mm_clmulepi64_si128(x3, k1k2, 0x00);
        __m128i x8 = _mm_clmulepi64_si128(x4, k1k2, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k1k2, 0x11);
        x2 = _mm_clmulepi64_si128(x2, k1k2, 0x11);
        x3 = _mm_clmulepi64_si128(x3, k1k2, 0x11);
        x4 = _mm_clmulepi64_si128(x4, k1k2, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, x5), _mm_loadu_si128((const __m128i*)(p + 0x00)));
        x2 = _mm_xor_si128(_mm_xor_si128(x2, x6), _mm_loadu_si128((const __m128i*)(p + 0x10)));
        x3 = _mm_xor_si128(_mm_xor_si128(x3, x7), _mm_loadu_si128((const __m128i*)(p + 0x20)));
        x4 = _mm_xor_si128(_mm_xor_si128(x4, x8), _mm_loadu_si128((const __m128i*)(p + 0x30)));
        p += 64;
        len -= 64;
    }
    // Four lanes into one, then any further 16-byte blocks.
    const __m128i lanes[3] = {x2, x3, x4};
    for (const __m128i& next : lanes) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, next), x5);
    }
    while (len >= 16) {
        __m128i x5 = _mm_clmulepi64_si128(x1, k3k4, 0x00);
        x1 = _mm_clmulepi64_si128(x1, k3k4, 0x11);
        x1 = _mm_xor_si128(_mm_xor_si128(x1, _mm_loadu_si128((const __m128i*)p)), x5);
        p += 16;
        len -= 16;
    }
    // 128 bits to 64, then the Barrett reduction to 32.
    __m128i x2r = _mm_clmulepi64_si128(x1, k3k4, 0x10);
    x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2r);
    x2r = _mm_srli_si128(x1, 4);
    x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, low32), k5, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    x2r = _mm_and_si128(x1, low32);
    x2r = _mm_clmulepi64_si128(x2r, poly, 0x10);
    x2r = _mm_and_si128(x2r, low32);
    x2r = _mm_clmulepi64_si128(x2r, poly, 0x00);
    x1 = _mm_xor_si128(x1, x2r);
    return (u32)_mm_extract_epi32(x1, 1);
}

bool HaveClmul()
{
    static const bool have = (__builtin_cpu_init(),
                              __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1"));
    return have;
}
#endif

// The CRC-32 register after the bytes: carry-less multiplication for the
// bulk where the processor has it, the tables for the rest.
u32 Crc32Update(u32 c, const u8* p, i64 len)
{
#ifdef KV_CRC32_CLMUL
    if (len >= 64 && HaveClmul()) {
        i64 bulk = len & ~i64(15);
        c = Crc32Clmul(c, p, bulk);
        p += bulk;
        len -= bulk;
    }
#endif
    return Crc32Tables(c, p, len);
}

template <class T>
T ReflectedUpdate(const T* table, T c, const u8* p, i64 len)
{
    for (i64 i = 0; i < len; ++i)
        c = T((c >> 8) ^ table[(c ^ p[i]) & 0xFF]);
    return c;
}

inline u32 MsbStep(u32 c, u8 b)
{
    return (c << 8) ^ kCrc32MsbTable.t[((c >> 24) ^ b) & 0xFF];
}

} // namespace

u32 Crc32(const void* data, i64 len)
{
    if (!data || len < 1)
        return 0;
    return Crc32Update(0xFFFFFFFFu, (const u8*)data, len) ^ 0xFFFFFFFFu;
}

u32 Crc32Raw(const void* data, i64 len)
{
    if (!data || len < 1)
        return 0;
    return Crc32Update(0, (const u8*)data, len);
}

u32 Crc32Step(u8 byte, u32 running)
{
    return (running >> 8) ^ kCrc32Tables.t[0][(running ^ byte) & 0xFF];
}

u32 Crc32c(u32 running, const void* data, i64 len)
{
    if (!data)
        return 0;
    if (len < 1)
        return ~running;
    return ~ReflectedUpdate(kCrc32cTable.t[0], running, (const u8*)data, len);
}

u32 Crc32Msb(const void* data, i64 len)
{
    if (!data || len < 1)
        return 0;
    const u8* p = (const u8*)data;
    u32 c = 0xFFFFFFFFu;
    for (i64 i = 0; i < len; ++i) {
        c ^= u32(p[i]) << 24;
        for (int k = 0; k < 8; ++k)
            c = (c & 0x80000000u) ? (c << 1) ^ kCrc32MsbGenerator : c << 1;
    }
    return c ^ 0xFFFFFFFFu;
}

u32 PosixCksum(const void* data, i64 len)
{
    if (!data || len < 1)
        return 0;
    const u8* p = (const u8*)data;
    u32 c = 0;
    for (i64 i = 0; i < len; ++i)
        c = MsbStep(c, p[i]);
    // The length follows the data, least significant byte first, in as
    // many bytes as it needs.
    for (u64 n = (u64)len; n; n >>= 8)
        c = MsbStep(c, u8(n & 0xFF));
    return ~c;
}

u32 Adler32(const void* data, i64 len)
{
    if (!data)
        return 0;
    if (len < 1)
        return 1;
    const u32 kMod = 65521;
    // 5552 bytes is the longest run whose sums cannot overflow 32 bits
    // before they are reduced.
    const i64 kRun = 5552;
    const u8* p = (const u8*)data;
    u32 a = 1, b = 0;
    while (len > 0) {
        i64 n = len < kRun ? len : kRun;
        len -= n;
        while (n-- > 0) {
            a += *p++;
            b += a;
        }
        a %= kMod;
        b %= kMod;
    }
    return (b << 16) | a;
}

u64 Crc64Raw(const void* data, i64 len)
{
    if (!data || len < 1)
        return 0;
    return ReflectedUpdate(kCrc64Table.t[0], u64(0), (const u8*)data, len);
}

u64 Crc64(const void* data, i64 len)
{
    if (!data || len < 1)
        return 0;
    return ReflectedUpdate(kCrc64Table.t[0], ~u64(0), (const u8*)data, len) ^ ~u64(0);
}

u32 SumBytes(const void* data, i64 len)
{
    if (!data || len < 1)
        return 0;
    const u8* p = (const u8*)data;
    u32 s = 0;
    for (i64 i = 0; i < len; ++i)
        s += p[i];
    return s;
}

u32 SumU16(const void* data, i64 len)
{
    if (!data || len < 2)
        return 0;
    const u8* p = (const u8*)data;
    u32 s = 0;
    for (i64 i = 0; i + 1 < len; i += 2) {
        u16 v;
        memcpy(&v, p + i, 2);
        s += v;
    }
    return s;
}

u32 SumU32(const void* data, i64 len)
{
    if (!data || len < 4)
        return 0;
    const u8* p = (const u8*)data;
    u32 s = 0;
    for (i64 i = 0; i + 3 < len; i += 4) {
        u32 v;
        memcpy(&v, p + i, 4);
        s += v;
    }
    return s;
}
