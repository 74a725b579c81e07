// Run-length coded bitmaps (compressions 1 and 2): 8- and 4-bit palette
// indexes in runs, absolute runs, deltas and line and bitmap end codes.
// Lines are taken as common writers make them: run pixels past the end of
// a line are dropped, a line or bitmap ended early leaves the pixels not
// reached at index 0, and the end of the bitmap may follow the last end of
// line. Data that ends before the end code, a delta past the bitmap, runs
// after the last line and indexes past the palette are refused.
#include "dib.h"

#include <string.h>

// One decode's line: a palette index a pixel, the next column, the stored
// row the line goes to and the direction rows move in.
struct cPictDIB::sLine {
    _typebuf<u8> index;
    _typebuf<u32> pixels; // the converted line on its way to the sink
    i64 width = 0;
    i64 rows = 0;
    i64 column = 0;
    i64 row = 0;
    i64 step = 1;
    i64 done = 0; // lines complete
    i64 colours = 0;
    u32 opaque[256]; // the palette with alpha 0xFF
};

bool cPictDIB::StartRunLength(sLine& line, u32 bits)
{
    if (BitCount() != bits)
        return Refuse(kDibRleBitCount, "run-length data with a bit count that does not match");
    line.width = Width();
    line.rows = GetHeight();
    const bool topDown = HeaderHeight() < 0;
    line.row = topDown ? line.rows - 1 : 0;
    line.step = topDown ? -1 : 1;
    line.colours = palette.count;
    for (i64 i = 0; i < line.colours; ++i)
        line.opaque[i] = palette.data[i] | 0xFF000000u;
    if (!scaledOutput && !Alloc32((i32)line.width, (i32)line.rows))
        return Refuse(kDibNoMemory, "no memory for the pixels");
    if (!line.index.ResizeByteBuffer(line.width) || (scaledOutput && !line.pixels.ResizeByteBuffer(line.width)))
        return Refuse(kDibNoMemory, "no memory for the pixels");
    return true;
}

// Writes the line to its row, steps to the next row and starts an empty
// line (index 0 throughout, the column kept for the caller to reset).
bool cPictDIB::PutIndexRow(sLine& line)
{
    const i64 w = line.width;
    const bool visible = !scaledOutput || IsInScaledRegion(0, w - 1, line.row, line.row);
    if (visible) {
        u32* out = scaledOutput ? line.pixels.data : GetPixels32Ptr() + line.row * w;
        const u8* in = line.index.data;
        for (i64 x = 0; x < w; ++x) {
            if (in[x] >= line.colours)
                return Refuse(kDibBadIndex, "a pixel's index lies beyond the palette");
            out[x] = line.opaque[in[x]];
        }
        if (scaledOutput)
            for (i64 x = 0; x < w; ++x)
                PutPixel32(x, line.row, out[x]);
    }
    line.row += line.step;
    ++line.done;
    memset(line.index.data, 0, (size_t)w);
    return true;
}

// The end of the bitmap: the line in progress and every row not reached
// are written, the rows left at index 0.
bool cPictDIB::FinishRunLength(sLine& line)
{
    while (line.done < line.rows)
        if (!PutIndexRow(line))
            return false;
    return true;
}

bool cPictDIB::ReadRunLength(cFileIOTarget* stream, u32 bits)
{
    sLine line;
    if (!StartRunLength(line, bits))
        return false;
    u8* idx = line.index.data;
    const i64 w = line.width;
    for (;;) {
        u8 code[2];
        if (!stream->ReadExact(code, 2))
            return Refuse(kDibRleCut, "the run-length data ends before its end code");
        consumed += 2;
        const u32 n = code[0], b = code[1];
        if (n) {
            // An encoded run: n pixels of one index, or of two alternating.
            if (line.done >= line.rows)
                return Refuse(kDibRleAfterLastRow, "run-length data after the last row");
            const i64 free = w - line.column;
            const i64 count = (i64)n < free ? (i64)n : free;
            if (bits == 8) {
                memset(idx + line.column, (int)b, (size_t)count);
            } else {
                for (i64 k = 0; k < count; ++k)
                    idx[line.column + k] = (u8)((k & 1) ? b & 15 : b >> 4);
            }
            line.column += count;
            continue;
        }
        if (b == 0) {
            if (line.done >= line.rows)
                return Refuse(kDibRleAfterLastRow, "run-length data after the last row");
            if (!PutIndexRow(line))
                return false;
            line.column = 0;
        } else if (b == 1) {
            return FinishRunLength(line);
        } else if (b == 2) {
            u8 d[2];
            if (!stream->ReadExact(d, 2))
                return Refuse(kDibRleCut, "the run-length data ends before its end code");
            consumed += 2;
            const i64 dx = d[0], dy = d[1];
            if (line.done + dy >= line.rows || dx > w - line.column)
                return Refuse(kDibRleDeltaPastEnd, "a delta moves past the bitmap");
            line.column += dx;
            for (i64 k = 0; k < dy; ++k)
                if (!PutIndexRow(line))
                    return false;
        } else {
            // An absolute run of b pixels, padded to a 16-bit boundary.
            if (line.done >= line.rows)
                return Refuse(kDibRleAfterLastRow, "run-length data after the last row");
            const u32 bytes = bits == 8 ? b : (b + 1) / 2;
            const u32 padded = bytes + (bytes & 1);
            u8 raw[256];
            if (!stream->ReadExact(raw, padded))
                return Refuse(kDibRleCut, "the run-length data ends before its end code");
            consumed += padded;
            const i64 free = w - line.column;
            const i64 count = (i64)b < free ? (i64)b : free;
            if (bits == 8) {
                memcpy(idx + line.column, raw, (size_t)count);
            } else {
                for (i64 k = 0; k < count; ++k)
                    idx[line.column + k] = (u8)((k & 1) ? raw[k >> 1] & 15 : raw[k >> 1] >> 4);
            }
            line.column += count;
        }
    }
}
