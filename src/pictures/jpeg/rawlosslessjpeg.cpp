/*
 * Decodes lossless JPEG sensor data into an array of 16-bit values, arranged by a raw width and
 * height that the caller sets apart from the frame's own size. SetLayout (slices) or SetSlices (a
 * row order, no slices) has to come before the parse. DecodeScan checks that layout against the
 * frame, chooses one of three output modes and makes the array. The row writers behind OnRows16
 * then number the samples or pixels as linear positions and map them to raw rows and columns.
 * TakeBuffer hands the array to the caller.
 */
#include "rawlosslessjpeg.h"

namespace {

// Walks linear positions through the slices one at a time, as the slice
// mapping of each position would place it, without a division per
// sample: slices are filled left to right, each top to bottom and row by
// row, and positions past the slices continue in the last slice's rows.
struct sSliceCursor {
    // slice runs from 0 to count and stays there: count is the number of slices of the common
    // width, and the one after them has lastWidth.
    u64 slice, row, column; // column inside the slice
    u64 count, width, lastWidth, height;
    u64 Width() const { return slice < count ? width : lastWidth; }
    u64 Column() const { return column + (slice < count ? slice : count) * width; }
    // With count = 2, width = 100, lastWidth = 60 and height = 10, a slice spans 1000 positions.
    // Position 2130 falls in slice 2 with q = 130, so row 2 and column 10, which Column() gives as
    // 210. The widths and the height must not be 0.
    void Start(u64 p)
    {
        const u64 span = width * height;
        slice = p / span;
        if (slice > count)
            slice = count;
        const u64 q = p - slice * span;
        row = q / Width();
        column = q % Width();
    }
    void Advance()
    {
        if (++column < Width())
            return;
        column = 0;
        // In the last slice the row runs on past height instead of wrapping, so the writers have
        // to test it before they store.
        if (++row < height || slice >= count)
            return;
        row = 0;
        ++slice;
    }
};

} // namespace

cRAWLosslessJpeg::cRAWLosslessJpeg()
    : rawWidth(0), rawHeight(0), sliceCount(0), sliceWidth(0), lastSliceWidth(0), outputMode(0), rowOrder(0),
      precision(0), chromaOffset(kRawLjpegChromaOffset), scanMaxH(0), scanMaxV(0), scanSliceWidth(0), scanLastWidth(0),
      scanComponentCount(0), fullRate{0, 0, 0, 0}
{
}

cRAWLosslessJpeg::~cRAWLosslessJpeg()
{
    rawBuffer.BufFree();
}

void cRAWLosslessJpeg::SetLayout(u32 cols, u32 lines, u32 count, u32 sliceW, u32 lastW)
{
    rawWidth = cols;
    rawHeight = lines;
    sliceCount = count;
    sliceWidth = sliceW;
    // A last width of 0 means that the last slice is as wide as the others.
    lastSliceWidth = lastW ? lastW : sliceW;
    rowOrder = kRawLjpegRowsTopDown;
}

// Sets a layout without slices. The sliceCount of 0 is what makes RowsSamples follow order instead
// of a slice cursor.
void cRAWLosslessJpeg::SetSlices(u32 cols, u32 lines, u32 order)
{
    rawWidth = cols;
    rawHeight = lines;
    sliceCount = 0;
    sliceWidth = 0;
    lastSliceWidth = 0;
    rowOrder = order;
}

bool cRAWLosslessJpeg::TakeBuffer(_typebuf<u8>* record)
{
    if (!record)
        return false;
    // The array changes owner without a copy. What the record held before lands in rawBuffer and
    // is freed; the answer is false when there was no array to give.
    rawBuffer.Swap(*record);
    rawBuffer.BufFree();
    return record->data != 0;
}

void cRAWLosslessJpeg::GetSliceInfo(u32* outMode, u32* framePrecision) const
{
    if (outMode)
        *outMode = outputMode;
    if (framePrecision)
        *framePrecision = precision;
}

// The single-position form of sSliceCursor, used by Rows420. With 2 slices of width 100 and 10 raw
// rows, position 1130 lies in slice 1 with q = 130: row 1, column 30 + 100 = 130.
void cRAWLosslessJpeg::MapPosition(u64 p, u64* row, u64* column) const
{
    const u64 span = (u64)scanSliceWidth * rawHeight;
    const u64 s = p / span;
    if (s < sliceCount) {
        const u64 q = p - s * span;
        *row = q / scanSliceWidth;
        *column = q % scanSliceWidth + s * scanSliceWidth;
    } else {
        const u64 q = p - (u64)sliceCount * span;
        *row = q / scanLastWidth;
        *column = q % scanLastWidth + (u64)sliceCount * scanSliceWidth;
    }
}

// Takes the place of the picture's own OnFrame: the size is set and the frame checked, but no
// pixels are allocated, since the samples go to rawBuffer.
bool cRAWLosslessJpeg::OnFrame()
{
    cPictJPEG::frameSeen = 1;
    if (mode != kPictJpegModeDecode)
        return false;
    SetSize(FrameWidth(), FrameHeight());
    if (FrameCoding() != kJpegLossless)
        return Fail(kRawLjpegNotLossless, "the sensor data is not lossless JPEG");
    if (FramePrecision() < 2)
        return Fail(kJpegBadLossless, "a lossless frame of a precision below 2 bits");
    // At least one bit of data per sample position of the frame.
    if (!StreamHoldsBlocks((i64)FrameWidth() * FrameHeight()))
        return Fail(kJpegCut, "the sensor data is too short for its frame");
    return true;
}

// Every size and factor the row writers divide by or index with is
// checked here, before the raw array is made.
bool cRAWLosslessJpeg::DecodeScan()
{
    const u64 w = rawWidth, h = rawHeight;
    // Freed ahead of the checks, so that a refused scan leaves no earlier array for TakeBuffer to
    // hand out.
    rawBuffer.BufFree();
    outputMode = kRawLjpegModeSamples;
    if (!w || !h)
        return Fail(kRawLjpegNoLayout, "no raw layout was set for the sensor data");
    // Both sides were widened from 32 to 64 bits, so the product cannot wrap.
    if (w * h > (u64)kRawLjpegMaxPositions)
        return Fail(kRawLjpegTooLarge, "the raw layout has too many positions");
    if (sliceCount && (!sliceWidth || !lastSliceWidth))
        return Fail(kRawLjpegBadSlices, "a slice of width 0");
    const i32 nf = FrameComponentCount(), ns = ScanComponentCount();
    const u32 x = (u32)FrameWidth();
    const i32 p = FramePrecision();
    if (ns < 1 || ns > 4)
        return Fail(kRawLjpegComponents, "a scan without components");
    scanComponentCount = ns;
    scanMaxH = scanMaxV = 1;
    for (i32 i = 0; i < ns; ++i) {
        const sJPEGComponent* c = FrameComponent(ScanComponentIndex(i));
        if (!c)
            return Fail(kRawLjpegComponents, "a scan component outside the frame");
        scanMaxH = (u32)c->h > scanMaxH ? (u32)c->h : scanMaxH;
        scanMaxV = (u32)c->v > scanMaxV ? (u32)c->v : scanMaxV;
    }
    i64 values = 1;
    // The precision alone decides between plain samples and three-channel data.
    if (p != kRawLjpegYCbCrPrecision) {
        if (nf != 1 && nf != 2 && nf != 4)
            return Fail(kRawLjpegComponents, "sensor data of 3 or more than 4 components");
        for (i32 i = 0; i < nf; ++i)
            if (FrameComponent(i)->h != 1 || FrameComponent(i)->v != 1)
                return Fail(kRawLjpegSampling, "subsampled components in sensor data of one sample a position");
        // RowsSamples divides by the ratio of raw width to frame width, so the frame must not be
        // the wider of the two.
        if (nf == 4 && (x > w || w / x > kRawLjpegMaxRowRatio))
            return Fail(kRawLjpegSampling, "four components whose rows do not fit the raw width");
        scanSliceWidth = sliceWidth;
        scanLastWidth = lastSliceWidth;
    } else {
        if (nf != 3 || ns != 3)
            return Fail(kRawLjpegComponents, "three-channel sensor data without three components in one scan");
        if (!sliceCount)
            return Fail(kRawLjpegNoLayout, "three-channel sensor data without slices");
        if (scanMaxH != 2 || (scanMaxV != 1 && scanMaxV != 2))
            return Fail(kRawLjpegSampling, "three-channel sensor data that is neither 4:2:2 nor 4:2:0");
        for (i32 i = 0; i < ns; ++i) {
            const sJPEGComponent* c = FrameComponent(ScanComponentIndex(i));
            // A component at the highest rate has a sample for each pixel; the others must have
            // one per MCU, which the writers spread over its pixels.
            const bool full = (u32)c->h == scanMaxH && (u32)c->v == scanMaxV;
            if (!full && (c->h != 1 || c->v != 1))
                return Fail(kRawLjpegSampling, "a chroma component sampled other than once an MCU");
            fullRate[i] = full ? 1 : 0;
        }
        // Slice widths count samples and become pixel columns here. In 4:2:2 two pixels take 4
        // samples, 2 a column; in 4:2:0 a block two columns wide takes 6, 3 a column. A width of
        // 1440 becomes 720 or 480.
        const u32 divisor = scanMaxV == 1 ? 2 : 3;
        if (sliceWidth < divisor || lastSliceWidth < divisor)
            return Fail(kRawLjpegBadSlices, "slices too narrow for three-channel sensor data");
        scanSliceWidth = sliceWidth / divisor;
        scanLastWidth = lastSliceWidth / divisor;
        outputMode = scanMaxV == 1 ? kRawLjpegMode422 : kRawLjpegMode420;
        values = 3;
    }
    // Every position takes at least its luma sample from the scan, one
    // Huffman code of one bit or more: a scan shorter than that cannot
    // fill the layout, and no array of the layout's size is made for it.
    if (!RestHoldsSamples((i64)(w * h)))
        return Fail(kRawLjpegScanShort, "the scan is too short for the raw layout");
    // The size is in bytes: 2 for a position of one sample, 6 for one of three channels.
    if (!rawBuffer.ResizeByteBuffer((i64)(w * h) * values * 2))
        return Fail(kRawLjpegNoMemory, "out of memory for the sensor data");
    precision = (u32)p;
    // The rows arrive from inside this call, so the mode, the widths and the array must be in
    // place before it.
    return cJPEGParser::DecodeScan();
}

bool cRAWLosslessJpeg::OnRows16(u16** rows, i32 y, i32 cols)
{
    if (!rawBuffer.data || y < 0 || cols < 1)
        return false;
    switch (outputMode) {
    case kRawLjpegModeSamples:
        return RowsSamples(rows, y, cols);
    case kRawLjpegMode422:
        return Rows422(rows, y, cols);
    default:
        return Rows420(rows, y, cols);
    }
}

// Each column's samples, component by component, go to consecutive
// positions from y x W on.
bool cRAWLosslessJpeg::RowsSamples(u16** rows, i32 y, i32 cols)
{
    const u64 w = rawWidth, h = rawHeight;
    const i32 ns = scanComponentCount;
    u16* out = (u16*)rawBuffer.data;
    u64 yy = (u64)y;
    // Four samples a column can fill more than one raw row, so frame rows start further apart. A
    // frame as wide as the raw row steps by kRawLjpegMaxRowRatio rows, one half as wide by half of
    // that.
    if (FrameComponentCount() == 4)
        yy *= kRawLjpegMaxRowRatio / (w / (u64)cols);
    if (sliceCount) {
        sSliceCursor cur = {0, 0, 0, sliceCount, scanSliceWidth, scanLastWidth, h};
        cur.Start(yy * w);
        for (i32 x = 0; x < cols; ++x)
            for (i32 i = 0; i < ns; ++i) {
                const u64 c = cur.Column();
                // A sample outside the layout is dropped, but the cursor still advances, so that
                // those after it keep their places.
                if (cur.row < h && c < w)
                    out[cur.row * w + c] = rows[i][x];
                cur.Advance();
            }
        return true;
    }
    // Interleaved rows fill the picture from both ends: with h = 10, rows 0, 1, 2, 3 go to 0, 9,
    // 1, 8. The row is signed because an odd row too far down gives a negative result, which the
    // store below tests for.
    i64 row = (i64)yy;
    if (rowOrder == kRawLjpegRowsInterleaved)
        row = (yy & 1) ? (i64)h - 1 - (i64)(yy / 2) : (i64)(yy / 2);
    u64 col = 0;
    for (i32 x = 0; x < cols; ++x)
        for (i32 i = 0; i < ns; ++i) {
            if (row >= 0 && (u64)row < h)
                out[(u64)row * w + col] = rows[i][x];
            // The samples of one frame row may run over the raw width and then continue at the
            // start of the next raw row.
            if (++col >= w) {
                col = 0;
                ++row;
            }
        }
    return true;
}

// 4:2:2: one pixel per frame column, the luma sample of the column and
// the chroma samples of its pair.
bool cRAWLosslessJpeg::Rows422(u16** rows, i32 y, i32 cols)
{
    const u64 w = rawWidth, h = rawHeight, x0 = (u64)cols;
    // An odd last column has no full pair to share chroma samples and is left out.
    const u64 columns = (x0 / 2) * 2;
    u16* out = (u16*)rawBuffer.data;
    const u16 where = (u16)chromaOffset;
    sSliceCursor cur = {0, 0, 0, sliceCount, scanSliceWidth, scanLastWidth, h};
    cur.Start((u64)y * w);
    for (u64 x = 0; x < columns; ++x, cur.Advance()) {
        const u64 c = cur.Column();
        if (cur.row >= h || c >= w)
            continue;
        const u64 at = cur.row * x0 + c;
        // Rows lie x0 pixels apart here, so the row and column tests do not bound the index by
        // themselves; the array has w * h pixels.
        if (at >= w * h)
            continue;
        u16* px = out + at * 3;
        // Columns 6 and 7 both take chroma sample 3. The subtraction is kept modulo 2^16, so a
        // sample below the offset reads as negative when taken as a signed 16-bit value.
        for (i32 i = 0; i < 3; ++i)
            px[i] = fullRate[i] ? rows[i][x] : (u16)(rows[i][x / 2] - where);
    }
    return true;
}

// 4:2:0: the MCU row is cut at the slices into segments, each filling two
// raw rows with a 2 x 2 block of pixels per MCU.
bool cRAWLosslessJpeg::Rows420(u16** rows, i32 y, i32 cols)
{
    const u64 w = rawWidth, h = rawHeight;
    const u64 mcus = (u64)cols / 2;
    u16* out = (u16*)rawBuffer.data;
    const u16 where = (u16)chromaOffset;
    const u64 span = (u64)scanSliceWidth * h;
    u64 pos = (u64)y * w, m = 0;
    while (m < mcus) {
        u64 row, col;
        MapPosition(pos, &row, &col);
        const u64 segWidth = pos / span < sliceCount ? scanSliceWidth : scanLastWidth;
        // Each block writes this row and the next, so both must exist.
        if (row + 2 > h)
            return Fail(kRawLjpegRowOutside, "a row of 4:2:0 sensor data falls outside the raw height");
        // A segment of width 1 has no whole block and could take no MCU.
        const u64 blocks = segWidth / 2;
        if (!blocks)
            return Fail(kRawLjpegBadSlices, "a slice too narrow for a 4:2:0 block");
        // An MCU has four luma samples, left to right and then down, and one sample of each chroma
        // component for all four pixels. For m = 5 and j = 3 that is luma sample 23, in the lower
        // right pixel, with chroma sample 5.
        for (u64 k = 0; k < blocks && m < mcus; ++k, ++m)
            for (u32 j = 0; j < 4; ++j) {
                const u64 c = col + 2 * k + (j & 1);
                if (c >= w)
                    continue;
                u16* px = out + ((row + j / 2) * w + c) * 3;
                for (i32 i = 0; i < 3; ++i)
                    px[i] = fullRate[i] ? rows[i][m * 4 + j] : (u16)(rows[i][m] - where);
            }
        // Two raw rows of the segment are done. In a slice 100 wide and 10 high, position 800
        // moves on to 1000, the top of the next slice.
        pos += 2 * segWidth;
    }
    return true;
}
