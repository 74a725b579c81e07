#include "bignum.h"

#include <string.h>

namespace {

#if defined(__SIZEOF_INT128__)
typedef unsigned __int128 tWide;
#else
typedef u64 tWide;
#endif

const int kLimbBytes = (int)sizeof(tBigLimb);

// Skips leading zero bytes of a big-endian string.
void Trim(const u8*& p, u32& length)
{
    while (length && *p == 0) {
        ++p;
        --length;
    }
}

// k limbs from a big-endian string that fits in them.
void FromBytes(tBigLimb* out, int k, const u8* p, u32 length)
{
    memset(out, 0, (size_t)k * sizeof(tBigLimb));
    for (u32 i = 0; i < length; ++i) {
        u32 at = length - 1 - i;
        out[at / kLimbBytes] |= (tBigLimb)p[i] << (8 * (at % kLimbBytes));
    }
}

void ToBytes(u8* out, int bytes, const tBigLimb* v)
{
    for (int i = 0; i < bytes; ++i) {
        int at = bytes - 1 - i;
        out[i] = (u8)(v[at / kLimbBytes] >> (8 * (at % kLimbBytes)));
    }
}

int Compare(const tBigLimb* a, const tBigLimb* b, int k)
{
    for (int i = k - 1; i >= 0; --i)
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    return 0;
}

// a -= b over k limbs; the borrow out is dropped (callers know a >= b or
// that a carried out of its top limb).
void Subtract(tBigLimb* a, const tBigLimb* b, int k)
{
    tBigLimb borrow = 0;
    for (int i = 0; i < k; ++i) {
        tBigLimb d = a[i] - b[i];
        tBigLimb out = (a[i] < b[i]) | (d < borrow);
        a[i] = d - borrow;
        borrow = out;
    }
}

// Adds a double-limb product to a three-limb accumulator (acc and over).
inline void Accumulate(tWide& acc, tBigLimb& over, tWide p)
{
    acc += p;
    over += acc < p;
}

// Moves the accumulator down by a limb.
inline void ShiftDown(tWide& acc, tBigLimb& over)
{
    acc = (acc >> kBigLimbBits) | ((tWide)over << kBigLimbBits);
    over = 0;
}

// r = a b R^-1 mod n, a and b below n, r may be either of them. The limbs
// of a b + q n are summed column by column (product scanning), each q limb
// chosen as its column is reached so that the low half vanishes; the
// products of a column are independent of one another, which keeps the
// processor's multipliers busy.
void MontMul(tBigLimb* r, const tBigLimb* a, const tBigLimb* b, const sBigModulus* m)
{
    const int k = m->limbs;
    const tBigLimb* n = m->n;
    tBigLimb q[kBigMaxLimbs];
    tBigLimb t[kBigMaxLimbs + 1];
    tWide acc = 0;
    tBigLimb over = 0;
    for (int i = 0; i < k; ++i) {
        for (int j = 0; j < i; ++j) {
            Accumulate(acc, over, (tWide)a[j] * b[i - j]);
            Accumulate(acc, over, (tWide)q[j] * n[i - j]);
        }
        Accumulate(acc, over, (tWide)a[i] * b[0]);
        q[i] = (tBigLimb)acc * m->n0inv;
        Accumulate(acc, over, (tWide)q[i] * n[0]);
        ShiftDown(acc, over);
    }
    for (int i = k; i < 2 * k - 1; ++i) {
        for (int j = i - k + 1; j < k; ++j) {
            Accumulate(acc, over, (tWide)a[j] * b[i - j]);
            Accumulate(acc, over, (tWide)q[j] * n[i - j]);
        }
        t[i - k] = (tBigLimb)acc;
        ShiftDown(acc, over);
    }
    t[k - 1] = (tBigLimb)acc;
    t[k] = (tBigLimb)(acc >> kBigLimbBits);
    // t < 2n here.
    if (t[k] || Compare(t, n, k) >= 0)
        Subtract(t, n, k);
    memcpy(r, t, (size_t)k * sizeof(tBigLimb));
}

// x = 2x mod n for x below n.
void Double(tBigLimb* x, const sBigModulus* m)
{
    const int k = m->limbs;
    tBigLimb carry = 0;
    for (int i = 0; i < k; ++i) {
        tBigLimb top = x[i] >> (kBigLimbBits - 1);
        x[i] = (x[i] << 1) | carry;
        carry = top;
    }
    if (carry || Compare(x, m->n, k) >= 0)
        Subtract(x, m->n, k);
}

} // namespace

bool BigModulusSet(sBigModulus* m, const u8* value, u32 length)
{
    Trim(value, length);
    if (length == 0 || length > (u32)kBigMaxBytes || (value[length - 1] & 1) == 0 || (length == 1 && value[0] < 3))
        return false;
    int topBits = 0;
    for (u8 b = value[0]; b; b >>= 1)
        ++topBits;
    memset(m, 0, sizeof *m);
    m->bytes = (i32)length;
    m->bits = (i32)(length - 1) * 8 + topBits;
    m->limbs = (m->bits + kBigLimbBits - 1) / kBigLimbBits;
    FromBytes(m->n, m->limbs, value, length);

    // n^-1 modulo a limb by Newton's iteration (an odd n is its own
    // inverse modulo 8, and each step doubles the correct bits).
    tBigLimb inv = m->n[0];
    for (int i = 0; i < 5; ++i)
        inv *= 2 - m->n[0] * inv;
    m->n0inv = (tBigLimb)0 - inv;

    // R^2 mod n: doubling 2^(bits-1) gives R 2^t mod n, and each Montgomery
    // squaring then doubles the exponent t until it is log2 R. A doubling
    // costs about 1/2k of a multiplication, so t stays near 2k.
    const int wk = m->limbs * kBigLimbBits;
    int squarings = 0;
    int t = wk;
    while ((t & 1) == 0 && t / 2 >= 2 * m->limbs) {
        t >>= 1;
        ++squarings;
    }
    tBigLimb* x = m->rr;
    x[(m->bits - 1) / kBigLimbBits] = (tBigLimb)1 << ((m->bits - 1) % kBigLimbBits);
    for (int i = 0; i < wk - m->bits + 1 + t; ++i)
        Double(x, m);
    for (int i = 0; i < squarings; ++i)
        MontMul(x, x, x, m);
    return true;
}

bool BigBelowModulus(const sBigModulus* m, const u8* value, u32 length)
{
    Trim(value, length);
    if (length > (u32)m->bytes)
        return false;
    tBigLimb v[kBigMaxLimbs];
    FromBytes(v, m->limbs, value, length);
    return Compare(v, m->n, m->limbs) < 0;
}

bool BigModExp(const sBigModulus* m, const u8* base, u32 baseLength, const u8* exponent, u32 exponentLength, u8* out)
{
    Trim(exponent, exponentLength);
    if (m->limbs == 0 || exponentLength == 0 || !BigBelowModulus(m, base, baseLength))
        return false;
    Trim(base, baseLength);
    const int k = m->limbs;
    tBigLimb x[kBigMaxLimbs], acc[kBigMaxLimbs];
    FromBytes(acc, k, base, baseLength);
    MontMul(x, acc, m->rr, m);
    memcpy(acc, x, (size_t)k * sizeof(tBigLimb));

    // Left to right over the exponent's bits after its leading one.
    int bit = 7;
    while (!(exponent[0] >> bit & 1))
        --bit;
    for (u32 i = 0; i < exponentLength; ++i) {
        for (int b = (i == 0 ? bit - 1 : 7); b >= 0; --b) {
            MontMul(acc, acc, acc, m);
            if (exponent[i] >> b & 1)
                MontMul(acc, acc, x, m);
        }
    }
    tBigLimb one[kBigMaxLimbs];
    memset(one, 0, (size_t)k * sizeof(tBigLimb));
    one[0] = 1;
    MontMul(acc, acc, one, m);
    ToBytes(out, m->bytes, acc);
    return true;
}
