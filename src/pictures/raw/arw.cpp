/*
 * Decodes Sony ARW raw files: it walks the TIFF directories, unpacks the sensor strips into 16-bit
 * samples and passes them to the shared raw development. Parse clears the state and walks the main
 * directory and then the first sub-IFD; during the walk OnEntry, OnTag and OnModel fill the
 * members with layout, white balance and per-camera levels. Load reads those members afterwards,
 * chooses the unpacking by compression and byte count, and turns balance and levels into
 * multipliers. ReadHeader stops after Parse, while LoadEmbeddedPreview does its own shorter walk
 * without the sub-IFD.
 */
#include "arw.h"

#include "fittedpreview.h"
#include "rawfamily.h"
#include "streambits.h"

#include "base/bufwrapperio.h"
#include "base/byteorder.h"

#include <string.h>

namespace {

// TIFF's BitsPerSample. OnTag lets the shared reader take it and then adjusts the model's levels
// to the depth.
const u32 kTagBits = 258;

// The tags read the shared way.
const sRawTagSet kArwTags = {256,
                             257,
                             kRawReadsBits | kRawReadsCompression | kRawReadsSamples | kRawReadsStrips |
                                 kRawReadsSubIfds | kRawReadsPreview | kRawReadsCfaRepeat | kRawReadsCfaExif |
                                 kRawReadsModel | kRawReadsExif,
                             {"SONY", 0},
                             "the camera is not a Sony",
                             "a DNG file is not read as ARW"};

enum : u8 {
    // The row's black and white are in 14-bit units. OnModel passes this on as levels14, which
    // also makes Load read plain samples as little-endian.
    kRow14Bit = 1,
    // Sets a100, which makes Parse take the sub-IFD offset as the position of the sensor data.
    kRowA100 = 2,
    // Factors 1 and 2 are multiplied by 0.9 instead of set.
    kRowScaleGreenBlue = 4,
};

// Per-model values; 0 leaves a field as Reset made it.
struct sArwModel {
    // Unused places are null and are skipped by OnModel.
    const char* names[11];
    u32 right;
    u32 black;
    // With 0 here Load takes the largest value of the bit depth.
    u32 white;
    // Red, green and blue factors, applied on top of the white balance.
    double factor[3];
    // Replaces kRawGammaPower.
    double power;
    u8 flags;
};

// The first row with a matching name is used and the rest are not looked at. In the first row red
// is multiplied by 1.7 and blue by 1.3, while green keeps its 1.0.
const sArwModel kArwModels[] = {
    {{"ILCE-1", "ILCE-9M2", "ILCE-7RM3", "ILCE-7RM4", "ILCE-7RM5"}, 0, 544, 16384, {1.7, 0, 1.3}, 0, kRow14Bit},
    {{"ILCE-7", "ILCE-7R", "ILCA-77M2", "ILCE-5100", "ILCE-7S", "ILCA-68"}, 0, 128, 896, {0, 0, 0}, 0, 0},
    {{"MODEL-NAME", "SLT-A77V", "SLT-A99V"}, 0, 128, 640, {0, 0, 0}, 0, 0},
    {{"NEX-6", "NEX-7", "SLT-A57", "SLT-A58", "SLT-A02", "ZV-1", "SLT-A65V", "DSLR-A700", "DSLR-A850", "DSLR-A560",
      "DSLR-A900"},
     0,
     128,
     0,
     {0, 0, 0},
     0,
     0},
    {{"ILCE-9"}, 0, 96, 0, {0, 0.95, 0}, 1.4, 0},
    {{"DSC-R1"}, 58, 320, 0, {1.1, 0, 1.1}, 0, 0},
    {{"DSC-RX1", "DSC-RX1R", "DSC-RX0"}, 15, 128, 0, {0.75, 0, 0.8}, 0, 0},
    {{"DSC-RX10", "DSC-RX10M2", "DSC-RX10M3"}, 10, 200, 0, {0.6, 0, 0.75}, 0, 0},
    {{"DSC-RX10M4"}, 10, 250, 0, {0, 0, 0}, 0, 0},
    {{"DSC-RX100"}, 10, 220, 0, {0.9, 0, 1.3}, 0, 0},
    {{"DSC-RX100M2"}, 10, 128, 0, {0.95, 0, 1.05}, 0, 0},
    {{"DSC-RX100M4", "DSC-RX100M5"}, 10, 200, 0, {0.55, 0, 0.9}, 0, 0},
    {{"DSC-RX100M7"}, 0, 230, 0, {0, 0, 0}, 0, kRowScaleGreenBlue},
    {{"DSC-RX100M3"}, 10, 128, 0, {0.55, 0, 0.9}, 0, 0},
    {{"DSLR-A100"}, 0, 0, 0, {0, 0, 0}, 0, kRowA100},
    {{"ILCE-3000", "ILCE-5000"}, 32, 128, 992, {1.2, 0, 0}, 0, 0},
    {{"ILCE-6300"}, 25, 120, 864, {0, 0, 0}, 0, 0},
    {{"ILCE-6100"}, 0, 120, 864, {1.1, 0.8, 0}, 0, 0},
    {{"DSC-HX99"}, 0, 200, 1536, {1.15, 0, 1.05}, 0, 0},
    {{"ILCE-6000", "ILCE-7M2"}, 0, 160, 864, {0, 1.39, 0}, 0, 0},
    {{"DSC-RX1RM2", "ILCE-7SM2", "ILCE-7SM3", "ILCE-7M3", "ILCE-7RM2", "ILCA-99M2"},
     0,
     512,
     16896,
     {0, 0, 0},
     0,
     kRow14Bit},
};

// Names compared as prefixes of the Model value; the others with their
// terminating 0.
const char* const kArwPrefixNames[] = {"ILCE-9M2",  "DSC-RX1RM2", "ILCE-7SM2", "ILCE-7SM3", "ILCE-7M3",
                                       "ILCA-99M2", "ILCE-7RM3",  "ILCE-7RM4", "ILCE-7RM5"};

// A name outside the prefix list is compared together with its terminating 0, so "ILCE-7" needs
// seven bytes and does not match "ILCE-7M3". A prefix name such as "ILCE-7RM4" needs only its nine
// characters and also matches longer names that begin with it. A value shorter than the compared
// length never matches.
bool ArwModelMatches(const char* name, const u8* data, i32 size)
{
    size_t length = strlen(name);
    bool prefix = false;
    for (const char* p : kArwPrefixNames)
        prefix = prefix || !strcmp(p, name);
    if (!prefix)
        ++length;
    return size >= 0 && (size_t)size >= length && !memcmp(data, name, length);
}

// The Huffman codes of the coded form: code length in the high byte,
// difference length in the low one.
const u16 kArwCodes[18] = {0xF11, 0xF10, 0xE0F, 0xD0E, 0xC0D, 0xB0C, 0xA0B, 0x90A, 0x809,
                           0x708, 0x607, 0x506, 0x405, 0x304, 0x303, 0x300, 0x202, 0x201};

} // namespace

// XORs the block in place with a key stream, so a second run with the same key would restore the
// input. Whole 32-bit words are processed; one to three bytes left at the end stay as they are.
void DecipherSR2Block(u32 key, u32 multiplier, u32 addend, u8* data, u32 length)
{
    u32 pad[128];
    // The first four words come from the key by repeated multiplication and addition, and the
    // remaining ones are derived from them.
    for (u32 i = 0; i < 4; ++i) {
        key = key * multiplier + addend;
        pad[i] = key;
    }
    pad[3] = pad[3] << 1 | (pad[0] ^ pad[2]) >> 31;
    for (u32 i = 4; i < 127; ++i)
        pad[i] = (pad[i - 4] ^ pad[i - 2]) << 1 | (pad[i - 3] ^ pad[i - 1]) >> 31;
    // Reverses the bytes of each word, because the data below is loaded and stored as
    // little-endian.
    for (u32 i = 0; i < 127; ++i)
        pad[i] = pad[i] >> 24 | (pad[i] >> 8 & 0xFF00) | (pad[i] << 8 & 0xFF0000) | pad[i] << 24;
    // The pad becomes a ring of 128 words. Its last word is not filled above, but it is the first
    // one written: pad[127] = pad[0] ^ pad[64]. The next step writes pad[0] from pad[1] and
    // pad[65].
    u32 p = 127;
    for (u32 k = 0; k < length / 4; ++k, ++p) {
        pad[p & 127] = pad[(p + 1) & 127] ^ pad[(p + 65) & 127];
        StoreLE32(data + 4 * k, LoadLE32(data + 4 * k) ^ pad[p & 127]);
    }
}

// base is the file position of the block that is walked from memory; OnEntry subtracts it from
// stored offsets.
cARWExtProps::cARWExtProps(u32 base) : baseOffset(base)
{
    ResetMultipliers();
}

void cARWExtProps::ResetMultipliers()
{
    // Four values of 1.0 stand for no balance: a block walked without the balance tag hands them
    // on, and Load then uses its fallback.
    for (double& m : multipliers)
        m = 1.0;
}

bool cARWExtProps::OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset)
{
    // Stored offsets are file offsets: other values are not fetched, as
    // they would be looked for at the wrong place of the block.
    if (tag != kArwTagSr2Balance)
        return inlineData ? cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset) : true;
    // The balance is four 16-bit values; an entry of another size is passed over without failing
    // the walk.
    if (size != 8)
        return true;
    u8 v[8];
    // With a base of 40000, a value stored at 40120 is read at position 120 of the block. An
    // offset before the base is refused first, as the unsigned subtraction would wrap around.
    if (valueOffset < baseOffset || !stream || !stream->Seek((i64)(valueOffset - baseOffset)) ||
        !stream->ReadExact(v, 8))
        return false;
    for (i32 i = 0; i < 4; ++i)
        multipliers[i] = ReadShort(v + 2 * i);
    return true;
}

cPictARW::cPictARW() : cRawTiffTags(kArwTags)
{
    Reset();
}

cPictARW::~cPictARW() {}

bool cPictARW::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictARW>(stream, info);
}

void cPictARW::Reset()
{
    // Parse and LoadEmbeddedPreview both begin with this, so an object used for a second file
    // keeps nothing of the first. Levels and SR2 fields of 0 mean not given; factors and balance
    // of 1.0 change nothing.
    ResetTags();
    area = RawActiveArea{0, 0, 0, 0};
    for (double& w : whiteBalance)
        w = 1.0;
    a100 = 0;
    blackLevel = whiteLevel = 0;
    for (double& f : factors)
        f = 1.0;
    levels14 = 0;
    power = kRawGammaPower;
    sr2Key = sr2Length = sr2Offset = 0;
    firstNextIfd = 0;
}

void cPictARW::OnModel(const u8* data, i32 size)
{
    if (!data)
        return;
    // A camera that is not in the table keeps the values from Reset.
    for (const sArwModel& m : kArwModels) {
        bool hit = false;
        for (const char* name : m.names)
            hit = hit || (name && ArwModelMatches(name, data, size));
        if (!hit)
            continue;
        if (m.right)
            area.right = m.right;
        if (m.black)
            blackLevel = m.black;
        if (m.white)
            whiteLevel = m.white;
        for (i32 c = 0; c < 3; ++c)
            if (m.factor[c] != 0)
                factors[c] = m.factor[c];
        if (m.flags & kRowScaleGreenBlue) {
            // Multiplies instead of setting, so it has to follow the loop above, which would
            // overwrite it if the row also gave factors.
            factors[1] *= 0.9;
            factors[2] *= 0.9;
        }
        if (m.power != 0)
            power = m.power;
        if (m.flags & kRow14Bit)
            levels14 = 1;
        if (m.flags & kRowA100)
            a100 = 1;
        return;
    }
}

// Answers whether an MRW block starts at o, not whether a balance was found. False, also when the
// head cannot be read, lets OnTag try the place as a directory; a cut or incomplete block still
// answers true and leaves the balance alone.
bool cPictARW::ReadMrwBlock(cFileIOTarget* s, u64 o)
{
    u8 head[8];
    if (!s->Seek((i64)o) || !s->ReadExact(head, 8) || head[0] != 0 || head[1] != 'M' || head[2] != 'R')
        return false;
    // The fourth byte gives the byte order of the lengths and values in this block, independently
    // of the TIFF file's.
    const bool be = head[3] == 'M';
    const u64 n = Load32(head + 4, be);
    // The same as n < 17; testing n < 9 first keeps n - 8 from wrapping below zero.
    if (n < 9 || n - 8 < 9)
        return true;
    // Sub-blocks follow until the white-balance one, within the block and
    // the file.
    const u64 end = o + 8 + n;
    u64 at = o + 8;
    for (;;) {
        u8 sub[8];
        if (at + 8 > end || !s->Seek((i64)at) || !s->ReadExact(sub, 8))
            return true;
        if (sub[1] == 'W' && sub[2] == 'B' && sub[3] == 'G')
            break;
        const u64 m = Load32(sub + 4, be);
        // A sub-block cannot be longer than the block. Each turn moves on by at least the 8 header
        // bytes, so the loop comes to an end.
        if (m > n - 8)
            return true;
        at += 8 + m;
    }
    u8 wb[8];
    // The values start 12 bytes into the sub-block: its 8-byte header and 4 more bytes are
    // skipped.
    if (!s->Seek((i64)(at + 12)) || !s->ReadExact(wb, 8))
        return true;
    // Kept in stored order; Load pairs them with the cells of the colour pattern by position.
    for (i32 i = 0; i < 4; ++i)
        whiteBalance[i] = Load16(wb + 2 * i, be);
    return true;
}

// For the MRW tag the position itself is wanted, not the data it points to, so the entry is turned
// into a 4-byte value for OnTag.
bool cPictARW::OnEntry(u32 tag, u32 type, const u8* inlineData, u64 size, u64 valueOffset)
{
    if (tag != kArwTagMrwOffset)
        return cTiffGeneric::OnEntry(tag, type, inlineData, size, valueOffset);
    u8 v[4];
    if (inlineData)
        memcpy(v, inlineData, 4);
    else if (bigEndian)
        StoreBE32(v, (u32)valueOffset);
    else
        StoreLE32(v, (u32)valueOffset);
    return OnTag(tag, type, v, 4);
}

bool cPictARW::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    const sTiffTagValue v = {tag, type, data, size};
    switch (tag) {
    case kTagBits:
        if (!cRawTiffTags::OnTag(tag, type, data, size))
            return false;
        // The model's levels are in 14-bit units until the sensor's depth
        // is known.
        if (levels14 && bitsPerSample <= 13) {
            // With 12 bits, black 544 and white 16384 become 136 and 4096. Clearing levels14 keeps
            // a later BitsPerSample tag from shifting them again. The model has to be known by
            // then, which holds for the sub-IFD because Parse walks it after the main directory.
            levels14 = 0;
            blackLevel >>= 14 - bitsPerSample;
            whiteLevel >>= 14 - bitsPerSample;
        }
        return true;
    case kArwTagSr2Offset:
        return GetLong(v, &sr2Offset) || RefuseTag("the SR2 offset cannot be read");
    case kArwTagSr2Length:
        return GetLong(v, &sr2Length) || RefuseTag("the SR2 length cannot be read");
    case kArwTagSr2Key:
        if (size != 4)
            return RefuseTag("the SR2 key is not 4 bytes");
        sr2Key = ReadLong(data);
        return true;
    case kArwTagSr2Block: {
        // Offset, length and key must have been read before this tag. If one is missing or 0, the
        // block is skipped without an error.
        if (!sr2Offset || !sr2Length || !sr2Key)
            return true;
        // Added as 64-bit numbers, so a large offset and length cannot wrap past the check.
        if ((u64)sr2Offset + sr2Length > streamSize)
            return RefuseTag("the SR2 block runs past the end of the file");
        _typebuf<u8> block;
        if (!block.ResizeByteBuffer(sr2Length))
            return RefuseTag("out of memory for the SR2 block");
        if (!stream->Seek(sr2Offset) || !stream->ReadExact(block.data, sr2Length))
            return RefuseTag("the SR2 block cannot be read");
        DecipherSR2Block(sr2Key, kArwSr2Multiplier, kArwSr2Addend, block.data, sr2Length);
        cBufWrapperIO in(block.data, sr2Length, false);
        // The block's stored offsets count from the start of the file, hence the base. If the walk
        // fails, the present white balance stays.
        cARWExtProps properties(sr2Offset);
        // Offsets up to the block's end in the file pass the walker's check.
        if (properties.ParseIFD(&in, bigEndian != 0, false, 0, (u64)sr2Offset + sr2Length))
            for (i32 i = 0; i < 4; ++i)
                whiteBalance[i] = properties.multipliers[i];
        return true;
    }
    case kArwTagMrwOffset:
    case kArwTagPrivateData: {
        if (size != 4)
            return true;
        const u32 at = ReadLong(data);
        // The place is tried as an MRW block first. Otherwise it is walked as a directory, unless
        // walked.Enter turns it down.
        if (ReadMrwBlock(stream, at) || !walked.Enter(at))
            return true;
        // The private IFD's own failure is ignored, and leaves no reason
        // behind for a later one to hide behind.
        const u32 code = errorCode;
        const sRefusal why = cTiffGeneric::refusal;
        // Runs on this same object, so tags in the private directory, the SR2 ones included, reach
        // OnTag and fill the same members.
        ParseIFD(stream, bigEndian != 0, false, at, streamSize);
        errorCode = code;
        cTiffGeneric::refusal = why;
        return true;
    }
    default:
        return cRawTiffTags::OnTag(tag, type, data, size);
    }
}

bool cPictARW::Parse(cFileIOTarget* s, bool load)
{
    Reset();
    ClearRefusal();
    if (!s)
        return cPictBase::Refuse(kArwBadTiff, "no stream");
    bool another = false;
    // another separates a readable file that is not this format from a TIFF structure that could
    // not be walked.
    if (!WalkMakersFile(s, &another))
        return another ? cPictBase::Refuse(kArwNotArw, "not a Sony RAW file")
                       : cPictBase::Refuse(kArwBadTiff, cTiffGeneric::GetRefusal().Text());
    firstNextIfd = NextIFDOffset();
    if (!subIfds.count)
        return cPictBase::Refuse(kArwNoSubIfd, "the file has no sub-IFD");
    if (a100) {
        // The sensor data lies where the sub-IFD offset points.
        if (!stripOffsets.ResizeByteBuffer(1))
            return cPictBase::Refuse(kArwNoMemory, "out of memory");
        stripOffsets.data[0] = subIfds.data[0];
        // Any byte counts collected so far do not describe this data. Load replaces them with the
        // length from the offset to the end of the file.
        stripByteCounts.BufFree();
        sensorHeight += kArwA100ExtraRows;
        bitsPerSample = 12;
        if (load) {
            // The pattern is fixed for this camera and set only for loading, which is why
            // ReadHeader does not ask for one when a100 is set.
            const u8 cells[4] = {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue};
            if (!CfaPatternSet(&pattern, 2, 2, cells))
                return cPictBase::Refuse(kArwNoMemory, "out of memory");
            compression = kArwCompressionSony;
        }
    } else {
        // Only the first sub-IFD is walked, and what its tags set replaces what the main directory
        // set.
        if (!walked.Enter(subIfds.data[0]) || !ParseIFD(s, bigEndian != 0, false, subIfds.data[0], GetStreamSize()))
            return cPictBase::Refuse(kArwBadTiff, cTiffGeneric::GetRefusal().Refused()
                                                      ? cTiffGeneric::GetRefusal().Text()
                                                      : "the sub-IFD cannot be walked");
    }
    if (!sensorWidth || !sensorHeight || !bitsPerSample || !stripOffsets.count)
        return cPictBase::Refuse(kArwNoSize, "the sensor size, depth or strips are missing");
    if (load && !pattern.cells.count)
        return cPictBase::Refuse(kArwNoSize, "the file has no colour filter pattern");
    return true;
}

bool cPictARW::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!Parse(s, false))
        return false;
    // Parse checks the pattern only when loading, so the header path does it here; a file that
    // Load would refuse for this is then not accepted by its header.
    if (!a100 && !pattern.cells.count)
        return cPictBase::Refuse(kArwNoSize, "the file has no colour filter pattern");
    if (info) {
        info->width = sensorWidth;
        info->height = sensorHeight;
        // Says only that a preview is named; whether it decodes shows in LoadEmbeddedPreview.
        info->hasEmbeddedPreview = previewOffset != 0;
    }
    return true;
}

// Fills the whole sensor from one stream of coded differences, column by column from the right
// edge to the left.
bool cPictARW::DecodeHuffman(cFileIOTarget* s, u64 pos, u16* sensor)
{
    // Entry 0 holds the number of bits to look up, and the codes follow from entry 1. A code of
    // length L fills 32768 >> L entries, so 0x201 with length 2 takes 8192; the eighteen codes
    // together fill exactly 32768.
    u16 table[1 + 32768];
    table[0] = kArwHuffmanBits;
    u32 at = 1;
    for (u16 code : kArwCodes)
        for (u32 k = 0; k < (32768u >> (code >> 8)); ++k)
            table[at++] = code;
    if (!s->Seek((i64)pos))
        return cPictBase::Refuse(kArwShortData, "a strip cannot be read");
    StreamBitState bits;
    StreamBitStateInit(&bits, s);
    const i64 w = sensorWidth, h = sensorHeight;
    // One running value for the whole sensor: it is not reset between columns, so a wrong
    // difference would shift all samples after it.
    i32 v = 0;
    for (i64 col = w - 1; col >= 0; --col) {
        // Even rows come first; when row reaches h + kArwHuffmanExtraRows it restarts at 1 for the
        // odd ones. Rows from h on are decoded to keep the running value and the bit position
        // right, but are not stored.
        for (i64 row = 0; row <= h + kArwHuffmanExtraRows;) {
            const u32 n = ReadStreamBits(table[0], table + 1, &bits);
            i32 diff;
            // Length 16 stands for -32768 and has no bits of its own after the code.
            if (n == 16) {
                diff = -32768;
            } else if (n == 0) {
                diff = 0;
            } else {
                const u32 value = ReadStreamBits(n, 0, &bits);
                // A field whose top bit is clear stands for a negative difference. With n = 3, 101
                // gives 5 and 010 gives 2 + 1 - 8 = -5.
                diff = (value >> (n - 1)) & 1 ? (i32)value : (i32)value + 1 - (1 << n);
            }
            // Once the data has run out the last value is repeated, so a cut strip still fills the
            // sensor.
            if (bits.endOfData)
                diff = 0;
            v += diff;
            if (v < 0 || v > (i32)kArwCodedMax)
                return cPictBase::Refuse(kArwCodedValue, "a coded sample lies outside 0 to 4095");
            if (row < h)
                sensor[row * w + col] = (u16)v;
            row += 2;
            if (row == h + kArwHuffmanExtraRows)
                row = 1;
        }
    }
    return true;
}

// Unpacks the form with one byte a sample. A block of 128 bits describes 16 samples in every
// second column, so two blocks in turn fill 32 neighbouring columns.
bool cPictARW::DecodeBlocks(cFileIOTarget* s, u64 pos, u16* out, u64 rows)
{
    const i64 w = sensorWidth;
    // Two spare bytes after the row: the last value of a block reads a
    // 16-bit word from its last byte.
    _typebuf<u8> row;
    if (!row.ResizeByteBuffer(w + 2))
        return cPictBase::Refuse(kArwNoMemory, "out of memory for a row");
    if (!s->Seek((i64)pos))
        return cPictBase::Refuse(kArwShortData, "a strip cannot be read");
    const bool be = bigEndian != 0;
    for (u64 r = 0; r < rows; ++r) {
        if (!s->ReadExact(row.data, (u32)w))
            return cPictBase::Refuse(kArwShortData, "a strip ends early");
        u16* dst = out + r * w;
        const u8* block = row.data;
        // c0 runs 0, 1, 32, 33, 64 and so on. The limit w - 30 keeps the last sample of a block,
        // at c0 + 30, inside the row.
        for (i64 c0 = 0; c0 < w - 30; c0 += (c0 & 1) ? 31 : 1, block += kArwBlockBytes) {
            const u32 x = Load32(block, be);
            // Two 11-bit values, the largest and smallest sample, then two 4-bit numbers saying
            // which of the 16 samples they are.
            const u32 mx = x & 0x7FF, mn = (x >> 11) & 0x7FF, imax = (x >> 22) & 15, imin = (x >> 26) & 15;
            const i32 span = (i32)mx - (i32)mn;
            u32 sh = 0;
            // Finds the step with which 7 bits cover the span, at most 16. A span of 1000 gives sh
            // = 3: steps of 8 reach 127 * 8 = 1016.
            while (sh < 4 && span >= (128 << sh))
                ++sh;
            // The 7-bit offsets begin right after the 30 header bits; fourteen of them end exactly
            // at bit 128. If imax and imin are equal there are fifteen, and the last one begins at
            // bit 128, behind the block.
            u32 bit = 30;
            for (u32 i = 0; i < 16; ++i) {
                u32 value;
                if (i == imax) {
                    value = mx;
                } else if (i == imin) {
                    value = mn;
                } else {
                    value = (((u32)Load16(block + (bit >> 3), be) >> (bit & 7)) & 0x7F) << sh;
                    value += mn;
                    if (value > kArwBlockMax)
                        value = kArwBlockMax;
                    bit += 7;
                }
                // Halving brings the 11-bit value down to 10 bits: 2047 is stored as 1023.
                dst[c0 + 2 * i] = (u16)(value >> 1);
            }
        }
    }
    return true;
}

bool cPictARW::Load(cFileIOTarget* s)
{
    ClearPixels();
    if (!Parse(s, true))
        return false;
    const u64 w = sensorWidth, h = sensorHeight;
    // Checked before the sensor buffer is sized from these sides, which come from the file.
    if (w * h > (u64)kPictMaxPixels)
        return cPictBase::Refuse(kArwTooLarge, "the sensor is too large");

    // White balance by colour, the later green winning; none gives the
    // fallback.
    double m[4] = {1.0, 1.0, 1.0, 1.0};
    if (pattern.cells.count == 4) {
        double byCell[4] = {0, 0, 0, 0};
        // whiteBalance[k] belongs to cell k of the 2 x 2 pattern. A colour that no cell names
        // keeps 0. With any other number of cells the multipliers stay 1.0 and the fallback below
        // applies.
        for (i32 k = 0; k < 4; ++k) {
            if (pattern.cells.data[k] > 3)
                return cPictBase::Refuse(kArwBadColour, "the colour filter names an unknown colour");
            byCell[pattern.cells.data[k]] = whiteBalance[k];
        }
        m[0] = byCell[0];
        m[1] = byCell[1];
        m[2] = byCell[2];
        m[3] = byCell[1];
    }
    if (m[0] == 1.0 && m[2] == 1.0) {
        m[0] = 1.4;
        m[1] = m[3] = 1.0;
        m[2] = 1.1;
    }
    // The camera's factors also apply to the fallback: 1.4 and 1.1 with factors 1.7 and 1.3 become
    // 2.38 for red and 1.43 for blue.
    m[0] *= factors[0];
    m[1] *= factors[1];
    m[2] *= factors[2];
    m[3] *= factors[1];
    double mn = m[0] < m[1] ? m[0] : m[1];
    mn = m[2] < mn ? m[2] : mn;
    // A zero would be divided by in ratio below, so the whole balance is given up for a neutral
    // one.
    if (mn == 0) {
        mn = 1.0;
        for (double& x : m)
            x = 1.0;
    }

    const u64 size = GetStreamSize();
    const i64 strips = stripOffsets.count;
    // Only a single strip can do without a byte count, as it is taken to run to the end of the
    // file. The A100 path of Parse relies on this.
    if (!stripByteCounts.count) {
        if (strips != 1 || stripOffsets.data[0] >= size)
            return cPictBase::Refuse(kArwBadLayout, "strips without byte counts");
        if (!stripByteCounts.ResizeByteBuffer(1))
            return cPictBase::Refuse(kArwNoMemory, "out of memory");
        stripByteCounts.data[0] = (u32)(size - stripOffsets.data[0]);
    }
    if (compression != kArwCompressionNone && compression != kArwCompressionSony)
        return cPictBase::Refuse(kArwBadLayout, "the compression is not one of the camera's");
    // Without RowsPerStrip one strip holds all rows.
    const u64 perStrip = rowsPerStrip ? rowsPerStrip : h;
    u64 largest = 0;
    i64 used = 0;
    // Counts only strips that start inside the sensor: with 4000 rows and 1500 a strip, those at
    // rows 0, 1500 and 3000 are used and a fourth is ignored.
    for (i64 k = 0; k < strips && (u64)k * perStrip < h; ++k, ++used) {
        if ((u64)stripOffsets.data[k] + stripByteCounts.data[k] > size)
            return cPictBase::Refuse(kArwOutside, "a strip runs past the end of the file");
        if (stripByteCounts.data[k] > largest)
            largest = stripByteCounts.data[k];
    }
    // Every form takes a bit of its strips or more a sample (a coded one
    // its code of two bits or more, a plain one 12 or 16).
    if (!RawPiecesHoldSamples(w * h, 8, size, stripOffsets.data, used, stripByteCounts.data, stripByteCounts.count))
        return cPictBase::Refuse(kArwShortData, "the sensor data is too short for the sensor");
    _typebuf<u16> sensor;
    if (!sensor.ResizeByteBuffer((i64)(w * h)))
        return cPictBase::Refuse(kArwNoMemory, "out of memory for the sensor data");
    _typebuf<u8> buffer;
    for (i64 k = 0; k < used; ++k) {
        const u64 first = (u64)k * perStrip;
        // The last strip may hold fewer rows than the others.
        const u64 rows = h - first < perStrip ? h - first : perStrip;
        const u64 b = stripByteCounts.data[k], pos = stripOffsets.data[k];
        u16* out = sensor.data + first * w;
        // Under Sony's compression value the byte count tells the forms apart. For 6000 x 4000
        // samples, 36000000 bytes are packed 12-bit samples, 24000000 bytes are blocks, and any
        // other count is taken as Huffman data.
        if (compression == kArwCompressionSony && b != w * rows * 3 / 2) {
            if (b == w * rows) {
                if (!DecodeBlocks(s, pos, out, rows))
                    return false;
                continue;
            }
            // Each coded strip describes every row of the sensor.
            if (used != 1)
                return cPictBase::Refuse(kArwBadLayout, "coded sensor data in more than one strip");
            // Gets the start of the sensor, not out, since this form is not divided by strips.
            if (!DecodeHuffman(s, pos, sensor.data))
                return false;
            continue;
        }
        if (compression == kArwCompressionNone && b != w * rows * 2)
            return cPictBase::Refuse(kArwBadLayout, "a strip's byte count does not match its rows");
        // Allocated once, at the size of the largest strip, and only when a strip needs it; the
        // two coded forms read from the stream directly.
        if (!buffer.data && !buffer.ResizeByteBuffer((i64)largest))
            return cPictBase::Refuse(kArwNoMemory, "out of memory for a strip");
        if (!s->Seek((i64)pos) || !s->ReadExact(buffer.data, (u32)b))
            return cPictBase::Refuse(kArwShortData, "a strip cannot be read");
        const u8* p = buffer.data;
        const u64 n = w * rows;
        if (compression == kArwCompressionNone) {
            // The byte order follows levels14 and not the order of the TIFF file.
            for (u64 i = 0; i < n; ++i)
                out[i] = levels14 ? LoadLE16(p + 2 * i) : LoadBE16(p + 2 * i);
            continue;
        }
        // Three bytes hold two 12-bit samples. The bytes 12 34 56 (hex) give 123 and 456 in a
        // big-endian file, 412 and 563 in a little-endian one.
        for (u64 i = 0; i < n; i += 2, p += 3) {
            const u32 b0 = p[0], b1 = p[1], b2 = i + 1 < n ? p[2] : 0;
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
    }
    buffer.BufFree();

    // A declared depth of 8 is treated as 12 bits, so without a model's white level white is 4095;
    // a depth of 14 gives 16383.
    const u32 bits = bitsPerSample == 8 ? 12 : bitsPerSample;
    const u32 white = whiteLevel ? whiteLevel : (1u << bits) - 1;
    // Scales the smallest multiplier so that white lands on 65536. Balance values 2048, 1024 and
    // 1536 with white 4096 give a ratio of 16 / 1024, and so the multipliers 32, 16 and 24.
    const double ratio = 65536.0 / white / mn;
    cBayerFilter* filter = CreateBayerFilter(pattern);
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    // d only points to the sensor samples and the filter. Both belong to this method and must live
    // until Develop returns.
    d.sensor = &sensor;
    d.width = (i64)w;
    d.height = (i64)h;
    d.filter = filter;
    d.cfaRows = pattern.rows;
    d.cfaColumns = pattern.columns;
    d.area = area;
    d.black = blackLevel;
    d.white = white;
    d.multipliers[0] = m[0] * ratio;
    d.multipliers[1] = m[1] * ratio;
    d.multipliers[2] = m[2] * ratio;
    d.multipliers[3] = m[1] * ratio;
    d.power = power;
    SetIs16(true);
    cRawDevelopment development;
    sRefusal why;
    const bool ok = development.Develop(this, &d, s, &why);
    delete filter;
    // The development reports into why, and its reason is copied into this picture's own refusal.
    return ok || cPictBase::Refuse(why.code, why.Text());
}

bool cPictARW::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    Reset();
    ClearRefusal();
    if (!s)
        return cPictBase::Refuse(kArwBadTiff, "no stream");
    // A negative size from the stream counts as 0 instead of turning into a huge unsigned one.
    const i64 size = s->GetSize();
    if (!ParseHeader(s, size > 0 ? (u64)size : 0) || !makeMatched)
        return cPictBase::Refuse(kArwNotArw, "not a Sony RAW file");
    // Position and length come from the main directory's walk. A file without a following
    // directory is treated as having no preview.
    if (!NextIFDOffset() || !previewOffset || !previewLength)
        return cPictBase::Refuse(kArwNoPreview, "the file has no preview");
    if (LoadFittedJpegPreview(s, previewOffset, previewLength, 0, dst, maxWidth, maxHeight))
        return true;
    // The preview loader leaves its reason in the thread's refusal; it is copied to the picture,
    // with a general one when the code is 0.
    const sRefusal& why = ThreadRefusal();
    return cPictBase::Refuse(why.code ? why.code : kArwNoPreview,
                             why.code ? why.Text() : "the preview does not decode");
}
