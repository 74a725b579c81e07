/*
 * Turns a little-endian TIFF-like RAW file into one array of 16-bit sensor samples and hands it to
 * the shared development. Parse resets the object and has ParseHeader walk the IFD; OnTag and
 * OnModel fill in the multipliers, margins, filter code, strips and packing flags that Load then
 * relies on. Load picks the sample form from those fields: DecodePacked draws bits through
 * ReadRwlBlockBits, while the 12-bit and 16-bit forms are unpacked in place in Load. ReadHeader
 * goes through the same Parse but reads no samples.
 */
#include "rw2.h"

#include "bayerfilter.h"
#include "rawfamily.h"

#include "base/byteorder.h"

#include <new>
#include <string.h>

namespace {

const u32 kTagCfa = 9, kTagBlueLevel = 17, kTagRedLevel = 18, kTagBlue = 36, kTagGreen = 37, kTagRed = 38;
// The tags read the shared way: the sensor's size has the maker's own tags.
const sRawTagSet kRwlTags = {2, 3, kRawReadsStripsAsTheyCome | kRawReadsModel, {0, 0}, 0, 0};

// Flags of a model row. They are combined with |, so each needs a bit of its own.
enum : u8 {
    kRowPacked = 1,
    kRowNoSplit = 2,
    kRowBlue074 = 4,
};

// Margins, black level and packing by model. A name matches a Model value
// of its length + 1 bytes that begins with it; a name ending in '*' also
// matches a value of exactly its length (stored without the 0 byte), and
// the one name ending in '0' (below) has its 0 byte compared too.
struct sRwlModel {
    const char* names[12];
    u16 right;
    u16 black;
    u8 left;
    u8 top;
    u8 bottom;
    u8 flags;
};

// OnModel takes the first row with a matching name, so a name listed twice would get only the
// earlier row. A 0 in a number column means the value already held is kept. Unused name slots are
// null.
const sRwlModel kRwlModels[] = {
    {{"DMC-FZ100", "DMC-FZ150", "DMC-FZ200", "D-LUX 5", "DMC-G80", "DMC-FZ70", "DMC-FZ72", "DMC-GX85*", "DC-GX850"},
     195,
     96,
     0,
     0,
     0,
     0},
    {{"DMC-FZ330", "DMC-FZ300*", "DC-FZ80", "DMC-TZ71", "DMC-TZ70", "DMC-TZ80"}, 126, 120, 0, 0, 0, 0},
    {{"DMC-LX100*"}, 13, 90, 0, 0, 0, 0},
    {{"DMC-TZ100", "DMC-ZS100", "DMC-CM1", "V-Lux 5", "DC-TZ200", "DMC-LX15*", "DMC-LX10*", "DC-FZ1000M2",
      "DMC-FZ1000*", "DMC-FZ2000*", "DMC-FZ2500", "V-LUX (Typ 114)"},
     0,
     120,
     0,
     0,
     0,
     0},
    {{"DC-S5M2", "DC-GH5S*", "DC-GH6"}, 0, 0, 0, 0, 0, 0},
    {{"V-LUX 1"}, 14, 0, 2, 0, 3, 0},
    {{"D-LUX 3"}, 64, 0, 18, 14, 24, 0},
    {{"DMC-L10*"}, 28, 0, 0, 0, 4, kRowPacked | kRowNoSplit},
    {{"DMC-FZ8"}, 29, 0, 4, 0, 0, 0},
    {{"DMC-GF1", "DMC-G10*", "DMC-GH1", "DMC-G2", "DMC-FZ35"}, 41, 0, 0, 0, 0, 0},
    {{"DMC-GH3", "DMC-GH4", "DMC-G5", "DMC-G6"}, 181, 90, 0, 0, 0, 0},
    {{"DC-TZ90"}, 100, 148, 0, 0, 0, 0},
    {{"DMC-GF3"}, 69, 120, 0, 0, 0, 0},
    {{"DMC-GF5", "DMC-LF1", "DMC-TZ60", "DMC-ZS40", "DMC-ZS50", "C (Typ 112)"}, 127, 90, 0, 0, 0, 0},
    {{"DC-FZ82"}, 127, 125, 0, 0, 0, 0},
    {{"DMC-GX1"}, 151, 90, 0, 0, 0, 0},
    {{"DMC-GF6", "DMC-GM1", "DMC-GX7", "DMC-GM5", "DMC-GF7", "DMC-G7", "DC-GX800"}, 207, 90, 0, 0, 0, 0},
    {{"DMC-GH2"}, 204, 0, 0, 0, 0, 0},
    {{"DMC-LX2"}, 38, 0, 0, 0, 0, 0},
    {{"DMC-LX3"}, 77, 0, 0, 0, 0, 0},
    {{"DMC-LX5"}, 196, 90, 0, 0, 0, 0},
    {{"D-Lux 7"}, 95, 120, 0, 0, 0, 0},
    {{"DMC-GX8", "DC-ZS70", "DC-G95*", "DC-G90*"}, 63, 96, 0, 0, 0, 0},
    {{"DC-G100", "DC-TZ95", "DC-GX9"}, 63, 120, 0, 0, 0, 0},
    {{"DMC-LX7", "D-LUX 6"}, 27, 90, 0, 0, 0, 0},
    {{"DC-ZS80", "DC-GH5", "DC-LX100M2"}, 56, 120, 0, 0, 0, 0},
    {{"DMC-LX1", "DMC-FZ30"}, 16, 0, 0, 0, 0, 0},
    {{"DMC-GF2"}, 72, 90, 0, 0, 0, 0},
    {{"DMC-G1"}, 41, 0, 0, 0, 0, kRowPacked},
    {{"DMC-G3"}, 167, 90, 0, 0, 0, 0},
    {{"DMC-L1"}, 9, 0, 0, 0, 0, 0},
    {{"D-LUX (Typ 109)"}, 79, 96, 0, 0, 0, 0},
    {{"DMC-FZ18"}, 30, 0, 10, 0, 0, 0},
    {{"DMC-FZ28", "DC-G9"}, 56, 0, 0, 0, 0, 0},
    {{"DMC-FZ38"}, 51, 40, 0, 0, 0, 0},
    {{"DMC-FZ45"}, 56, 0, 0, 0, 6, 0},
    {{"DMC-FZ50"}, 14, 0, 0, 0, 3, 0},
    {{"DMC-GX80*", "DC-GX880"}, 207, 120, 0, 0, 0, kRowBlue074},
};

// The one name whose 0 byte is compared.
const char kRwlNameWithNul[] = "DMC-G80";

// The star is cut off before comparing, so it only widens the sizes accepted: "DMC-LX100*" matches
// a value of 9 or 10 bytes, "DMC-GH3" only one of 8. Longer values fail, which keeps a name from
// matching a longer model name that merely begins with it by two or more bytes.
bool RwlModelMatches(const char* entry, const u8* data, i32 size)
{
    size_t length = strlen(entry);
    const bool star = length && entry[length - 1] == '*';
    if (star)
        --length;
    // The compare is held to the smaller of both lengths, so it does not read past a short value.
    if (size < 0 || memcmp(data, entry, (size_t)size < length ? (size_t)size : length) || (size_t)size < length)
        return false;
    if ((size_t)size == length + 1)
        return strcmp(entry, kRwlNameWithNul) || data[length] == 0;
    return star && (size_t)size == length;
}

// Codes 1 and 4 have filter classes of their own, so only codes 2 and 3 need cells; the two differ
// in where red and blue lie.
const u8 kCellsCode2[4] = {kCfaGreen, kCfaRed, kCfaBlue, kCfaGreen};
const u8 kCellsCode3[4] = {kCfaGreen, kCfaBlue, kCfaRed, kCfaGreen};

} // namespace

void RwlBitStateInit(RwlBitState* s, cFileIOTarget* stream, bool split)
{
    // Position 0 means that no bits are left, so the first take loads a block.
    s->position = 0;
    s->stream = stream;
    s->endOfData = 0;
    s->split = split ? 1 : 0;
    s->buffer[kRwlBlockBytes] = 0;
}

u32 ReadRwlBlockBits(u32 n, RwlBitState* s)
{
    // A block is loaded only when the previous take ended exactly at position 0. Full groups of 14
    // samples keep to this: each takes 128 bits, and 1024 of them use up the 0x20000 bits of a
    // block.
    if (s->position == 0) {
        bool ok;
        // A split block is stored with its two parts swapped: the first 0x1FF8 bytes in the stream
        // belong at 0x2008, the next 0x2008 bytes at the start.
        if (s->split)
            ok = s->stream && s->stream->ReadExact(s->buffer + kRwlSplitAt, kRwlBlockBytes - kRwlSplitAt) &&
                 s->stream->ReadExact(s->buffer, kRwlSplitAt);
        else
            ok = s->stream && s->stream->ReadExact(s->buffer, kRwlBlockBytes);
        // The position stays 0 after a failed load. The 0 returned looks like data, so the caller
        // has to test endOfData.
        if (!ok) {
            s->endOfData = 1;
            return 0;
        }
    }
    // The position counts down and wraps at 0x20000, the bits of one block: a take of 2 at
    // position 0 leads to 0x1FFFE.
    s->position = (s->position - n) & 0x1FFFF;
    // The byte after the block is the low byte of the new position.
    s->buffer[kRwlBlockBytes] = (u8)s->position;
    // The XOR reverses the order of the 16-byte groups but not of the bytes within one. Position
    // 0x1FFFE gives byte 0x3FFF, which becomes 15, so the first bits taken are the top two of byte
    // 15. A take of 8 bits, the most DecodePacked asks for, spans at most two bytes.
    const u32 k = (s->position >> 3) ^ 0x3FF0;
    return ((u32)(s->buffer[k + 1] << 8 | s->buffer[k]) >> (s->position & 7)) & ((1u << n) - 1);
}

cPictRWL::cPictRWL() : cRawTiffTags(kRwlTags)
{
    Reset();
}

cPictRWL::~cPictRWL() {}

bool cPictRWL::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictRWL>(stream, info);
}

// Run by the constructor and at the start of each Parse, so nothing of an earlier file remains.
// The values set here also stand for absent tags: filter code 4, equal multipliers, split blocks.
void cPictRWL::Reset()
{
    ResetTags();
    for (double& m : multipliers)
        m = 1.0;
    area = RawActiveArea{0, 0, 0, 0};
    packed = 0;
    cfaCode = 4;
    blackLevel = 0;
    split = 1;
}

bool cPictRWL::ParseHeader(cFileIOTarget* s, u64 size)
{
    u8 h[kRwlHeaderBytes];
    if (!ReadOpening(s, size, h, kRwlHeaderBytes, "the file is shorter than an RW2 header",
                     "the RW2 header cannot be read"))
        return false;
    // Parse passes a size of all ones, so the walk is bounded by streamSize instead.
    size = streamSize;
    // An IFD offset below 8 would lie inside the header itself.
    if (h[0] != 'I' || h[1] != 'I' || LoadLE16(h + 2) != kRwlVersion || LoadLE32(h + 4) < kRwlHeaderBytes)
        return Fail(kTiffErrHeader, "no RW2 header");
    bigEndian = 0;
    return ParseIFD(s, false, false, LoadLE32(h + 4), size);
}

void cPictRWL::OnModel(const u8* data, i32 size)
{
    if (!data)
        return;
    for (const sRwlModel& m : kRwlModels) {
        bool hit = false;
        for (const char* name : m.names)
            hit = hit || (name && RwlModelMatches(name, data, size));
        if (!hit)
            continue;
        if (m.right)
            area.right = m.right;
        if (m.black)
            blackLevel = m.black;
        if (m.left)
            area.left = m.left;
        if (m.top)
            area.top = m.top;
        if (m.bottom)
            area.bottom = m.bottom;
        if (m.flags & kRowPacked)
            packed = 1;
        if (m.flags & kRowNoSplit)
            split = 0;
        // This scales the blue value held at this moment; a blue tag handled later would replace
        // the product.
        if (m.flags & kRowBlue074)
            multipliers[2] *= 0.74;
        return;
    }
}

bool cPictRWL::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    switch (tag) {
    case kTagCfa:
        return GetLong(v, &cfaCode) || RefuseTag("the colour filter code cannot be read");
    case kTagBlueLevel:
    case kTagRedLevel:
    case kTagBlue:
    case kTagGreen:
    case kTagRed: {
        u32 n = 0;
        // Load divides by the red multiplier, so a zero is turned away here.
        if (!GetLong(v, &n) || n == 0)
            return RefuseTag("a white-balance value is 0");
        // Tags 17 and 18 are in 256ths against a green of 1, so 384 gives 1.5. Tags 36 to 38 are
        // stored as they are, because Load keeps only the ratios to red. Of two tags for the same
        // channel the later one stands.
        if (tag == kTagBlueLevel)
            multipliers[2] = n / 256.0;
        else if (tag == kTagRedLevel)
            multipliers[0] = n / 256.0;
        else if (tag == kTagBlue)
            multipliers[2] = n;
        else if (tag == kTagGreen)
            multipliers[1] = multipliers[3] = n;
        else
            multipliers[0] = n;
        return true;
    }
    case kRwlTagRawOffset: {
        // Real strip offsets take precedence; this tag counts only when there are none or when the
        // single one is the kRwlNoStrip placeholder.
        if (stripOffsets.count && !(stripOffsets.count == 1 && stripOffsets.data[0] == kRwlNoStrip))
            return true;
        u32 at = 0;
        if (!GetLong(v, &at))
            return RefuseTag("the raw data offset cannot be read");
        // Keeps the byte count below, the rest of the file after the offset, from going under 0.
        if (at >= streamSize)
            return RefuseTag("the raw data offset lies past the end of the file");
        if (!stripOffsets.ResizeByteBuffer(1) || !stripByteCounts.ResizeByteBuffer(1))
            return RefuseTag("out of memory");
        stripOffsets.data[0] = at;
        stripByteCounts.data[0] = (u32)(streamSize - at);
        packed = 1;
        return true;
    }
    default:
        return cRawTiffTags::OnTag(tag, type, data, size);
    }
}

bool cPictRWL::Parse(cFileIOTarget* s)
{
    Reset();
    ClearRefusal();
    if (!s)
        return cPictBase::Refuse(kRwlBadTiff, "no stream");
    if (!ParseHeader(s, ~(u64)0)) {
        // Codes up to kTiffErrHeader, which ParseHeader gives for a wrong opening, mean another
        // format; higher ones mean that the walk of this format failed.
        if (GetErrorCode() <= kTiffErrHeader)
            return cPictBase::Refuse(kRwlNotRwl, "no RW2 header");
        return cPictBase::Refuse(kRwlBadTiff, cTiffGeneric::GetRefusal().Text());
    }
    if (!sensorWidth || !sensorHeight)
        return cPictBase::Refuse(kRwlNoSize, "the sensor has no size");
    // Load indexes both arrays with one strip number, so their lengths must agree.
    if (!stripOffsets.count || stripOffsets.count != stripByteCounts.count)
        return cPictBase::Refuse(kRwlBadStrips, "the strip offsets and byte counts do not match");
    return true;
}

bool cPictRWL::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!Parse(s))
        return false;
    if (info) {
        // Signed 64-bit arithmetic lets margins wider than the sensor come out negative and be
        // reported as 0. A width of 3000 with margins 4 and 29 gives 2967.
        const i64 w = (i64)sensorWidth - area.left - area.right, h = (i64)sensorHeight - area.top - area.bottom;
        info->width = w > 0 ? w : 0;
        info->height = h > 0 ? h : 0;
        info->hasEmbeddedPreview = 0;
    }
    return true;
}

// Decodes rows in groups of 14 samples, with a separate prediction for even and odd columns. A
// group takes 128 bits whatever its content: 8 for each sample, 4 more once per column parity, and
// four 2-bit shifts.
bool cPictRWL::DecodePacked(cFileIOTarget* s, u16* sensor)
{
    if (!s->Seek(stripOffsets.data[0]))
        return cPictBase::Refuse(kRwlShortData, "the packed data cannot be read");
    // The state holds a whole 16 KiB block, so it lives on the heap and is deleted on both ways
    // out of the loop.
    RwlBitState* bits = new (std::nothrow) RwlBitState;
    if (!bits)
        return cPictBase::Refuse(kRwlNoMemory, "out of memory");
    RwlBitStateInit(bits, s, split != 0);
    const u64 w = sensorWidth, h = sensorHeight;
    for (u64 r = 0; r < h; ++r) {
        u16* row = sensor + r * w;
        i32 nonzero[2] = {0, 0}, pred[2] = {0, 0};
        u32 sh = 0;
        for (u64 x = 0; x < w; ++x) {
            const u32 i = (u32)(x % kRwlPackedGroup), c = (u32)(x & 1);
            if (i == 0) {
                nonzero[0] = nonzero[1] = pred[0] = pred[1] = 0;
            } else if (i % 3 == 2) {
                // The 2-bit codes 0 to 3 give shifts of 0, 1, 2 and 4. The shift serves three
                // samples, except the last one of a group, which serves samples 11 to 13.
                sh = 4 >> (3 - ReadRwlBlockBits(2, bits));
            }
            if (nonzero[c]) {
                const i32 j = (i32)ReadRwlBlockBits(8, bits);
                if (j) {
                    // The byte is a difference around 128: prediction 1443, shift 1 and byte 130
                    // give 1443 - 256 + 260 = 1447. At shift 4, or when the subtraction falls
                    // below 0, only the low bits are kept and the byte sets the rest: 1443, shift
                    // 4 and byte 100 give 3 + 1600 = 1603. A zero byte repeats the prediction.
                    pred[c] -= 0x80 << sh;
                    if (pred[c] < 0 || sh == 4)
                        pred[c] &= ~(~0u << sh);
                    pred[c] += j << sh;
                }
            } else {
                // The first nonzero byte of a column parity holds the upper 8 bits of a sample,
                // and 4 lower bits follow: 0x5A and 3 give 0x5A3. After a zero byte the sample is
                // 0 and the next of that parity starts afresh. Samples 12 and 13 take the 4 bits
                // even after a zero, which keeps the group at 128 bits.
                nonzero[c] = (i32)ReadRwlBlockBits(8, bits);
                if (nonzero[c] || i > 11)
                    pred[c] = (i32)(ReadRwlBlockBits(4, bits) | (u32)nonzero[c] << 4);
            }
            // Tested before the sample is stored, so the zeros of a failed load are not written.
            // The row in progress counts as missing: with 3000 rows, an end in row 2993 or later
            // is accepted.
            if (bits->endOfData) {
                delete bits;
                // The last rows may be missing; earlier ends fail.
                return h - r <= kRwlShortRows ||
                       cPictBase::Refuse(kRwlShortData, "the packed data ends before the last rows");
            }
            row[x] = (u16)pred[c];
        }
    }
    delete bits;
    return true;
}

bool cPictRWL::Load(cFileIOTarget* s)
{
    ClearPixels();
    if (!Parse(s))
        return false;
    const u64 w = sensorWidth, h = sensorHeight, size = GetStreamSize();
    const i64 strips = stripOffsets.count;
    if (w * h > (u64)kPictMaxPixels)
        return cPictBase::Refuse(kRwlTooLarge, "the sensor is too large");
    // Without rows per strip a single strip covers the whole height, but several could not be
    // placed.
    if (rowsPerStrip == 0 && strips != 1)
        return cPictBase::Refuse(kRwlBadStrips, "several strips without rows per strip");
    const u64 perStrip = rowsPerStrip ? rowsPerStrip : h;
    // A lone strip with a byte count of 0 is taken to run to the end of the file.
    if (strips == 1 && stripByteCounts.data[0] == 0) {
        if (!stripOffsets.data[0] || stripOffsets.data[0] >= size)
            return cPictBase::Refuse(kRwlOutside, "the strip lies outside the file");
        stripByteCounts.data[0] = (u32)(size - stripOffsets.data[0]);
    }
    // Strips that would begin below the last row are ignored, here and in the reading loop.
    for (i64 k = 0; k < strips && (u64)k * perStrip < h; ++k)
        if ((u64)stripOffsets.data[k] + stripByteCounts.data[k] > size)
            return cPictBase::Refuse(kRwlOutside, "a strip runs past the end of the file");
    _typebuf<u16> sensor;
    if (!sensor.ResizeByteBuffer((i64)(w * h)))
        return cPictBase::Refuse(kRwlNoMemory, "out of memory for the sensor data");
    if (packed) {
        if (!DecodePacked(s, sensor.data))
            return false;
    } else if (strips == 1 && (u64)stripByteCounts.data[0] * 5 == w * h * 8) {
        // 12-bit groups with a pad byte after every fifth, counted over
        // the whole array.
        const u64 b = stripByteCounts.data[0], n = w * h;
        _typebuf<u8> buffer;
        if (!buffer.ResizeByteBuffer((i64)b))
            return cPictBase::Refuse(kRwlNoMemory, "out of memory for the strip");
        if (!s->Seek(stripOffsets.data[0]) || !s->ReadExact(buffer.data, (u32)b))
            return cPictBase::Refuse(kRwlShortData, "the strip cannot be read");
        // Ten samples fill 15 bytes and byte 15 is skipped, so sample 10 begins at byte 16. This
        // is the 8 bytes per 5 samples tested above. Bytes 0x34, 0x52, 0x61 give 0x234 and 0x615.
        u64 p = 0, groups = 0;
        for (u64 i = 0; i < n && p + 3 <= b; i += 2, p += 3) {
            const u32 b0 = buffer.data[p], b1 = buffer.data[p + 1], b2 = buffer.data[p + 2];
            sensor.data[i] = (u16)(b0 | (b1 & 15) << 8);
            if (i + 1 < n)
                sensor.data[i + 1] = (u16)(b1 >> 4 | b2 << 4);
            if (++groups % 5 == 0)
                ++p;
        }
    } else {
        for (i64 k = 0; k < strips && (u64)k * perStrip < h; ++k) {
            const u64 first = (u64)k * perStrip;
            const u64 rows = h - first < perStrip ? h - first : perStrip;
            if (stripByteCounts.data[k] > w * rows * 2)
                return cPictBase::Refuse(kRwlTooLong, "a strip is longer than its rows");
            u8* out = (u8*)(sensor.data + first * w);
            if (!s->Seek(stripOffsets.data[k]) || !s->ReadExact(out, (u32)(w * rows * 2)))
                return cPictBase::Refuse(kRwlShortData, "a strip cannot be read");
            // The bytes were read into the samples' own place. Each word is converted from the two
            // bytes it then overwrites, so no later sample is disturbed.
            for (u64 i = 0; i < w * rows; ++i)
                sensor.data[first * w + i] = LoadLE16(out + 2 * i);
        }
    }

    cBayerFilter* filter = 0;
    if (cfaCode == 1) {
        filter = new (std::nothrow) cStdCFAFilter;
    } else if (cfaCode == 4) {
        filter = new (std::nothrow) cStdCFAFilterSH;
    } else if (cfaCode == 2 || cfaCode == 3) {
        CfaPattern cfa;
        if (CfaPatternSet(&cfa, 2, 2, cfaCode == 2 ? kCellsCode2 : kCellsCode3))
            filter = CreateBayerFilter(cfa);
    }
    // Also reached when the filter could not be allocated or its pattern could not be set.
    if (!filter)
        return cPictBase::Refuse(kRwlBadFilter, "the colour filter code is not 1 to 4");

    if (multipliers[0] == 0.0) {
        for (double& m : multipliers)
            m = 1.0;
    } else {
        // Divides by red, so 2, 1, 1.5, 1 become 1, 0.5, 0.75, 0.5. Red goes last because it is
        // the divisor.
        for (i32 c = 1; c < 4; ++c)
            multipliers[c] /= multipliers[0];
        multipliers[0] = 1.0;
    }
    // Both start at red's 1.0, so the loop needs only green and blue. The example above yields a
    // ratio of 0.5 for the development.
    double mx = 1.0, mn = 1.0;
    for (i32 c = 1; c < 3; ++c) {
        mx = multipliers[c] > mx ? multipliers[c] : mx;
        mn = multipliers[c] < mn ? multipliers[c] : mn;
    }
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    // d only points to the sensor array and the filter, so both must outlive Develop; the filter
    // is deleted right after it.
    d.sensor = &sensor;
    d.width = (i64)w;
    d.height = (i64)h;
    d.filter = filter;
    d.cfaRows = 2;
    d.cfaColumns = 2;
    d.area = area;
    d.black = blackLevel;
    d.white = 4095;
    d.multipliers[0] = multipliers[0];
    d.multipliers[1] = multipliers[1];
    d.multipliers[2] = multipliers[2];
    d.multipliers[3] = multipliers[1];
    SetIs16(true);
    cRawCappedDevelopment development(&d, mn / mx);
    sRefusal why;
    const bool ok = development.Develop(this, &d, s, &why);
    delete filter;
    return ok || cPictBase::Refuse(why.code, why.Text());
}
