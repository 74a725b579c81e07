/*
 * Turns a camera file into a developed picture in stages that hand their results on through the
 * object's fields. The fixed header locates the sections, the sensor directory and then the data
 * block's own tags fill in sizes, balance and layout, and the model table adjusts them last; later
 * stages override earlier ones, so their order matters. ReadHeader stops there and reports the
 * cropped size. Load goes on to unpack the samples and develops them either directly or, for a
 * diagonal layout, through an intermediate turned grid. Both start from ResetFields, so nothing
 * carries over from an earlier file.
 */
#include "raf.h"

#include "fittedpreview.h"
#include "fujicompressed.h"
#include "rawfamily.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"

#include <math.h>
#include <string.h>

namespace {

// The array has room for the terminator, but only the 16 characters before it are compared.
const char kSignature[17] = "FUJIFILMCCD-RAW ";
const double kSqrt2 = 1.4142135623730951;
const double kHalfSqrt2 = 0.7071067811865475;
// Both development routes in Load use these three tone values, so an upright sensor and a turned
// one get the same treatment.
const double kRafClip = 0.99;
const double kRafPower = 8.0;
const double kRafSaturation = 1.2;

enum : u32 {
    kTagSize = 0x100,
    kTagRawSize = 0x121,
    kTagLayout = 0x130,
    kTagBalance = 0x2FF0,
    kTagNested = 0xF000,
    kTagWidth = 0xF001,
    kTagHeight = 0xF002,
    kTagBits = 0xF003,
    kTagSampleOffset = 0xF007,
    kTagSampleBytes = 0xF008,
    kTagTiffBalance = 0xF00E,
};

enum : u8 {
    kModelFinePix = 1, // compared at model offset 8
    // Takes effect only in the 14- and 16-bit branch of ReadSamples, and there only for a rotated
    // layout with a nonzero flag word.
    kDoubled = 2,
    kWordPacked = 4,
    kXTransModel = 8,
    kSwapped = 16,
    kCfa2110 = 32,
    kRawSize = 64,
};

// Per-model settings; black 0 keeps the default.
struct sRafModel {
    // Eight bytes are compared, including the zero padding of shorter names. "X-T3" therefore does
    // not match "X-T30", while a name that fills all eight, such as "GFX50S I", also matches a
    // longer model string that starts with it.
    char name[9];
    // Margins are counted in pixels of the finished picture. For a rotated layout that means after
    // the turn back, not in sensor columns and rows.
    u16 left, right, top, bottom;
    u16 black;
    u8 flags;
};

const sRafModel kModels[] = {
    {"S100FS ", 46, 0, 0, 0, 0, kModelFinePix},
    {"S5600  ", 46, 0, 0, 0, 0, kModelFinePix},
    {"E900   ", 46, 0, 0, 0, 0, kModelFinePix},
    {"S9500  ", 46, 0, 0, 0, 0, kModelFinePix},
    {"S6500fd", 46, 0, 0, 0, 0, kModelFinePix},
    {"S3Pro  ", 23, 0, 0, 0, 0, kModelFinePix},
    {"S5Pro  ", 24, 0, 4, 0, 0, kModelFinePix},
    {"S5000 ", 36, 0, 4, 0, 0, kModelFinePix},
    {"F700  ", 22, 0, 0, 0, 0, kModelFinePix | kDoubled},
    {"SL1000", 0, 0, 0, 0, 0, kModelFinePix | kWordPacked},
    {"S1", 0, 0, 0, 0, 0, kModelFinePix | kWordPacked},
    {"2Pro", 0, 0, 0, 0, 0, kModelFinePix | kRawSize | kSwapped},
    {"X100", 68, 69, 0, 0, 0, kModelFinePix},
    {"F600EXR", 34, 32, 0, 0, 0, kModelFinePix},
    {"F800EXR", 34, 32, 0, 0, 0, kModelFinePix},
    {"HS20EXR", 34, 32, 0, 0, 0, kModelFinePix},
    {"HS30EXR", 34, 32, 0, 0, 0, kModelFinePix},
    {"F550EXR", 34, 32, 0, 0, 0, kModelFinePix},
    {"F770EXR", 34, 32, 0, 0, 0, kModelFinePix},
    {"S200EXR", 34, 32, 0, 0, 300, kModelFinePix},
    {"F900EXR", 0, 63, 0, 0, 0, kModelFinePix},
    {"HS50EXR", 0, 63, 0, 0, 0, kModelFinePix | kCfa2110},
    {"HS10 HS1", 0, 0, 0, 0, 90, kModelFinePix | kWordPacked | kCfa2110},
    {"X-T4", 1, 131, 7, 0, 1000, kXTransModel},
    {"X100V", 1, 131, 7, 0, 1000, kXTransModel},
    {"X-E4", 1, 131, 7, 0, 1000, kXTransModel},
    {"X-S10", 1, 131, 7, 0, 800, kXTransModel},
    {"X-Pro3", 1, 131, 7, 0, 800, kXTransModel},
    {"X-T5", 1, 131, 7, 8, 1000, kXTransModel},
    {"X-H2S", 1, 131, 7, 8, 1000, kXTransModel},
    {"X-H2", 1, 131, 7, 8, 1000, kXTransModel},
    {"X-T3", 0, 131, 6, 0, 1000, kXTransModel},
    {"X-T2", 0, 16, 6, 0, 1000, kXTransModel},
    {"X-H1", 3, 16, 9, 0, 1000, kXTransModel},
    {"X-E3", 3, 16, 9, 0, 1000, kXTransModel},
    {"X-T30", 1, 132, 1, 0, 1000, kXTransModel},
    {"X-T30 II", 1, 132, 1, 0, 1000, kXTransModel},
    {"X-T20", 7, 126, 2, 0, 800, kXTransModel},
    {"X100F", 7, 127, 2, 0, 1000, kXTransModel},
    {"X-Pro2", 1, 127, 2, 0, 900, kXTransModel},
    {"X70", 7, 51, 2, 0, 900, kXTransModel},
    {"X-T10", 7, 51, 2, 0, 800, kXTransModel},
    {"X-E2S", 7, 51, 2, 0, 800, kXTransModel},
    {"X100T", 7, 51, 2, 0, 800, kXTransModel},
    {"X100S", 7, 51, 2, 0, 800, kXTransModel},
    {"X-T1", 7, 51, 2, 0, 800, kXTransModel},
    {"X-E2", 7, 51, 2, 0, 800, kXTransModel},
    {"X-Pro1", 1, 167, 1, 0, 0, kXTransModel},
    {"X-E1", 1, 167, 1, 0, 0, kXTransModel},
    {"X-M1", 1, 167, 1, 0, 0, kXTransModel},
    {"X20", 0, 63, 0, 0, 0, kXTransModel},
    {"X30", 0, 63, 0, 0, 0, kXTransModel},
    {"XQ1", 0, 63, 0, 0, 0, kXTransModel},
    {"XQ2", 0, 63, 0, 0, 0, kXTransModel},
    {"X10", 48, 47, 0, 0, 0, kCfa2110},
    {"XF1", 48, 47, 0, 0, 0, kCfa2110},
    {"X-S1", 48, 47, 0, 0, 0, kCfa2110},
    {"X-A1", 0, 167, 0, 0, 0, 0},
    {"X-A2", 0, 167, 0, 0, 0, 0},
    {"X-A3", 0, 0, 0, 0, 1000, 0},
    {"X-A5", 0, 0, 0, 0, 1000, 0},
    {"X-A7", 0, 0, 0, 0, 1000, 0},
    {"X-T100", 0, 0, 0, 0, 1000, 0},
    {"X-T200", 0, 0, 0, 0, 1000, 0},
    {"X-A10", 0, 0, 0, 0, 0, kWordPacked},
    {"X-A20", 0, 0, 0, 0, 0, kWordPacked},
    {"GFX 50S", 0, 935, 0, 0, 0, 0},
    {"GFX50S I", 0, 191, 0, 0, 1000, 0},
    {"GFX 100", 0, 143, 0, 0, 0, 0},
};

const u8 kCellsDefault[4] = {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue};
const u8 kCellsRotated[4] = {kCfaGreen, kCfaBlue, kCfaRed, kCfaGreen};
const u8 kCells2110[4] = {kCfaBlue, kCfaGreen, kCfaGreen, kCfaRed};

// Whether bytes at position lie inside the stream.
bool Inside(cFileIOTarget* s, u64 position, u64 bytes)
{
    // Comparing bytes with the room left after position avoids a sum that could wrap. In a stream
    // of 100 bytes, position 90 admits 10 bytes but not 11.
    const i64 size = s->GetSize();
    return size >= 0 && position <= (u64)size && bytes <= (u64)size - position;
}

// Bits most significant first over little-endian 32-bit words: count
// values of bits each from a group of words.
void UnpackWords(const u8* group, u32 words, u32 bits, u32 count, u16* out)
{
    // The low bits of acc, have in number, are still to be handed out; older bits above them are
    // masked off. With 14-bit values the first word yields two values and leaves 4 bits, and the
    // next word raises have to 36. A refill happens only when fewer than bits remain, so 64 bits
    // are ample for the depths used here.
    u64 acc = 0;
    u32 have = 0, w = 0;
    for (u32 i = 0; i < count; ++i) {
        if (have < bits) {
            // Words beyond the group read as zero, so a count too large for the group never reads
            // past it.
            acc = acc << 32 | (w < words ? LoadLE32(group + 4 * w) : 0);
            ++w;
            have += 32;
        }
        out[i] = (u16)(acc >> (have - bits) & ((1u << bits) - 1));
        have -= bits;
    }
}

} // namespace

cPictRAF::cPictRAF()
{
    ResetFields();
}

cPictRAF::~cPictRAF() {}

bool cPictRAF::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictRAF>(stream, info);
}

void cPictRAF::ResetFields()
{
    area = RawActiveArea{0, 0, 0, 0};
    for (double& m : multipliers)
        m = 1.0;
    memset(header, 0, sizeof header);
    jpegOffset = jpegLength = cfaHeaderOffset = cfaHeaderLength = cfaOffset = cfaLength = 0;
    flagWord = 0;
    rotated = doubledWidth = rotationVariant = wordPacked12 = xTrans = 0;
    black = kRafBlackDefault;
    rawWidth = rawHeight = 0;
    byteSwapped = 0;
    // This depth stands when the data block has no depth tag, which includes blocks of plain
    // 16-bit samples whose tags are not parsed at all.
    bitsPerSample = 16;
    sampleOffset = sampleBytes = 0;
    memcpy(cells, kCellsDefault, 4);
    width = height = 0;
    nesting = 0;
    visitedCount = 0;
}

bool cPictRAF::ReadFileHeader(cFileIOTarget* src)
{
    if (!src)
        return cPictBase::Refuse(kRafNoStream, "no stream");
    if (!src->ReadExact(header, kRafHeaderBytes) || memcmp(header, kSignature, 16))
        return cPictBase::Refuse(kRafNotRaf, "no RAF signature");
    jpegOffset = LoadBE32(header + 84);
    jpegLength = LoadBE32(header + 88);
    cfaHeaderOffset = LoadBE32(header + 92);
    cfaHeaderLength = LoadBE32(header + 96);
    cfaOffset = LoadBE32(header + 100);
    cfaLength = LoadBE32(header + 104);
    if (!cfaHeaderOffset || !cfaHeaderLength || !cfaOffset || !cfaLength)
        return cPictBase::Refuse(kRafBadSections, "the header names no sensor sections");
    // Only the two sensor sections are required to lie in the file here. The preview's range is
    // not tested, so a file with an unusable preview can still be developed.
    if (!Inside(src, cfaHeaderOffset, cfaHeaderLength) || !Inside(src, cfaOffset, cfaLength))
        return cPictBase::Refuse(kRafBadSections, "a sensor section lies past the end of the file");
    flagWord = LoadBE32(header + 120);
    // An offset below 124 points into the header itself, and the word at 120 is then disregarded.
    // A file without a preview has offset 0 and falls under this too, so ReadSamples applies its
    // normal length test to it.
    if (jpegOffset < kRafHeaderBytes || cfaHeaderOffset < kRafHeaderBytes || cfaOffset < kRafHeaderBytes)
        flagWord = 0;
    return true;
}

bool cPictRAF::ReadCFAHeader(cFileIOTarget* src)
{
    // Positions in the window count from the start of the directory section, so the walk below
    // needs no file offsets.
    cFileIOSubRange window(src, cfaHeaderOffset, cfaHeaderLength);
    u8 b[8];
    if (!window.Seek(0) || !window.ReadExact(b, 4))
        return cPictBase::Refuse(kRafCut, "the sensor directory is cut short");
    // The length is tested against 4 before the unsigned subtraction, which would otherwise wrap
    // to a huge limit. A section of 12 bytes admits at most (12 - 4) / 4 = 2 entries.
    const u32 count = LoadBE32(b);
    // Each entry takes at least its four-byte head.
    if (count == 0 || cfaHeaderLength < 4 || count > (cfaHeaderLength - 4) / 4)
        return cPictBase::Refuse(kRafBadDirectory, "the sensor directory's entry count does not fit it");
    // The first entry follows the four-byte count. Each entry is sought afresh from pos, so how
    // much of the previous one was read does not matter.
    u64 pos = 4;
    for (u32 i = 0; i < count; ++i) {
        if (!window.Seek((i64)pos) || !window.ReadExact(b, 4))
            return cPictBase::Refuse(kRafCut, "the sensor directory is cut short");
        const u32 tag = LoadBE16(b), size = LoadBE16(b + 2);
        // Stays 0 for tags of no interest, whose contents are then stepped over without being
        // read.
        u32 need = 0;
        switch (tag) {
        case kTagSize:
        case kTagRawSize:
            need = 4;
            break;
        case kTagLayout:
            need = 2;
            break;
        case kTagBalance:
            need = 8;
            break;
        default:
            break;
        }
        if (need && !window.ReadExact(b, need))
            return cPictBase::Refuse(kRafCut, "the sensor directory is cut short");
        if (tag == kTagSize) {
            // The record stores the height before the width, here and in the raw size below.
            height = LoadBE16(b);
            width = LoadBE16(b + 2);
        } else if (tag == kTagRawSize) {
            rawHeight = LoadBE16(b);
            rawWidth = LoadBE16(b + 2);
        } else if (tag == kTagLayout) {
            rotationVariant = (b[0] & 0x80) ? 1 : 0;
            // A set bit means an upright grid and a clear one a rotated grid. Without this record
            // rotated keeps its reset value of 0.
            rotated = (b[1] & 8) ? 0 : 1;
        } else if (tag == kTagBalance) {
            // The second word is the divisor, which makes red 1 and expresses the others relative
            // to it. The words 300, 600, 300, 450 give the multipliers 1, 0.5, 0.75, 0.5. A zero
            // divisor leaves the balance as it was.
            const double w0 = LoadBE16(b), w1 = LoadBE16(b + 2), w2 = LoadBE16(b + 4), w3 = LoadBE16(b + 6);
            if (w1 != 0) {
                multipliers[0] = 1.0;
                multipliers[1] = w0 / w1;
                multipliers[2] = w3 / w1;
                multipliers[3] = w2 / w1;
            }
        }
        // The step uses the size the entry declares, not the bytes read: a record of size 8 moves
        // pos on by 12. The 64-bit position keeps a long run of entries from wrapping.
        pos += 4 + (u64)size;
    }
    return true;
}

// Receives the private tags while ParseDataTiff walks the data block. Values found here replace
// those of the sensor directory, except for a raw size that is already known.
bool cPictRAF::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    u32 value = 0;
    switch (tag) {
    case kTagNested: {
        // An entry too short to hold an offset is passed over rather than refused, and so are
        // those that exceed the limits below; the rest of the directory still counts.
        if (!data || size < (IsBigEndian() ? 2 : 4))
            return true;
        const u64 at = IsBigEndian() ? LoadBE16(data) : LoadLE32(data);
        if (nesting >= kRafMaxNesting)
            return true;
        // The list keeps every nested offset followed during this parse, not just the ones
        // currently open. Two entries that name the same directory cause one walk, and a directory
        // that points at itself ends there.
        for (u32 i = 0; i < visitedCount; ++i)
            if (visited[i] == at)
                return true;
        if (visitedCount >= kRafMaxVisited)
            return true;
        visited[visitedCount++] = at;
        ++nesting;
        // The nested walk comes back into OnTag for its own entries, which is why the depth is
        // counted around the call.
        const bool ok = ParseIFD(GetStream(), IsBigEndian(), false, at, GetStreamSize());
        --nesting;
        return ok;
    }
    case kTagWidth:
        if (!GetLong(v, &value) || !value)
            return RefuseTag("the sensor width is missing");
        width = value;
        // The raw size falls back to the sensor size only when no 0x121 record gave one, so a
        // smaller raw area from the directory survives.
        if (!rawWidth)
            rawWidth = value;
        return true;
    case kTagHeight:
        if (!GetLong(v, &value) || !value)
            return RefuseTag("the sensor height is missing");
        height = value;
        if (!rawHeight)
            rawHeight = value;
        return true;
    case kTagBits:
        if (!GetLong(v, &value) || !value)
            return RefuseTag("the sample depth is missing");
        // Any nonzero depth is stored here. ReadSamples is where depths other than 12, 14 and 16
        // are refused.
        bitsPerSample = value;
        return true;
    case kTagSampleOffset:
        if (!GetLong(v, &value) || !value)
            return RefuseTag("the sample offset is missing");
        // Counted from the start of the data block, not of the file; ParseDataTiff adds the
        // block's own position.
        sampleOffset = value;
        return true;
    case kTagSampleBytes:
        if (!GetLong(v, &value) || !value)
            return RefuseTag("the sample byte count is missing");
        sampleBytes = value;
        return true;
    case kTagTiffBalance: {
        _typebuf<u32> p;
        if (type != kTiffLong || !data)
            return RefuseTag("the white balance cannot be read");
        ToLongArray(data, size, &p);
        // Fewer than three values, or a zero third one, keep the balance found so far.
        if (p.count < 3)
            return true;
        if (p.data[2]) {
            // The order differs from the directory's record: green, blue, red. The values 300,
            // 450, 600 give 1, 0.5, 0.75, 0.5, with the green used twice.
            multipliers[0] = 1.0;
            multipliers[1] = (double)p.data[0] / p.data[2];
            multipliers[2] = (double)p.data[1] / p.data[2];
            multipliers[3] = (double)p.data[0] / p.data[2];
        }
        return true;
    }
    default:
        return true;
    }
}

bool cPictRAF::ParseDataTiff(cFileIOTarget* src, u64* outOffset, u64* length)
{
    *outOffset = cfaOffset;
    *length = cfaLength;
    // With a size of 4000 x 3000, a block of exactly 24,000,000 bytes is taken as bare samples
    // from its first byte. When the directory gave no size the product is 0, which cannot equal
    // the nonzero length, so the tags are parsed and can supply the size.
    if ((u64)cfaLength == (u64)width * (u64)height * 2)
        return true;
    cFileIOSubRange window(src, cfaOffset, cfaLength);
    visitedCount = 0;
    nesting = 0;
    const bool parsed = ParseHeader(&window, cfaLength);
    // The base class still points at window, a local object that ends with this call, so the
    // pointer is dropped on success and failure alike.
    cTiffGeneric::stream = 0;
    if (!parsed) {
        const sRefusal& why = cTiffGeneric::GetRefusal();
        return cPictBase::Refuse(kRafBadTiff,
                                 why.code ? why.Text() : "the sensor block's TIFF structure does not parse");
    }
    // This bound also keeps the subtraction from length below from wrapping.
    if (!sampleOffset || sampleOffset > cfaLength)
        return cPictBase::Refuse(kRafBadTiff, "the sensor block names no sample offset inside it");
    *outOffset += sampleOffset;
    *length -= sampleOffset;
    return true;
}

// Must run after the directory and the data block are parsed: it depends on rotated and overrides
// the raw size and black level they leave. An unknown model keeps all the parsed and default
// values.
void cPictRAF::ApplyModelSettings()
{
    // Done before the table lookup so that a model entry with its own cell order can replace the
    // rotated one.
    if (rotated)
        memcpy(cells, kCellsRotated, 4);
    const u8* model = header + kRafModelAt;
    const bool finePix = model[0] == 'F' && model[1] == 'i';
    const bool plain = model[0] == 'X' || model[0] == 'G' || model[1] == 'F';
    if (!finePix && !plain)
        return;
    // FinePix models are matched from their ninth character on, the others from their first.
    const u8* name = finePix ? model + 8 : model;
    for (const sRafModel& m : kModels) {
        // The kind of name must agree as well as the text. The "X100" entry thus applies only
        // behind the FinePix prefix, and "X100S" only without it.
        if (((m.flags & kModelFinePix) != 0) != finePix || memcmp(name, m.name, 8))
            continue;
        area.left = m.left;
        area.right = m.right;
        area.top = m.top;
        area.bottom = m.bottom;
        if (m.black)
            black = m.black;
        if (m.flags & kDoubled)
            doubledWidth = 1;
        if (m.flags & kWordPacked)
            wordPacked12 = 1;
        if (m.flags & kXTransModel)
            xTrans = 1;
        if (m.flags & kSwapped)
            byteSwapped = 1;
        if (m.flags & kCfa2110)
            memcpy(cells, kCells2110, 4);
        if (m.flags & kRawSize) {
            // This model's raw size is fixed here, whatever its file says.
            rawWidth = 2880;
            rawHeight = 2144;
        }
        return;
    }
}

// A zero or non-finite multiplier means the file gives no usable balance.
bool cPictRAF::CheckBalance()
{
    // Writing the test as !(m > 0) also catches a NaN. One bad value resets all four, so a partly
    // usable balance is never mixed with defaults.
    for (double m : multipliers)
        if (!(m > 0) || !isfinite(m)) {
            for (double& r : multipliers)
                r = 1.0;
            return false;
        }
    return true;
}

bool cPictRAF::ReadHeader(cFileIOTarget* src, PictHeaderInfo* info)
{
    ClearRefusal();
    ResetFields();
    u64 pos, length;
    if (!ReadFileHeader(src) || !ReadCFAHeader(src) || !ParseDataTiff(src, &pos, &length))
        return false;
    ApplyModelSettings();
    CheckBalance();
    if (!width && !height)
        return cPictBase::Refuse(kRafNoSize, "the sensor has no size");
    i64 w = rawWidth, h = rawHeight;
    // A diagonal grid turned upright is larger by the square root of 2, and its columns count in
    // pairs. A raw size of 2880 x 2144 gives 1440 * 1.41421 = 2036 by 2144 * 1.41421 = 3032.
    // DevelopRotated computes its full size the same way, and the two must stay in step for the
    // reported size to be the loaded one.
    if (rotated) {
        w = (i64)((double)(w / 2) * kSqrt2);
        h = (i64)((double)h * kSqrt2);
    }
    if ((i64)area.left + area.right > w || (i64)area.top + area.bottom > h)
        return cPictBase::Refuse(kRafBadMargins, "the crop margins do not fit inside the sensor");
    if (info) {
        info->width = w - area.left - area.right;
        info->height = h - area.bottom - area.top;
        info->hasEmbeddedPreview = jpegOffset != 0 && jpegLength != 0;
    }
    return true;
}

bool cPictRAF::ReadCompressed(cFileIOTarget* src, u64 pos, u64 length, _typebuf<u16>* samples)
{
    u8 head[9];
    if (!src->Seek((i64)pos) || !src->ReadExact(head, 9))
        return cPictBase::Refuse(kRafShortData, "the sensor data ends early");
    // The fifth byte repeats the sample depth and has to agree with the one from the tags.
    // Reaching this point means the length did not fit plain samples, so a mismatch leaves no way
    // to read the block.
    if (head[0] != 0x49 || head[1] != 0x53 || head[2] != 1 || head[3] != 0x10 || head[4] != bitsPerSample)
        return cPictBase::Refuse(kRafBadCompressed, "the sensor data is neither plain nor compressed samples");
    // Testing against the file before allocating keeps a false length from claiming memory, and
    // the upper limit lets the length pass through the 32-bit count of ReadExact.
    if (!Inside(src, pos, length) || length > 0x7FFFFFFF)
        return cPictBase::Refuse(kRafShortData, "the sensor data ends early");
    _typebuf<u8> data;
    if (!data.ResizeByteBuffer((i64)length))
        return cPictBase::Refuse(kRafNoMemory, "out of memory for the compressed sensor data");
    // Reads from pos again because the nine bytes examined above are part of what the decoder is
    // given.
    if (!src->Seek((i64)pos) || !src->ReadExact(data.data, (u32)length))
        return cPictBase::Refuse(kRafShortData, "the sensor data ends early");
    // Cleared first so that a reason left by an earlier operation on this thread is not reported
    // as this failure.
    ThreadRefusal().Clear();
    if (!FujiDecompress(samples->data, samples->count, data.data, data.count)) {
        const sRefusal& why = ThreadRefusal();
        return cPictBase::Refuse(kRafBadCompressed,
                                 why.code ? why.Text() : "the compressed sensor data does not decode");
    }
    return true;
}

// Sizes the array by the current width, so ReadSamples has to double the width before it calls
// this, not after.
bool cPictRAF::AllocSamples(_typebuf<u16>* samples)
{
    if (width * height > kPictMaxPixels)
        return cPictBase::Refuse(kRafTooLarge, "the sensor is too large");
    if (!samples->ResizeByteBuffer(width * height))
        return cPictBase::Refuse(kRafNoMemory, "out of memory for the sensor data");
    return true;
}

// Depth and block length together choose the packing. For 16,000,000 samples, 28,000,000 bytes at
// depth 14 are packed 14-bit values and 32,000,000 bytes at depth 14 or 16 are plain words. At
// depth 12, 24,000,000 bytes or more are packed triplets or words. Other lengths at these depths
// go to the compressed decoder, unless the rotated layout's flag word bypasses the length test.
bool cPictRAF::ReadSamples(cFileIOTarget* src, u64 pos, u64 length, _typebuf<u16>* samples)
{
    // Unsigned, since two 32-bit sides multiply to just under 2 to the power of 64. The test below
    // then limits the product before AllocSamples forms it as a signed number.
    u64 n = (u64)width * (u64)height;
    // A sample takes at least one bit of the data block (a plain one 12 or
    // more, a compressed code at least its closing bit): a block in the
    // file of fewer bits than samples cannot hold the sensor, and no array
    // is made for it.
    const i64 size = src->GetSize();
    const u64 inFile = size > 0 && (u64)size > pos ? (u64)size - pos : 0;
    if (n / 8 > (length < inFile ? length : inFile))
        return cPictBase::Refuse(kRafShortData, "the sensor data is too short for the sensor");
    _typebuf<u8> row;
    if (bitsPerSample == 14 && length == n * 14 / 8) {
        if (!AllocSamples(samples))
            return false;
        u16* out = samples->data;
        const u64 rowBytes = ((u64)width * 14 + 7) / 8;
        if (!row.ResizeByteBuffer((i64)rowBytes) || !src->Seek((i64)pos))
            return cPictBase::Refuse(kRafNoMemory, "out of memory for a sensor row");
        for (i64 y = 0; y < height; ++y) {
            if (!src->ReadExact(row.data, (u32)rowBytes))
                return cPictBase::Refuse(kRafShortData, "the sensor data ends early");
            // Seven words hold 16 samples of 14 bits, 28 bytes in all; a row of 4096 samples takes
            // 7168 bytes, or 256 groups. The second condition keeps a group from writing beyond
            // the row.
            for (u64 g = 0; g + 28 <= rowBytes && (g / 28 + 1) * 16 <= (u64)width; g += 28)
                UnpackWords(row.data + g, 7, 14, 16, out + y * width + g / 28 * 16);
        }
        return true;
    }
    if (bitsPerSample == 12) {
        if (!AllocSamples(samples))
            return false;
        u16* out = samples->data;
        if (length < n * 3 / 2)
            return ReadCompressed(src, pos, length, samples);
        // Word packing stores whole groups of 8 samples in 12 bytes, rounded up: a width of 10
        // gives (30 + 23) / 24 = 2 groups, 24 bytes. The byte packing takes 3 bytes for 2 samples
        // without padding.
        const u64 rowBytes = wordPacked12 ? ((u64)3 * width + 23) / 24 * 12 : (u64)3 * width / 2;
        if (!row.ResizeByteBuffer((i64)rowBytes) || !src->Seek((i64)pos))
            return cPictBase::Refuse(kRafNoMemory, "out of memory for a sensor row");
        for (i64 y = 0; y < height; ++y) {
            if (rowBytes && !src->ReadExact(row.data, (u32)rowBytes))
                return cPictBase::Refuse(kRafShortData, "the sensor data ends early");
            u16* s = out + y * width;
            if (wordPacked12) {
                // Goes through a small buffer because the last group may hold more samples than
                // the row has left; at width 10 only two of its eight are kept.
                u16 group[8];
                for (u64 g = 0, x = 0; g + 12 <= rowBytes && x < (u64)width; g += 12) {
                    UnpackWords(row.data + g, 3, 12, 8, group);
                    for (u32 i = 0; i < 8 && x < (u64)width; ++i)
                        s[x++] = group[i];
                }
            } else {
                u64 x = 0;
                for (u64 g = 0; g + 3 <= rowBytes && x < (u64)width; g += 3) {
                    // The middle byte is shared: its low half tops the first sample and its high
                    // half ends the second. The bytes 0x34, 0x52, 0x10 give 0x234 and 0x105.
                    const u32 b0 = row.data[g], b1 = row.data[g + 1], b2 = row.data[g + 2];
                    s[x++] = (u16)((b1 & 15) << 8 | b0);
                    if (x < (u64)width)
                        s[x++] = (u16)(b2 << 4 | b1 >> 4);
                }
            }
        }
        return true;
    }
    if (bitsPerSample == 14 || bitsPerSample == 16) {
        // In this case the length does not have to match exactly, so a longer block is still read
        // as plain words and never tried as compressed.
        const bool unchecked = flagWord && rotated;
        if (unchecked && doubledWidth) {
            // The member itself changes because DevelopRotated uses it as the row stride of the
            // samples; n follows so that the length tests and the read loop agree with it.
            width *= 2;
            n *= 2;
        }
        if (!AllocSamples(samples))
            return false;
        u16* out = samples->data;
        if (!unchecked && length != n * 2)
            return ReadCompressed(src, pos, length, samples);
        // The samples must lie in the data block.
        if (length < n * 2)
            return cPictBase::Refuse(kRafShortData, "the sensor data is shorter than its samples");
        // Reads in blocks of 32768 samples, which keeps the byte buffer small beside the sensor
        // array. For 100,000 samples that makes three full blocks and one of 1696.
        const u64 chunk = 65536;
        if (!row.ResizeByteBuffer((i64)chunk) || !src->Seek((i64)pos))
            return cPictBase::Refuse(kRafNoMemory, "out of memory for the sensor data");
        for (u64 done = 0; done < n;) {
            const u64 take = n - done < chunk / 2 ? n - done : chunk / 2;
            if (!src->ReadExact(row.data, (u32)(2 * take)))
                return cPictBase::Refuse(kRafShortData, "the sensor data ends early");
            for (u64 i = 0; i < take; ++i)
                out[done + i] = LoadLE16(row.data + 2 * i);
            done += take;
        }
        return true;
    }
    return cPictBase::Refuse(kRafBadBits, "the sample depth is not 12, 14 or 16 bits");
}

// Lays the diagonal samples onto a square grid, demosaics that, and samples the result along the
// diagonals to get an upright picture. Margins are applied only in the last step. The samples are
// freed on the way, so the caller must not use them afterwards.
bool cPictRAF::DevelopRotated(cFileIOTarget* src, _typebuf<u16>* samples, const cBayerFilter* filter, double ratio)
{
    const i64 fw = rawWidth / 2;
    // A grid just large enough for the turned area: a raw size of 8 x 6 gives fw 4, gw 10 and gh
    // 9, and the last sample of the last row lands in column 9.
    const i64 gw = rawHeight + fw, gh = gw - 1;
    // The turned grid is sized by the raw size while only the sensor's
    // samples fill it: a raw size beyond the sensor's would make a grid of
    // empty rows and columns (thousands from a file of a few hundred
    // bytes), demosaiced and turned back whole.
    if (rawWidth > width || rawHeight > height)
        return cPictBase::Refuse(kRafRawBeyondSensor, "the raw size is larger than the sensor's");
    if (fw <= 0 || gh <= 0 || gw * gh > kPictMaxPixels)
        return cPictBase::Refuse(kRafTooLarge, "the turned sensor grid does not fit");
    const i64 fullW = (i64)((double)fw * kSqrt2), fullH = (i64)((double)rawHeight * kSqrt2);
    // Equality is refused too, so at least one column and one row remain for the picture.
    if ((i64)area.left + area.right >= fullW || (i64)area.top + area.bottom >= fullH)
        return cPictBase::Refuse(kRafBadMargins, "the crop margins do not fit inside the sensor");
    const i64 outW = fullW - area.left - area.right, outH = fullH - area.bottom - area.top;
    if (outW * outH > kPictMaxPixels)
        return cPictBase::Refuse(kRafTooLarge, "the picture is too large");
    _typebuf<u16> grid;
    _typebuf<u64> turned;
    if (!grid.ResizeByteBuffer(gw * gh) || !turned.ResizeByteBuffer(gw * gh))
        return cPictBase::Refuse(kRafNoMemory, "out of memory for the turned sensor grid");
    for (i64 r = 0; r < height; ++r) {
        const u16* s = samples->data + r * width;
        if (!rotationVariant) {
            // Each sensor row climbs the grid diagonally, two samples to a step. With fw 4, the
            // samples 0 to 3 of row 0 go to (column, row) 0,3 then 1,3 then 1,2 then 2,2.
            for (i64 c = 0; c < 2 * fw; ++c) {
                // A sensor taller than the raw size can push samples off the grid, so both
                // coordinates are tested before the write.
                const i64 gy = fw - 1 + r - c / 2, gx = r + (c + 1) / 2;
                if (gy < 0 || gy >= gh || gx < 0 || gx >= gw)
                    continue;
                const u16 v = s[c];
                grid.data[gy * gw + gx] = byteSwapped ? (u16)(v >> 8 | v << 8) : v;
            }
        } else {
            // In this variant a row gives one sample per diagonal step, and two successive rows
            // interleave to fill the places the other variant fills from one.
            for (i64 c = 0; c < fw; ++c) {
                const i64 gy = fw - 1 + r / 2 - c, gx = (r + 1) / 2 + c;
                if (gy < 0 || gy >= gh || gx < 0 || gx >= gw)
                    continue;
                grid.data[gy * gw + gx] = s[c];
            }
        }
    }
    // The grid now holds what is needed, and releasing the samples early lowers the peak before
    // the demosaic and the picture's allocation.
    samples->BufFree();

    cStreamGuardProgressTarget guard(src);
    RawDemosaicParams p = {};
    p.raw = grid.data;
    p.out = turned.data;
    p.width = gw;
    p.height = gh;
    p.filter = filter;
    p.progress = &guard;
    p.multipliers[0] = multipliers[0];
    p.multipliers[1] = multipliers[1];
    p.multipliers[2] = multipliers[2];
    // The first green's multiplier serves both greens, as it does in Load.
    p.multipliers[3] = multipliers[1];
    p.flipRows = 1;
    p.black = black;
    // Cropping has to wait, because the margins refer to the upright picture and not to this grid.
    const RawActiveArea none = {0, 0, 0, 0};
    const bool ok = xTrans ? DemosaicAverage3x3(&p, &none) : Demosaic(&p, &none, 0);
    grid.BufFree();
    if (!ok)
        return cPictBase::Refuse(kRawDevelopStopped, "the development was stopped (the stream was closed)");
    if (!Alloc64((i32)outW, (i32)outH))
        return cPictBase::Refuse(kRafNoMemory, "out of memory for the developed picture");
    u64* px = GetPixels64Ptr();
    for (i64 y = 0; y < outH; ++y)
        for (i64 x = 0; x < outW; ++x) {
            // One pixel to the right moves 0.707 along both grid axes, and one pixel in y moves gy
            // up and gx down by as much; adding 0.5 rounds to the nearest cell. With outH 3032 and
            // no margins, x 100 and y 0 read gy 71 and gx 2215.
            const i64 gy = (i64)((double)(area.bottom + y + area.left + x) * kHalfSqrt2 + 0.5);
            const i64 gx = (i64)((double)(outH - (area.bottom + y) + area.left + x) * kHalfSqrt2 + 0.5);
            // The corners of the upright picture can fall outside the turned grid and become zero
            // pixels.
            px[y * outW + x] = gy >= 0 && gy < gh && gx >= 0 && gx < gw ? turned.data[gy * gw + gx] : 0;
        }
    turned.BufFree();

    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    d.clip = kRafClip;
    d.power = kRafPower;
    d.saturation = kRafSaturation;
    d.maximumRaw = p.maximumRaw;
    cRawCappedDevelopment development(&d, ratio);
    sRefusal why;
    if (!development.Tone(px, outW * outH, d, &guard, &why)) {
        // Tone works on the picture's own pixels, so a failure part way must not leave them behind
        // as a result.
        ClearPixels();
        return cPictBase::Refuse(why.code, why.Text());
    }
    return true;
}

bool cPictRAF::Load(cFileIOTarget* src)
{
    ClearRefusal();
    ClearPixels();
    ResetFields();
    u64 pos, length;
    if (!ReadFileHeader(src) || !ReadCFAHeader(src) || !ParseDataTiff(src, &pos, &length))
        return false;
    ApplyModelSettings();
    CheckBalance();
    if (!width || !height)
        return cPictBase::Refuse(kRafNoSize, "the sensor has no size");
    _typebuf<u16> samples;
    if (!ReadSamples(src, pos, length, &samples))
        return false;

    // Created only after the samples are read, so the earlier returns have nothing to free. From
    // here on each way out deletes it; the development calls only borrow it.
    cBayerFilter* filter = 0;
    if (xTrans) {
        filter = CreateXTransFilter();
    } else {
        CfaPattern pattern;
        if (CfaPatternSet(&pattern, 2, 2, cells))
            filter = CreateBayerFilter(pattern);
    }
    if (!filter)
        return cPictBase::Refuse(kRafNoFilter, "no colour filter for the sensor");
    // Starts from 1.0 because the red multiplier is 1 wherever it is set. The multipliers 1, 0.5,
    // 0.75 give hi 1 and lo 0.5, so the ratio passed on is 0.5.
    double hi = 1.0, lo = 1.0;
    for (i32 i = 1; i <= 2; ++i) {
        hi = multipliers[i] > hi ? multipliers[i] : hi;
        lo = multipliers[i] < lo ? multipliers[i] : lo;
    }
    SetIs16(true);
    bool ok;
    if (rotated) {
        // The observer is served here, before DevelopRotated rearranges and frees the samples.
        if (cRawSensorObserver* o = GetRawSensorObserver()) {
            sRawDevelopment seen;
            RawDevelopmentDefaults(&seen);
            seen.sensor = &samples;
            seen.width = width;
            seen.height = height;
            seen.filter = filter;
            seen.cfaRows = seen.cfaColumns = 2;
            seen.black = black;
            o->OnSensor(seen);
        }
        ok = DevelopRotated(src, &samples, filter, lo / hi);
    } else {
        sRawDevelopment d;
        RawDevelopmentDefaults(&d);
        d.sensor = &samples;
        d.width = width;
        d.height = height;
        d.cfaRows = d.cfaColumns = xTrans ? 6 : 2;
        if (xTrans) {
            // The X-Trans route develops the raw size rather than the sensor size, and the array
            // holds no more than width x height samples.
            if (rawWidth > width || rawHeight > height || !rawWidth || !rawHeight) {
                delete filter;
                return cPictBase::Refuse(kRafBadMargins, "the raw size does not fit inside the sensor");
            }
            d.width = rawWidth;
            d.height = rawHeight;
            d.demosaic = kRawDemosaicAverage3x3;
        }
        // Tested against the size chosen just above, so for X-Trans the margins are measured
        // within the raw size. At least one column and one row must be left.
        if ((i64)area.left + area.right >= d.width || (i64)area.top + area.bottom >= d.height) {
            delete filter;
            return cPictBase::Refuse(kRafBadMargins, "the crop margins do not fit inside the sensor");
        }
        d.filter = filter;
        d.area = area;
        d.black = black;
        d.multipliers[0] = multipliers[0];
        d.multipliers[1] = multipliers[1];
        d.multipliers[2] = multipliers[2];
        d.multipliers[3] = multipliers[1];
        d.clip = kRafClip;
        d.power = kRafPower;
        d.saturation = kRafSaturation;
        cRawCappedDevelopment development(&d, lo / hi);
        sRefusal why;
        // The development reports into a local reason, which is copied to the picture's own
        // refusal; that call also yields the false result.
        ok = development.Develop(this, &d, src, &why) || cPictBase::Refuse(why.code, why.Text());
    }
    delete filter;
    return ok;
}

// Needs only the fixed header, so neither the directory nor the samples are decoded.
// ReadFileHeader still insists on sensor sections inside the file, and a file without them gives
// no preview either.
bool cPictRAF::LoadEmbeddedPreview(cFileIOTarget* src, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    ClearRefusal();
    ResetFields();
    if (!ReadFileHeader(src))
        return false;
    if (!jpegOffset || !jpegLength)
        return cPictBase::Refuse(kRafNoPreview, "the file has no preview");
    if (LoadFittedJpegPreview(src, jpegOffset, jpegLength, 0, dst, maxWidth, maxHeight))
        return true;
    const sRefusal& why = ThreadRefusal();
    // Passes on the decoder's own reason when it left one, and otherwise falls back to the general
    // code.
    return cPictBase::Refuse(why.code ? why.code : kRafNoPreview,
                             why.code ? why.Text() : "the preview does not decode");
}
