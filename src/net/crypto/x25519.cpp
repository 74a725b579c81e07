/*
 * Multiplies a curve point by a secret scalar, working on u-coordinates alone. The point is
 * decoded into sixteen signed limbs, carried through 255 ladder steps as a fraction x/z, and
 * turned back into bytes after a single inversion. Limbs are loosely reduced between steps;
 * FeEncode brings the result to its unique value below p. Key generation and key agreement are
 * both this one multiplication, with different points.
 */
#include "x25519.h"

#include "entropy.h"
#include "wipe.h"

#include <string.h>

namespace {

const u8 kBasePoint[32] = {9};
// a24 = 121665 = 0x1DB41.
const tFe25519 kA24 = {0xDB41, 1};

void FeCopy(tFe25519 out, const tFe25519 a)
{
    memcpy(out, a, sizeof(tFe25519));
}

void FeAdd(tFe25519 out, const tFe25519 a, const tFe25519 b)
{
    for (int i = 0; i < 16; ++i)
        out[i] = a[i] + b[i];
}

// Limbs may turn negative here; Fe25519Mul accepts them, and its carry passes borrow from the limb
// above.
void FeSub(tFe25519 out, const tFe25519 a, const tFe25519 b)
{
    for (int i = 0; i < 16; ++i)
        out[i] = a[i] - b[i];
}

void FeDecode(tFe25519 out, const u8* in)
{
    for (int i = 0; i < 16; ++i)
        out[i] = in[2 * i] + ((i64)in[2 * i + 1] << 8);
    out[15] &= 0x7FFF;
}

// z^(p-2) = 1/z: square at every exponent bit, multiply except at bits 2
// and 4 (p - 2 = 2^255 - 21).
void FeInvert(tFe25519 out, const tFe25519 z)
{
    tFe25519 c;
    FeCopy(c, z);
    for (int a = 253; a >= 0; --a) {
        Fe25519Mul(c, c, c);
        if (a != 2 && a != 4)
            Fe25519Mul(c, c, z);
    }
    FeCopy(out, c);
    CryptoWipe(c, sizeof c);
}

// Fully reduces and writes the element as 32 little-endian bytes.
void FeEncode(u8* out, const tFe25519 n)
{
    tFe25519 t, m;
    FeCopy(t, n);
    Fe25519Carry(t);
    Fe25519Carry(t);
    Fe25519Carry(t);
    // The carried limbs can hold up to 2^256 - 1 = 2p + 37, so p may have to come off twice to
    // leave 37.
    for (int j = 0; j < 2; ++j) {
        m[0] = t[0] - 0xFFED;
        for (int i = 1; i < 15; ++i) {
            m[i] = t[i] - 0xFFFF - ((m[i - 1] >> 16) & 1);
            m[i - 1] &= 0xFFFF;
        }
        m[15] = t[15] - 0x7FFF - ((m[14] >> 16) & 1);
        i64 borrow = (m[15] >> 16) & 1;
        m[14] &= 0xFFFF;
        // Keep t - p unless the subtraction borrowed.
        Fe25519CSwap(t, m, 1 - borrow);
    }
    for (int i = 0; i < 16; ++i) {
        out[2 * i] = (u8)(t[i] & 0xFF);
        out[2 * i + 1] = (u8)((t[i] >> 8) & 0xFF);
    }
    CryptoWipe(t, sizeof t);
    CryptoWipe(m, sizeof m);
}

} // namespace

void Fe25519Carry(tFe25519 e)
{
    for (int i = 0; i < 16; ++i) {
        // The shift rounds down: a limb of -1 gives c = -1 and leaves 65535. A carry out of limb
        // 15 weighs 2^256, which is 38 modulo p, so it re-enters at limb 0.
        i64 c = e[i] >> 16;
        e[i] -= c * 65536;
        if (i < 15)
            e[i + 1] += c;
        else
            e[0] += 38 * c;
    }
}

void Fe25519Mul(tFe25519 out, const tFe25519 a, const tFe25519 b)
{
    // Products gather in t, so out may be a or b, as FeInvert and the ladder need.
    i64 t[31];
    for (int i = 0; i < 31; ++i)
        t[i] = 0;
    for (int i = 0; i < 16; ++i)
        for (int j = 0; j < 16; ++j)
            t[i + j] += a[i] * b[j];
    for (int i = 0; i < 15; ++i)
        t[i] += 38 * t[i + 16];
    for (int i = 0; i < 16; ++i)
        out[i] = t[i];
    Fe25519Carry(out);
    Fe25519Carry(out);
    CryptoWipe(t, sizeof t);
}

void Fe25519CSwap(tFe25519 a, tFe25519 b, i64 bit)
{
    i64 mask = -bit;
    for (int i = 0; i < 16; ++i) {
        i64 t = mask & (a[i] ^ b[i]);
        a[i] ^= t;
        b[i] ^= t;
    }
}

void X25519ScalarMult(u8* out, const u8* scalar, const u8* point)
{
    u8 k[32];
    memcpy(k, scalar, 32);
    // Clamping makes the scalar a multiple of 8, which cancels any small-order part of the point,
    // and fixes its top bit at 254.
    k[0] &= 248;
    k[31] = (u8)((k[31] & 127) | 64);
    tFe25519 x1, x2 = {1}, z2 = {0}, x3, z3 = {1};
    tFe25519 a, aa, b, bb, e, c, d, da, cb, t;
    FeDecode(x1, point);
    FeCopy(x3, x1);
    // x2/z2 holds n times the point and x3/z3 holds n + 1 times it, n being the scalar bits read
    // so far. The swaps choose which of the two is doubled.
    for (int i = 254; i >= 0; --i) {
        i64 bit = (k[i >> 3] >> (i & 7)) & 1;
        Fe25519CSwap(x2, x3, bit);
        Fe25519CSwap(z2, z3, bit);
        FeAdd(a, x2, z2);
        Fe25519Mul(aa, a, a);
        FeSub(b, x2, z2);
        Fe25519Mul(bb, b, b);
        FeSub(e, aa, bb);
        FeAdd(c, x3, z3);
        FeSub(d, x3, z3);
        Fe25519Mul(da, d, a);
        Fe25519Mul(cb, c, b);
        FeAdd(t, da, cb);
        Fe25519Mul(x3, t, t);
        FeSub(t, da, cb);
        Fe25519Mul(t, t, t);
        Fe25519Mul(z3, x1, t);
        Fe25519Mul(x2, aa, bb);
        Fe25519Mul(t, kA24, e);
        FeAdd(t, aa, t);
        Fe25519Mul(z2, e, t);
        Fe25519CSwap(x2, x3, bit);
        Fe25519CSwap(z2, z3, bit);
    }
    // A zero z2 inverts to zero, which makes the output all zero, the case X25519Shared reports.
    FeInvert(z2, z2);
    Fe25519Mul(x2, x2, z2);
    FeEncode(out, x2);
    CryptoWipe(k, sizeof k);
    CryptoWipe(x2, sizeof x2);
    CryptoWipe(z2, sizeof z2);
    CryptoWipe(x3, sizeof x3);
    CryptoWipe(z3, sizeof z3);
    CryptoWipe(a, sizeof a);
    CryptoWipe(aa, sizeof aa);
    CryptoWipe(b, sizeof b);
    CryptoWipe(bb, sizeof bb);
    CryptoWipe(e, sizeof e);
    CryptoWipe(c, sizeof c);
    CryptoWipe(d, sizeof d);
    CryptoWipe(da, sizeof da);
    CryptoWipe(cb, sizeof cb);
    CryptoWipe(t, sizeof t);
}

void X25519KeyPair(u8* publicKey, u8* privateKey)
{
    for (int i = 0; i < 32; ++i)
        privateKey[i] = (u8)RandomByte();
    X25519ScalarMult(publicKey, privateKey, kBasePoint);
}

bool X25519Shared(u8* shared, const u8* peerPublic, const u8* privateKey)
{
    X25519ScalarMult(shared, privateKey, peerPublic);
    // Every byte is combined before the test, so the time taken does not depend on where a nonzero
    // byte stands.
    u8 any = 0;
    for (int i = 0; i < 32; ++i)
        any |= shared[i];
    return any != 0;
}
