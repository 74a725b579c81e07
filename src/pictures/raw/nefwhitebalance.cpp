/*
 * Turns a colour-balance record into four coefficients, and those into the multipliers for the
 * demosaic. NikonWhiteBalance takes the record's version, then tries the enciphered layouts, the
 * plain layouts, the NRW values and the model's defaults in that order, moving on when a source
 * has a zero among its first three coefficients. No state is kept between calls, and deciphering
 * works on a copy, so the record is not changed.
 */
#include "nefwhitebalance.h"

#include "rawciphers.h"

#include "base/byteorder.h"

#include <string.h>

namespace {

bool Usable(const double w[4])
{
    return w[0] != 0.0 && w[1] != 0.0 && w[2] != 0.0;
}

// The four values of an enciphered record, deciphered from a copy; false
// when the record is too short for its version.
bool Enciphered(const u8* record, i64 size, u32 version, bool be, u32 serial, u32 count, double got[4])
{
    const bool short205 = version == kNikonEncipheredShort;
    const i64 start = short205 ? kNikonEncipheredShortStart : kNikonEncipheredStart;
    if (size <= start)
        return false;
    // One table entry holds both a place and an order. Version 209 has p = 11: the values begin at
    // 284 + 10 = 294, the record needs 302 bytes, and the odd p selects kOdd.
    const i64 at = start + (kNikonEncipheredAt[version - kNikonEncipheredFirst] & ~1);
    if (at + 8 > size)
        return false;
    const i64 length = size - start < (i64)kNikonEncipheredLength ? size - start : (i64)kNikonEncipheredLength;
    u8 copy[kNikonEncipheredLength];
    memcpy(copy, record + start, (size_t)length);
    NikonDecipher(copy, length, serial, count);
    static const u8 kEven[4] = {0, 1, 3, 2}, kOdd[4] = {1, 0, 2, 3};
    const u8* order = kNikonEncipheredAt[version - kNikonEncipheredFirst] & 1 ? kOdd : kEven;
    const u8* v = copy + (at - start);
    for (i32 i = 0; i < 4; ++i)
        got[order[i]] = (double)Load16(v + 2 * i, be);
    return true;
}

} // namespace

u32 NikonBalanceVersion(const u8* record, i64 size)
{
    // A null record gives 0, which matches no layout, so NikonWhiteBalance does not read through
    // it.
    if (!record || size < 4)
        return 0;
    u32 v = 0;
    for (i32 i = 0; i < 4; ++i)
        v = v * 10 + (u32)(record[i] - '0');
    return v;
}

void NikonDecipher(u8* bytes, i64 count, u32 serial, u32 shutter)
{
    const u8 x = kNikonBalanceSerialTable[serial & 0xFF];
    u8 y = kNikonBalanceCountTable[(shutter ^ shutter >> 8 ^ shutter >> 16 ^ shutter >> 24) & 0xFF];
    u8 n = kNikonBalanceCounterStart;
    for (i64 i = 0; i < count; ++i, ++n) {
        // Each key byte builds on the one before, so deciphering must start at the keystream's
        // first byte, not at the values wanted. y and n wrap at 256.
        y = (u8)(y + x * n);
        bytes[i] ^= y;
    }
}

bool NikonWhiteBalance(const u8* record, i64 size, bool be, u32 serial, u32 shutter, const sNikonNrwBalance& nrw,
                       const sNikonModel* model, double w[4])
{
    const u32 version = NikonBalanceVersion(record, size);
    if (version >= kNikonEncipheredFirst && version <= kNikonEncipheredLast) {
        double got[4];
        if (Enciphered(record, size, version, be, serial, shutter, got) && Usable(got)) {
            for (i32 i = 0; i < 4; ++i)
                w[i] = got[i];
            return true;
        }
    }
    for (const sNikonBalanceLayout& l : kNikonBalanceLayouts) {
        if (version != l.version || size < (i64)l.minimum)
            continue;
        double got[4];
        for (i32 i = 0; i < 4; ++i)
            got[l.order[i]] = (double)Load16(record + l.at + 2 * i, be);
        if (Usable(got)) {
            for (i32 i = 0; i < 4; ++i)
                w[i] = got[i];
            return true;
        }
        break;
    }
    if (nrw.present && Usable(nrw.values)) {
        for (i32 i = 0; i < 4; ++i)
            w[i] = nrw.values[i];
        return true;
    }
    return NikonDefaultWhiteBalance(model, w);
}

void NikonMultipliers(const double w[4], double scale, double out[4])
{
    double m = w[0];
    for (i32 i = 1; i < 4; ++i)
        if (w[i] != 0.0 && w[i] < m)
            m = w[i];
    double f[4];
    // With w = 512, 256, 384, 0 and scale 1 the smallest is 256: f is 2, 1, 1.5, 0, and out[3]
    // takes f[1] = 1.
    for (i32 i = 0; i < 4; ++i)
        f[i] = m == 0.0 ? scale : w[i] * scale / m;
    out[0] = f[0];
    out[1] = f[1];
    out[2] = f[2];
    out[3] = f[1];
}
