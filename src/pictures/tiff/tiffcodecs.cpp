#include "tiffcodecs.h"

#include "picttiff.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"
#include "base/lzwdecompress.h"
#include "base/zdecompress.h"
#include "pictures/jpeg/pictjpeg.h"
#include "pictures/probe.h"

#include <string.h>

bool TiffPackBitsDecode(const u8* in, i64 length, _typebuf<u8>* output, i64 limit)
{
    output->BufFree();
    if (!in || length <= 0 || limit <= 0)
        return false;
    // First pass: the size the runs give, up to the limit.
    i64 total = 0;
    for (i64 i = 0; i < length && total < limit;) {
        const u8 n = in[i++];
        if (n < 128) {
            total += (i64)n + 1;
            i += (i64)n + 1;
        } else if (n > 128) {
            total += 257 - (i64)n;
            ++i;
        }
    }
    if (total == 0)
        return false;
    if (total > limit)
        total = limit;
    if (!output->ResizeByteBuffer(total))
        return false;
    // Second pass: the runs, the last one cut at the end of the output.
    u8* out = output->data;
    i64 at = 0;
    for (i64 i = 0; i < length && at < total;) {
        const u8 n = in[i++];
        if (n < 128) {
            i64 run = (i64)n + 1;
            if (run > length - i) {
                output->BufFree();
                return false;
            }
            if (run > total - at)
                run = total - at;
            memcpy(out + at, in + i, (size_t)run);
            at += run;
            i += (i64)n + 1;
        } else if (n > 128) {
            if (i >= length) {
                output->BufFree();
                return false;
            }
            i64 run = 257 - (i64)n;
            if (run > total - at)
                run = total - at;
            memset(out + at, in[i++], (size_t)run);
            at += run;
        }
    }
    return true;
}

// Each sample from the pixel's second on, of one row, plus the sample one
// pixel before; T is the sample type, load and store in the file's order.
template <class T, class L, class S>
static void UndoRow(u8* row, u32 width, u32 spp, L load, S store)
{
    const i64 n = (i64)width * spp;
    for (i64 i = spp; i < n; ++i) {
        u8* p = row + i * (i64)sizeof(T);
        store(p, (T)(load(p) + load(p - (i64)spp * (i64)sizeof(T))));
    }
}

// 8-bit rows of one, three and four samples a pixel with the running sums
// in registers: the plain loop reloads each byte it has just stored, which
// takes more than twice as long.
static void UndoRow8x1(u8* row, u32 width)
{
    u32 a = row[0];
    for (u8* p = row + 1; p < row + width; ++p)
        *p = (u8)(a += *p);
}

static void UndoRow8x3(u8* row, u32 width)
{
    u32 a = row[0], b = row[1], c = row[2];
    for (u8* p = row + 3; p < row + (i64)width * 3; p += 3) {
        a += p[0];
        b += p[1];
        c += p[2];
        p[0] = (u8)a;
        p[1] = (u8)b;
        p[2] = (u8)c;
    }
}

static void UndoRow8x4(u8* row, u32 width)
{
    u32 a = row[0], b = row[1], c = row[2], d = row[3];
    for (u8* p = row + 4; p < row + (i64)width * 4; p += 4) {
        a += p[0];
        b += p[1];
        c += p[2];
        d += p[3];
        p[0] = (u8)a;
        p[1] = (u8)b;
        p[2] = (u8)c;
        p[3] = (u8)d;
    }
}

bool TiffUndoHorizontalPredictor(u8* bytes, i64 count, u32 width, u32 spp, u32 bits, bool be)
{
    if (!bytes || count <= 0 || width == 0 || spp == 0)
        return false;
    if (bits != 8 && bits != 16 && bits != 32 && bits != 64)
        return false;
    const i64 rowBytes = ((i64)bits * spp * width + 7) / 8;
    for (i64 at = 0; rowBytes <= count - at; at += rowBytes) {
        u8* row = bytes + at;
        switch (bits) {
        case 8:
            if (spp == 1)
                UndoRow8x1(row, width);
            else if (spp == 3)
                UndoRow8x3(row, width);
            else if (spp == 4)
                UndoRow8x4(row, width);
            else
                for (i64 i = spp; i < (i64)width * spp; ++i)
                    row[i] = (u8)(row[i] + row[i - spp]);
            break;
        case 16:
            if (be)
                UndoRow<u16>(row, width, spp, LoadBE16, StoreBE16);
            else
                UndoRow<u16>(row, width, spp, LoadLE16, StoreLE16);
            break;
        case 32:
            if (be)
                UndoRow<u32>(row, width, spp, LoadBE32, StoreBE32);
            else
                UndoRow<u32>(row, width, spp, LoadLE32, StoreLE32);
            break;
        default:
            if (be)
                UndoRow<u64>(row, width, spp, LoadBE64, StoreBE64);
            else
                UndoRow<u64>(row, width, spp, LoadLE64, StoreLE64);
            break;
        }
    }
    return true;
}

bool cPictTIFF::DecodeStripsOrTiles(_typebuf<u8>* input, sTiffStripData* strip)
{
    // No codec makes more than the rows in hand need.
    const i64 limit = (i64)strip->rows * strip->rowBytes;
    switch (compression) {
    case kTiffCompressionNone:
        strip->data.Swap(*input);
        return true;
    case kTiffCompressionFaxT4:
        return DecodeFaxStripB(*input, strip);
    case kTiffCompressionFaxT6:
        return DecodeFaxStripA(*input, strip);
    case kTiffCompressionLzw: {
        cLZWDecompress lzw(true, 9, true);
        lzw.SetOutputLimit(limit);
        lzw.Decompress(*input, strip->data);
        return true;
    }
    case kTiffCompressionOldJpeg:
    case kTiffCompressionJpeg:
    case kTiffCompressionLossyJpeg:
        return DecodeJpegStrip(input, strip);
    case kTiffCompressionDeflate:
    case kTiffCompressionAdobeDeflate: {
        if (!strip->data.ResizeByteBuffer(limit))
            return Refuse(kTiffRefNoMemory, "out of memory for a strip");
        const i64 got = ZInflateInto(input->data, input->count, strip->data.data, limit);
        if (got < 0)
            return Refuse(kTiffRefInflate, "the deflate decoder cannot be set up");
        if (got < limit)
            return Refuse(kTiffRefInflate, "deflate data ends before the last row of its strip or tile");
        return true;
    }
    case kTiffCompressionPackBits:
        // A run cut by the end of the data fails only where the rows in
        // hand are not complete before it.
        if (!TiffPackBitsDecode(input->data, input->count, &strip->data, limit))
            return Refuse(kTiffRefPackBits, "PackBits data is empty or ends inside a run");
        return true;
    default:
        return Refuse(kTiffRefCompression, "the compression is not one this reader decodes");
    }
}

// A JPEG strip or tile: the JPEGTables stream (without its EOI) in front
// of the strip (without its SOI) when the file has tables, decoded by a
// JPEG picture of its own and turned into 8- or 16-bit RGB rows, top row
// first (one sample per pixel for one plane of separate planes).
bool cPictTIFF::DecodeJpegStrip(_typebuf<u8>* input, sTiffStripData* strip)
{
    const u8* bytes = input->data;
    i64 length = input->count;
    _typebuf<u8> joined;
    if (jpegTables.count >= 4 && length >= 2) {
        i64 head = jpegTables.count;
        const u8* t = jpegTables.data;
        if (t[head - 2] == 0xFF && t[head - 1] == 0xD9)
            head -= 2;
        const i64 skip = bytes[0] == 0xFF && bytes[1] == 0xD8 && t[0] == 0xFF && t[1] == 0xD8 ? 2 : 0;
        if (!joined.ResizeByteBuffer(head + length - skip))
            return Refuse(kTiffRefNoMemory, "out of memory for a JPEG strip");
        memcpy(joined.data, t, (size_t)head);
        memcpy(joined.data + head, bytes + skip, (size_t)(length - skip));
        bytes = joined.data;
        length = joined.count;
    }
    cPictJPEG* jpeg = static_cast<cPictJPEG*>(NewPictDecoder<cPictJPEG>());
    if (!jpeg)
        return Refuse(kTiffRefNoMemory, "out of memory for a JPEG strip");
    jpeg->SetFlag(0);
    // The photometric interpretation says what the components are; the
    // strips carry no JFIF or Adobe segment to tell.
    if (samplesPerPixel == 3 && photometric == kTiffPhotometricYCbCr)
        jpeg->SetForcedColourMode(kJpegColourYCbCr);
    else if (samplesPerPixel == 3 && photometric == kTiffPhotometricRgb)
        jpeg->SetForcedColourMode(kJpegColourRGB);
    else if (photometric == kTiffPhotometricSeparated)
        jpeg->SetCmykInversion(false);
    cBufWrapperIO memory(bytes, length, false);
    // A frame of another width is refused from its header, before a
    // decode of up to the pixel cap for nothing.
    PictHeaderInfo frame = {};
    bool loaded = false;
    try {
        if (jpeg->ReadHeader(&memory, &frame) && frame.width != (i64)strip->width) {
            delete jpeg;
            return Refuse(kTiffRefJpegSize, "a JPEG strip or tile is not as wide as its picture or tile");
        }
        loaded = memory.Seek(0) && jpeg->Load(&memory);
    } catch (const cException&) {
        loaded = false;
    }
    if (!loaded) {
        delete jpeg;
        return Refuse(kTiffRefJpeg, "a JPEG strip or tile does not decode");
    }
    const i64 jw = jpeg->GetWidth(), jh = jpeg->GetHeight();
    if (jw != (i64)strip->width || jh < 1) {
        delete jpeg;
        return Refuse(kTiffRefJpegSize, "a JPEG strip or tile is not as wide as its picture or tile");
    }
    const bool wide = jpeg->Is16Bit() && jpeg->GetPixels64Ptr();
    const bool onePlane = strip->planarConfig == kTiffPlanarSeparate && jpeg->FrameComponentCount() == 1;
    const u32 channels = onePlane ? 1 : 3, sampleBytes = wide ? 2 : 1;
    const i64 rows = jh < (i64)strip->rows ? jh : (i64)strip->rows;
    const i64 rowBytes = jw * channels * sampleBytes;
    if (!strip->data.ResizeByteBuffer(rows * rowBytes)) {
        delete jpeg;
        return Refuse(kTiffRefNoMemory, "out of memory for a JPEG strip");
    }
    for (i64 r = 0; r < rows; ++r) {
        u8* out = strip->data.data + r * rowBytes;
        const i64 from = (jh - 1 - r) * jw;
        for (i64 x = 0; x < jw; ++x) {
            if (wide) {
                const u64 p = jpeg->GetPixels64Ptr()[from + x];
                const u16 rgb[3] = {(u16)(p >> 32), (u16)(p >> 16), (u16)p};
                for (u32 c = 0; c < channels; ++c)
                    StoreLE16(out + (x * channels + c) * 2, rgb[c]);
            } else {
                const u32 p = jpeg->GetPixels32Ptr()[from + x];
                if (onePlane) {
                    out[x] = (u8)p;
                } else {
                    out[x * 3] = (u8)(p >> 16);
                    out[x * 3 + 1] = (u8)(p >> 8);
                    out[x * 3 + 2] = (u8)p;
                }
            }
        }
    }
    delete jpeg;
    strip->rowBytes = (u32)rowBytes;
    strip->bitsPerSample = wide ? 16 : 8;
    strip->samplesPerPixel = onePlane ? samplesPerPixel : 3;
    strip->rows = (u32)rows;
    if (!onePlane) {
        strip->planarConfig = kTiffPlanarContiguous;
        strip->photometric = kTiffPhotometricRgb;
    }
    strip->sampleFormat = kTiffSampleUnsigned;
    strip->bigEndian = 0;
    return true;
}
