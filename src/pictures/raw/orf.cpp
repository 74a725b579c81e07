/*
 * Reads Olympus raw files: it gathers strips, white balance, black level and preview from the TIFF
 * tags, unpacks or decompresses the strips into one sensor array and hands that to the raw
 * development. During ParseIFD, OnEntry decides which values are fetched and OnTag stores them;
 * inMakerNote tells both whether a tag is the main directory's or the maker note's. ReadHeader,
 * Load and LoadEmbeddedPreview each begin with Parse, which resets the members these callbacks
 * fill. cExtORFProps walks the image-processing directory on its own, and OnTag copies its
 * results.
 */
#include "orf.h"

#include "fittedpreview.h"
#include "rawfamily.h"
#include "streambits.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"

#include <string.h>

namespace {

const u32 kTagPhotometric = 262, kTagMakerNote = 37500;
// The tags read the shared way.
const sRawTagSet kOrfTags = {256,    257, kRawReadsBits | kRawReadsStripsAsTheyCome | kRawReadsModel | kRawReadsExif,
                             {0, 0}, 0,   0};

// Margins and packing by model: the first row whose bytes begin the Model
// value wins; the compared bytes include the trailing blank or 0.
struct sOrfModel {
    const char* bytes;
    u8 length;
    u8 left;
    u8 right;
    u8 top;
    u8 wordSwapped;
};

// The trailing blank keeps longer names out: "E-1 " does not match E-10, while "TG-4" without one
// matches whatever follows it. A model with no row here keeps the zero margins and unswapped words
// set by Reset.
const sOrfModel kOrfModels[] = {
    {"E-P1 ", 5, 0, 4, 0, 0},     {"E-P2 ", 5, 0, 4, 0, 0},    {"E-PL1 ", 6, 0, 4, 0, 0},    {"E-330 ", 6, 0, 30, 0, 0},
    {"E-300 ", 6, 0, 24, 0, 0},   {"E-500 ", 6, 0, 24, 0, 0},  {"E-P3 ", 5, 0, 24, 0, 0},    {"E-PM1 ", 6, 0, 24, 0, 0},
    {"E-30 ", 5, 1, 4, 1, 0},     {"E-5 ", 4, 1, 4, 1, 0},     {"E-600 ", 6, 1, 4, 1, 0},    {"E-620 ", 6, 1, 4, 1, 0},
    {"SP500UZ\0", 8, 0, 0, 1, 0}, {"TG-5", 4, 1, 23, 0, 0},    {"TG-6", 4, 1, 23, 0, 0},     {"E-1 ", 4, 1, 0, 0, 0},
    {"TG-4", 4, 1, 0, 0, 0},      {"C5050Z\0", 7, 1, 0, 1, 0}, {"C8080WZ\0", 8, 1, 0, 1, 0}, {"E-M1 ", 5, 1, 0, 1, 0},
    {"SP570UZ", 7, 1, 0, 1, 0},   {"XZ-10", 5, 0, 0, 0, 1},    {"XZ-2", 4, 0, 0, 0, 1},      {"SH-2", 4, 1, 0, 0, 1},
};

// Layouts of a strip, told by its byte count.
enum : u32 {
    kLayoutPacked12,
    kLayout16,
    kLayoutPadded12,
    kLayoutCoded,
};

// Two 12-bit samples from three bytes.
inline void Unpack12(u32 b0, u32 b1, u32 b2, bool msbFirst, u16* s)
{
    // Bytes AB CD EF give ABC and DEF when the high bits come first, DAB and EFC when the low bits
    // do.
    if (msbFirst) {
        s[0] = (u16)(b0 << 4 | b1 >> 4);
        s[1] = (u16)((b1 & 15) << 8 | b2);
    } else {
        s[0] = (u16)(b0 | (b1 & 15) << 8);
        s[1] = (u16)(b1 >> 4 | b2 << 4);
    }
}

inline i32 Abs(i32 v)
{
    return v < 0 ? -v : v;
}

} // namespace

cPictORF::cPictORF() : cRawTiffTags(kOrfTags)
{
    Reset();
}

cPictORF::~cPictORF() {}

bool cPictORF::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictORF>(stream, info);
}

void cPictORF::Reset()
{
    ResetTags();
    photometric = 0;
    // A file that gives no balance keeps 1.0 for each colour, so its colours are not scaled
    // against each other.
    for (double& m : multipliers)
        m = 1.0;
    area = RawActiveArea{0, 0, 0, 0};
    blackLevel = 0;
    twoFields = msbFirst = wordSwapped = inMakerNote = 0;
    makerNoteBase = 0;
    windowStart = 0;
}

bool cPictORF::ParseHeader(cFileIOTarget* s, u64 size)
{
    u8 h[kOrfHeaderBytes];
    if (!ReadOpening(s, size, h, kOrfHeaderBytes, "the file is shorter than an ORF header",
                     "the ORF header cannot be read"))
        return false;
    // Parse passes the largest u64 as size, so the offsets have to be checked against the stream's
    // own size from here on.
    size = streamSize;
    bool be;
    if (h[0] == 'I' && h[1] == 'I')
        be = false;
    else if (h[0] == 'M' && h[1] == 'M')
        be = true;
    else
        return Fail(kTiffErrHeader, "no byte-order mark");
    bigEndian = be ? 1 : 0;
    const u16 signature = Load16(h + 2, be);
    const u32 first = Load32(h + 4, be);
    if ((signature != kOrfSignatureRO && signature != kOrfSignatureRS) || first < kOrfHeaderBytes)
        return Fail(kTiffErrHeader, "no ORF signature");
    walked.Enter(first);
    return ParseIFD(s, be, false, first, size);
}

// Uses bitsPerSample and photometric as they stand at this call, so both must be read before the
// model; in a directory sorted by tag they are (258 and 262 come before 272). The packing flags
// are set even when there is no model text, the margins only when a row of kOrfModels matches.
void cPictORF::OnModel(const u8* data, i32 size)
{
    if (bitsPerSample == 12) {
        msbFirst = 1;
        twoFields = photometric == 2;
    } else if (bitsPerSample == 16) {
        msbFirst = bigEndian;
    } else {
        msbFirst = twoFields = 0;
    }
    if (!data || size < 4)
        return;
    for (const sOrfModel& m : kOrfModels) {
        if (size >= m.length && !memcmp(data, m.bytes, m.length)) {
            area.left = m.left;
            area.right = m.right;
            area.top = m.top;
            area.bottom = 0;
            wordSwapped = m.wordSwapped;
            return;
        }
    }
}

// Tells three forms of maker note by their opening bytes. The old form's directory is walked in
// the whole file, with offsets as they stand. The other two count offsets from the note's start,
// and their directory is walked in a window that begins base bytes into the note; makerNoteBase
// and windowStart let the callbacks convert between note, window and file positions.
bool cPictORF::OnMakerNote(u64 valueOffset, u64 size)
{
    cFileIOTarget* file = stream;
    u8 head[kOrfMakerNoteHead];
    if (size < kOrfMakerNoteHead || !file->Seek((i64)valueOffset) || !file->ReadExact(head, kOrfMakerNoteHead))
        return RefuseTag("the maker note cannot be read");
    u32 base;
    if (!memcmp(head, "OLYMP\0", 6))
        base = kOrfBaseOld;
    else if (!memcmp(head, "OLYMPUS\0", 8))
        base = kOrfBaseNew;
    else if (!memcmp(head, "OM SYSTEM", 9))
        base = kOrfBaseOM;
    else
        return RefuseTag("the maker note is not of an Olympus form");
    if (base == kOrfBaseOld) {
        // When walked does not accept the offset, the note is passed over and the file still
        // counts as readable.
        if (!walked.Enter(valueOffset + kOrfOldIfdAt))
            return true;
        inMakerNote = 1;
        const bool ok = ParseIFD(file, bigEndian != 0, false, valueOffset + kOrfOldIfdAt, streamSize);
        inMakerNote = 0;
        return ok;
    }
    if (valueOffset > streamSize || size > streamSize - valueOffset)
        return RefuseTag("the maker note runs past the end of the file");
    if (!walked.Enter(valueOffset + base))
        return true;
    makerNoteBase = base;
    windowStart = valueOffset + base;
    cFileIOSubRange window(file, (i64)(valueOffset + base), (i64)(size - base));
    inMakerNote = 1;
    // Value offsets count from the maker note's start, so they are checked
    // against its whole length although the window begins base bytes in.
    const bool ok = ParseIFD(&window, bigEndian != 0, false, 0, size);
    // The window exists only inside this function, so stream must point at the file again before
    // returning, whether or not the walk succeeded.
    stream = file;
    inMakerNote = 0;
    windowStart = 0;
    if (previewOffset) {
        // The preview offset was stored relative to the note. It becomes a file position here; one
        // that does not fit 32 bits is set to 0, which counts as no preview.
        const u64 absolute = valueOffset + previewOffset;
        previewOffset = absolute > 0xFFFFFFFFu ? 0 : (u32)absolute;
    }
    return ok;
}

bool cPictORF::OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset)
{
    if (!inMakerNote) {
        if (tag == kTagMakerNote) {
            if (inlineData)
                return RefuseTag("the maker note is too short");
            return OnMakerNote(valueOffset, size);
        }
        return cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset);
    }
    switch (tag) {
    case kOrfTagPreview:
        // An inline value has no position in the file, so the offset becomes 0 and the preview
        // counts as absent. Any other offset is kept as the entry gives it until OnMakerNote has
        // finished the walk.
        previewOffset = inlineData ? 0 : (u32)valueOffset;
        previewLength = (u32)size;
        return true;
    case kOrfTagImageProcessing:
        // Only a four-byte value can be the offset of the sub-IFD; other sizes are skipped without
        // failing the file.
        return size == 4 ? cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset) : true;
    case kOrfTagRedBalance:
    case kOrfTagBlueBalance: {
        if (inlineData)
            return cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset);
        // In the new and OM forms the value lies base bytes before the
        // offset the entry gives.
        if (valueOffset < makerNoteBase || size > kTiffMaxValueBytes)
            return RefuseTag("a white-balance value lies outside the maker note");
        // With a base of 12, a value at note offset 500 lies at byte 488 of the window.
        const u8* data = FetchValue(size, valueOffset - makerNoteBase);
        return data && OnTag(tag, type, data, (i32)size);
    }
    default:
        // Entries the decoder does not use are passed over unfetched.
        return true;
    }
}

bool cPictORF::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    if (inMakerNote) {
        switch (tag) {
        case kOrfTagRedBalance:
        case kOrfTagBlueBalance: {
            _typebuf<u16> values;
            if (!GetShortArray(v, &values) || values.count == 0)
                return RefuseTag("a white-balance entry holds no SHORT values");
            // The stored value counts in 1/256: 384 gives 1.5. Only the first SHORT is used; red
            // goes to multiplier 0 and blue to 2, while green keeps its 1.0.
            multipliers[tag == kOrfTagRedBalance ? 0 : 2] = values.data[0] * 0.00390625;
            return true;
        }
        case kOrfTagImageProcessing: {
            u32 at = 0;
            if (!GetLong(v, &at) || at == 0)
                return RefuseTag("the ImageProcessing entry has no offset");
            // The sub-IFD's own failure is ignored: its values count only
            // when both multipliers were read.
            if (at < makerNoteBase || !walked.Enter(windowStart + at - makerNoteBase))
                return true;
            cExtORFProps properties(makerNoteBase);
            // The position is moved into the window, but the sub-IFD's value offsets still count
            // from the note's start; the limit is therefore raised by the base.
            properties.ParseIFD(stream, bigEndian != 0, false, at - makerNoteBase, streamSize + makerNoteBase);
            if (properties.red != 0 && properties.blue != 0) {
                multipliers[0] = properties.red;
                multipliers[2] = properties.blue;
                blackLevel = properties.blackLevel;
            }
            return true;
        }
        default:
            return true;
        }
    }
    if (tag == kTagPhotometric)
        return GetLong(v, &photometric) || RefuseTag("the photometric interpretation cannot be read");
    return cRawTiffTags::OnTag(tag, type, data, size);
}

bool cPictORF::Parse(cFileIOTarget* s)
{
    Reset();
    ClearRefusal();
    if (!s)
        return cPictBase::Refuse(kOrfBadTiff, "no stream");
    if (ParseHeader(s, ~(u64)0))
        return true;
    const u32 e = GetErrorCode();
    // Errors up to kTiffErrHeader mean that the opening bytes are not an ORF header; later ones
    // mean an ORF file with damaged directories, and those keep the TIFF reader's own text.
    if (e <= kTiffErrHeader)
        return cPictBase::Refuse(kOrfNotOrf, "no ORF header");
    return cPictBase::Refuse(kOrfBadTiff, cTiffGeneric::GetRefusal().Text());
}

bool cPictORF::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!Parse(s))
        return false;
    if (!sensorWidth || !sensorHeight)
        return cPictBase::Refuse(kOrfNoSize, "the sensor has no size");
    if (!stripOffsets.count || stripOffsets.count != stripByteCounts.count)
        return cPictBase::Refuse(kOrfBadStrips, "the strip offsets and byte counts do not match");
    if (info) {
        // The reported size leaves out the model's margins: a sensor 4100 wide with a right margin
        // of 24 gives 4076. The signed type lets margins larger than the sensor come out negative,
        // to be reported as 0.
        const i64 w = (i64)sensorWidth - area.left - area.right, h = (i64)sensorHeight - area.top - area.bottom;
        info->width = w > 0 ? w : 0;
        info->height = h > 0 ? h : 0;
        info->hasEmbeddedPreview = previewOffset && previewLength;
    }
    return true;
}

// Spreads one uncompressed strip over the sensor rows firstRow, firstRow + step and so on; step is
// 2 when the file stores two fields. The read position p runs on from row to row, and a row whose
// width is no multiple of its group still uses up the whole last group.
bool cPictORF::UnpackRows(const u8* bytes, u64 count, u32 layout, u16* sensor, u64 firstRow, u64 step, u64 rows)
{
    const u64 w = sensorWidth;
    u64 p = 0;
    // A group that would reach past the strip's bytes reads zeros there.
    auto at = [&](u64 k) -> u32 { return k < count ? bytes[k] : 0; };
    for (u64 i = 0; i < rows; ++i) {
        u16* out = sensor + (firstRow + step * i) * w;
        if (layout == kLayout16) {
            for (u64 x = 0; x < w; ++x, p += 2)
                out[x] = msbFirst ? (u16)(at(p) << 8 | at(p + 1)) : (u16)(at(p) | at(p + 1) << 8);
        } else if (wordSwapped && layout == kLayoutPacked12) {
            // MSB-first packing in byte-reversed 32-bit words: 8 samples
            // from each 12 bytes.
            for (u64 x = 0; x < w; x += 8, p += 12) {
                u8 g[12];
                // Stored bytes 3 2 1 0 become 0 1 2 3 within each word; the 12 bytes then hold
                // four ordinary three-byte groups.
                for (u32 k = 0; k < 12; k += 4) {
                    g[k] = (u8)at(p + k + 3);
                    g[k + 1] = (u8)at(p + k + 2);
                    g[k + 2] = (u8)at(p + k + 1);
                    g[k + 3] = (u8)at(p + k);
                }
                u16 s[8];
                for (u32 k = 0; k < 4; ++k)
                    Unpack12(g[3 * k], g[3 * k + 1], g[3 * k + 2], true, s + 2 * k);
                for (u64 k = 0; k < 8 && x + k < w; ++k)
                    out[x + k] = s[k];
            }
        } else {
            u32 groups = 0;
            for (u64 x = 0; x < w; x += 2, p += 3) {
                u16 s[2];
                Unpack12(at(p), at(p + 1), at(p + 2), msbFirst != 0, s);
                out[x] = s[0];
                if (x + 1 < w)
                    out[x + 1] = s[1];
                // Five groups take 15 bytes and one filler byte follows, so 10 samples occupy 16
                // bytes. The count starts anew with each row.
                if (layout == kLayoutPadded12 && ++groups % 5 == 0)
                    ++p;
            }
        }
    }
    return true;
}

// Decompresses one strip, row by row from the top. Each sample is a prediction from neighbours two
// columns or two rows away, which have the same filter colour, plus a coded difference whose bit
// length adapts to the samples before it. A single wrong bit spoils what follows, so the order of
// the bit reads below must not change.
bool cPictORF::DecodeCoded(cFileIOTarget* file, u64 pos, u64 count, u16* sensor, u64 firstRow, u64 rows)
{
    const u64 w = sensorWidth;
    // The code is read up to the strip's end, not into what follows it.
    cFileIOSubRange strip(file, (i64)pos, (i64)count);
    cFileIOTarget* s = &strip;
    if (count < kOrfCodedSkip || !s->Seek((i64)kOrfCodedSkip))
        return cPictBase::Refuse(kOrfShortData, "a compressed strip cannot be read");
    // Look-up of the leading zeros of the next 12 bits and the one that
    // ends them.
    u16 table[4096];
    // An entry is the number of bits used times 256 plus the number of leading zeros. 0001 0110
    // 1010 has three zeros and uses 4 bits with the closing one; twelve zeros use all 12 bits and
    // give 12, the escape value.
    table[0] = 12 * 256 + 12;
    for (u32 k = 0; k < 12; ++k)
        for (u32 e = 1u << k; e < 2u << k; ++e)
            table[e] = (u16)((12 - k) * 256 + (11 - k));
    // The predictions look two rows up: the strip's last three rows.
    _typebuf<u16> ring;
    if (!ring.ResizeByteBuffer((i64)(3 * w)))
        return cPictBase::Refuse(kOrfNoMemory, "out of memory for the compressed rows");
    StreamBitState bits;
    StreamBitStateInit(&bits, s);
    for (u64 r = 0; r < rows; ++r) {
        // Even and odd columns adapt separately, and both start from zero in each row. Index 0
        // holds the last magnitude, 1 a running bias of the differences, 2 how many samples in a
        // row had a magnitude of at most 16.
        i32 carry[2][3] = {{0, 0, 0}, {0, 0, 0}};
        u16* row = ring.data + (r % 3) * w;
        // (r + 1) % 3 is the same slot as (r - 2) % 3, so up is the row two above. Its contents
        // are used only from r = 2 on.
        const u16* up = ring.data + ((r + 1) % 3) * w;
        for (u64 x = 0; x < w; ++x) {
            i32* c = carry[x & 1];
            const i32 i = c[2] < 3 ? 2 : 0;
            // The number of low bits follows the last magnitude. For 200 with c[2] below 3, i is 2
            // and nbits goes from 4 to 6, where 200 >> 8 is 0; with i = 0 it would go from 2 to 8.
            // The mask to 16 bits keeps nbits at 16 or less, so 16 - nbits below cannot turn
            // negative.
            i32 nbits = 2 + i;
            while ((((u32)c[0] & 0xFFFF) >> (nbits + i)) != 0)
                ++nbits;
            const u32 b = ReadStreamBits(3, 0, &bits);
            const i32 low = (i32)(b & 3);
            const i32 sign = (b & 4) ? -1 : 0;
            u32 high = ReadStreamBits(12, table, &bits);
            // Twelve zeros mean that the high part is too large for the zero count, so it follows
            // as plain bits; the shift drops the last of them.
            if (high == 12)
                high = ReadStreamBits(16 - nbits, 0, &bits) >> 1;
            if (bits.endOfData && r + 1 != rows)
                return cPictBase::Refuse(kOrfCodedEnds, "the compressed data ends before the strip's last row");
            c[0] = (i32)((high << nbits) | ReadStreamBits(nbits, 0, &bits));
            // The exclusive or with -1 turns c[0] into -c[0] - 1. With c[0] = 10, sign -1, c[1] =
            // 0 and low = 1, diff is -11 and the sample becomes pred - 44 + 1.
            const i32 diff = (c[0] ^ sign) + c[1];
            c[1] = (diff * 3 + c[1]) >> 5;
            c[2] = c[0] > 16 ? 0 : c[2] + 1;
            i32 pred;
            if (r < 2 && x < 2) {
                pred = 0;
            } else if (r < 2) {
                pred = row[x - 2];
            } else if (x < 2) {
                pred = up[x];
            } else {
                const i32 left = row[x - 2], upper = up[x], upleft = up[x - 2];
                // When upleft lies between its neighbours the values run along a slope. 100, 110,
                // 130 for left, upleft, upper gives the mean 115; 100, 150, 170 differs by more
                // than 32 and gives 100 + 170 - 150 = 120. Otherwise the neighbour further from
                // upleft is taken.
                if ((left < upleft && upleft < upper) || (upper < upleft && upleft < left)) {
                    if (Abs(left - upleft) > 32 || Abs(upper - upleft) > 32)
                        pred = left + upper - upleft;
                    else
                        pred = (left + upper) >> 1;
                } else {
                    pred = Abs(left - upleft) > Abs(upper - upleft) ? left : upper;
                }
            }
            const i32 value = pred + diff * 4 + low;
            // Checked before the value is stored, since later samples are predicted from it and
            // the cast to 16 bits would hide a negative one.
            if (value < 0 || value > (i32)kOrfCodedMax)
                return cPictBase::Refuse(kOrfCodedValue, "a compressed sample lies outside 0 to 4095");
            row[x] = (u16)value;
        }
        // Rows that would fall below the sensor are decoded but not copied, which keeps the write
        // inside the array.
        if (firstRow + r < sensorHeight)
            memcpy(sensor + (firstRow + r) * w, row, (size_t)w * 2);
    }
    return true;
}

bool cPictORF::Load(cFileIOTarget* s)
{
    ClearPixels();
    if (!Parse(s))
        return false;
    const u64 w = sensorWidth, h = sensorHeight;
    const i64 strips = stripOffsets.count;
    if (!w || !h)
        return cPictBase::Refuse(kOrfNoSize, "the sensor has no size");
    if (!strips || stripByteCounts.count != strips)
        return cPictBase::Refuse(kOrfBadStrips, "the strip offsets and byte counts do not match");
    if (w * h > (u64)kPictMaxPixels)
        return cPictBase::Refuse(kOrfTooLarge, "the sensor is too large");
    u64 perStrip = rowsPerStrip;
    if (perStrip == 0 && strips != 1)
        return cPictBase::Refuse(kOrfBadStrips, "several strips without rows per strip");
    if (perStrip == 0)
        perStrip = h;
    const u64 size = GetStreamSize();
    // A single strip without a usable row count or byte count is taken to reach to the end of the
    // file. Offset 0 is refused, as the header lies there.
    if (rowsPerStrip == 0 || (strips == 1 && stripByteCounts.data[0] == 0)) {
        if (stripOffsets.data[0] == 0 || stripOffsets.data[0] >= size)
            return cPictBase::Refuse(kOrfOutside, "the strip lies outside the file");
        stripByteCounts.data[0] = (u32)(size - stripOffsets.data[0]);
    }
    // Every strip must lie in the file before anything is sized from it.
    u64 largest = 0;
    for (i64 k = 0; k < strips; ++k) {
        const u64 end = (u64)stripOffsets.data[k] + stripByteCounts.data[k];
        if (end > size)
            return cPictBase::Refuse(kOrfOutside, "a strip runs past the end of the file");
        if (stripByteCounts.data[k] > largest)
            largest = stripByteCounts.data[k];
    }
    const u32 fields = twoFields ? 2 : 1;
    // The first field takes the even rows and so the extra one of an odd height: 5 rows split into
    // 3 and 2. Without fields only the first entry is used.
    const u64 fieldRows[2] = {twoFields ? (h + 1) / 2 : h, h / 2};
    // Before the sensor array is made: the strips give every row of each
    // field, and each holds at least one bit a sample (the coded layout
    // takes six or more; only its last row may run short), so that a small
    // file cannot size an array it has no data for.
    {
        u32 field = 0;
        u64 done = 0;
        for (i64 k = 0; k < strips && field < fields; ++k) {
            const u64 rows = perStrip < fieldRows[field] - done ? perStrip : fieldRows[field] - done;
            // For a width of 4000 each row but the last asks for 500 bytes. Testing rows first
            // keeps rows - 1 from wrapping when a field has no rows, as the second one has at
            // height 1.
            if (rows && w * (rows - 1) / 8 > stripByteCounts.data[k])
                return cPictBase::Refuse(kOrfCodedEnds, "a compressed strip is too short for its rows");
            done += rows;
            if (done == fieldRows[field]) {
                ++field;
                done = 0;
            }
        }
        if (field < fields)
            return cPictBase::Refuse(kOrfBadStrips, "the strips hold fewer rows than the sensor");
    }
    _typebuf<u16> sensor;
    if (!sensor.ResizeByteBuffer((i64)(w * h)))
        return cPictBase::Refuse(kOrfNoMemory, "out of memory for the sensor data");
    _typebuf<u8> buffer;

    u32 field = 0;
    u64 done = 0;
    for (i64 k = 0; k < strips && field < fields; ++k) {
        u64 rows = perStrip;
        if (rows > fieldRows[field] - done)
            rows = fieldRows[field] - done;
        const u64 b = stripByteCounts.data[k], pos = stripOffsets.data[k];
        // With two fields, strip rows that follow 100 finished rows of the second field start at
        // sensor row 1 + 2 * 100 = 201.
        const u64 firstRow = field + (u64)fields * done;
        u32 layout;
        // The byte count must match exactly. 4000 x 3000 samples are packed in 18,000,000 bytes,
        // stored as 16 bits in 24,000,000 and padded in 19,200,000; other counts are decoded as
        // compressed. Comparing b * 2 avoids rounding when the sample count is odd.
        if (b * 2 == w * rows * 3)
            layout = kLayoutPacked12;
        else if (b == w * rows * 2)
            layout = kLayout16;
        else if (b == w * rows * 8 / 5)
            layout = kLayoutPadded12;
        else
            layout = kLayoutCoded;
        if (layout == kLayoutCoded) {
            if (!DecodeCoded(s, pos, b, sensor.data, firstRow, rows))
                return false;
        } else {
            // Allocated at the first uncompressed strip and large enough for each later one, so it
            // is not resized again.
            if (!buffer.data && !buffer.ResizeByteBuffer((i64)largest))
                return cPictBase::Refuse(kOrfNoMemory, "out of memory for a strip");
            if (!s->Seek((i64)pos) || !s->ReadExact(buffer.data, (u32)b))
                return cPictBase::Refuse(kOrfShortData, "a strip cannot be read");
            UnpackRows(buffer.data, b, layout, sensor.data, firstRow, fields, rows);
        }
        done += rows;
        if (done == fieldRows[field]) {
            ++field;
            done = 0;
        }
    }
    buffer.BufFree();

    // A missing or zero balance counts as none; otherwise green and blue
    // are taken relative to red.
    if (multipliers[0] == 0.0 || multipliers[2] == 0.0) {
        for (double& m : multipliers)
            m = 1.0;
    } else {
        // Red is the divisor and is therefore set to 1.0 last. Red 1.5, green 1.0 and blue 2.0
        // become 1.0, 0.667 and 1.333.
        for (i32 c = 1; c < 4; ++c)
            multipliers[c] /= multipliers[0];
        multipliers[0] = 1.0;
    }
    // Both start from red's 1.0. In the example above the smallest is 0.667 and the largest 1.333,
    // so the development is given the ratio 0.5.
    double mx = 1.0, mn = 1.0;
    for (i32 c = 1; c < 3; ++c) {
        if (multipliers[c] > mx)
            mx = multipliers[c];
        if (multipliers[c] < mn)
            mn = multipliers[c];
    }

    cStdCFAFilter filter;
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.sensor = &sensor;
    d.width = (i64)w;
    d.height = (i64)h;
    d.filter = &filter;
    d.cfaRows = 2;
    d.cfaColumns = 2;
    d.area = area;
    d.black = blackLevel;
    // 12 bits give a white level of 4095; a missing bit depth gives 0.
    d.white = bitsPerSample ? (1u << bitsPerSample) - 1 : 0;
    d.multipliers[0] = multipliers[0];
    d.multipliers[1] = multipliers[1];
    d.multipliers[2] = multipliers[2];
    // The fourth filter colour is a second green and takes green's multiplier, not multipliers[3].
    d.multipliers[3] = multipliers[1];
    SetIs16(true);
    cRawCappedDevelopment development(&d, mn / mx);
    sRefusal why;
    if (!development.Develop(this, &d, s, &why))
        return cPictBase::Refuse(why.code, why.Text());
    return true;
}

bool cPictORF::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    if (!Parse(s))
        return false;
    if (!previewOffset || !previewLength)
        return cPictBase::Refuse(kOrfNoPreview, "the file has no preview");
    if (LoadFittedJpegPreview(s, previewOffset, previewLength, 0, dst, maxWidth, maxHeight))
        return true;
    // The loader's own reason is passed on when it left one; a code of 0 would not read as a
    // refusal, so kOrfNoPreview stands in.
    const sRefusal& why = ThreadRefusal();
    return cPictBase::Refuse(why.code ? why.code : kOrfNoPreview,
                             why.code ? why.Text() : "the preview does not decode");
}

cExtORFProps::cExtORFProps(u32 base) : makerNoteBase(base), red(0), blue(0), blackLevel(0) {}

// Reads the 8 bytes of a value kept outside its entry. The offset counts from the note's start, so
// one smaller than the base would lie before the stream's first byte and fails.
bool cExtORFProps::ReadValue(u64 valueOffset, u8* out)
{
    return valueOffset >= makerNoteBase && stream && stream->Seek((i64)(valueOffset - makerNoteBase)) &&
           stream->ReadExact(out, 8);
}

// Collects red, blue and black level; returning false ends the walk but keeps what was read so
// far. A balance entry therefore counts only if it comes before the black level, and without one
// red and blue stay 0, which makes OnTag drop the black level too.
bool cExtORFProps::OnEntry(u32 tag, u32, const u8* inlineData, u64 size, u64 valueOffset)
{
    u8 bytes[8];
    if (tag == kOrfTagIpBalance) {
        const u8* data;
        if (size == 4 && inlineData)
            data = inlineData;
        else if (size == 8 && ReadValue(valueOffset, bytes))
            data = bytes;
        else if (size == 8)
            return false;
        else
            return true;
        // The value is read as SHORTs whatever type the entry states. Four bytes hold red and
        // blue; eight hold four values, of which the first two are used.
        const sTiffTagValue v = {tag, kTiffShort, data, (i32)size};
        _typebuf<u16> values;
        if (!GetShortArray(v, &values) || (values.count != 2 && values.count != 4))
            return false;
        red = values.data[0] / 256.0;
        blue = values.data[1] / 256.0;
        return true;
    }
    if (tag == kOrfTagIpBlack) {
        if (size != 8 || !ReadValue(valueOffset, bytes))
            return false;
        const sTiffTagValue v = {tag, kTiffShort, bytes, 8};
        _typebuf<u16> values;
        if (GetShortArray(v, &values) && values.count == 4) {
            // The four levels are reduced to the largest: 255, 256, 254, 256 gives 256.
            u32 top = 0;
            for (i32 k = 0; k < 4; ++k)
                top = values.data[k] > top ? values.data[k] : top;
            blackLevel = top;
        }
        // The sub-IFD is not read past its black level.
        return false;
    }
    return true;
}
