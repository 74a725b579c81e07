/*
 * Runs AES on 16-byte blocks, with table lookups in portable code or with the x86 AES instructions
 * when the CPU reports them. A key is first expanded into a schedule, and encryption and
 * decryption need different ones: the decryption schedule is the encryption one reversed and
 * transformed. Both the portable and the instruction paths read the same schedule layout, so the
 * choice can be made at each call. CBC and key unwrapping are built on the single-block calls, and
 * cAESCipher keeps one schedule for each direction, which SetKey must fill before blocks are
 * processed.
 */
#include "aes.h"

#include "aes_hw.h"
#include "byteorder.h"
#include "hwaccel.h"
#include "wipe.h"

#include <new>
#include <string.h>

#include "aes_tables.inc"

// Clears the round keys whenever a schedule goes out of scope, so functions with a local schedule
// need no wipe of their own on their return paths.
sAESKeySchedule::~sAESKeySchedule()
{
    CryptoWipe(this, sizeof *this);
}

namespace {

u32 SubWord(u32 w)
{
    // Each lane of a kAESTe4 entry holds the same S-box byte, so masking one lane substitutes a
    // byte and leaves it in place without shifts.
    return (kAESTe4[w >> 24] & 0xFF000000u) ^ (kAESTe4[(w >> 16) & 0xFF] & 0x00FF0000u) ^
           (kAESTe4[(w >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTe4[w & 0xFF] & 0x000000FFu);
}

// InvMixColumns of one word: the S-box is undone by Td after Te4.
u32 InvMixWord(u32 w)
{
    return kAESTd0[kAESTe4[w >> 24] & 0xFF] ^ kAESTd1[kAESTe4[(w >> 16) & 0xFF] & 0xFF] ^
           kAESTd2[kAESTe4[(w >> 8) & 0xFF] & 0xFF] ^ kAESTd3[kAESTe4[w & 0xFF] & 0xFF];
}

// One full encryption round from state words i0..i3 into o0..o3. The tables merge the S-box with
// MixColumns, and taking each byte from the next word along does ShiftRows. Output and input must
// be different variables, since each output word reads all four input words.
#define AES_ER(o, i, k) \
    o##0 = kAESTe0[i##0 >> 24] ^ kAESTe1[(i##1 >> 16) & 0xFF] ^ kAESTe2[(i##2 >> 8) & 0xFF] ^ kAESTe3[i##3 & 0xFF] ^ \
           (k)[0]; \
    o##1 = kAESTe0[i##1 >> 24] ^ kAESTe1[(i##2 >> 16) & 0xFF] ^ kAESTe2[(i##3 >> 8) & 0xFF] ^ kAESTe3[i##0 & 0xFF] ^ \
           (k)[1]; \
    o##2 = kAESTe0[i##2 >> 24] ^ kAESTe1[(i##3 >> 16) & 0xFF] ^ kAESTe2[(i##0 >> 8) & 0xFF] ^ kAESTe3[i##1 & 0xFF] ^ \
           (k)[2]; \
    o##3 = kAESTe0[i##3 >> 24] ^ kAESTe1[(i##0 >> 16) & 0xFF] ^ kAESTe2[(i##1 >> 8) & 0xFF] ^ kAESTe3[i##2 & 0xFF] ^ \
           (k)[3];

// The decryption round. The bytes come from the words in the opposite rotation (0, 3, 2, 1 instead
// of 0, 1, 2, 3), which undoes ShiftRows.
#define AES_DR(o, i, k) \
    o##0 = kAESTd0[i##0 >> 24] ^ kAESTd1[(i##3 >> 16) & 0xFF] ^ kAESTd2[(i##2 >> 8) & 0xFF] ^ kAESTd3[i##1 & 0xFF] ^ \
           (k)[0]; \
    o##1 = kAESTd0[i##1 >> 24] ^ kAESTd1[(i##0 >> 16) & 0xFF] ^ kAESTd2[(i##3 >> 8) & 0xFF] ^ kAESTd3[i##2 & 0xFF] ^ \
           (k)[1]; \
    o##2 = kAESTd0[i##2 >> 24] ^ kAESTd1[(i##1 >> 16) & 0xFF] ^ kAESTd2[(i##0 >> 8) & 0xFF] ^ kAESTd3[i##3 & 0xFF] ^ \
           (k)[2]; \
    o##3 = kAESTd0[i##3 >> 24] ^ kAESTd1[(i##2 >> 16) & 0xFF] ^ kAESTd2[(i##1 >> 8) & 0xFF] ^ kAESTd3[i##0 & 0xFF] ^ \
           (k)[3];

void EncryptPortable(const u8* in, u8* out, const sAESKeySchedule* ks)
{
    const u32* rk = ks->words;
    // The whole block is loaded before anything is stored, so in and out may be the same buffer.
    u32 s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1];
    u32 s2 = LoadBE32(in + 8) ^ rk[2], s3 = LoadBE32(in + 12) ^ rk[3];
    u32 t0, t1, t2, t3;
    // The rounds alternate between s and t to avoid copying the state. Nine rounds run here and
    // each longer key adds two, so the count is odd (9, 11 or 13) and the state ends in t, where
    // the last round reads it.
    AES_ER(t, s, rk + 4)
    AES_ER(s, t, rk + 8)
    AES_ER(t, s, rk + 12)
    AES_ER(s, t, rk + 16)
    AES_ER(t, s, rk + 20)
    AES_ER(s, t, rk + 24)
    AES_ER(t, s, rk + 28)
    AES_ER(s, t, rk + 32)
    AES_ER(t, s, rk + 36)
    u32 rounds = 10;
    if (ks->rounds == 12 || ks->rounds == 14) {
        AES_ER(s, t, rk + 40)
        AES_ER(t, s, rk + 44)
        rounds = 12;
        if (ks->rounds == 14) {
            AES_ER(s, t, rk + 48)
            AES_ER(t, s, rk + 52)
            rounds = 14;
        }
    }
    // The last round key follows the full rounds: word 40 for 10 rounds, 48 for 12, 56 for 14.
    rk += 4 * rounds;
    // The last round has no MixColumns, so it uses the plain S-box table, masked to one byte per
    // lane.
    s0 = (kAESTe4[t0 >> 24] & 0xFF000000u) ^ (kAESTe4[(t1 >> 16) & 0xFF] & 0x00FF0000u) ^
         (kAESTe4[(t2 >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTe4[t3 & 0xFF] & 0xFFu) ^ rk[0];
    s1 = (kAESTe4[t1 >> 24] & 0xFF000000u) ^ (kAESTe4[(t2 >> 16) & 0xFF] & 0x00FF0000u) ^
         (kAESTe4[(t3 >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTe4[t0 & 0xFF] & 0xFFu) ^ rk[1];
    s2 = (kAESTe4[t2 >> 24] & 0xFF000000u) ^ (kAESTe4[(t3 >> 16) & 0xFF] & 0x00FF0000u) ^
         (kAESTe4[(t0 >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTe4[t1 & 0xFF] & 0xFFu) ^ rk[2];
    s3 = (kAESTe4[t3 >> 24] & 0xFF000000u) ^ (kAESTe4[(t0 >> 16) & 0xFF] & 0x00FF0000u) ^
         (kAESTe4[(t1 >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTe4[t2 & 0xFF] & 0xFFu) ^ rk[3];
    StoreBE32(out, s0);
    StoreBE32(out + 4, s1);
    StoreBE32(out + 8, s2);
    StoreBE32(out + 12, s3);
}

void DecryptPortable(const u8* in, u8* out, const sAESKeySchedule* ks)
{
    const u32* rk = ks->words;
    u32 s0 = LoadBE32(in) ^ rk[0], s1 = LoadBE32(in + 4) ^ rk[1];
    u32 s2 = LoadBE32(in + 8) ^ rk[2], s3 = LoadBE32(in + 12) ^ rk[3];
    u32 t0, t1, t2, t3;
    // Same alternation as in encryption, but the round keys must come from AESExpandDecryptKey:
    // these tables apply InvMixColumns before the key is added, so the inner keys have to be
    // transformed to match.
    AES_DR(t, s, rk + 4)
    AES_DR(s, t, rk + 8)
    AES_DR(t, s, rk + 12)
    AES_DR(s, t, rk + 16)
    AES_DR(t, s, rk + 20)
    AES_DR(s, t, rk + 24)
    AES_DR(t, s, rk + 28)
    AES_DR(s, t, rk + 32)
    AES_DR(t, s, rk + 36)
    u32 rounds = 10;
    if (ks->rounds == 12 || ks->rounds == 14) {
        AES_DR(s, t, rk + 40)
        AES_DR(t, s, rk + 44)
        rounds = 12;
        if (ks->rounds == 14) {
            AES_DR(s, t, rk + 48)
            AES_DR(t, s, rk + 52)
            rounds = 14;
        }
    }
    rk += 4 * rounds;
    // The last round uses the inverse S-box alone, which is why the final round key is left
    // untransformed by the key expansion.
    s0 = (kAESTd4[t0 >> 24] & 0xFF000000u) ^ (kAESTd4[(t3 >> 16) & 0xFF] & 0x00FF0000u) ^
         (kAESTd4[(t2 >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTd4[t1 & 0xFF] & 0xFFu) ^ rk[0];
    s1 = (kAESTd4[t1 >> 24] & 0xFF000000u) ^ (kAESTd4[(t0 >> 16) & 0xFF] & 0x00FF0000u) ^
         (kAESTd4[(t3 >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTd4[t2 & 0xFF] & 0xFFu) ^ rk[1];
    s2 = (kAESTd4[t2 >> 24] & 0xFF000000u) ^ (kAESTd4[(t1 >> 16) & 0xFF] & 0x00FF0000u) ^
         (kAESTd4[(t0 >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTd4[t3 & 0xFF] & 0xFFu) ^ rk[2];
    s3 = (kAESTd4[t3 >> 24] & 0xFF000000u) ^ (kAESTd4[(t2 >> 16) & 0xFF] & 0x00FF0000u) ^
         (kAESTd4[(t1 >> 8) & 0xFF] & 0x0000FF00u) ^ (kAESTd4[t0 & 0xFF] & 0xFFu) ^ rk[3];
    StoreBE32(out, s0);
    StoreBE32(out + 4, s1);
    StoreBE32(out + 8, s2);
    StoreBE32(out + 12, s3);
}

#undef AES_ER
#undef AES_DR

#ifdef KV_AES_X86
KV_AES_TARGET void EncryptNI(const u8* in, u8* out, const sAESKeySchedule* ks)
{
    u32 rounds = AESRoundsOf(ks);
    __m128i x = _mm_xor_si128(_mm_loadu_si128((const __m128i*)in), AESRoundKeyNI(ks, 0));
    for (u32 r = 1; r < rounds; ++r)
        x = _mm_aesenc_si128(x, AESRoundKeyNI(ks, r));
    // The final round needs its own instruction because it leaves out MixColumns.
    x = _mm_aesenclast_si128(x, AESRoundKeyNI(ks, rounds));
    _mm_storeu_si128((__m128i*)out, x);
}

// The decryption schedule already holds the equivalent inverse cipher's
// keys, which is what the instruction expects.
KV_AES_TARGET void DecryptNI(const u8* in, u8* out, const sAESKeySchedule* ks)
{
    u32 rounds = AESRoundsOf(ks);
    __m128i x = _mm_xor_si128(_mm_loadu_si128((const __m128i*)in), AESRoundKeyNI(ks, 0));
    for (u32 r = 1; r < rounds; ++r)
        x = _mm_aesdec_si128(x, AESRoundKeyNI(ks, r));
    x = _mm_aesdeclast_si128(x, AESRoundKeyNI(ks, rounds));
    _mm_storeu_si128((__m128i*)out, x);
}

// CBC decryption of whole blocks, four at a time: the round keys are
// loaded once and the rounds of four blocks overlap.
KV_AES_TARGET void CBCDecryptNI(const u8* in, u8* out, i64 count, u8* chain, const sAESKeySchedule* ks)
{
    // Room for the largest schedule: 14 rounds plus the initial key.
    __m128i rk[15];
    const u32 rounds = AESRoundsOf(ks);
    AESLoadKeysNI(ks, rk, rounds);
    __m128i prev = _mm_loadu_si128((const __m128i*)chain);
    i64 i = 0;
    for (; count - i >= 4; i += 4) {
        __m128i c[4], x[4];
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            // The ciphertext is kept in c because it is the chaining value of the following block,
            // and storing the plaintext overwrites it when out equals in.
            c[k] = _mm_loadu_si128((const __m128i*)(in + 16 * (i + k)));
            x[k] = _mm_xor_si128(c[k], rk[0]);
        }
        for (u32 r = 1; r < rounds; ++r) {
            const __m128i key = rk[r];
#pragma GCC unroll 4
            for (int k = 0; k < 4; ++k)
                x[k] = _mm_aesdec_si128(x[k], key);
        }
#pragma GCC unroll 4
        for (int k = 0; k < 4; ++k) {
            // Block k is chained with ciphertext k - 1, and the first of the four with the last
            // ciphertext of the previous batch or the caller's chain value.
            x[k] = _mm_xor_si128(_mm_aesdeclast_si128(x[k], rk[rounds]), k ? c[k - 1] : prev);
            _mm_storeu_si128((__m128i*)(out + 16 * (i + k)), x[k]);
        }
        prev = c[3];
    }
    // The zero to three blocks left over: a count of 6 gives one batch of four and two passes
    // here.
    for (; i < count; ++i) {
        const __m128i c = _mm_loadu_si128((const __m128i*)(in + 16 * i));
        __m128i x = _mm_xor_si128(c, rk[0]);
        for (u32 r = 1; r < rounds; ++r)
            x = _mm_aesdec_si128(x, rk[r]);
        x = _mm_xor_si128(_mm_aesdeclast_si128(x, rk[rounds]), prev);
        _mm_storeu_si128((__m128i*)(out + 16 * i), x);
        prev = c;
    }
    // Hands back the last ciphertext block, so a following call can continue the same stream.
    _mm_storeu_si128((__m128i*)chain, prev);
    CryptoWipe(rk, sizeof rk);
}
#endif

} // namespace

// ---- raw layer

bool AESIsValidKeyBits(i64 keyBits)
{
    return keyBits == 128 || keyBits == 192 || keyBits == 256;
}

int AESExpandEncryptKey(const u8* key, u32 keyBits, sAESKeySchedule* schedule)
{
    if (!key || !AESIsValidKeyBits(keyBits))
        return 0;
    // The key's word count fixes the rest: 128 bits give 4 words, 10 rounds and 44 schedule words;
    // 192 give 6, 12 and 52; 256 give 8, 14 and 60.
    u32 nk = keyBits / 32, rounds = nk + 6, total = 4 * (rounds + 1);
    u32* w = schedule->words;
    for (u32 i = 0; i < nk; ++i)
        w[i] = LoadBE32(key + 4 * i);
    for (u32 i = nk; i < total; ++i) {
        u32 t = w[i - 1];
        // The first word of each key-sized group is rotated, substituted and mixed with a round
        // constant; for 128 bits, word 4 uses constant 0 and word 40 constant 9. Only 256-bit keys
        // also substitute the middle word of a group.
        if (i % nk == 0)
            t = SubWord(Rotl32(t, 8)) ^ kAESRcon[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            t = SubWord(t);
        w[i] = w[i - nk] ^ t;
    }
    // Clears the unused tail, so that reusing a schedule for a shorter key leaves no words of the
    // longer one.
    for (u32 i = total; i < 60; ++i)
        w[i] = 0;
    schedule->rounds = rounds;
    return 1;
}

int AESExpandDecryptKey(const u8* key, u32 keyBits, sAESKeySchedule* schedule)
{
    if (!AESExpandEncryptKey(key, keyBits, schedule))
        return 0;
    u32* w = schedule->words;
    u32 rounds = schedule->rounds;
    // Reverses the order of the round keys but keeps the four words inside each. With 10 rounds,
    // words 0-3 swap with 40-43, 4-7 with 36-39, and the middle key at 20 stays.
    for (u32 i = 0, j = 4 * rounds; i < j; i += 4, j -= 4)
        for (u32 k = 0; k < 4; ++k) {
            u32 t = w[i + k];
            w[i + k] = w[j + k];
            w[j + k] = t;
        }
    // Transforms the inner round keys only; the first and last are added outside the rounds that
    // contain InvMixColumns.
    for (u32 i = 4; i < 4 * rounds; ++i)
        w[i] = InvMixWord(w[i]);
    return 1;
}

void AESEncryptRaw(const u8* in, u8* out, const sAESKeySchedule* schedule)
{
#ifdef KV_AES_X86
    if (CryptoHardwareFeatures() & kCryptoHwAES) {
        EncryptNI(in, out, schedule);
        return;
    }
#endif
    EncryptPortable(in, out, schedule);
}

void AESDecryptRaw(const u8* in, u8* out, const sAESKeySchedule* schedule)
{
#ifdef KV_AES_X86
    if (CryptoHardwareFeatures() & kCryptoHwAES) {
        DecryptNI(in, out, schedule);
        return;
    }
#endif
    DecryptPortable(in, out, schedule);
}

// CBC over length bytes, with iv updated after each whole block so that calls can be chained at
// 16-byte boundaries. The schedule must be the one expanded for the chosen direction.
bool AESCBCRaw(const u8* in, u8* out, u32 length, const sAESKeySchedule* schedule, u8* iv, bool encrypt)
{
    if (!in || !out || !schedule || !iv)
        return false;
    u8 block[16];
    u32 whole = length / 16, rest = length % 16;
    for (u32 b = 0; b < whole; ++b, in += 16, out += 16) {
        if (encrypt) {
            for (int i = 0; i < 16; ++i)
                block[i] = in[i] ^ iv[i];
            AESEncryptRaw(block, out, schedule);
            memcpy(iv, out, 16);
        } else {
            // Saves the ciphertext before decrypting, since it becomes the next iv and out may be
            // the same buffer as in.
            memcpy(block, in, 16);
            AESDecryptRaw(block, out, schedule);
            for (int i = 0; i < 16; ++i)
                out[i] ^= iv[i];
            memcpy(iv, block, 16);
        }
    }
    // An encrypted tail acts as if padded with zeros and writes a full 16 bytes: length 20 needs
    // room for 32 in out. A decrypted tail reads a full 16 bytes from in, writes just rest bytes
    // and leaves iv as it was.
    if (rest) {
        if (encrypt) {
            memcpy(block, iv, 16);
            for (u32 i = 0; i < rest; ++i)
                block[i] ^= in[i];
            AESEncryptRaw(block, out, schedule);
            memcpy(iv, out, 16);
        } else {
            AESDecryptRaw(in, block, schedule);
            for (u32 i = 0; i < rest; ++i)
                out[i] = block[i] ^ iv[i];
        }
    }
    CryptoWipe(block, sizeof block);
    return true;
}

namespace {

// The key-unwrapping rounds over n blocks in r (8 bytes each).
void UnwrapRounds(u8* a, u8* r, u32 n, const sAESKeySchedule* ks)
{
    u8 b[16];
    for (int j = 5; j >= 0; --j)
        for (u32 i = n; i >= 1; --i) {
            // The step counter runs backwards from 6n to 1; with n = 2 the first pass has j = 5, i
            // = 2 and t = 12. It is xored big-endian into the low half of the 8-byte register a,
            // undoing what wrapping mixed in.
            u32 t = n * (u32)j + i;
            u8 tb[4];
            StoreBE32(tb, t);
            for (int k = 0; k < 4; ++k)
                a[4 + k] ^= tb[k];
            memcpy(b, a, 8);
            memcpy(b + 8, r + 8 * (i - 1), 8);
            AESDecryptRaw(b, b, ks);
            memcpy(a, b, 8);
            memcpy(r + 8 * (i - 1), b + 8, 8);
        }
    CryptoWipe(b, sizeof b);
}

} // namespace

bool AESKeyUnwrap(const u8* kek, u32 kekBits, const u8* wrapped, i32 unwrappedLength, u8* out)
{
    if (!wrapped || !out || unwrappedLength < 0)
        return false;
    sAESKeySchedule ks;
    if (!AESExpandDecryptKey(kek, kekBits, &ks))
        return false;
    // unwrappedLength counts the key without the 8-byte check value in front: 16 gives n = 2 and
    // reads 24 bytes of wrapped.
    u32 n = (u32)unwrappedLength / 8;
    u8 a[8];
    // The check value is taken out before the move, because out may overlap wrapped.
    memcpy(a, wrapped, 8);
    memmove(out, wrapped + 8, 8 * (size_t)n);
    UnwrapRounds(a, out, n, &ks);
    // Unwrapping with the right key leaves 0xA6 in all eight bytes. Differences are gathered
    // without an early exit, so the time does not depend on which byte differs. out has already
    // been written by then, so its content must be discarded on false.
    u8 bad = 0;
    for (int i = 0; i < 8; ++i)
        bad |= a[i] ^ 0xA6;
    CryptoWipe(a, sizeof a);
    return bad == 0;
}

bool AESKeyUnwrapTagged(const u8* kek, u32 kekBits, const u8* wrapped, i32 wrappedLength, u8* out, u32 expected)
{
    // The length here includes the 8-byte check value, so the minimum of 24 means two blocks of
    // key data.
    if (!wrapped || !out || wrappedLength < 24 || (wrappedLength - 8) % 8)
        return false;
    sAESKeySchedule ks;
    if (!AESExpandDecryptKey(kek, kekBits, &ks))
        return false;
    u32 n = (u32)(wrappedLength - 8) / 8;
    u8 a[8];
    memcpy(a, wrapped, 8);
    memmove(out, wrapped + 8, 8 * (size_t)n);
    UnwrapRounds(a, out, n, &ks);
    // Compares the first four bytes of the recovered check value, read little-endian, with the
    // caller's value: bytes 01 02 03 04 match 0x04030201. As in AESKeyUnwrap, out is filled even
    // when the answer is false.
    u32 check = LoadLE32(a);
    CryptoWipe(a, sizeof a);
    return check == expected;
}

// ---- cAESCipher

cAESCipher::cAESCipher() : keyBits(0), decryptSchedule(), encryptSchedule() {}

cAESCipher::~cAESCipher()
{
    Wipe();
}

u32 cAESCipher::CipherId()
{
    return kAESCipherId;
}

bool cAESCipher::IsValidKeySize(i64 bits)
{
    return AESIsValidKeyBits(bits);
}

i64 cAESCipher::BlockSize()
{
    return kAESBlockSize;
}

bool cAESCipher::SetKey(const u8* key, i64 bits)
{
    // The size is checked as 64 bits before it is narrowed to u32 below, so an oversized value
    // cannot wrap round to a valid one.
    if (!key || !IsValidKeySize(bits))
        return false;
    if (!AESExpandEncryptKey(key, (u32)bits, &encryptSchedule) ||
        !AESExpandDecryptKey(key, (u32)bits, &decryptSchedule))
        return false;
    StoreKeyCopy(key, (u64)(bits + 7) / 8);
    keyBits = (u64)bits;
    return true;
}

void cAESCipher::Wipe()
{
    // keyBits keeps its value, so it does not tell whether a key is still loaded; call SetKey
    // again before further use.
    CryptoWipe(&encryptSchedule, sizeof encryptSchedule);
    CryptoWipe(&decryptSchedule, sizeof decryptSchedule);
    CryptoWipe(keyCopy, (size_t)keyCopyLength);
}

bool cAESCipher::EncryptBlock(const u8* in, u8* out)
{
    if (!in || !out)
        return false;
    AESEncryptRaw(in, out, &encryptSchedule);
    return true;
}

bool cAESCipher::DecryptBlock(const u8* in, u8* out)
{
    if (!in || !out)
        return false;
    AESDecryptRaw(in, out, &decryptSchedule);
    return true;
}

bool cAESCipher::DecryptBlocksCBC(const u8* in, u8* out, i64 count, u8* chain)
{
#ifdef KV_AES_X86
    // False means nothing was decrypted and chain is unchanged, whether for missing hardware
    // support, a null pointer or a count below 1; the caller then has to decrypt block by block.
    if (in && out && chain && count > 0 && (CryptoHardwareFeatures() & kCryptoHwAES)) {
        CBCDecryptNI(in, out, count, chain, &decryptSchedule);
        return true;
    }
#endif
    (void)in;
    (void)out;
    (void)count;
    (void)chain;
    return false;
}

cBlockCipher* cAESCipher::Create()
{
    // Answers null when memory runs out instead of throwing.
    return new (std::nothrow) cAESCipher();
}
