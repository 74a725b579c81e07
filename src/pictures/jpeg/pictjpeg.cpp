/*
 * Turns the hooks of a JPEG parse into pixels, either in the picture's own buffer or through the
 * scaled output. Each entry point runs one parse in one mode: OnFrame ends a header or preview
 * parse, and in decode mode it checks the frame and picks the destination before samples arrive.
 * Blocks come in through OnRows8, sample rows through OnRows16. Large block-coded pictures pass
 * through a band of one MCU row, copied out when another row starts or the parse is over. Load
 * hands back the parser's reason when the picture has none of its own.
 */
#include "pictjpeg.h"

#include "base/bufwrapperio.h"
#include "pictures/pictsimd.h"
#include "pictures/probe.h"
#include "pictures/tiff/exifdecoder.h"

#include <string.h>

// A bandY of -1 means that the band holds no row. With bottomUp at 1 the top row of the frame is
// stored last in memory.
cPictJPEG::cPictJPEG() : mode(0), frameSeen(0), bottomUp(1), scaling(0), bandY(-1), bandEnd(0), useBand(0) {}

cPictJPEG::~cPictJPEG()
{
    rowPointers.BufFree();
    band.BufFree();
    staging64.BufFree();
    staging32.BufFree();
}

bool cPictJPEG::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictJPEG>(stream, info);
}

// The parser's reason for a failed parse becomes the picture's.
bool cPictJPEG::TakeRefusal(bool ok)
{
    if (ok)
        return true;
    // A refusal the picture already holds is kept; the parser's reason is taken only when there is
    // none, and the general one when neither side gave a reason.
    if (GetRefusal().Refused())
        return false;
    const sRefusal& r = GetParseRefusal();
    if (r.Refused())
        return Refuse(r.code, r.Text());
    return Refuse(kJpegBadData, "the JPEG data cannot be decoded");
}

// The state of an earlier parse is reset first, because the hooks read mode and scaling while
// Parse runs. A cException thrown in the parse becomes an ordinary failure here, so callers can go
// on to their cleanup.
bool cPictJPEG::RunParse(cFileIOTarget* input, u32 parseMode)
{
    ClearRefusal();
    frameSeen = 0;
    scaling = 0;
    mode = parseMode;
    bool ok = false;
    try {
        ok = Parse(input);
    } catch (const cException&) {
        ok = false;
        Fail(kJpegBadData, "the JPEG data cannot be decoded");
    }
    return ok;
}

bool cPictJPEG::ReadHeader(cFileIOTarget* input, PictHeaderInfo* info)
{
    // The parse stops right after the frame header.
    RunParse(input, kPictJpegModeHeader);
    // The result of the parse says nothing here, since OnFrame answers false in header mode to
    // stop it. frameSeen tells whether a header was reached.
    if (!frameSeen) {
        const sRefusal& r = GetParseRefusal();
        return r.Refused() ? Refuse(r.code, r.Text()) : Refuse(kJpegNoFrame, "the file has no frame header");
    }
    if (info) {
        info->width = FrameWidth();
        info->height = FrameHeight();
        // The parse ended at the frame header, so an Exif block that follows it is not seen.
        info->hasEmbeddedPreview = GetImageProperty(kPictPropIdExifThumbnail) ? 1 : 0;
    }
    return true;
}

bool cPictJPEG::Load(cFileIOTarget* input)
{
    // A decoder object used again never shows the picture it held before.
    ClearPixels();
    SetIs16(false);
    SetScale(0);
    useBand = 0;
    bandY = -1;
    const bool ok = RunParse(input, kPictJpegModeDecode);
    // The last MCU row is still in the band, as no further row came to push it out. It has to be
    // copied before the band is freed, and this is done after a failed parse too, so that the rows
    // decoded so far reach the picture.
    FlushBand();
    band.BufFree();
    useBand = 0;
    EndScaledOutput();
    scaling = 0;
    return TakeRefusal(ok);
}

bool cPictJPEG::LoadEmbeddedPreview(cFileIOTarget* input, cPictBase* dst, i64* outWidth, i64* outHeight)
{
    RunParse(input, kPictJpegModePreview);
    cPictPropImage* thumb = GetImageProperty(kPictPropIdExifThumbnail);
    // The parse's own result is not used, as OnFrame stops a preview parse on purpose; the
    // thumbnail property decides. A refusal left by OnExif names the real cause and is kept over
    // the general one.
    if (!dst || !thumb || !thumb->value)
        return GetRefusal().Refused() ? false : Refuse(kJpegNoFrame, "the file has no Exif thumbnail");
    dst->MovePixelsFrom(thumb->value);
    if (!dst->GetPixels32Ptr())
        return GetRefusal().Refused() ? false : Refuse(kJpegNoFrame, "the file has no Exif thumbnail");
    if (outWidth)
        *outWidth = dst->GetWidth();
    if (outHeight)
        *outHeight = dst->GetHeight();
    return true;
}

// The Exif block fills the picture's properties; in header mode its
// thumbnail is only marked, else decoded as the picture's flag says. A
// block that cannot be read costs the picture nothing: what it gave before
// the failure stays, and the parse goes on. When a preview is asked for,
// a thumbnail that does not decode is the reason there is none.
bool cPictJPEG::OnExif(const u8* block, u32* size)
{
    cExifDecoder exif;
    exif.SetOption(mode == kPictJpegModeHeader ? 0 : GetFlag());
    // A null size is taken as an empty block.
    cBufWrapperIO io(block, size ? *size : 0, false);
    exif.ParseStream(this, &io);
    if (mode == kPictJpegModePreview && exif.GetErrorCode() == kTiffErrThumbnail)
        Refuse(kJpegNoFrame, exif.GetRefusal().Text());
    return true;
}

// The scale is 2^(p - 8), the step from p-bit samples to 8-bit ones: for 12 bits it is 16, and
// 4095 / 16 is just under 256. Frames of up to 8 bits and YCbCr frames keep the 0 that Load set.
void cPictJPEG::SetLosslessScale()
{
    const i32 p = FramePrecision();
    if (FrameCoding() == kJpegLossless && p > 8 && ColourMode() != kJpegColourYCbCr)
        SetScale((double)((i64)1 << (p - 8)));
}

bool cPictJPEG::OnFrame()
{
    // Set before the mode is tested, so that ReadHeader sees the frame although the parse ends
    // here.
    frameSeen = 1;
    if (mode != kPictJpegModeDecode)
        return false;
    const i32 w = FrameWidth(), h = FrameHeight(), p = FramePrecision();
    SetSize(w, h);
    if (FrameCoding() == kJpegArithmeticDCT)
        return Fail(kJpegArithmetic, "arithmetic-coded JPEG files are not decoded");
    if (FrameCoding() == kJpegHuffmanDCT && p != 8)
        return Fail(kJpegUnsupported, "DCT frames of a precision other than 8 bits are not decoded");
    if (FrameCoding() == kJpegLossless && p < 2)
        return Fail(kJpegBadLossless, "a lossless frame of a precision below 2 bits");
    // A frame needs at least one bit of data per block of its first
    // component; a short file that claims a huge picture is refused
    // before the picture is made.
    const i64 pixels = (i64)w * h;
    // A DCT frame of 4096 x 4096 pixels is asked for 16777216 / 64 = 262144 blocks; a lossless one
    // codes each sample, so it is asked for all 16777216.
    if (!StreamHoldsBlocks(FrameCoding() == kJpegLossless ? pixels : pixels / 64))
        return Fail(kJpegCut, "the file is too short for the picture's size");
    // Scaled output is tried before the pixel limit and the allocation: such a picture is not
    // stored whole here, so neither applies to it.
    scaling = BeginScaledOutput() ? 1 : 0;
    if (scaling)
        return true;
    if (pixels > kPictMaxPixels)
        return Fail(kJpegTooLarge, "the picture has too many pixels");
    if (!(p > 8 ? Alloc64(w, h) : Alloc32(w, h)))
        return Fail(kJpegNoMemory, "out of memory for the picture");
    // A band for pictures beyond the caches, where the SSE2 stores that
    // bypass them are there.
    const i64 bandPixels = (i64)w * MaxV() * 8;
    // The band is allocated last, only when the other conditions hold. If that fails, useBand
    // stays 0 and the MCUs are written straight into the picture. For a width of 6000 and MaxV()
    // of 2 the band has 6000 * 16 = 96000 pixels.
    useBand = p <= 8 && FrameCoding() != kJpegLossless && PictUseSse2() &&
                      (u64)pixels * sizeof(u32) >= kBufLargeClearBytes && band.ResizeByteBuffer(bandPixels)
                  ? 1
                  : 0;
    bandY = -1;
    return true;
}

// Copies the held MCU row into the picture, bandEnd pixels of each line, so columns that were not
// decoded are left alone. bandY is cleared before the other checks, which makes a second call do
// nothing.
void cPictJPEG::FlushBand()
{
    if (bandY < 0)
        return;
    u32* pix = GetPixels32Ptr();
    const i64 w = GetWidth(), h = GetHeight(), mcuH = MaxV() * 8, y0 = (i64)bandY * mcuH;
    bandY = -1;
    if (!pix || y0 >= h || band.count < w * mcuH)
        return;
    // The bottom MCU row may be cut: with h = 1000 and mcuH = 16, row 62 starts at y0 = 992 and
    // has 8 lines. Stored bottom-up, its first line goes to row 1000 - 1 - 992 = 7.
    const i64 rows = h - y0 < mcuH ? h - y0 : mcuH;
    for (i64 r = 0; r < rows; ++r) {
        const i64 row = bottomUp ? h - 1 - y0 - r : y0 + r;
        PictStreamCopy32(pix + row * w, band.data + r * w, bandEnd);
    }
    // Stores that bypass the caches are weakly ordered; the fence puts them ahead of whatever is
    // stored next.
    PictStreamFence();
}

// Converts one MCU. ConvertMCU writes through a table of row pointers, so the same call serves the
// staging block, the band and the picture; only the pointers differ.
bool cPictJPEG::OnRows8(i32 mcuX, i32 mcuY, sJPEGBlock** blocks, i32 count)
{
    const i64 w = GetWidth(), h = GetHeight();
    const i32 mcuH = MaxV() * 8, mcuW = MaxH() * 8;
    const i64 y0 = (i64)mcuY * mcuH, x0 = (i64)mcuX * mcuW;
    if (y0 >= h || x0 >= w)
        return false;
    const i32 rows = (i32)(h - y0 < mcuH ? h - y0 : mcuH);
    if (rowPointers.count < mcuH && !rowPointers.ResizeByteBuffer(mcuH))
        return Fail(kJpegNoMemory, "out of memory");
    // On entry these are the pixels left to the right and bottom edges; after ConvertMCU they
    // serve as the size it converted.
    i32 cw = (i32)(w - x0), cr = rows;
    if (scaling) {
        if (staging32.count < (i64)mcuW * mcuH && !staging32.ResizeByteBuffer((i64)mcuW * mcuH))
            return Fail(kJpegNoMemory, "out of memory");
        // The sink counts rows from the bottom. With h = 100, y0 = 16 and 16 rows, the MCU covers
        // rows 68 to 83. One outside the region is skipped with true, so that the parse goes on.
        if (!IsInScaledRegion(x0, x0 + mcuW - 1, h - y0 - rows, h - 1 - y0))
            return true;
        for (i32 r = 0; r < mcuH; ++r)
            rowPointers.data[r] = staging32.data + (i64)r * mcuW;
        if (!ConvertMCU(blocks, count, rowPointers.data, &cw, &cr))
            return false;
        for (i32 r = 0; r < cr; ++r) {
            const u32* src = rowPointers.data[r];
            const i64 y = h - 1 - y0 - r;
            for (i32 c = 0; c < cw; ++c)
                PutPixel32(x0 + c, y, src[c] | 0xFF000000u);
        }
        return true;
    }
    u32* pix = GetPixels32Ptr();
    if (!pix)
        return Fail(kJpegNoMemory, "no picture to write into");
    if (useBand && band.count >= w * mcuH) {
        // An MCU of another row is the sign to copy out the row held so far; bandEnd then starts
        // again from 0.
        if (mcuY != bandY) {
            FlushBand();
            bandY = mcuY;
            bandEnd = 0;
        }
        for (i32 r = 0; r < rows; ++r)
            rowPointers.data[r] = band.data + r * w + x0;
        if (!ConvertMCU(blocks, count, rowPointers.data, &cw, &cr))
            return false;
        const i32 end = (i32)(x0 + cw);
        bandEnd = end > bandEnd ? end : bandEnd;
        return true;
    }
    for (i32 r = 0; r < rows; ++r) {
        const i64 row = bottomUp ? h - 1 - y0 - r : y0 + r;
        rowPointers.data[r] = pix + row * w + x0;
    }
    return ConvertMCU(blocks, count, rowPointers.data, &cw, &cr);
}

bool cPictJPEG::OnRows16(u16** rows, i32 y, i32 cols)
{
    const i64 h = GetHeight();
    // The width must match exactly, because cols is also the distance between picture rows below.
    if (y < 0 || y >= h || cols != GetWidth())
        return false;
    const i64 r = h - 1 - y;
    const bool wide = FramePrecision() > 8;
    const void* const* in = (const void* const*)rows;
    if (scaling) {
        if (!IsInScaledRegion(0, cols - 1, r, r))
            return true;
        if (wide) {
            if (staging64.count < cols && !staging64.ResizeByteBuffer(cols))
                return Fail(kJpegNoMemory, "out of memory");
            if (!ConvertRow16(rows, staging64.data, cols))
                return Fail(kJpegBadColour, "the frame's components give no colour mode");
            // The top 16 bits, the alpha, are set to full.
            for (i32 x = 0; x < cols; ++x)
                PutPixel16To32(x, r, staging64.data[x] | ((u64)0xFFFF << 48));
        } else {
            if (staging32.count < cols && !staging32.ResizeByteBuffer(cols))
                return Fail(kJpegNoMemory, "out of memory");
            if (!ConvertRow8(in, staging32.data, cols, true))
                return Fail(kJpegBadColour, "the frame's components give no colour mode");
            for (i32 x = 0; x < cols; ++x)
                PutPixel32(x, r, staging32.data[x] | 0xFF000000u);
        }
        return true;
    }
    const i64 row = bottomUp ? r : y;
    if (wide) {
        u64* pix = GetPixels64Ptr();
        if (!pix || !ConvertRow16(rows, pix + row * cols, cols))
            return Fail(kJpegBadColour, "the frame's components give no colour mode");
        return true;
    }
    u32* pix = GetPixels32Ptr();
    if (!pix || !ConvertRow8(in, pix + row * cols, cols, true))
        return Fail(kJpegBadColour, "the frame's components give no colour mode");
    return true;
}

// Lossless pictures: every component in one scan, in frame order, and
// none subsampled; the shared driver serves camera data beyond that.
bool cPictJPEG::DecodeScan()
{
    const i32 nf = FrameComponentCount();
    if (ScanComponentCount() != nf)
        return Fail(kJpegBadLossless, "a lossless picture whose scan does not hold every component");
    for (i32 i = 0; i < nf; ++i) {
        const sJPEGComponent* c = FrameComponent(i);
        // Place and index must agree: the order 0, 1, 2 passes, 0, 2, 1 is refused.
        if (ScanComponentIndex(i) != i)
            return Fail(kJpegBadLossless, "a lossless scan whose components are not in frame order");
        if (c->h != 1 || c->v != 1)
            return Fail(kJpegBadLossless, "a lossless picture with subsampled components");
    }
    // Set before the shared driver starts, as the rows are delivered from inside it.
    SetLosslessScale();
    return cJPEGParser::DecodeScan();
}
