// JBIG2 generic region decoding: the bitmap of one generic region coded
// with the MQ decoder, in templates 0 to 3 with their adaptive pixels and
// typical prediction (TPGDON). MMR-coded regions are not decoded.
//
// Bitmap rows run top to bottom; pixel x of a row is bit 7 - x % 8 of byte
// x / 8, and 1 is a set (black) pixel. Pixels read outside the bitmap
// count as 0.
#ifndef KV_PICTURES_JBIG2_GENERICREGION_H
#define KV_PICTURES_JBIG2_GENERICREGION_H

#include "base/buffers"
#include "base/refusal.h"
#include "mqdecoder.h"

// From the format.
enum : u32 {
    kJbig2RegionHeaderSize = 26,      // region information, generic flags, eight adaptive-pixel bytes
    kJbig2RegionDataOffset = 26,      // where the coded data starts: template 0
    kJbig2RegionDataOffsetShort = 20, // templates 1 to 3, which have one adaptive pixel
    kJbig2GenericFlagMMR = 0x01,
    kJbig2GenericFlagTPGDON = 0x08,
};

// The largest region bitmap (stride x height bytes) that is decoded.
enum : i64 { kJbig2MaxRegionBytes = (i64)1 << 28 };

// Why a region was not decoded, or not to its end.
enum {
    kJbig2RegionMMR = 1,
    kJbig2RegionEmpty,
    kJbig2RegionTooLarge,
    kJbig2RegionNoMemory,
    kJbig2RegionNoData,
    kJbig2RegionBadData,
    kJbig2RegionOverBudget, // the page's regions together decode too much
};

// The first 26 bytes of a region segment's data.
struct JBIG2RegionHeader {
    u32 width;
    u32 height;
    u32 x;
    u32 y;
    u8 regionFlags;  // the external combination operator: not used
    u8 genericFlags; // bit 0 MMR, bits 1-2 the template, bit 3 TPGDON
    i8 at[8];        // A1x, A1y, A2x, A2y, A3x, A3y, A4x, A4y
};

void JBIG2ParseRegionHeader(const u8* data, JBIG2RegionHeader* header);
inline u32 JBIG2Template(const JBIG2RegionHeader& h)
{
    return (h.genericFlags >> 1) & 3;
}
// Where the coded data starts in the segment data: 26 or 20.
inline u32 JBIG2RegionDataOffset(const JBIG2RegionHeader& h)
{
    return JBIG2Template(h) == 0 ? kJbig2RegionDataOffset : kJbig2RegionDataOffsetShort;
}

// The decoding record of one region. The caller sets mq.stream to the
// coded data (positioned at its first byte) and may set rows to decode
// fewer rows than the region has (0: all of them), and pixelPathsOnly to
// decode through the per-pixel paths alone.
struct JBIG2GenericRegion {
    MQDecoder mq;
    u32 stride; // bytes of a bitmap row: (width - 1) / 8 + 1
    u8* bitmap; // stride x rows bytes, owned by the caller's buffer
    JBIG2RegionHeader header;
    _typebuf<u8> contexts; // 65536 for template 0, 16384 for 1, 1024 for 2 and 3
    u32 rows;
    u32 rowsDone; // rows decoded in full, from the top
    u8 pixelPathsOnly;
    sRefusal refusal; // why the decode failed

    JBIG2GenericRegion() : mq(), stride(0), bitmap(0), header(), rows(0), rowsDone(0), pixelPathsOnly(0) {}
};

// Allocates the bitmap in *bitmap and the contexts and decodes; false for
// MMR coding, a bad state or data ending inside a 0xFF byte pair, with
// the rows decoded before that left in the bitmap (rowsDone).
bool JBIG2GenericRegionDecode(JBIG2GenericRegion* region, const JBIG2RegionHeader* header, _typebuf<u8>* bitmap);

int JBIG2BitmapGetPixel(const JBIG2GenericRegion* region, i64 x, i64 y);
void JBIG2BitmapSetPixel(JBIG2GenericRegion* region, i64 x, i64 y, int bit);
// Row 0 is cleared; any other row becomes a copy of the row above.
void JBIG2CopyPrevRow(JBIG2GenericRegion* region, u32 y);

#endif
