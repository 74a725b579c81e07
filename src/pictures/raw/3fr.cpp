#include "3fr.h"

#include "pictures/jpeg/jpegscan.h"

#include "base/bufwrapperio.h"

namespace {

// The difference a bit field v of length s stands for: v when its top bit
// is set, else v + 1 - 2^s; the field of all ones at 16 bits is -32768.
inline i32 Difference(u32 v, i32 s)
{
    if (s == 0)
        return 0;
    const i32 d = (v >> (s - 1)) & 1 ? (i32)v : (i32)v + 1 - (1 << s);
    return d == 65535 ? -32768 : d;
}

// Make values are compared over their first ten characters without
// regard to letter case.
bool IsHasselbladMake(const _typebuf<char>& make)
{
    if (make.count < (i64)k3FRMakeLength)
        return false;
    for (u32 i = 0; i < k3FRMakeLength; ++i) {
        char c = make.data[i], w = k3FRMake[i];
        if (c >= 'A' && c <= 'Z')
            c = (char)(c + 32);
        if (w >= 'A' && w <= 'Z')
            w = (char)(w + 32);
        if (c != w)
            return false;
    }
    return true;
}

} // namespace

bool cPict3FR_LJPEG::DecodeScan()
{
    complete = 0;
    const u64 w = rawWidth, h = rawHeight;
    rawBuffer.BufFree();
    if (ScanComponentCount() != 1)
        return Fail(k3FRRefComponents, "a 3FR scan has more than one component");
    if (!w || !h)
        return Fail(kRawLjpegNoLayout, "no raw layout was set for the sensor data");
    if (w * h > (u64)kRawLjpegMaxPositions)
        return Fail(kRawLjpegTooLarge, "the raw layout has too many positions");
    // Cleared: positions no row reaches stay 0.
    if (!rawBuffer.ResizeByteBuffer((i64)(w * h) * 2))
        return Fail(k3FRRefNoMemory, "out of memory for the sensor data");
    precision = (u32)FramePrecision();
    outputMode = kRawLjpegModeSamples;
    scanComponentCount = 1;

    JPEGScanDecoder dec;
    if (noByteStuffing)
        dec.SetNoByteStuffing(true);
    if (!dec.StartScan(this)) {
        OnError(position, kJpegErrScanRefused);
        return Fail(k3FRRefScan, "the 3FR scan's parameters or tables are refused");
    }
    const i32 X = FrameWidth(), Y = FrameHeight();
    if (X < 1 || Y < 1)
        return Fail(k3FRRefScan, "a 3FR frame without samples");
    // Column pairs: an odd width writes one sample past the row, which is
    // dropped.
    _typebuf<u16> line;
    if (!line.ResizeByteBuffer((i64)X + 1))
        return Fail(k3FRRefNoMemory, "out of memory for a row");
    u16* rows[1] = {line.data};
    for (i32 y = 0; y < Y; ++y) {
        i32 a = 32768, b = 32768;
        bool broken = false;
        for (i32 x = 0; x < X; x += 2) {
            const i32 s0 = dec.DecodeHuffmanSymbol();
            const i32 s1 = s0 < 0 ? -1 : dec.DecodeHuffmanSymbol();
            // A length above 16 has no bit field of its own.
            if (s0 < 0 || s1 < 0 || s0 > 16 || s1 > 16) {
                broken = true;
                break;
            }
            const u32 v0 = dec.GetBits(s0);
            const u32 v1 = dec.GetBits(s1);
            a += Difference(v0, s0);
            b += Difference(v1, s1);
            line.data[x] = (u16)a;
            line.data[x + 1] = (u16)b;
        }
        // The last row keeps what it holds past the break (the row
        // before's samples); a break in any other row fails the strip.
        if (broken && y != Y - 1)
            return Fail(k3FRRefBrokenRow, "the 3FR data breaks off before its last row");
        if (!OnRows16(rows, y, X))
            return Fail(kRawLjpegRowOutside, "a 3FR row has no place in the sensor data");
    }
    complete = 1;
    return true;
}

bool cPict3FR::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    // Only a file that was taken for a 3FR gives its reason; a DNG or any
    // other TIFF file is simply not this format.
    return PictProbeByHeader<cPict3FR>(stream, info, [](const cPict3FR& p) {
        return p.GetVersion() == k3FRMarker && p.cPictBase::GetRefusal().code != kPictNotThisFormat;
    });
}

bool cPict3FR::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    if (tag == kExifTagMake) {
        _typebuf<char> make;
        if (!GetString(v, &make) || !IsHasselbladMake(make))
            return RefuseTag("the Make is not Hasselblad's");
    } else if (tag == kDngTagUniqueCameraModel) {
        if (version == 0) {
            version = k3FRMarker;
            return true;
        }
        if (version == k3FRMarker)
            return true;
        return RefuseTag("a file with a DNG version is a digital negative, not 3FR");
    }
    return cPictDNG::OnTag(tag, type, data, size);
}

// A raw image in strips without a pattern is red, green / green, blue.
bool cPict3FR::BeginRawImage()
{
    static const u8 kCells[4] = {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue};
    if (samplesPerPixel == 1 && pattern.cells.count == 0 && version == k3FRMarker && stripOffsets.count &&
        !CfaPatternSet(&pattern, 2, 2, kCells))
        return Refuse(kDngRefNoMemory, "out of memory for the colour filter pattern");
    return true;
}

bool cPict3FR::DecodeLosslessPiece(const _typebuf<u8>& input, u32 cols, u32 rows, _typebuf<u8>* samples)
{
    cPict3FR_LJPEG lj;
    lj.SetSlices(cols, rows, kRawLjpegRowsTopDown);
    lj.SetNoByteStuffing(true);
    cBufWrapperIO io;
    io.Attach(input.data, input.count, false);
    // The data may end without its end marker: the strip is good exactly
    // when the scan delivered every row.
    lj.Load(&io);
    if (!lj.IsComplete() || !lj.TakeBuffer(samples)) {
        const sRefusal& r = lj.GetRefusal();
        return Refuse(k3FRRefIncomplete, r.Refused() ? r.Text() : "the 3FR sensor data does not decode");
    }
    return true;
}
