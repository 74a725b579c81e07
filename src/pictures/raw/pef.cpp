/*
 * Reads a TIFF-structured camera RAW file: a walk collects the sensor layout and the maker note,
 * the strips become one array of 16-bit samples, and that array is developed into a 16-bit
 * picture. cPictPEF walks the main IFDs and hands the maker note to its cPefMeta, whose white
 * balance, crop and Huffman table it uses later. Parse has to come first in the header, load and
 * preview paths, because it resets and refills this shared state. Refusals of the walkers are
 * copied into the picture's own, so callers find the reason in one place.
 */
#include "pef.h"

#include "fittedpreview.h"
#include "rawfamily.h"
#include "streambits.h"

#include "base/byteorder.h"

#include <string.h>

namespace {

const u32 kTagMakerNote = 37500;
// The tags read the shared way.
const sRawTagSet kPefTags = {256,
                             257,
                             kRawReadsBits | kRawReadsCompression | kRawReadsSamples | kRawReadsStrips |
                                 kRawReadsPreview | kRawReadsCfaExif | kRawReadsCfaExifEitherOrder | kRawReadsExif,
                             {"PENTAX", "RICOH "},
                             "the camera is not a Pentax or Ricoh",
                             "a DNG file is not read as PEF"};
const u32 kMetaImageAreaOffset = 0x0038, kMetaRawImageSize = 0x0039, kMetaWhiteBalance = 0x0201, kMetaTable = 0x0220,
          kMetaTable022A = 0x022A;

} // namespace

cPefMeta::cPefMeta()
{
    Reset();
}

void cPefMeta::Reset()
{
    for (double& m : multipliers)
        m = 1.0;
    memset(table, 0, sizeof table);
    imageAreaOffset.BufFree();
    rawImageSize.BufFree();
    skip0220 = 0;
}

// d code values (16-bit, file order) from byte 14 and d code lengths after
// them; each code fills the 12-bit look-ups that begin with it.
bool cPefMeta::ReadTable(const u8* data, i32 size)
{
    if (size < 2)
        return RefuseTag("the Huffman table is longer than its value");
    // The count is the stored number plus 12, modulo 16: a stored 1 gives 13 codes, a stored 4
    // gives none.
    const u32 depth = (u32)(ReadShort(data) + 12) & 15;
    // The codes (two bytes each) and then their lengths (one byte each).
    if ((u64)kPefTableAt + 3u * depth > (u64)size)
        return RefuseTag("the Huffman table is longer than its value");
    const u8* lengths = data + kPefTableAt + 2 * depth;
    // A length outside 1 to 12 would fill no look-up or use more bits
    // than a look-up reads.
    for (u32 c = 0; c < depth; ++c)
        if (lengths[c] < 1 || lengths[c] > kPefTableBits)
            return RefuseTag("a Huffman code length is not 1 to 12");
    for (u32 c = 0; c < depth; ++c) {
        const u32 k = ReadShort(data + kPefTableAt + 2 * c), n = lengths[c];
        // A code of length n owns the 4096 >> n look-ups that share its first bits: code 0x800 of
        // length 2 fills 0x800 to 0xBFF. The mask keeps e at 4095 or less, so the highest slot
        // written is table[4096], the last one. A code whose range would pass the end gets an e
        // below k and fills nothing.
        const u32 e = (k + (4096u >> n) - 1) & 0xFFF;
        // Slot 0 holds the look-up width, hence the shift by one. Length 2 and index 5 are packed
        // as 517.
        for (u32 v = k; v <= e; ++v)
            table[v + 1] = (u16)(n * 256 + c);
    }
    table[0] = kPefTableBits;
    return true;
}

bool cPefMeta::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    switch (tag) {
    case kMetaImageAreaOffset:
        return GetLongArray(v, &imageAreaOffset) || RefuseTag("the image area offset cannot be read");
    case kMetaRawImageSize:
        return GetLongArray(v, &rawImageSize) || RefuseTag("the raw image size cannot be read");
    case kMetaWhiteBalance: {
        _typebuf<u32> wb;
        if (!GetLongArray(v, &wb))
            return RefuseTag("the white balance cannot be read");
        // Red and blue are taken relative to the first green: 16384, 8192, 8192, 12288 gives 2.0
        // and 1.5. A zero in one of the three values used leaves the multipliers as they were and
        // avoids a division by zero.
        if (wb.count == 4 && wb.data[0] && wb.data[1] && wb.data[3]) {
            multipliers[0] = (double)wb.data[0] / wb.data[1];
            multipliers[2] = (double)wb.data[3] / wb.data[1];
        }
        return true;
    }
    case kMetaTable:
        if (skip0220 || size < 2)
            return true;
        return ReadTable(data, size);
    case kMetaTable022A:
        // Long values carry the table behind a lead of 226 bytes: a value of 300 bytes hands
        // ReadTable its last 74.
        if (size > (i32)kPefTableLong022A)
            return ReadTable(data + kPefTableSkip022A, size - (i32)kPefTableSkip022A);
        if (size < 2)
            return true;
        return ReadTable(data, size);
    default:
        return true;
    }
}

cPictPEF::cPictPEF() : cRawTiffTags(kPefTags)
{
    Reset();
}

cPictPEF::~cPictPEF() {}

bool cPictPEF::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictPEF>(stream, info);
}

void cPictPEF::Reset()
{
    ResetTags();
    area = RawActiveArea{0, 0, 0, 0};
    meta.Reset();
    firstNextIfd = 0;
}

// Takes the maker note out of the ordinary walk and lets meta read it as an IFD of its own.
// Ricoh() depends on the Make, so that tag has to be read before this entry; it decides both how
// many bytes are skipped and whether tag 0x0220 is used.
bool cPictPEF::OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset)
{
    if (tag != kTagMakerNote)
        return cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset);
    if (inlineData)
        return RefuseTag("the maker note is too short");
    const u64 at = valueOffset + (Ricoh() ? kPefMakerNoteSkipRicoh : kPefMakerNoteSkip);
    if (!walked.Enter(at))
        return true;
    meta.skip0220 = Ricoh();
    if (meta.ParseIFD(stream, bigEndian != 0, false, at, streamSize))
        return true;
    return RefuseTag(meta.GetRefusal().Text());
}


// Tells two failures apart: a file of another camera gives kPefNotPef, which equals
// kPictNotThisFormat, while a structure that cannot be walked gives kPefBadTiff.
bool cPictPEF::Parse(cFileIOTarget* s)
{
    Reset();
    ClearRefusal();
    if (!s)
        return cPictBase::Refuse(kPefBadTiff, "no stream");
    bool another = false;
    if (!WalkMakersFile(s, &another))
        return another ? cPictBase::Refuse(kPefNotPef, "not a Pentax or Ricoh RAW file")
                       : cPictBase::Refuse(kPefBadTiff, cTiffGeneric::GetRefusal().Text());
    firstNextIfd = NextIFDOffset();
    return true;
}

// Run after Parse by ReadHeader and Load. The preview path leaves it out, so a preview can be read
// from a file whose sensor tags are incomplete.
bool cPictPEF::CheckSize()
{
    if (!sensorWidth || !sensorHeight || !bitsPerSample || !stripOffsets.count)
        return cPictBase::Refuse(kPefNoSize, "the sensor size, depth or strips are missing");
    if (!pattern.cells.count)
        return cPictBase::Refuse(kPefNoPattern, "the file has no colour filter pattern");
    return true;
}

bool cPictPEF::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!Parse(s) || !CheckSize())
        return false;
    if (info) {
        if (meta.rawImageSize.count == 2) {
            info->width = meta.rawImageSize.data[0];
            info->height = meta.rawImageSize.data[1];
        } else {
            info->width = sensorWidth;
            info->height = sensorHeight;
        }
        info->hasEmbeddedPreview = firstNextIfd != 0;
    }
    return true;
}

// Decodes one strip of coded differences. The first two samples of a row are predicted from the
// row two above, the others from two columns to the left, so a prediction stays within one colour
// of a 2 x 2 filter. The predictors start at 0 on each call, which makes a strip independent of
// the one before it.
bool cPictPEF::DecodeHuffman(cFileIOTarget* s, u64 pos, u16* out, u64 rows)
{
    if (!meta.table[0])
        return cPictBase::Refuse(kPefNoTable, "a Huffman strip without a Huffman table");
    if (!s->Seek((i64)pos))
        return cPictBase::Refuse(kPefShortData, "a strip cannot be read");
    StreamBitState bits;
    StreamBitStateInit(&bits, s);
    const u64 w = sensorWidth;
    const u32 top = (1u << bitsPerSample) - 1;
    const u32 lookup = meta.table[0];
    u16 vp[2][2] = {{0, 0}, {0, 0}};
    u16 hp[2] = {0, 0};
    for (u64 r = 0; r < rows; ++r) {
        u16* row = out + r * w;
        for (u64 x = 0; x < w; ++x) {
            u32 n = 0;
            if (lookup >= 1 && lookup <= kStreamBitsMaxTake && bits.bitCount >= 0)
                n = ReadStreamBits(lookup, meta.table + 1, &bits);
            i32 diff;
            if (n == 16) {
                diff = -32768;
            } else if (n == 0 || n > kStreamBitsMaxTake || bits.bitCount < 0) {
                diff = n > kStreamBitsMaxTake ? 0 : 1 - (1 << n);
            } else {
                const u32 value = ReadStreamBits(n, 0, &bits);
                // A set top bit means the value itself, a clear one a negative difference: with n
                // = 3, 101 gives 5 and 010 gives 2 + 1 - 8 = -5.
                diff = (value >> (n - 1)) & 1 ? (i32)value : (i32)value + 1 - (1 << n);
            }
            // When the data has run out the sample repeats its predictor, so a strip that ends
            // early still fills its rows.
            if (bits.endOfData)
                diff = 0;
            if (x < 2) {
                // The horizontal chain of a row begins at its own first two samples. The sums wrap
                // in 16 bits: 10 less 20 becomes 65526, which the check against top catches at
                // depths below 16.
                vp[r & 1][x] = (u16)(vp[r & 1][x] + diff);
                hp[x] = vp[r & 1][x];
            } else {
                hp[x & 1] = (u16)(hp[x & 1] + diff);
            }
            const u16 sample = hp[x & 1];
            if (sample > top)
                return cPictBase::Refuse(kPefBadSample, "a coded sample is larger than the bit depth allows");
            row[x] = sample;
        }
    }
    return true;
}

bool cPictPEF::Load(cFileIOTarget* s)
{
    ClearPixels();
    if (!Parse(s) || !CheckSize())
        return false;
    const u64 w = sensorWidth, h = sensorHeight;
    if (w * h > (u64)kPictMaxPixels)
        return cPictBase::Refuse(kPefTooLarge, "the sensor is too large");
    // The left edge is rounded up to an even column and the top down to an even row, which keeps
    // the phase of a 2 x 2 filter: 7 and 7 become 8 and 6.
    if (meta.imageAreaOffset.count == 2) {
        area.left = (meta.imageAreaOffset.data[0] + 1) & ~1u;
        area.top = meta.imageAreaOffset.data[1] & ~1u;
    }
    if (meta.rawImageSize.count == 2) {
        const u64 cw = meta.rawImageSize.data[0], ch = meta.rawImageSize.data[1];
        // A width of 5000 with left 20 and a crop of 4900 leaves 80 on the right. The tests come
        // first because the subtraction is unsigned; a crop that does not fit leaves the margin at
        // 0.
        if (w > area.left && w - area.left > cw)
            area.right = (u32)(w - area.left - cw);
        if (h > area.top && h - area.top > ch)
            area.bottom = (u32)(h - area.top - ch);
    }
    const u64 size = GetStreamSize();
    const i64 strips = stripOffsets.count;
    if (!stripByteCounts.count) {
        // A lone strip can do without a byte count, since it is taken to run to the end of the
        // file. The offset test keeps the subtraction below from wrapping.
        if (strips != 1 || stripOffsets.data[0] >= size)
            return cPictBase::Refuse(kPefBadLayout, "strips without byte counts");
        if (!stripByteCounts.ResizeByteBuffer(1))
            return cPictBase::Refuse(kPefNoMemory, "out of memory");
        stripByteCounts.data[0] = (u32)(size - stripOffsets.data[0]);
    }
    if (compression != kPefCompressionNone && compression != kPefCompressionPacked &&
        compression != kPefCompressionHuffman)
        return cPictBase::Refuse(kPefBadLayout, "the compression is not one of the camera's");
    const u64 perStrip = rowsPerStrip ? rowsPerStrip : h;
    // Every strip that is read must lie in the file before anything is
    // sized from it.
    u64 largest = 0;
    for (i64 k = 0; k < strips && (u64)k * perStrip < h; ++k) {
        if ((u64)stripOffsets.data[k] + stripByteCounts.data[k] > size)
            return cPictBase::Refuse(kPefOutside, "a strip runs past the end of the file");
        if (stripByteCounts.data[k] > largest)
            largest = stripByteCounts.data[k];
    }
    // Every form takes a bit of its strips or more a sample (a Huffman code
    // at least one, a plain one 12 or more).
    if (!RawPiecesHoldSamples(w * h, 8, size, stripOffsets.data, strips, stripByteCounts.data, stripByteCounts.count))
        return cPictBase::Refuse(kPefShortData, "the sensor data is too short for the sensor");
    _typebuf<u16> sensor;
    if (!sensor.ResizeByteBuffer((i64)(w * h)))
        return cPictBase::Refuse(kPefNoMemory, "out of memory for the sensor data");
    _typebuf<u8> buffer;
    for (i64 k = 0; k < strips && (u64)k * perStrip < h; ++k) {
        const u64 first = (u64)k * perStrip;
        const u64 rows = h - first < perStrip ? h - first : perStrip;
        const u64 b = stripByteCounts.data[k], pos = stripOffsets.data[k];
        u16* out = sensor.data + first * w;
        if (compression == kPefCompressionHuffman) {
            if (!DecodeHuffman(s, pos, out, rows))
                return false;
            continue;
        }
        if (compression == kPefCompressionPacked) {
            // Two samples take three bytes: 5 samples need 8 bytes, as 8 * 2 / 3 is 5, while 7
            // bytes give 4 and are refused.
            if (bitsPerSample != 12 || b * 2 / 3 != w * rows)
                return cPictBase::Refuse(kPefBadLayout, "a packed strip's byte count does not match its rows");
        } else if (b != w * rows * 2) {
            return cPictBase::Refuse(kPefBadLayout, "a strip's byte count does not match its rows");
        }
        // Allocated at the first strip that needs it and sized for the largest, so later strips
        // reuse it. Huffman strips are read straight from the stream.
        if (!buffer.data && !buffer.ResizeByteBuffer((i64)largest))
            return cPictBase::Refuse(kPefNoMemory, "out of memory for a strip");
        if (!s->Seek((i64)pos) || !s->ReadExact(buffer.data, (u32)b))
            return cPictBase::Refuse(kPefShortData, "a strip cannot be read");
        const u8* p = buffer.data;
        const u64 n = w * rows;
        if (compression == kPefCompressionPacked) {
            // An odd count leaves the last sample of its pair: its byte
            // is not there, so it is made from the two that are.
            for (u64 i = 0; i < n; i += 2, p += 3) {
                const u32 b0 = p[0], b1 = p[1], b2 = i + 1 < n ? p[2] : 0;
                // The bytes AB CD EF give 0xABC and 0xDEF in a big-endian file, 0xDAB and 0xEFC in
                // a little-endian one.
                if (bigEndian) {
                    out[i] = (u16)(b0 << 4 | b1 >> 4);
                    if (i + 1 < n)
                        out[i + 1] = (u16)((b1 & 15) << 8 | b2);
                } else {
                    out[i] = (u16)(b0 | (b1 & 15) << 8);
                    if (i + 1 < n)
                        out[i + 1] = (u16)(b1 >> 4 | b2 << 4);
                }
            }
        } else {
            for (u64 i = 0; i < n; ++i)
                out[i] = Load16(p + 2 * i, bigEndian != 0);
        }
    }
    buffer.BufFree();

    cBayerFilter* filter = CreateBayerFilter(pattern);
    // Stretches the largest sample to 65535: at 12 bits the factor is 65535 / 4095, about 16.004.
    // It is multiplied into the colour gains below, where the second green takes the gain of the
    // first.
    const double factor = 65535.0 / (double)((1u << bitsPerSample) - 1);
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.sensor = &sensor;
    d.width = (i64)w;
    d.height = (i64)h;
    d.filter = filter;
    d.cfaRows = pattern.rows;
    d.cfaColumns = pattern.columns;
    d.area = area;
    d.white = (1u << bitsPerSample) - 1;
    d.multipliers[0] = meta.multipliers[0] * factor;
    d.multipliers[1] = meta.multipliers[1] * factor;
    d.multipliers[2] = meta.multipliers[2] * factor;
    d.multipliers[3] = meta.multipliers[1] * factor;
    SetIs16(true);
    cRawDevelopment development;
    sRefusal why;
    const bool ok = development.Develop(this, &d, s, &why);
    delete filter;
    return ok || cPictBase::Refuse(why.code, why.Text());
}

// Walks IFD1 on top of the parsed state to find the JPEG, then has it decoded into dst within the
// given limits. The second walk uses the same tag handlers, so the sensor fields may have changed
// afterwards.
bool cPictPEF::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    if (!Parse(s))
        return false;
    if (!firstNextIfd)
        return cPictBase::Refuse(kPefNoPreview, "the file has no preview");
    if (!walked.Enter(firstNextIfd))
        return cPictBase::Refuse(kPefNoPreview, "the preview IFD is the first IFD");
    if (!ParseIFD(s, bigEndian != 0, false, firstNextIfd, GetStreamSize()))
        return cPictBase::Refuse(kPefBadTiff, cTiffGeneric::GetRefusal().Text());
    if (!previewOffset || !previewLength)
        return cPictBase::Refuse(kPefNoPreview, "the file has no preview");
    if (LoadFittedJpegPreview(s, previewOffset, previewLength, 0, dst, maxWidth, maxHeight))
        return true;
    const sRefusal& why = ThreadRefusal();
    return cPictBase::Refuse(why.code ? why.code : kPefNoPreview,
                             why.code ? why.Text() : "the preview does not decode");
}
