// The tone functions of camera RAW development: a histogram of the
// developed channels, automatic levels from it, a gamma curve with a
// linear toe, the curve applied to every pixel, and saturation. Pixels are
// 64-bit (blue in bits 0-15, green 16-31, red 32-47, alpha 48-63) or, for
// the 8-bit forms, 0xAARRGGBB words. Long passes ask a progress target
// once per 64 KiB of pixels and stop when it answers false.
#ifndef KV_PICTURES_RAW_RAWTONE_H
#define KV_PICTURES_RAW_RAWTONE_H

#include "base/buffers"
#include "base/fileiotarget.h"

// The largest histogram RawHistogramBuild makes (one bin per 16-bit value).
const i64 kRawHistogramMaxBins = 65536;

// Four bin arrays of equal length: the three colour channels together,
// then channel 2 (red), channel 1 (green), channel 0 (blue).
struct RawHistogram {
    _typebuf<u32> bins[4];
};

// A look-up table of 256 (8-bit) or 65536 (16-bit) output values indexed
// by the input value.
struct RawCurve {
    _typebuf<u32> table;
};

bool RawHistogramBuild(const u64* pixels, i64 count, RawHistogram* hist, i64 bins, cProgressNotifyTarget* progress);
void RawHistogramRelease(RawHistogram* hist);
// Levels of the combined array: lo and hi where the clipped fraction
// (1 - clip) of the counts lies below and above, mid at the median less
// that fraction, each interpolated inside its bin. hi is R - 1 when the
// counts never reach its target; true when lo and mid were found.
bool RawHistogramLevels(const RawHistogram* hist, u32 bits, u32* lo, u32* mid, u32* hi, double clip);
// 0 below lo, full scale from hi on, and between them a power curve with a
// linear toe that meets it with the same slope (for power >= 1).
bool RawGammaCurve(RawCurve* curve, u32 bits, u32 lo, u32 hi, double power);
bool RawEqualizeCurve(const RawHistogram* hist, RawCurve* curve, u32 bits, u32 lo, u32 hi, double amount);
bool RawCurveApply(const u64* src, u64* dst, i64 count, const RawCurve* curve, cProgressNotifyTarget* progress);
bool AdjustSaturation16(const u64* src, u64* dst, i64 count, cProgressNotifyTarget* progress, double factor);
bool RawCurveApply8(const u32* src, u32* dst, i64 count, const RawCurve* curve, cProgressNotifyTarget* progress);
bool AdjustSaturation8(const u32* src, u32* dst, i64 count, cProgressNotifyTarget* progress, double factor);

#endif
