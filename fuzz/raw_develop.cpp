// Any bytes as a sensor and how to develop it: the first 16 bytes give
// the width and height (1 to 64), the four margins, a pattern of 2, 4 or 8
// rows or the X-Trans layout, the black level, four multipliers (any
// double, NaN and infinities included) and the variant; the rest are the
// samples (cycled). Every demosaic variant and the tone steps must stay
// inside their buffers.
#include "base/bufwrapperio.h"
#include "pictures/raw/rawfamily.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size)
{
    if (size < 16 + 8 * 4 + 2)
        return 0;
    const u8* h = data;
    const i64 w = 1 + h[0] % 64, ht = 1 + h[1] % 64;
    RawActiveArea area = {h[2] % 70u, h[3] % 70u, h[4] % 70u, h[5] % 70u};
    const u16 rows = (u16)(2 << (h[6] % 3));
    u8 cells[16];
    for (int i = 0; i < 16; ++i)
        cells[i] = (u8)((h[7 + i / 4] >> (2 * (i % 4))) & 3);
    const u32 black = (u32)h[11] << 8 | h[12];
    const u8 variant = h[13];
    double mult[4];
    memcpy(mult, data + 16, sizeof mult);
    const u8* samples = data + 16 + sizeof mult;
    const size_t n = size - 16 - sizeof mult;

    _typebuf<u16> sensor;
    if (!sensor.ResizeByteBuffer(w * ht))
        return 0;
    for (i64 i = 0; i < w * ht; ++i)
        sensor.data[i] = (u16)(samples[(2 * i) % n] << 8 | samples[(2 * i + 1) % n]);
    CfaPattern pattern;
    if (!CfaPatternSet(&pattern, rows, 2, cells))
        return 0;
    cBayerFilter* bayer = CreateBayerFilter(pattern);
    cFujiXTransFilter xtrans;
    const cBayerFilter* filter = (variant & 1) ? (const cBayerFilter*)&xtrans : bayer;

    RawDemosaicParams p = {};
    p.raw = sensor.data;
    p.width = w;
    p.height = ht;
    p.filter = filter;
    for (int i = 0; i < 4; ++i)
        p.multipliers[i] = mult[i];
    p.flipRows = (variant >> 1) & 1;
    p.black = black;
    i64 ow = 0, oh = 0;
    RawActiveSize(p, &area, &ow, &oh);
    _typebuf<u64> out;
    if (ow && oh && out.ResizeByteBuffer(ow * oh)) {
        p.out = out.data;
        const double weights[12] = {mult[0], 1, 0, 0.5, 0, mult[1], 0, 1, 0, 0, mult[2], 0};
        const double matrix[9] = {mult[3], 0.1, 0, 0, 1, 0, 0, -0.2, mult[0]};
        switch ((variant >> 2) % 7) {
        case 0:
            Demosaic(&p, &area, nullptr);
            break;
        case 1:
            Demosaic(&p, &area, matrix);
            break;
        case 2:
            DemosaicAverage3x3(&p, &area);
            break;
        case 3:
            DemosaicAlt(&p, weights, &area);
            break;
        case 4:
            RawToGrey16(&p, &area, mult[1]);
            break;
        case 5: {
            // No margins here: the whole sensor.
            _typebuf<u64> whole;
            if (whole.ResizeByteBuffer(w * ht)) {
                p.out = whole.data;
                DemosaicDCT(&p);
            }
            break;
        }
        default:
            RawMosaic16(&p, &area);
            break;
        }
    }
    // The whole development on a picture.
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.sensor = &sensor;
    d.width = w;
    d.height = ht;
    d.filter = filter;
    d.area = area;
    d.black = black;
    for (int i = 0; i < 4; ++i)
        d.multipliers[i] = mult[i];
    d.demosaic = (variant & 1) ? kRawDemosaicAverage3x3 : kRawDemosaicEdge;
    d.saturation = (variant & 0x80) ? mult[2] : kRawSaturation;
    d.power = (variant & 0x40) ? mult[3] : kRawGammaPower;
    cPictDummy pict;
    cBufWrapperIO in(data, (i64)size, false);
    cRawDevelopment dev;
    dev.Develop(&pict, &d, &in, nullptr);
    delete bayer;
    return 0;
}
