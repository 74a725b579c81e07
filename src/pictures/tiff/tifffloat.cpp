#include "tifffloat.h"

#include <string.h>

static u32 FloatBits(float f)
{
    u32 b;
    memcpy(&b, &f, 4);
    return b;
}

// A float of the given sign, exponent field (bias `bias`) and mantissa of
// mantissaBits bits: normal numbers keep every mantissa bit, subnormals
// are scaled into range, the all-ones exponent is infinity or NaN.
static u32 SmallFloat(u32 sign, u32 exponent, u32 mantissa, u32 exponentBits, u32 mantissaBits, i32 bias)
{
    const u32 top = (1u << exponentBits) - 1;
    const u32 s = sign << 31;
    if (exponent == top)
        return s | 0x7F800000u | (mantissa << (23 - mantissaBits));
    if (exponent == 0) {
        if (mantissa == 0)
            return s;
        // mantissa x 2^(1 - bias - mantissaBits), exact in single precision
        float f = (float)mantissa;
        for (i32 i = 0; i < bias - 1 + (i32)mantissaBits; ++i)
            f *= 0.5f;
        return s | FloatBits(f);
    }
    return s | ((exponent + 127 - (u32)bias) << 23) | (mantissa << (23 - mantissaBits));
}

bool TiffFloatSampleToFloat(u64 v, u32 bits, u32* out)
{
    switch (bits) {
    case 16:
        *out = SmallFloat((u32)(v >> 15) & 1, (u32)(v >> 10) & 0x1F, (u32)v & 0x3FF, 5, 10, 15);
        return true;
    case 24:
        // The exponent of these numbers counts from 2^-63 (bias 64 with the
        // leading one read as a half), so that 1.0 is 0x3F0000.
        *out = SmallFloat((u32)(v >> 23) & 1, (u32)(v >> 16) & 0x7F, (u32)v & 0xFFFF, 7, 16, 63);
        return true;
    case 32:
        *out = (u32)v;
        return true;
    case 64: {
        double d;
        memcpy(&d, &v, 8);
        if (d != d) {
            *out = ((u32)(v >> 32) & 0x80000000u) | 0x7FC00000u;
            return true;
        }
        // Out-of-range values become infinities before the conversion,
        // which is not defined for them.
        float f;
        if (d > 3.4028234663852886e38)
            f = __builtin_inff();
        else if (d < -3.4028234663852886e38)
            f = -__builtin_inff();
        else
            f = (float)d;
        *out = FloatBits(f);
        return true;
    }
    default:
        return false;
    }
}

u16 TiffFloatTo16(u32 bits)
{
    float f;
    memcpy(&f, &bits, 4);
    if (!(f > 0.0f))
        return 0;
    if (f >= 1.0f)
        return 65535;
    return (u16)(u32)((double)f * 65535.0);
}
