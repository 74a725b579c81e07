/*
 * Unpacks a picture whose pixels each carry four neighbouring sensor samples into a plain 16-bit
 * sensor array, then develops that array back into the same picture. The samples are copied out
 * first, so the picture's pixels can be released before the development fills it again. On failure
 * the picture is left empty.
 */
#include "quadpixels.h"

#include "rawfamily.h"

bool RawSensorFromQuadPixels(cPictBase* pict, _typebuf<u16>* sensor, i64* width, i64* height, sRefusal* why)
{
    const i64 w = pict->GetWidth(), h = pict->GetHeight();
    const u64* wide = pict->GetPixels64Ptr();
    const u32* narrow = pict->GetPixels32Ptr();
    if (w < 1 || h < 1 || (!wide && !narrow))
        return why->Set(kRawQuadNoPixels, "the colour filter page holds no samples");
    // Dividing the limit instead of multiplying the sides keeps the test free of overflow and
    // bounds count * 4 by kPictMaxPixels.
    if (w > kPictMaxPixels / 4 / h)
        return why->Set(kRawQuadTooLarge, "the sensor has too many samples");
    const i64 count = w * h;
    if (!sensor->ResizeByteBuffer(count * 4))
        return why->Set(kRawQuadNoMemory, "out of memory for the sensor");
    u16* out = sensor->data;
    // A 64-bit pixel 0x0004000300020001 gives the samples 1, 2, 3, 4; a 32-bit pixel 0x04030201
    // gives the same four.
    for (i64 i = 0; i < count; ++i, out += 4)
        for (i32 c = 0; c < 4; ++c)
            out[c] = wide ? (u16)(wide[i] >> (16 * c)) : (u16)((narrow[i] >> (8 * c)) & 0xFF);
    *width = w * 4;
    *height = h;
    return true;
}

bool DevelopQuadPixels(cPictBase* pict, const CfaPattern& pattern, const double* multipliers, cFileIOTarget* stream,
                       sRefusal* why)
{
    _typebuf<u16> sensor;
    i64 w = 0, h = 0;
    if (!RawSensorFromQuadPixels(pict, &sensor, &w, &h, why)) {
        pict->ClearPixels();
        return false;
    }
    pict->ClearPixels();
    cBayerFilter* filter = CreateBayerFilter(pattern);
    if (!filter)
        return why->Set(kRawQuadNoFilter, "the colour filter pattern is not usable");
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.sensor = &sensor;
    d.width = w;
    d.height = h;
    d.filter = filter;
    d.cfaRows = pattern.rows;
    d.cfaColumns = pattern.columns;
    for (i32 i = 0; i < 4; ++i)
        d.multipliers[i] = multipliers[i];
    d.saturation = kRawSaturation;
    cRawDevelopment dev;
    const bool ok = dev.Develop(pict, &d, stream, why);
    delete filter;
    if (!ok)
        pict->ClearPixels();
    return ok;
}
