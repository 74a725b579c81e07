/*
 * Reduces pictures into a caller's rectangle of 32-bit pixels by two routes, neither of which
 * enlarges. While a picture is being decoded, a target is set, BeginScaledOutput derives zoom,
 * margins and visible region from the picture size, pixels or single channels are put in by
 * picture position, and EndScaledOutput turns the weighted sums into averages. For a picture
 * already decoded, RenderFit reads the picture's own buffer and averages boxes of pixels. Both
 * routes centre the result, fill the surroundings with the background and write corrected zoom and
 * offsets back into the target.
 */
#include "scale.h"

// The pixel pointer is taken once, so the picture must not replace its buffer while the target is
// in use. With a null picture the pointer and size stay 0, which SetScaleTarget and RenderFit
// refuse.
PictScaleTarget::PictScaleTarget(cPictBase* pict)
    : pixels(0), width(0), height(0), offsetX(0), offsetY(0), background(0), zoom(1.0), mode(kPictScaleFit)
{
    if (pict) {
        pixels = pict->GetPixels32Ptr();
        width = pict->GetWidth();
        height = pict->GetHeight();
    }
}

// Truncation toward zero of a size or position worked out in floating
// point, kept inside the range of signed 64-bit values.
static i64 Trunc(double v)
{
    // Only NaN differs from itself; it counts as 0.
    if (!(v == v))
        return 0;
    // 9.0e18 lies just below 2^63. Converting a double outside the range of i64 is undefined, so
    // both ends are cut before the cast.
    if (v >= 9.0e18)
        return (i64)9.0e18;
    if (v <= -9.0e18)
        return -(i64)9.0e18;
    return (i64)v;
}

static i64 AtLeast1(i64 v)
{
    return v < 1 ? 1 : v;
}

// The reduced size of a w x h picture in a tw x th target: the larger of
// the two axis factors when the picture rounded with it still fits (a
// target sized by rounding the fit of this picture is then filled
// exactly), else the smaller one. Each side is at least 1.
static void FitSize(i64 w, i64 h, i64 tw, i64 th, i64* fw, i64* fh)
{
    // Example: a 300 x 100 picture in a 100 x 33 target has factors 0.3333 and 0.33. The larger
    // one rounds to 100 x 33 and fits, so the target is filled; the smaller one would give a width
    // of 99 and leave a column of background.
    const double sx = (double)tw / (double)w, sy = (double)th / (double)h;
    const double big = sx > sy ? sx : sy, small = sx > sy ? sy : sx;
    i64 bw = AtLeast1(Trunc((double)w * big + 0.5)), bh = AtLeast1(Trunc((double)h * big + 0.5));
    if (bw <= tw && bh <= th) {
        *fw = bw;
        *fh = bh;
        return;
    }
    *fw = AtLeast1(Trunc((double)w * small + 0.5));
    *fh = AtLeast1(Trunc((double)h * small + 0.5));
}

// Fills the target outside the rectangle of w x h pixels whose lower left
// corner is at (left, bottom) with the background colour.
static void FillTargetOutside(PictScaleTarget* t, i64 left, i64 bottom, i64 w, i64 h)
{
    const i64 right = left + w, top = bottom + h;
    // The inside of the rectangle is left untouched, so whatever the target held there stays until
    // pixels are written over it.
    for (i64 y = 0; y < t->height; ++y) {
        u32* row = t->pixels + y * t->width;
        for (i64 x = 0; x < t->width; ++x)
            if (y < bottom || y >= top || x < left || x >= right)
                row[x] = t->background;
    }
}

// ---- decode-time sink ----

bool cPictBase::SetScaleTarget(PictScaleTarget* target)
{
    // A refused target leaves an earlier one in place.
    if (!target || !target->pixels || target->width < 1 || target->height < 1)
        return false;
    // The release must come before the assignment, because it also clears sinkTarget. Only the
    // pointer is kept, so the target has to live until the sink is released.
    ReleaseSink();
    sinkTarget = target;
    return true;
}

// Forgets the target along with the sums, so after this a new SetScaleTarget is needed before the
// next scaled output.
void cPictBase::ReleaseSink()
{
    sinkColour.BufFree();
    sinkWeight.BufFree();
    sinkTarget = 0;
    sinkActive = 0;
    sinkZoom = 1.0;
}

// Needs the picture's width and height to be set already. Each failure releases the sink, after
// which the Put methods return false and IsInScaledRegion answers true for everything.
bool cPictBase::BeginScaledOutput()
{
    PictScaleTarget* t = sinkTarget;
    sinkColour.BufFree();
    sinkWeight.BufFree();
    sinkActive = 0;
    if (!t || !t->pixels || t->width < 1 || t->height < 1 || width < 1 || height < 1) {
        ReleaseSink();
        return false;
    }
    const i64 w = width, h = height, tw = t->width, th = t->height;
    // The whole picture counts as visible unless zoom mode narrows it below.
    sinkFirstColumn = 0;
    sinkLastColumn = w - 1;
    sinkFirstRow = 0;
    sinkLastRow = h - 1;

    // A picture that fits is shown pixel for pixel in either mode, so offsets have no meaning and
    // are set to 0. No sums are needed, as the Put methods write straight into the target.
    if (tw >= w && th >= h) {
        sinkZoom = 1.0;
        sinkMarginY = (th - h) / 2;
        sinkMarginX = (tw - w) / 2;
        sinkOutWidth = w;
        sinkOutHeight = h;
        t->offsetX = 0;
        t->offsetY = 0;
        FillTargetOutside(t, sinkMarginX, sinkMarginY, w, h);
        sinkActive = 1;
        return true;
    }

    double zoom;
    i64 ow, oh;
    if (t->mode == kPictScaleFit) {
        i64 fw, fh;
        FitSize(w, h, tw, th, &fw, &fh);
        // One factor serves both axes. It is taken from the longer side, where rounding to a whole
        // pixel changes the ratio least.
        zoom = w > h ? (double)fw / (double)w : (double)fh / (double)h;
        t->offsetX = 0;
        t->offsetY = 0;
        if (zoom < 1.0) {
            ow = AtLeast1(Trunc((double)w * zoom + 0.5));
            oh = AtLeast1(Trunc((double)h * zoom + 0.5));
        } else {
            ow = w;
            oh = h;
        }
        // The margins centre the fitted rectangle; the output rectangle
        // starts there (it can differ from the fitted size by a rounding).
        sinkMarginY = th > fh ? (th - fh) / 2 : 0;
        sinkMarginX = tw > fw ? (tw - fw) / 2 : 0;
    } else if (t->mode == kPictScaleZoom) {
        // Zoom mode shows a window of the picture; offsets are in picture pixels, not target
        // pixels. Example for the columns: w 1000, zoom 0.5 and tw 200 give sw 500, a largest
        // offset of 600, an output width of 200 and, at that offset, a visible range from 600 to
        // 1000.
        double z = t->zoom;
        if (z > 1.0) {
            z = 1.0;
            t->zoom = 1.0;
        }
        // Written this way round, the test also turns away NaN. A zoom of 0 must not get through,
        // as the sizes below are divided by it.
        if (!(z > 0.0)) {
            ReleaseSink();
            return false;
        }
        i64 sw = AtLeast1(Trunc((double)w * z + 0.5));
        i64 sh = AtLeast1(Trunc((double)h * z + 0.5));
        i64 maxX = sw > tw ? Trunc((double)(sw - tw) / z + 0.5) : 0;
        i64 maxY = sh > th ? Trunc((double)(sh - th) / z + 0.5) : 0;
        // The upper limit is applied before the lower one, and the result is stored in the target
        // so that the caller sees the offset really used.
        if (t->offsetX > maxX)
            t->offsetX = maxX;
        if (t->offsetY > maxY)
            t->offsetY = maxY;
        if (t->offsetX < 0)
            t->offsetX = 0;
        if (t->offsetY < 0)
            t->offsetY = 0;
        ow = sw < tw ? sw : tw;
        oh = sh < th ? sh : th;
        sinkFirstColumn = t->offsetX;
        sinkLastColumn = t->offsetX + Trunc((double)ow / z + 0.5);
        sinkFirstRow = t->offsetY;
        sinkLastRow = t->offsetY + Trunc((double)oh / z + 0.5);
        sinkMarginY = (th - oh) / 2;
        sinkMarginX = tw > ow ? (tw - ow) / 2 : 0;
        zoom = z;
    } else {
        ReleaseSink();
        return false;
    }
    sinkZoom = zoom;
    sinkOutWidth = ow;
    sinkOutHeight = oh;
    FillTargetOutside(t, sinkMarginX, sinkMarginY, ow, oh);

    // Only a reduction needs cells: four channel sums and one weight for each output pixel.
    if (zoom < 1.0) {
        i64 cells = ow * oh;
        // The count is checked before it is multiplied by 4. SinkAdd adds onto the cells and
        // counts on them starting at zero.
        if (!BufCountFits<float>(cells) || cells > (i64)1 << 40 || !sinkColour.ResizeByteBuffer(cells * 4) ||
            !sinkWeight.ResizeByteBuffer(cells)) {
            ReleaseSink();
            return false;
        }
    }
    sinkActive = 1;
    return true;
}

// The caller must have checked that c and r lie inside the output, since the cell index is not
// tested here.
inline void cPictBase::SinkAdd(i64 c, i64 r, const float* ch, double weight)
{
    i64 cell = r * sinkOutWidth + c;
    float* sum = sinkColour.data + cell * 4;
    float w = (float)weight;
    sum[0] += ch[0] * w;
    sum[1] += ch[1] * w;
    sum[2] += ch[2] * w;
    sum[3] += ch[3] * w;
    sinkWeight.data[cell] += weight;
}

// A pixel arrives here as separate channels, so each of the three colours brings a third of the
// weight and together they count as one pixel. Alpha adds to its sum but brings no weight, so it
// is divided by the weight of the colours.
inline void cPictBase::SinkAddChannel(i64 c, i64 r, i32 channel, float value, double weight)
{
    i64 cell = r * sinkOutWidth + c;
    sinkColour.data[cell * 4 + channel] += value * (float)weight;
    if (channel < 3)
        sinkWeight.data[cell] += weight / 3.0;
}

// Takes pixels in whatever order the decoder delivers them. False means that no scaled output is
// active; a pixel outside the visible part is dropped and still returns true.
bool cPictBase::PutPixel32(i64 x, i64 y, u32 argb)
{
    PictScaleTarget* t = sinkTarget;
    if (!sinkActive || !t)
        return false;
    const i64 sx = x - t->offsetX, sy = y - t->offsetY;
    if (sinkZoom >= 1.0) {
        i64 tx = sinkMarginX + sx, ty = sinkMarginY + sy;
        if (tx >= 0 && ty >= 0 && tx < t->width && ty < t->height)
            t->pixels[ty * t->width + tx] = argb;
        return true;
    }
    // Must come before the conversion to cells: truncation goes toward zero, so at zoom 0.5 a
    // pixel at -1 would give -0.5 and land in cell 0.
    if (sx < 0 || sy < 0)
        return true;
    const float ch[4] = {(float)(argb & 0xFF), (float)((argb >> 8) & 0xFF), (float)((argb >> 16) & 0xFF),
                         (float)(argb >> 24)};
    const double z = sinkZoom;
    const i64 ow = sinkOutWidth, oh = sinkOutHeight;
    // From half size up, a pixel is shorter than a cell and touches at most two cells on each
    // axis. Example at zoom 0.75, column 1: it runs from 0.75 to 1.5, so c0 is 0, c1 is 1, and
    // cell 0 gets a share of 0.25 and cell 1 the other 0.75.
    if (z >= 0.5) {
        const double fx = (double)sx * z, fy = (double)sy * z;
        if (!(fx < (double)ow) || !(fy < (double)oh))
            return true;
        const i64 c0 = Trunc(fx), c1 = Trunc(fx + z), r0 = Trunc(fy), r1 = Trunc(fy + z);
        const double ax = (double)c1 - fx, bx = 1.0 - ax, ay = (double)r1 - fy, by = 1.0 - ay;
        // A pixel that reaches into the next cell is shared with it whenever
        // that cell is part of the output, so that every cell gets weight.
        const bool splitX = c1 != c0 && c1 < ow, splitY = r1 != r0 && r1 < oh;
        // The shares of one pixel add up to 1 in each branch. At the last cell there is no
        // neighbour to split with, so that cell takes the whole weight on that axis.
        if (splitX && splitY) {
            SinkAdd(c0, r0, ch, ax * ay);
            SinkAdd(c0 + 1, r0, ch, bx * ay);
            SinkAdd(c0, r0 + 1, ch, ax * by);
            SinkAdd(c0 + 1, r0 + 1, ch, bx * by);
        } else if (splitY) {
            SinkAdd(c0, r0, ch, ay);
            SinkAdd(c0, r0 + 1, ch, by);
        } else if (splitX) {
            SinkAdd(c0, r0, ch, ax);
            SinkAdd(c0 + 1, r0, ch, bx);
        } else {
            SinkAdd(c0, r0, ch, 1.0);
        }
        return true;
    }
    // Below half size a pixel goes undivided to one cell. At zoom 0.25, column 1 gives 0.75 and
    // goes to cell 0, column 2 gives 1.0 and goes to cell 1.
    const i64 c = Trunc((double)sx * z + 0.5), r = Trunc((double)sy * z + 0.5);
    if (c < ow && r < oh)
        SinkAdd(c, r, ch, 1.0);
    return true;
}

// The sums work on 8-bit channels, so the pixel is narrowed before it is added.
bool cPictBase::PutPixel16To32(i64 x, i64 y, u64 pixel)
{
    return PutPixel32(x, y, Pixel64To32(pixel));
}

// Counterpart of PutPixel32 for decoders that deliver one colour plane at a time; channel 0 is the
// lowest byte and 3 the highest. The position is mapped by the same rules, so the planes of a
// pixel meet in the same cells.
bool cPictBase::PutChannel8(i64 x, i64 y, u32 value, i32 channel)
{
    PictScaleTarget* t = sinkTarget;
    if (!sinkActive || !t)
        return false;
    if (channel < 0 || channel > 3)
        return true;
    value &= 0xFF;
    const i64 sx = x - t->offsetX, sy = y - t->offsetY;
    if (sinkZoom >= 1.0) {
        i64 tx = sinkMarginX + sx, ty = sinkMarginY + sy;
        // The channel is merged with OR so that the planes written earlier survive. This needs the
        // byte to be 0 beforehand, and BeginScaledOutput fills only the area outside the picture.
        if (tx >= 0 && ty >= 0 && tx < t->width && ty < t->height)
            t->pixels[ty * t->width + tx] |= value << (8 * channel);
        return true;
    }
    if (sx < 0 || sy < 0)
        return true;
    const double z = sinkZoom;
    const i64 ow = sinkOutWidth, oh = sinkOutHeight;
    const float v = (float)value;
    // Same split as in PutPixel32; the two must stay alike, or whole pixels and single channels
    // would be placed differently.
    if (z >= 0.5) {
        const double fx = (double)sx * z, fy = (double)sy * z;
        if (!(fx < (double)ow) || !(fy < (double)oh))
            return true;
        const i64 c0 = Trunc(fx), c1 = Trunc(fx + z), r0 = Trunc(fy), r1 = Trunc(fy + z);
        const double ax = (double)c1 - fx, bx = 1.0 - ax, ay = (double)r1 - fy, by = 1.0 - ay;
        const bool splitX = c1 != c0 && c1 < ow, splitY = r1 != r0 && r1 < oh;
        if (splitX && splitY) {
            SinkAddChannel(c0, r0, channel, v, ax * ay);
            SinkAddChannel(c0 + 1, r0, channel, v, bx * ay);
            SinkAddChannel(c0, r0 + 1, channel, v, ax * by);
            SinkAddChannel(c0 + 1, r0 + 1, channel, v, bx * by);
        } else if (splitY) {
            SinkAddChannel(c0, r0, channel, v, ay);
            SinkAddChannel(c0, r0 + 1, channel, v, by);
        } else if (splitX) {
            SinkAddChannel(c0, r0, channel, v, ax);
            SinkAddChannel(c0 + 1, r0, channel, v, bx);
        } else {
            SinkAddChannel(c0, r0, channel, v, 1.0);
        }
        return true;
    }
    const i64 c = Trunc((double)sx * z + 0.5), r = Trunc((double)sy * z + 0.5);
    if (c < ow && r < oh)
        SinkAddChannel(c, r, channel, v, 1.0);
    return true;
}

bool cPictBase::PutChannel16(i64 x, i64 y, u32 sample, i32 channel)
{
    return PutChannel8(x, y, Channel16To8(sample & 0xFFFF), channel);
}

// Lets a decoder skip blocks that cannot be seen. Both ranges include their ends, so touching at
// one column and one row is enough. Without an active sink the answer is true, so nothing is
// skipped.
bool cPictBase::IsInScaledRegion(i64 firstColumn, i64 lastColumn, i64 firstRow, i64 lastRow) const
{
    if (!sinkActive)
        return true;
    return sinkFirstColumn <= lastColumn && sinkLastColumn >= firstColumn && sinkFirstRow <= lastRow &&
           sinkLastRow >= firstRow;
}

static u32 CellChannel(float sum, double weight)
{
    double v = (double)sum / weight + 0.5;
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : (u32)v;
}

// Has to follow the last pixel of a reduction, because until then the target holds none of it. The
// sink is released in every case, also when nothing was active.
void cPictBase::EndScaledOutput()
{
    PictScaleTarget* t = sinkTarget;
    if (sinkActive && t && sinkZoom < 1.0 && sinkColour.data && sinkWeight.data) {
        const i64 ow = sinkOutWidth, oh = sinkOutHeight;
        for (i64 r = 0; r < oh; ++r) {
            // The output rectangle can differ from the fitted one by a rounding, so rows and
            // columns beyond the target are skipped.
            i64 ty = sinkMarginY + r;
            if (ty < 0 || ty >= t->height)
                continue;
            u32* row = t->pixels + ty * t->width;
            for (i64 c = 0; c < ow; ++c) {
                i64 tx = sinkMarginX + c;
                if (tx < 0 || tx >= t->width)
                    continue;
                i64 cell = r * ow + c;
                double wgt = sinkWeight.data[cell];
                const float* s = sinkColour.data + cell * 4;
                u32 p = 0;
                // A cell that no pixel reached becomes 0, not the background colour; this also
                // avoids dividing by 0.
                if (wgt > 0.0)
                    p = CellChannel(s[0], wgt) | (CellChannel(s[1], wgt) << 8) | (CellChannel(s[2], wgt) << 16) |
                        (CellChannel(s[3], wgt) << 24);
                row[tx] = p;
            }
        }
    }
    ReleaseSink();
}

// More than a question: when the target or the picture size is unusable, the sink is released as
// well.
bool cPictBase::HasValidScaleTarget()
{
    PictScaleTarget* t = sinkTarget;
    if (t && t->pixels && t->width > 0 && t->height > 0 && width > 0 && height > 0)
        return true;
    ReleaseSink();
    return false;
}

// ---- rendering a decoded picture ----

namespace {

// Reads the pixels of a 32-bit or 16-bit picture as 8-bit channels.
struct sPixelSource {
    // One of the two pointers is set and the other is null; p32 decides which is read. The pixels
    // are borrowed from the picture, and pict is needed to convert the 16-bit ones.
    const u32* p32;
    const u64* p64;
    i64 width;
    const cPictBase* pict;

    void Get(i64 x, i64 y, double* ch) const
    {
        u32 p = p32 ? p32[y * width + x] : pict->Pixel64To32(p64[y * width + x]);
        ch[0] = (double)(p & 0xFF);
        ch[1] = (double)((p >> 8) & 0xFF);
        ch[2] = (double)((p >> 16) & 0xFF);
        ch[3] = (double)(p >> 24);
    }
    u32 Get32(i64 x, i64 y) const { return p32 ? p32[y * width + x] : pict->Pixel64To32(p64[y * width + x]); }
};

// Cuts the fraction off without rounding; NaN and negative values give 0.
u32 ClampTrunc(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : (u32)v;
}

void PutTarget(PictScaleTarget* t, i64 x, i64 y, u32 p)
{
    if (x >= 0 && y >= 0 && x < t->width && y < t->height)
        t->pixels[y * t->width + x] = p;
}

// Box resampling of the W x H block at (x0, y0) into OW x OH target pixels
// at (mx, my), f source pixels to an output pixel on both axes; one
// intermediate column at a time.
bool BoxResample(const sPixelSource& src, i64 x0, i64 y0, i64 W, i64 H, PictScaleTarget* t, i64 mx, i64 my, i64 OW,
                 i64 OH, double f)
{
    // A factor that is not above 0 (NaN included) would give empty source intervals.
    if (W < 1 || H < 1 || OW < 1 || OH < 1 || !(f > 0.0))
        return false;
    // The buffer holds one output column at full source height, four channels a row. It is reused
    // for each column, so memory grows with H alone and not with OW * H.
    _typebuf<double> column;
    if (!BufCountFits<double>(H * 4) || !column.ResizeByteBuffer(H * 4))
        return false;
    double ch[4];
    for (i64 j = 0; j < OW; ++j) {
        double* col = column.data;
        if (OW == W) {
            for (i64 y = 0; y < H; ++y)
                src.Get(x0 + j, y0 + y, col + y * 4);
        } else {
            // Output column j covers the source interval from a to b, with partly covered ends
            // weighted by their share. Example: f 2.5 and j 1 cover 2.5 to 5, so column 2 counts
            // 0.5, columns 3 and 4 count 1, and column 5 has a share of 0 and is left out.
            double a = (double)j * f, b = a + f;
            if (b > (double)W)
                b = (double)W;
            i64 first = Trunc(a), last = Trunc(b);
            for (i64 y = 0; y < H; ++y) {
                double sum[4] = {0, 0, 0, 0}, wsum = 0;
                for (i64 k = first; k <= last && k < W; ++k) {
                    double wgt;
                    if (k == first && a != (double)first)
                        wgt = 1.0 - (a - (double)first);
                    else if (k == last) {
                        // A share of 0.01 or less is skipped. Its weight is missing from wsum too,
                        // so the average stays in range.
                        wgt = b - (double)last;
                        if (!(wgt > 0.01))
                            continue;
                    } else
                        wgt = 1.0;
                    src.Get(x0 + k, y0 + y, ch);
                    for (int c = 0; c < 4; ++c)
                        sum[c] += ch[c] * wgt;
                    wsum += wgt;
                }
                // An interval that starts beyond the block has no columns and gives 0 instead of a
                // division by 0.
                for (int c = 0; c < 4; ++c)
                    col[y * 4 + c] = wsum > 0 ? sum[c] / wsum : 0.0;
            }
        }
        for (i64 i = 0; i < OH; ++i) {
            double v[4];
            // At unchanged height the rows are taken over as they are, and 0.5 makes the cut in
            // ClampTrunc a rounding.
            if (OH == H) {
                for (int c = 0; c < 4; ++c)
                    v[c] = col[i * 4 + c] + 0.5;
            } else {
                // The same interval rule down the column, now over the averages of the first pass.
                double a = (double)i * f, b = (double)(i + 1) * f;
                if (b > (double)H)
                    b = (double)H;
                i64 first = Trunc(a), last = Trunc(b);
                double sum[4] = {0, 0, 0, 0}, wsum = 0;
                for (i64 k = first; k <= last && k < H; ++k) {
                    double wgt;
                    if (k == first && a != (double)first)
                        wgt = 1.0 - (a - (double)first);
                    else if (k == last) {
                        wgt = b - (double)last;
                        if (!(wgt > 0.0))
                            continue;
                    } else
                        wgt = 1.0;
                    for (int c = 0; c < 4; ++c)
                        sum[c] += col[k * 4 + c] * wgt;
                    wsum += wgt;
                }
                for (int c = 0; c < 4; ++c)
                    v[c] = wsum > 0 ? sum[c] / wsum : 0.0;
            }
            u32 p = ClampTrunc(v[0]) | (ClampTrunc(v[1]) << 8) | (ClampTrunc(v[2]) << 16) | (ClampTrunc(v[3]) << 24);
            PutTarget(t, mx + j, my + i, p);
        }
    }
    return true;
}

} // namespace

// Draws the decoded pixels into the target without changing them. Arguments and buffers are
// checked before the first write, so those refusals leave the target as it was.
bool cPictBase::RenderFit(PictScaleTarget* t)
{
    if (!t || !t->pixels || t->width < 1 || t->height < 1)
        return false;
    const i64 w = width, h = height;
    if (w < 1 || h < 1)
        return false;
    sPixelSource src = {0, 0, w, this};
    if (is16) {
        // The buffer must hold the full w * h pixels, because the reads below are not checked
        // against its length.
        if (!pix64.data || pix64.count < w * h)
            return false;
        src.p64 = pix64.data;
    } else {
        if (!pix32.data || pix32.count < w * h)
            return false;
        src.p32 = pix32.data;
    }
    if (t->mode != kPictScaleFit && t->mode != kPictScaleZoom)
        return false;
    if (t->mode == kPictScaleZoom && !(t->zoom > 0.0))
        return false;
    const i64 tw = t->width, th = t->height;

    // No enlarging: a picture that fits is copied and centred. The rectangle lies wholly inside
    // the target, so the writes need no bounds test.
    if (tw >= w && th >= h) {
        i64 my = (th - h) / 2, mx = tw > w ? (tw - w) / 2 : 0;
        FillTargetOutside(t, mx, my, w, h);
        for (i64 y = 0; y < h; ++y)
            for (i64 x = 0; x < w; ++x)
                t->pixels[(my + y) * tw + mx + x] = src.Get32(x, y);
        return true;
    }

    if (t->mode == kPictScaleFit) {
        i64 fw, fh;
        FitSize(w, h, tw, th, &fw, &fh);
        i64 my = th > fh ? (th - fh) / 2 : 0, mx = tw > fw ? (tw - fw) / 2 : 0;
        FillTargetOutside(t, mx, my, fw, fh);
        // Source pixels to one output pixel, from the longer side. On the other axis rounding can
        // put the last interval a little past the picture, and BoxResample cuts it there.
        double f = w <= h ? (double)h / (double)fh : (double)w / (double)fw;
        return BoxResample(src, 0, 0, w, h, t, mx, my, fw, fh, f);
    }

    double z = t->zoom;
    if (z > 1.0) {
        z = 1.0;
        t->zoom = 1.0;
    }
    i64 sw = AtLeast1(Trunc((double)w * z + 0.5)), sh = AtLeast1(Trunc((double)h * z + 0.5));
    // Limits the offset so that the window ends at the picture's edge: with w 1000, zoom 0.5 and
    // tw 200, an offset of 700 becomes (500 - 200) / 0.5 = 600. An axis that fits entirely starts
    // at 0.
    if (sw > tw) {
        if ((double)t->offsetX * z > (double)(sw - tw))
            t->offsetX = Trunc((double)(sw - tw) / z + 0.5);
    } else {
        t->offsetX = 0;
    }
    if (sh > th) {
        if ((double)t->offsetY * z > (double)(sh - th))
            t->offsetY = Trunc((double)(sh - th) / z + 0.5);
    } else {
        t->offsetY = 0;
    }
    if (t->offsetX < 0)
        t->offsetX = 0;
    if (t->offsetY < 0)
        t->offsetY = 0;
    // At least one column must remain to the right of the offset, and likewise one row, since
    // BoxResample refuses an empty block.
    if (t->offsetX > w - 1)
        t->offsetX = w - 1;
    if (t->offsetY > h - 1)
        t->offsetY = h - 1;
    i64 ow = sw < tw ? sw : tw, oh = sh < th ? sh : th;
    i64 my = (th - oh) / 2, mx = tw > ow ? (tw - ow) / 2 : 0;
    FillTargetOutside(t, mx, my, ow, oh);
    const i64 ox = t->offsetX, oy = t->offsetY;
    // At full size the window is copied without averaging; a position beyond the picture gives 0.
    if (sw == w && sh == h) {
        for (i64 y = 0; y < oh; ++y)
            for (i64 x = 0; x < ow; ++x)
                PutTarget(t, mx + x, my + y, (ox + x < w && oy + y < h) ? src.Get32(ox + x, oy + y) : 0);
        return true;
    }
    // The block runs from the offset to the picture's far edges; ow and oh decide how much of it
    // is used.
    return BoxResample(src, ox, oy, w - ox, h - oy, t, mx, my, ow, oh, 1.0 / z);
}

// Keeps the aspect ratio by using the smaller axis factor: 4000 x 3000 in 800 x 800 gives 0.2 and
// so 800 x 600. On false the outputs are not written.
bool PictFitSize(i64 w, i64 h, i64 maxWidth, i64 maxHeight, i64* fitWidth, i64* fitHeight)
{
    if (w < 1 || h < 1 || maxWidth < 1 || maxHeight < 1)
        return false;
    double s = (double)maxWidth / (double)w;
    const double sy = (double)maxHeight / (double)h;
    if (sy < s)
        s = sy;
    // A picture smaller than the maxima keeps its size.
    if (s > 1.0)
        s = 1.0;
    *fitWidth = AtLeast1(Trunc(s * (double)w + 0.5));
    *fitHeight = AtLeast1(Trunc(s * (double)h + 0.5));
    return true;
}

// Success empties src in both branches: its pixels are either moved to dst or cleared after
// drawing. If the drawing route fails, src keeps them.
bool FitPictInto(cPictBase* src, cPictBase* dst, i64 maxWidth, i64 maxHeight, u32 background)
{
    if (!src || !dst)
        return false;
    i64 w = src->GetWidth(), h = src->GetHeight();
    if (w <= 0 || h <= 0 || !src->GetPixels32Ptr())
        return false;
    // Nothing to reduce, so the pixels are handed over without a second buffer. This branch is
    // also the only one that accepts dst equal to src.
    if (w <= maxWidth && h <= maxHeight) {
        dst->MovePixelsFrom(src);
        return true;
    }
    i64 nw = 0, nh = 0;
    // Drawing reads src while writing dst, so they must be different pictures. The side limits are
    // tested before the sizes are narrowed to i32.
    if (dst == src || !PictFitSize(w, h, maxWidth, maxHeight, &nw, &nh) || nw > kPictMaxSide || nh > kPictMaxSide)
        return false;
    if (!dst->AllocPixels32Filled((i32)nw, (i32)nh, 0))
        return false;
    // Must be built after the allocation, because it takes dst's pixel pointer and size at this
    // moment.
    PictScaleTarget target(dst);
    target.background = background;
    if (!src->RenderFit(&target))
        return false;
    src->ClearPixels();
    return true;
}
