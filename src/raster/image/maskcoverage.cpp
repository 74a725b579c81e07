/*
 * Turns the averaged effect of a scaled mask into arrays that can be laid on 32-bit pixels over
 * and over in differing colours. Make has to succeed before Draw32 has anything to lay. Draw32
 * answers false for a target it cannot serve, and the caller then takes the ordinary drawer.
 */
#include "maskcoverage.h"

#include "raster/clipcontrol.h"
#include "raster/colourconv.h"
#include "raster/image/maskblit.h"

#include <typeinfo>

bool cMaskCoverage::Make(const u8* mask, const sMaskScaledPlace& p)
{
    coverage.BufFree();
    leave.BufFree();
    spans.BufFree();
    cols = rows = 0;
    if (!mask || p.width < 1 || p.height < 1 || p.ncols < 0 || p.nrows < 0 || p.ncols >= 0x7FFFFFFF ||
        p.nrows >= 0x7FFFFFFF)
        return false;
    const i64 w = p.ncols + 1, h = p.nrows + 1;
    // Both sides are below 2^31 here, so the product fits in 64 bits before it is held against the
    // cap of 2^24 pixels.
    const u64 n = (u64)w * (u64)h;
    _typebuf<u16> effects;
    if (n > ((u64)1 << 24) || !effects.ResizeByteBuffer((i64)n) || !coverage.ResizeByteBuffer((i64)n) ||
        !leave.ResizeByteBuffer((i64)n) || !spans.ResizeByteBuffer(2 * h))
        return false;
    const sScaledMaskBlit b = {mask, p.width, p.height, 0,     0,         p.ncols,  p.nrows,
                               p.kx, p.ky,    p.xs0,    p.ys0, p.mirrorH, p.mirrorV};
    if (!ScaledMaskCoverage(b, effects.data))
        return false;
    for (i64 r = 0; r < h; ++r) {
        // Effects of left, 10, left, 20 give first 1 and last 4; a row left whole ends as 0, 0.
        i64 first = w, last = 0;
        for (i64 c = 0; c < w; ++c) {
            const u16 e = effects.data[r * w + c];
            const bool left = e == kMaskCoverageLeave;
            coverage.data[r * w + c] = left ? 0 : (u32)e * 0x01010101u;
            leave.data[r * w + c] = left ? 0xFFFFFFFFu : 0;
            if (!left) {
                first = c < first ? c : first;
                last = c + 1;
            }
        }
        spans.data[2 * r] = (i32)(first < last ? first : 0);
        spans.data[2 * r + 1] = (i32)(first < last ? last : 0);
    }
    cols = w;
    rows = h;
    return true;
}

bool TakesMaskCoverage32(const cRasterDrawTarget* t)
{
    // The exact type is compared because a derived target may override the blends that this route
    // bypasses.
    if (!t || typeid(*t) != typeid(cRasterDrawTarget32))
        return false;
    const cRasterDrawTarget32* t32 = static_cast<const cRasterDrawTarget32*>(t);
    return (!t32->clip || !t32->clip->HasItems()) && t32->opacity == 1.0f;
}

bool cMaskCoverage::Draw32(cRasterDrawTarget* t, i64 x0, i64 y0, u32 colour) const
{
    if (!TakesMaskCoverage32(t) || !coverage.data)
        return false;
    const sCoverageQuads q = {coverage.data, leave.data, spans.data, cols, rows};
    BlitCoverageToTarget32(*static_cast<cRasterDrawTarget32*>(t), q, x0, y0, colour | kColour32AlphaMask);
    return true;
}
