/*
 * Decodes version 5 PCX pictures into 32-bit pixels or into a scaled output. The header check sets
 * the size, planes and bytesPerLine, on which all later arithmetic rests. Decode then reads the
 * palette for one-plane pictures, seeks back to the image data and expands the runs row by row,
 * storing the top row last. Load wraps Decode so that a scaled output is also closed when decoding
 * stops early.
 */
#include "pcx.h"

#include "base/byteorder.h"
#include "pictreader.h"

#include <string.h>

cPictPCX::cPictPCX() : planes(0), bytesPerLine(0) {}

cPictPCX::~cPictPCX()
{
    colourTable.BufFree();
}

// Runs the full header check on a throwaway decoder, so a probe accepts exactly what ReadHeader
// accepts.
bool cPictPCX::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    cPictPCX probe;
    return probe.ReadHeader(stream, info);
}

bool cPictPCX::ReadPcxHeader(cFileIOTarget* stream)
{
    if (!stream)
        return Refuse(kPcxNoStream, "no stream");
    u8 h[kPcxHeaderRead];
    // Reads from the current position without seeking, so the caller has to hand over the stream
    // at the start of the file. Palette and image data are later found by absolute offsets.
    if (!stream->ReadExact(h, kPcxHeaderRead))
        return Refuse(kPcxBadHeader, "the header ends early");
    // Both maxima are inclusive and the minima must be 0, so an xmax of 639 means 640 columns and
    // needs at least 640 bytes per line.
    const u32 xmax = LoadLE16(h + 8), ymax = LoadLE16(h + 10), bpl = LoadLE16(h + 66);
    // The resolutions (12 and 14) say nothing about the pixels and are 0 in
    // many writers' files: they are not examined. Xmax and Ymax of 0 are a
    // picture one pixel wide or high.
    if (h[0] != 10 || h[1] != 5 || h[2] != 1 || h[3] != 8 || LoadLE16(h + 4) != 0 || LoadLE16(h + 6) != 0 ||
        h[64] != 0 || (h[65] != 1 && h[65] != 3) || bpl == 0 || bpl < xmax + 1 || (h[68] != 1 && h[68] != 2))
        return Refuse(kPcxBadHeader, "no PCX header of version 5 with 8 bits a plane");
    planes = h[65];
    bytesPerLine = bpl;
    SetSize((i64)xmax + 1, (i64)ymax + 1);
    return true;
}

bool cPictPCX::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!ReadPcxHeader(stream))
        return false;
    if (info) {
        info->width = GetWidth();
        info->height = GetHeight();
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

// Leaves the stream wherever the palette ended, so Decode has to seek before it reads image data.
// The size of colourTable, 256 or 16, later serves as the limit for the indexes.
bool cPictPCX::ReadPalette(cFileIOTarget* stream)
{
    // The 256-colour palette at the end of the file; a file too short to
    // hold it uses its header palette.
    const i64 size = stream->GetSize();
    u8 raw[768];
    // A negative size fails this test as well and leads to the header palette.
    if (size >= (i64)kPcxPaletteTail) {
        u8 marker = 0;
        if (!stream->Seek(size - kPcxPaletteTail) || stream->Read(&marker, 1) != 1)
            return Refuse(kPcxCutPalette, "the palette marker cannot be read");
        // Any other byte here means there is no palette at the end of the file, which is no error:
        // the header palette is tried next.
        if (marker == kPcxPaletteMarker) {
            if (!stream->ReadExact(raw, 768))
                return Refuse(kPcxCutPalette, "the 256-colour palette ends early");
            if (!colourTable.ResizeByteBuffer(256))
                return Refuse(kPcxNoMemory, "out of memory for the palette");
            for (u32 i = 0; i < 256; ++i)
                colourTable.data[i] = 0xFF000000u | (u32)raw[3 * i] << 16 | (u32)raw[3 * i + 1] << 8 | raw[3 * i + 2];
            return true;
        }
    }
    if (!stream->Seek(kPcxHeaderPalette) || !stream->ReadExact(raw, 48))
        return Refuse(kPcxCutPalette, "the header palette cannot be read");
    // A header palette of nothing but zeros counts as missing; using it would turn every index
    // black.
    bool any = false;
    for (u32 i = 0; i < 48; ++i)
        any = any || raw[i] != 0;
    if (!any)
        return Refuse(kPcxNoPalette, "neither a 256-colour palette nor a header palette");
    if (!colourTable.ResizeByteBuffer(16))
        return Refuse(kPcxNoMemory, "out of memory for the palette");
    for (u32 i = 0; i < 16; ++i)
        colourTable.data[i] = 0xFF000000u | (u32)raw[3 * i] << 16 | (u32)raw[3 * i + 1] << 8 | raw[3 * i + 2];
    return true;
}

bool cPictPCX::Load(cFileIOTarget* stream)
{
    ClearRefusal();
    bool ok = Decode(stream);
    // Decode can refuse in the middle of the rows, after the scaled output was begun, and returns
    // without ending it.
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

bool cPictPCX::Decode(cFileIOTarget* stream)
{
    ClearPixels();
    SetIs16(false);
    colourTable.BufFree();
    if (!ReadPcxHeader(stream))
        return false;
    // Each side is at most 65536, so the product fits easily in 64 bits.
    const i64 w = GetWidth(), h = GetHeight();
    if (w * h > kPictMaxPixels)
        return Refuse(kPcxTooLarge, "the picture is larger than a picture may be");
    if (planes == 1 && !ReadPalette(stream))
        return false;
    // A row of all its planes is decoded bytes per line x planes bytes,
    // and one file byte stands for at most 31.5 of them (a run of 63 in
    // two): data too short for every row fails before the pixels are made.
    const i64 rowBytes = (i64)bytesPerLine * planes;
    const i64 size = stream->GetSize();
    // Rounded up per row: 640 columns in three planes are 1920 bytes, which need at least (3840 +
    // 62) / 63 = 61 file bytes. A negative size skips the test, and short data is then noticed
    // while reading.
    if (size >= 0 && size - (i64)kPcxDataStart < h * ((rowBytes * 2 + kPcxMaxRun - 1) / kPcxMaxRun))
        return Refuse(kPcxCutData, "the image data ends early");
    if (!stream->Seek(kPcxDataStart))
        return Refuse(kPcxCutData, "the image data ends early");

    const bool scaled = BeginScaledOutput();
    u32* out = 0;
    if (!scaled) {
        // Three-plane pixels are built by ORing one colour byte at a time, so they must start as
        // opaque black.
        if (planes == 3 ? !AllocPixels32Filled((i32)w, (i32)h, 0xFF000000u) : !Alloc32((i32)w, (i32)h))
            return Refuse(kPcxNoMemory, "out of memory for the pixels");
        out = GetPixels32Ptr();
    } else if (planes == 3) {
        // The planes deliver only channels 2 to 0, so alpha, channel 3, is filled in beforehand.
        for (i64 y = 0; y < h; ++y)
            for (i64 x = 0; x < w; ++x)
                PutChannel8(x, y, 255, 3);
    }

    cPictStreamReader in(stream);
    const u32 colours = (u32)colourTable.count;
    for (i64 r = 0; r < h; ++r) {
        const i64 stored = h - 1 - r;
        u32* row = out ? out + stored * w : 0;
        // Runs are cut at the end of the row; of three planes, a run goes
        // on into the next plane of the same row.
        u32 plane = 0, column = 0;
        for (i64 at = 0; at < rowBytes;) {
            u8 b, v;
            if (!in.Byte(b))
                return Refuse(kPcxCutData, "the image data ends early");
            i64 n = 1;
            v = b;
            // Two set top bits mark a run with its length in the low six: 0xC5 0x20 stands for
            // five bytes of 0x20. A single value of 0xC0 or more therefore has to be written as a
            // run of one, such as 0xC1 0xFF.
            if ((b & 0xC0) == 0xC0) {
                n = b & 0x3F;
                // Taking a count of 0 as 1 makes every pass advance, so the row loop ends.
                if (n == 0)
                    n = 1;
                if (!in.Byte(v))
                    return Refuse(kPcxCutData, "the image data ends early");
                // What a run has beyond the row is dropped, and the next row starts with a fresh
                // file byte.
                if (n > rowBytes - at)
                    n = rowBytes - at;
            }
            for (i64 i = 0; i < n; ++i) {
                // Bytes from the picture width up to bytesPerLine are padding: they are counted
                // but neither stored nor checked against the palette.
                if (column < (u32)w) {
                    if (planes == 1) {
                        if (v >= colours)
                            return Refuse(kPcxBadIndex, "a colour index beyond the palette");
                        if (row)
                            row[column] = colourTable.data[v];
                        else
                            PutPixel32(column, stored, colourTable.data[v]);
                    } else if (row) {
                        // Plane 0 is red at bit 16, plane 1 green at bit 8 and plane 2 blue at bit
                        // 0.
                        row[column] |= (u32)v << (16 - 8 * plane);
                    } else {
                        PutChannel8(column, stored, v, 2 - (i32)plane);
                    }
                }
                // A plane ends at bytesPerLine, not at the width. Since runs are cut at rowBytes,
                // no byte is stored once plane has reached planes.
                if (++column == bytesPerLine) {
                    column = 0;
                    ++plane;
                }
            }
            at += n;
        }
    }
    if (scaled)
        EndScaledOutput();
    return true;
}
