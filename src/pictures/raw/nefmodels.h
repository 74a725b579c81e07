// The Nikon camera table: the exact Model text of a camera names its
// entry (levels, sensor margins, a fixed colour filter, the default white
// balance, the resampling of one camera, the form of uncompressed data).
// The map from names to entries is built once, on its first use, and only
// read afterwards; a name that is not listed has no entry (null), and
// every accessor answers the defaults for it.
#ifndef KV_PICTURES_RAW_NEFMODELS_H
#define KV_PICTURES_RAW_NEFMODELS_H

#include "bayerfilter.h"
#include "demosaic.h"

// How a camera stores uncompressed sensor data.
enum : u8 {
    kNikonUnpackBits = 0,
    kNikonUnpackRaw16 = 1,
    kNikonUnpackFields = 2,
};

struct sNikonModel {
    u16 black;
    // 0: 2^bits - 1.
    u16 white;
    RawActiveArea margins;
    u8 hasMargins;
    u8 hasWhiteBalance;
    double whiteBalance[4];
    u8 hasAspect;
    double aspect[2];
    // A fixed 2 x 2 filter (row-major) instead of the file's pattern.
    u8 hasCfa;
    u8 cfa[4];
    // Colour-matrix demosaic with unit multipliers, no white balance.
    u8 colourMatrix;
    u8 unpack;
};

struct sNikonModelName {
    const char* name;
    i32 entry;
};

// The entry the exact Model text names, or null.
const sNikonModel* NikonModelLookup(const char* model);
// The listed names and entries (for tests).
const sNikonModelName* NikonModelNames(i32* count);
i32 NikonModelEntryCount();

// The default white balance of cameras without a usable record.
const double kNikonDefaultWhiteBalance[4] = {2.0, 1.0, 1.5, 1.0};

u16 NikonBlackLevel(const sNikonModel* m);
u16 NikonWhiteLevel(const sNikonModel* m);
// The margins (all 0 and false without any).
bool NikonActiveArea(const sNikonModel* m, RawActiveArea* area);
// The camera's own default white balance (true), else the general one.
bool NikonDefaultWhiteBalance(const sNikonModel* m, double w[4]);
// Resampling factors (1.0, 1.0 and false without any).
bool NikonPixelAspect(const sNikonModel* m, double* sx, double* sy);
// False only for the camera developed through the colour matrix.
bool NikonHasPrimaryFilter(const sNikonModel* m);
// The twelve weights of the colour-matrix demosaic: what a sample of
// filter colour 0 to 3 adds to red, to green and to blue.
bool NikonColourMatrix(const sNikonModel* m, double weights[12]);
// The camera's fixed filter, or the file's pattern through
// CreateBayerFilter; null when neither gives one. The caller deletes it.
cBayerFilter* NikonCreateCfaFilter(const sNikonModel* m, const CfaPattern& filePattern);

#endif
