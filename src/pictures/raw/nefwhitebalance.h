// The white balance of a Nikon raw picture: four coefficients from the
// maker note's colour-balance record (plain, or enciphered with a
// keystream keyed by the serial number and the shutter count), else from
// the NRW colour data, else the camera's defaults, and the multipliers the
// demosaic takes from them.
#ifndef KV_PICTURES_RAW_NEFWHITEBALANCE_H
#define KV_PICTURES_RAW_NEFWHITEBALANCE_H

#include "nefmodels.h"

// Where the plain layouts keep their four 16-bit values, and the least
// record each needs.
struct sNikonBalanceLayout {
    u32 version;
    u32 minimum;
    u32 at;
    // The coefficient (0 to 3) each of the four values in turn gives.
    u8 order[4];
};
const sNikonBalanceLayout kNikonBalanceLayouts[] = {
    {100, 80, 72, {0, 2, 1, 3}},
    {102, 34, 10, {0, 1, 3, 2}},
    {103, 28, 20, {0, 1, 2, 3}},
    {500, 12, 4, {1, 0, 2, 3}},
};

// The enciphered versions 200 to 216: the keystream runs from byte 284
// (byte 4 for version 205) over at most 324 bytes; a version of more than
// 284 bytes other than 205 is needed.
enum : u32 {
    kNikonEncipheredFirst = 200,
    kNikonEncipheredLast = 216,
    kNikonEncipheredShort = 205,
    kNikonEncipheredStart = 284,
    kNikonEncipheredShortStart = 4,
    kNikonEncipheredLength = 324,
};

// Where the four values of an enciphered version lie after the keystream's
// start: at p with its lowest bit cleared. An even p keeps them in the
// order w0, w1, w3, w2, an odd p in the order w1, w0, w2, w3.
const u8 kNikonEncipheredAt[kNikonEncipheredLast - kNikonEncipheredFirst + 1] = {
    6, 6, 6, 6, 6, 14, 6, 6, 6, 11, 6, 17, 11, 10, 11, 5, 5,
};

// Applies Nikon's keystream to count bytes in place (it is its own
// inverse): x from the first table at the serial number's low byte, y from
// the second at the exclusive or of the shutter count's four bytes, and per
// byte y += x * n, byte ^= y, with the counter n from its fixed start.
void NikonDecipher(u8* bytes, i64 count, u32 serialNumber, u32 shutterCount);

// The NRW white balance of the maker note (red, green, blue, 0.0).
struct sNikonNrwBalance {
    u8 present;
    double values[4];
};

// The version of a colour-balance record: its first four bytes taken as
// decimal digits (0 for fewer than 4 bytes).
u32 NikonBalanceVersion(const u8* record, i64 size);

// The coefficients w0 to w3. A record of a plain layout, or an enciphered
// one once deciphered with the serial number and shutter count, gives them
// (its values in the file's byte order); records too short for their
// layout give none. Coefficients with a zero among the first three count
// as none: the NRW values are taken, then the camera's defaults. True when
// they come from the record, the NRW data, or the camera's own defaults.
bool NikonWhiteBalance(const u8* record, i64 size, bool bigEndian, u32 serialNumber, u32 shutterCount,
                       const sNikonNrwBalance& nrw, const sNikonModel* model, double w[4]);

// The multipliers per filter colour: each coefficient times scale over the
// smallest non-zero one found from w0 on (a zero w0 stops the search and
// gives scale for all four); colour 3 takes w1's.
void NikonMultipliers(const double w[4], double scale, double out[4]);

#endif
