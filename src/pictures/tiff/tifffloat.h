// Floating-point TIFF samples (SampleFormat 3) of 16 (half), 24 (the
// 24-bit form of camera files: sign, 7 exponent bits biased by 64, 16
// mantissa bits), 32 and 64 bits: converted to IEEE single precision with
// sign, zeros, subnormals, infinities and NaN, and from there to a 16-bit
// channel.
#ifndef KV_PICTURES_TIFF_TIFFFLOAT_H
#define KV_PICTURES_TIFF_TIFFFLOAT_H

#include "base/types.h"

// The bits of the sample (its value, most significant bit first) as the
// bits of a float; false for a width other than 16, 24, 32 and 64.
bool TiffFloatSampleToFloat(u64 sampleBits, u32 bitsPerSample, u32* floatBits);

// A float (by its bits) as a 16-bit channel: clamped to 0..1 (NaN 0),
// times 65535, truncated.
u16 TiffFloatTo16(u32 floatBits);

#endif
