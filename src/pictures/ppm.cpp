/*
 * Decodes binary PBM, PGM and PPM pictures (P4, P5 and P6) into 32-bit pixels, or 64-bit ones when
 * the maximum value needs two bytes per sample. ParseHeader reads the text header through
 * cPnmHeader and leaves the reader at the first raster byte, where Decode goes on row by row with
 * the same reader. Each row is converted into the bottom-up picture buffer, or into a line that is
 * fed to the scaling sink. Load wraps Decode so that an early failure still finishes the sink.
 */
#include "ppm.h"

#include "base/byteorder.h"
#include "pictreader.h"

namespace {

inline bool IsSpace(u8 c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The header parse: "P", the type, then width, height and (but for P4)
// the maximum value, each a decimal number of 1 to 10 digits after white
// space and "#" comments, ended by white space or a comment. Numbers are
// read into 64 bits (ten digits pass 32) and checked before they size
// anything.
class cPnmHeader {
public:
    explicit cPnmHeader(cPictStreamReader& reader) : in(reader) {}

    // Skips to the end of a comment, its line end included.
    bool SkipComment()
    {
        u8 c;
        do {
            if (!in.Byte(c))
                return false;
        } while (c != '\n' && c != '\r');
        return true;
    }

    bool Number(u64& value)
    {
        u8 c;
        for (;;) {
            if (!in.Byte(c))
                return false;
            // Comments and white space may alternate any number of times before the first digit.
            if (c == '#') {
                if (!SkipComment())
                    return false;
            } else if (!IsSpace(c)) {
                break;
            }
        }
        value = 0;
        u32 digits = 0;
        while (c >= '0' && c <= '9') {
            // The digit limit is tested before the value grows, so the 64-bit number cannot
            // overflow.
            if (++digits > kPpmMaxDigits)
                return false;
            value = value * 10 + (u32)(c - '0');
            if (!in.Byte(c))
                return false;
        }
        if (digits == 0)
            return false;
        if (c == '#')
            return SkipComment();
        // Exactly one byte after the digits is consumed. For the last header number this matters:
        // the next byte already belongs to the raster, even if it looks like white space.
        return IsSpace(c);
    }

private:
    // Borrowed from the caller, who goes on reading the raster from it after the header.
    cPictStreamReader& in;
};

// One raster row as 32-bit pixels: P4 bits (1 black), P5 grey, P6 RGB.
void ConvertRow32(u8 type, const u8* s, i64 w, u32* o)
{
    switch (type) {
    case '4':
        // Eight pixels share a byte, the leftmost in the highest bit: x = 10 reads byte 1 shifted
        // right by 5.
        for (i64 x = 0; x < w; ++x)
            o[x] = (s[x >> 3] >> (7 - (x & 7))) & 1 ? 0xFF000000u : 0xFFFFFFFFu;
        break;
    case '5':
        for (i64 x = 0; x < w; ++x)
            o[x] = 0xFF000000u | s[x] * 0x010101u;
        break;
    default:
        for (i64 x = 0; x < w; ++x, s += 3)
            o[x] = 0xFF000000u | (u32)s[0] << 16 | (u32)s[1] << 8 | s[2];
        break;
    }
}

// One row of big-endian 16-bit samples as 64-bit pixels.
void ConvertRow64(u8 type, const u8* s, i64 w, u64* o)
{
    const u64 alpha = (u64)0xFFFF << 48;
    if (type == '5') {
        for (i64 x = 0; x < w; ++x) {
            const u64 g = LoadBE16(s + 2 * x);
            o[x] = alpha | g << 32 | g << 16 | g;
        }
    } else {
        for (i64 x = 0; x < w; ++x, s += 6)
            o[x] = alpha | (u64)LoadBE16(s) << 32 | (u64)LoadBE16(s + 2) << 16 | LoadBE16(s + 4);
    }
}

} // namespace

cPictPPM::cPictPPM() : type(0), maxValue(0) {}

cPictPPM::~cPictPPM() {}

bool cPictPPM::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    cPictPPM probe;
    return probe.ReadHeader(stream, info);
}

bool cPictPPM::ParseHeader(cPictStreamReader& in)
{
    u8 magic[2];
    if (!in.Read(magic, 2) || magic[0] != 'P' || (magic[1] != '4' && magic[1] != '5' && magic[1] != '6'))
        return Refuse(kPpmBadMagic, "no binary PBM, PGM or PPM header");
    cPnmHeader header(in);
    // P4 has no maximum value in its header. The preset 2 passes the range check below and keeps
    // Decode on the 32-bit path.
    u64 w = 0, h = 0, max = 2;
    if (!header.Number(w) || !header.Number(h) || (magic[1] != '4' && !header.Number(max)))
        return Refuse(kPpmBadNumber, "a header number is missing, too long or badly ended");
    if (w == 0 || h == 0)
        return Refuse(kPpmBadSize, "a width or height of 0");
    if (max == 0 || max > kPpmMaxValue)
        return Refuse(kPpmBadMaxValue, "a maximum value outside 1 to 65535");
    // Each side is tested alone first, because the product of two ten-digit numbers could wrap
    // round in 64 bits and look small.
    if (w > (u64)kPictMaxPixels || h > (u64)kPictMaxPixels || w * h > (u64)kPictMaxPixels)
        return Refuse(kPpmTooLarge, "the picture is larger than a picture may be");
    type = magic[1];
    maxValue = (u32)max;
    SetSize((i64)w, (i64)h);
    return true;
}

bool cPictPPM::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!stream)
        return Refuse(kPpmNoStream, "no stream");
    cPictStreamReader in(stream);
    if (!ParseHeader(in))
        return false;
    if (info) {
        info->width = GetWidth();
        info->height = GetHeight();
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

bool cPictPPM::Load(cFileIOTarget* stream)
{
    ClearRefusal();
    bool ok = Decode(stream);
    // Decode finishes the sink itself after the last row; this catches its early returns, which
    // leave a target attached.
    if (HasScaleTarget())
        EndScaledOutput();
    return ok;
}

bool cPictPPM::Decode(cFileIOTarget* stream)
{
    ClearPixels();
    SetIs16(false);
    if (!stream)
        return Refuse(kPpmNoStream, "no stream");
    cPictStreamReader in(stream);
    if (!ParseHeader(in))
        return false;
    const i64 cols = GetWidth(), lines = GetHeight();

    // Samples take two bytes, high byte first, as soon as the maximum no longer fits in one.
    const bool wide = maxValue >= 256;
    const i64 channels = type == '6' ? 3 : 1;
    // P4 rows are filled up to a whole byte, so 10 columns take 2 bytes; a wide P6 row of 10
    // columns takes 10 * 3 * 2 = 60.
    const i64 rowBytes = type == '4' ? (cols + 7) / 8 : cols * channels * (wide ? 2 : 1);
    // The raster must hold every row; a short one fails before the pixels
    // are made.
    const i64 size = stream->GetSize();
    // Bytes after the raster are accepted. When the stream cannot tell its size, a short raster is
    // noticed by the row read in the loop instead.
    if (size >= 0 && size - in.Consumed() < rowBytes * lines)
        return Refuse(kPpmCutRaster, "the raster ends early");

    SetIs16(wide);
    const bool scaled = BeginScaledOutput();
    if (!scaled && (wide ? !Alloc64((i32)cols, (i32)lines) : !Alloc32((i32)cols, (i32)lines)))
        return Refuse(kPpmNoMemory, "out of memory for the pixels");
    _typebuf<u8> row;
    if (!row.ResizeByteBuffer(rowBytes))
        return Refuse(kPpmNoMemory, "out of memory for a row");
    // Fetched after the allocation that makes the buffers; with the sink active, neither pointer
    // is used.
    u32* out32 = GetPixels32Ptr();
    u64* out64 = GetPixels64Ptr();
    // Rows are converted into the picture's buffer, or into a line that
    // goes through the sink.
    _typebuf<u32> line32;
    _typebuf<u64> line64;
    if (scaled && (wide ? !line64.ResizeByteBuffer(cols) : !line32.ResizeByteBuffer(cols)))
        return Refuse(kPpmNoMemory, "out of memory for a row");
    for (i64 r = 0; r < lines; ++r) {
        // The row is read even if the sink does not need it, since the reader has to move on to
        // the next one.
        if (!in.Read(row.data, (u32)rowBytes))
            return Refuse(kPpmCutRaster, "the raster ends early");
        const i64 stored = lines - 1 - r;
        if (scaled && !IsInScaledRegion(0, cols - 1, stored, stored))
            continue;
        if (!wide) {
            u32* o = scaled ? line32.data : out32 + stored * cols;
            ConvertRow32(type, row.data, cols, o);
            if (scaled)
                for (i64 x = 0; x < cols; ++x)
                    PutPixel32(x, stored, o[x]);
        } else {
            u64* o = scaled ? line64.data : out64 + stored * cols;
            ConvertRow64(type, row.data, cols, o);
            if (scaled)
                for (i64 x = 0; x < cols; ++x)
                    PutPixel16To32(x, stored, o[x]);
        }
    }
    if (scaled)
        EndScaledOutput();
    return true;
}
