#include "nefwhitebalance.h"

#include "base/byteorder.h"

namespace {

bool Usable(const double w[4])
{
    return w[0] != 0.0 && w[1] != 0.0 && w[2] != 0.0;
}

} // namespace

u32 NikonBalanceVersion(const u8* record, i64 size)
{
    if (!record || size < 4)
        return 0;
    u32 v = 0;
    for (i32 i = 0; i < 4; ++i)
        v = v * 10 + (u32)(record[i] - '0');
    return v;
}

bool NikonWhiteBalance(const u8* record, i64 size, bool be, const sNikonNrwBalance& nrw, const sNikonModel* model,
                       double w[4])
{
    // Versions 200 to 216 are enciphered with a keystream whose tables no
    // documentation available to us gives: they count as unreadable, like
    // a record too short for its layout.
    const u32 version = NikonBalanceVersion(record, size);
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
    for (i32 i = 0; i < 4; ++i)
        f[i] = m == 0.0 ? scale : w[i] * scale / m;
    out[0] = f[0];
    out[1] = f[1];
    out[2] = f[2];
    out[3] = f[1];
}
