// The white balance of a Nikon raw picture: four coefficients from the
// plain layouts of the maker note's colour-balance record, else from the
// NRW colour data, else the camera's defaults, and the multipliers the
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

// The NRW white balance of the maker note (red, green, blue, 0.0).
struct sNikonNrwBalance {
    u8 present;
    double values[4];
};

// The version of a colour-balance record: its first four bytes taken as
// decimal digits (0 for fewer than 4 bytes).
u32 NikonBalanceVersion(const u8* record, i64 size);

// The coefficients w0 to w3. A record of a plain layout gives them (its
// values in the file's byte order); enciphered versions and records too
// short for their layout give none. Coefficients with a zero among the
// first three count as none: the NRW values are taken, then the camera's
// defaults. True when they come from the record, the NRW data, or the
// camera's own defaults.
bool NikonWhiteBalance(const u8* record, i64 size, bool bigEndian, const sNikonNrwBalance& nrw,
                       const sNikonModel* model, double w[4]);

// The multipliers per filter colour: each coefficient times scale over the
// smallest non-zero one found from w0 on (a zero w0 stops the search and
// gives scale for all four); colour 3 takes w1's.
void NikonMultipliers(const double w[4], double scale, double out[4]);

#endif
