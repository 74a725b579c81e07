// Demosaicing: an array of 16-bit sensor samples (one colour each, as a
// cBayerFilter says) becomes pixels of four 16-bit channels, with the
// black level subtracted, per-colour multipliers applied, the margins of
// the active area cut away and, with flip rows, the first active row
// written last (pictures are stored bottom-up).
#ifndef KV_PICTURES_RAW_DEMOSAIC_H
#define KV_PICTURES_RAW_DEMOSAIC_H

#include "bayerfilter.h"

#include "base/fileiotarget.h"

// Margins of the sensor outside the active area.
struct RawActiveArea {
    u32 left;
    u32 right;
    u32 top;
    u32 bottom;
};

struct RawDemosaicParams {
    // width x height samples, row-major; not modified.
    const u16* raw;
    // Active-area columns x rows pixels, made by the caller.
    u64* out;
    i64 width;
    i64 height;
    const cBayerFilter* filter;
    // Asked once per row and pass; false ends the function with false.
    cProgressNotifyTarget* progress;
    double multipliers[4];
    u8 flipRows;
    u32 black;
    // Out: the smallest and largest sample of the active area (65535 and
    // 0 when it is empty).
    u32 minimumRaw;
    u32 maximumRaw;
};

// The active area's size under the margins (null: none); 0 columns or
// rows when the margins leave nothing.
void RawActiveSize(const RawDemosaicParams& p, const RawActiveArea* area, i64* columns, i64* rows);

// Edge-directed interpolation for patterns that repeat every two columns
// (colours 0-2, a fourth colour counting as green), an optional 3 x 3
// camera-to-output matrix (row-major; null: none), and a 3 x 3 average
// on the outer four rows and columns.
bool Demosaic(RawDemosaicParams* p, const RawActiveArea* area, const double* matrix);
// Each colour the mean of its samples in the 3 x 3 window; any period.
bool DemosaicAverage3x3(RawDemosaicParams* p, const RawActiveArea* area);
// Weighted 3 x 3 sums: weights[c], weights[4 + c] and weights[8 + c] are
// what a sample of colour c adds to red, green and blue.
bool DemosaicAlt(RawDemosaicParams* p, const double* weights, const RawActiveArea* area);
// Each colour plane of a 2 x 2 pattern through a 4 x 4 cosine transform
// of 8 x 8 windows, evaluated at every pixel and scaled by its multiplier
// (no black subtraction); windows start every 6 rows and columns and
// write their inner 6 x 6 pixels, so the first row and column are left as
// they were. False for any other pattern.
bool DemosaicDCT(RawDemosaicParams* p);
// Grey pixels from the samples times scale (0 counts as 1); no filter.
bool RawToGrey16(RawDemosaicParams* p, const RawActiveArea* area, double scale);
// Each pixel carries its own colour only (a fourth colour as green).
bool RawMosaic16(RawDemosaicParams* p, const RawActiveArea* area);

#endif
