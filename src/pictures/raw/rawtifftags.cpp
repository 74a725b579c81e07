/*
 * Collects the shared TIFF tags into the reader's fields as a directory walk delivers them, one
 * OnTag call per tag. The maker's tag set decides which are read: an unwanted tag is accepted
 * untouched, while a wanted one with a bad value is refused and ends in a false answer. Some
 * checks lean on earlier tags, such as byte counts on strip offsets and filter cells on their
 * repeat, so arrival order matters. WalkMakersFile then uses the Make and DNG marks left by the
 * walk to decide whether the file belongs to another reader.
 */
#include "rawtifftags.h"

#include <string.h>

namespace {

const u32 kTagBits = 258, kTagCompression = 259, kTagMake = 271, kTagModel = 272, kTagStripOffsets = 273,
          kTagSamplesPerPixel = 277, kTagRowsPerStrip = 278, kTagStripByteCounts = 279, kTagSubIfds = 330,
          kTagJpegOffset = 513, kTagJpegLength = 514, kTagCfaRepeat = 33421, kTagCfaPatternEP = 33422, kTagExif = 34665,
          kTagCfaPattern = 41730, kTagDngVersion = 50706;

} // namespace

// Only the address of the set is kept, so it must outlive the reader; a temporary passed here
// would leave tagSet dangling.
cRawTiffTags::cRawTiffTags(const sRawTagSet& set) : tagSet(&set)
{
    ResetTags();
}

void cRawTiffTags::OnModel(const u8*, i32) {}

void cRawTiffTags::ResetTags()
{
    sensorWidth = sensorHeight = 0;
    bitsPerSample = compression = samplesPerPixel = rowsPerStrip = 0;
    stripOffsets.BufFree();
    stripByteCounts.BufFree();
    subIfds.BufFree();
    previewOffset = previewLength = 0;
    pattern.cells.BufFree();
    pattern.rows = pattern.columns = 0;
    makeMatched = dng = 0;
    walked.Reset();
}

bool cRawTiffTags::WalkMakersFile(cFileIOTarget* s, bool* another)
{
    // Nothing is reset here. A reader used for a second file needs ResetTags first, or the visited
    // IFDs, the Make match and the filter pattern of the earlier file would still count.
    const i64 size = s->GetSize();
    // A failure is reported as the maker's own only when it came after the header stage, with the
    // Make matched and no DNG tag met.
    if (!ParseHeader(s, size > 0 ? (u64)size : 0)) {
        *another = GetErrorCode() <= kTiffErrHeader || !makeMatched || dng;
        return false;
    }
    *another = !makeMatched;
    // Only ReadMake sets makeMatched in this class, so a set without makes ends here with false
    // and *another true.
    return makeMatched != 0;
}

bool cRawTiffTags::ReadSize(const sTiffTagValue& v)
{
    u32 n = 0;
    // Zero is refused along with an unreadable value, so a size field that is still 0 after a walk
    // means its tag was never met.
    if (!GetLong(v, &n) || n == 0)
        return RefuseTag("the sensor size is missing");
    (v.tag == tagSet->widthTag ? sensorWidth : sensorHeight) = n;
    return true;
}

bool cRawTiffTags::ReadMake(const u8* data, i32 size)
{
    for (u8 k = 0; k < 2; ++k) {
        const char* make = tagSet->makes[k];
        if (!make)
            break;
        const size_t length = strlen(make);
        // Only the prefix has to match: a make of 5 letters accepts a value of 18 bytes that
        // starts with them. The size test comes first, so memcmp never reads past a short value.
        if (size >= 0 && (size_t)size >= length && !memcmp(data, make, length)) {
            makeMatched = (u8)(k + 1);
            return true;
        }
    }
    return RefuseTag(tagSet->notMaker);
}

bool cRawTiffTags::ReadCfaExif(const u8* data, i32 size)
{
    if (!data || size < 5)
        return RefuseTag("the colour filter pattern is too short");
    // Each size is two bytes and only its low one is read, at offset 1 in a big-endian file and 0
    // in a little-endian one. For the bytes 0 2 0 2 in a little-endian file both sizes read as 0,
    // and the either-order option then takes the other bytes, giving 2 by 2.
    const i32 first = bigEndian ? 1 : 0;
    u32 columns = data[first], rows = data[first + 2];
    if (!columns && !rows && (tagSet->reads & kRawReadsCfaExifEitherOrder)) {
        columns = data[1 - first];
        rows = data[3 - first];
    }
    // The four bytes of sizes are not cells: 2 by 2 needs a value of 8 bytes. As size is at least
    // 5 here, a zero row or column count fails too.
    if (rows * columns != (u32)size - 4)
        return RefuseTag("the colour filter pattern's size does not match its cells");
    if (!CfaPatternSet(&pattern, (u16)rows, (u16)columns, data + 4))
        return RefuseTag("out of memory");
    return true;
}

bool cRawTiffTags::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    if (tag == tagSet->widthTag || tag == tagSet->heightTag)
        return ReadSize(v);
    const u32 reads = tagSet->reads;
    const bool strict = (reads & kRawReadsStrips) != 0;
    switch (tag) {
    case kTagBits:
        if (!(reads & kRawReadsBits))
            return true;
        if (!GetLong(v, &bitsPerSample) || bitsPerSample < 1 || bitsPerSample > 16)
            return RefuseTag("the bits per sample are not 1 to 16");
        return true;
    case kTagCompression:
        // Read the chain from the left: an unwanted tag is accepted, a wanted one is accepted once
        // it is read, and otherwise the refusal is the answer.
        return !(reads & kRawReadsCompression) || GetLong(v, &compression) ||
               RefuseTag("the compression cannot be read");
    case kTagMake:
        return !tagSet->makes[0] || ReadMake(data, size);
    case kTagModel:
        if (reads & kRawReadsModel)
            OnModel(data, size);
        return true;
    case kTagSamplesPerPixel:
        if (!(reads & kRawReadsSamples))
            return true;
        if (!GetLong(v, &samplesPerPixel) || samplesPerPixel == 0)
            return RefuseTag("the samples per pixel are 0");
        return true;
    case kTagStripOffsets:
        if (!(reads & (kRawReadsStrips | kRawReadsStripsAsTheyCome)))
            return true;
        if (!GetLongArray(v, &stripOffsets) || (strict && stripOffsets.count == 0))
            return RefuseTag("the strip offsets cannot be read");
        return true;
    case kTagRowsPerStrip:
        if (!(reads & (kRawReadsStrips | kRawReadsStripsAsTheyCome)))
            return true;
        if (!GetLong(v, &rowsPerStrip) || rowsPerStrip == 0)
            return RefuseTag("the rows per strip are 0");
        return true;
    case kTagStripByteCounts:
        if (strict) {
            // The offsets must have been read already; TIFF sorts a directory by tag number, which
            // puts 273 before 279. Byte counts arriving first would be compared with an empty
            // array and refused.
            if (!GetLongArray(v, &stripByteCounts) || stripByteCounts.count != stripOffsets.count)
                return RefuseTag("the strip byte counts do not match the offsets");
            return true;
        }
        return !(reads & kRawReadsStripsAsTheyCome) || GetLongArray(v, &stripByteCounts) ||
               RefuseTag("the strip byte counts cannot be read");
    case kTagSubIfds:
        if (!(reads & kRawReadsSubIfds))
            return true;
        if (!GetLongArray(v, &subIfds) || subIfds.count == 0)
            return RefuseTag("the sub-IFD offsets cannot be read");
        return true;
    case kTagJpegOffset:
        return !(reads & kRawReadsPreview) || GetLong(v, &previewOffset) ||
               RefuseTag("the preview offset cannot be read");
    case kTagJpegLength:
        return !(reads & kRawReadsPreview) || GetLong(v, &previewLength) ||
               RefuseTag("the preview length cannot be read");
    case kTagCfaRepeat: {
        if (!(reads & kRawReadsCfaRepeat))
            return true;
        _typebuf<u16> dims;
        if (!GetShortArray(v, &dims) || dims.count != 2 || !dims.data[0] || !dims.data[1])
            return RefuseTag("the colour filter repeat is not two sizes");
        pattern.columns = dims.data[0];
        pattern.rows = dims.data[1];
        return true;
    }
    case kTagCfaPatternEP:
        // The first pattern met stands.
        if (!(reads & kRawReadsCfaRepeat) || pattern.cells.count)
            return true;
        // The repeat tag must come first: without it rows and columns are still 0 and a pattern
        // with cells is refused.
        if (!GetBytes(v, &pattern.cells) || pattern.cells.count != (i64)pattern.rows * pattern.columns) {
            // Cells left behind would make a refused pattern count as the first one met.
            pattern.cells.BufFree();
            return RefuseTag("the colour filter pattern's size does not match its repeat");
        }
        return true;
    case kTagCfaPattern:
        return !(reads & kRawReadsCfaExif) || ReadCfaExif(data, size);
    case kTagExif: {
        if (!(reads & kRawReadsExif))
            return true;
        u32 at = 0;
        if (!GetLong(v, &at) || at == 0)
            return RefuseTag("the Exif IFD has no offset");
        // An IFD met again (a loop) is not walked twice.
        if (!walked.Enter(at))
            return true;
        // The nested walk runs inside this call, so a failure in the Exif IFD fails the tag that
        // led to it.
        return ParseIFD(stream, bigEndian != 0, false, at, streamSize);
    }
    case kTagDngVersion:
        if (!tagSet->dngRefusal)
            return true;
        // The mark is set before the refusal because WalkMakersFile reads it to pass the file on
        // even when the Make has matched.
        dng = 1;
        return RefuseTag(tagSet->dngRefusal);
    default:
        return true;
    }
}
