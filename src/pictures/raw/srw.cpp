/*
 * Reads Samsung RAW files: walks IFD0 and its two sub-IFDs, decodes the strips into one array of
 * 16-bit samples and passes that to the shared development. Parse resets the object and fills in
 * the size, strips, filter pattern and model settings; its preview argument decides which sub-IFD
 * is walked first. Load then sends each strip to DecodeHuffman, DecodeBlocks or DecodeRows, or
 * unpacks it directly. DecodeRows and DecodeBlocks share the WordBitState reader, which must be
 * set up again after each seek. LoadEmbeddedPreview goes through Parse too but decodes no sensor
 * data.
 */
#include "srw.h"

#include "fittedpreview.h"
#include "rawfamily.h"
#include "streambits.h"

#include "base/byteorder.h"

#include <new>
#include <string.h>

namespace {

// The tags read the shared way.
const sRawTagSet kSrwTags = {256,
                             257,
                             kRawReadsBits | kRawReadsCompression | kRawReadsSamples | kRawReadsStrips |
                                 kRawReadsSubIfds | kRawReadsPreview | kRawReadsCfaRepeat | kRawReadsModel,
                             {"SAMSUNG", 0},
                             "the camera is not a Samsung",
                             "a DNG file is not read as SRW"};

// Margins, packing and filter by model: a row applies when the Model
// value holds at least its minimum of bytes and begins with its bytes
// (the 0 included where the row has one).
struct sSrwModel {
    // May hold 0 bytes that count in the comparison, which is why the length is a field and not
    // taken with strlen.
    const char* bytes;
    u8 length;
    u8 minimum;
    u8 left;
    u8 right;
    u8 top;
    u8 bottom;
    u8 msbFirst;
    u8 ownPattern;
};

// No row's bytes begin another row's bytes, so the order does not matter. The closing 0 or space
// sees to that: "NX20" with its 0 cannot match "NX200" or "NX2000". The minimum is at least the
// length in each row, which OnModel needs for its compare.
const sSrwModel kSrwModels[] = {
    {"NX mini", 7, 8, 96, 25, 17, 0, 0, 0},  {"EX2F", 4, 5, 0, 105, 0, 10, 0, 0},
    {"EK-GN120\0", 9, 9, 0, 8, 0, 19, 0, 1}, {"WB2000", 6, 6, 0, 11, 2, 2, 0, 0},
    {"NX2000", 6, 7, 1, 0, 0, 20, 0, 0},     {"NX1000", 6, 7, 46, 57, 2, 60, 0, 0},
    {"NX20\0", 5, 5, 46, 57, 2, 60, 0, 0},   {"NX200\0", 6, 6, 46, 57, 2, 60, 0, 0},
    {"NX210\0", 6, 6, 46, 57, 2, 60, 0, 0},  {"NX10 ", 5, 5, 8, 8, 8, 0, 1, 0},
    {"NX11 ", 5, 5, 8, 8, 8, 0, 1, 0},       {"NX100 ", 6, 6, 8, 8, 8, 0, 1, 0},
    {"NX30\0", 5, 5, 0, 9, 0, 20, 0, 0},     {"EX1    \0", 8, 8, 0, 6, 0, 20, 0, 0},
    {"NX300\0", 6, 6, 1, 9, 0, 20, 0, 0},    {"NX3000", 6, 7, 97, 32, 37, 26, 0, 0},
};

const u8 kEkGn120Cells[4] = {kCfaGreen, kCfaRed, kCfaBlue, kCfaGreen};

// The Huffman codes of compression 32772: code length in the high byte,
// difference length in the low one.
const u16 kSrwCodes[14] = {0x304, 0x307, 0x206, 0x205, 0x403, 0x600, 0x709,
                           0x80A, 0x90B, 0xA0C, 0xA0D, 0x501, 0x408, 0x402};

// A sample of the sensor array; rows above it and columns outside the
// row read 0.
inline i32 SampleAt(const u16* sensor, i64 w, i64 r, i64 c)
{
    // There is no check against the bottom, as the callers ask only for rows above the one they
    // are decoding.
    return r < 0 || c < 0 || c >= w ? 0 : sensor[r * w + c];
}

// The next n bits as an n-bit two's-complement number.
inline i32 SignedBits(u32 n, WordBitState* s)
{
    if (n == 0 || n > 32)
        return 0;
    // With 4 bits, 0101 is 5 and 1101 is 13 - 16 = -3. The subtraction is done in 64 bits because
    // n may be 32.
    const u32 v = ReadWordBits(n, s);
    return (v >> (n - 1)) & 1 ? (i32)((i64)v - ((i64)1 << n)) : (i32)v;
}

} // namespace

// Drops any bits and bytes still held. The reader takes whole chunks ahead, so the stream's
// position says nothing about the bits used; a decoder that seeks has to call this before its next
// take.
void WordBitStateInit(WordBitState* s, cFileIOTarget* stream)
{
    s->bitBuffer = 0;
    s->bitCount = 0;
    s->stream = stream;
    s->bytesRead = 0;
    s->next = s->filled = 0;
}

// One little-endian word from the read-ahead chunk; false when fewer than
// four bytes are left.
static bool NextWord(WordBitState* s, u32* word)
{
    // Up to three leftover bytes move to the front so that a word can span two chunks. The loop
    // goes on because one Read may deliver fewer than four bytes.
    if (s->filled - s->next < 4) {
        const u32 left = s->filled - s->next;
        memmove(s->chunk, s->chunk + s->next, left);
        s->next = 0;
        s->filled = left;
        while (s->filled < 4 && s->stream) {
            const u32 got = s->stream->Read(s->chunk + s->filled, kWordBitsChunk - s->filled);
            if (got == 0 || got > kWordBitsChunk - s->filled)
                break;
            s->filled += got;
        }
        if (s->filled < 4)
            return false;
    }
    *word = LoadLE32(s->chunk + s->next);
    s->next += 4;
    return true;
}

// Takes bits from the top of each little-endian word downwards: after the word 0xA0000000, a take
// of 2 gives 2. When the data ends it returns 0 and leaves the state as it was, so callers see
// zeros and no error.
u32 ReadWordBits(u32 n, WordBitState* s)
{
    if (n == 0 || n > 32)
        return 0;
    // A refill happens with at most 31 bits left, so the buffer holds no more than 63 and one word
    // is enough for a take of up to 32.
    if (n > s->bitCount) {
        u32 word;
        if (!NextWord(s, &word))
            return 0;
        s->bitBuffer = s->bitBuffer << 32 | word;
        s->bitCount += 32;
        // Counts whole words moved into the bit buffer, not the bytes read ahead; DecodeBlocks
        // finds its next row from it.
        s->bytesRead += 4;
    }
    // The left shift pushes out bits used earlier, which stay in the buffer above bitCount.
    const u32 v = (u32)((s->bitBuffer << (64 - s->bitCount)) >> (64 - n));
    s->bitCount -= n;
    return v;
}

cPictSRW::cPictSRW() : cRawTiffTags(kSrwTags)
{
    Reset();
}

cPictSRW::~cPictSRW() {}

bool cPictSRW::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictSRW>(stream, info);
}

// A row table position of 0 stands for an absent tag, and DecodeRows refuses on it.
void cPictSRW::Reset()
{
    ResetTags();
    area = RawActiveArea{0, 0, 0, 0};
    rowTable = 0;
    msbFirst = 0;
}

void cPictSRW::OnModel(const u8* data, i32 size)
{
    if (!data)
        return;
    for (const sSrwModel& m : kSrwModels) {
        // The size test comes first so that the compare stays within the value.
        if (size < m.minimum || memcmp(data, m.bytes, m.length))
            continue;
        area = RawActiveArea{m.left, m.right, m.top, m.bottom};
        msbFirst = m.msbFirst;
        // If the pattern cannot be set, it is emptied, so that Parse sees it as missing rather
        // than half filled.
        if (m.ownPattern && !CfaPatternSet(&pattern, 2, 2, kEkGn120Cells))
            pattern.cells.BufFree();
        return;
    }
}

bool cPictSRW::OnTag(u32 tag, u32 type, const u8* data, i32 size)
{
    if (tag != kSrwTagRowTable)
        return cRawTiffTags::OnTag(tag, type, data, size);
    const sTiffTagValue v = {tag, type, data, size};
    return GetLong(v, &rowTable) || RefuseTag("the row table position cannot be read");
}

bool cPictSRW::WalkSubIfd(cFileIOTarget* s, u32 at)
{
    // The same IFD twice (or IFD0 again) is walked once.
    if (!walked.Enter(at))
        return true;
    if (ParseIFD(s, bigEndian != 0, false, at, GetStreamSize()))
        return true;
    return cPictBase::Refuse(kSrwBadTiff, cTiffGeneric::GetRefusal().Refused() ? cTiffGeneric::GetRefusal().Text()
                                                                               : "a sub-IFD cannot be walked");
}

// For the sensor data the second sub-IFD is walked first and the first only if no filter pattern
// has turned up. For the preview the order is reversed, and a pattern found by then sends the walk
// into the second one as well.
bool cPictSRW::Parse(cFileIOTarget* s, bool preview)
{
    Reset();
    ClearRefusal();
    if (!s)
        return cPictBase::Refuse(kSrwBadTiff, "no stream");
    bool another = false;
    if (!WalkMakersFile(s, &another))
        return another ? cPictBase::Refuse(kSrwNotSrw, "not a Samsung RAW file")
                       : cPictBase::Refuse(kSrwBadTiff, cTiffGeneric::GetRefusal().Text());
    // Enters IFD0 itself, so a sub-IFD offset that points back to it is not walked again.
    walked.Enter(GetIFDOffset());
    if (subIfds.count != 2)
        return cPictBase::Refuse(kSrwNoSubIfds, "the file does not have two sub-IFDs");
    // IFD0's two offsets are kept: a sub-IFD with a sub-IFD tag of its own
    // replaces the array while it is walked.
    const u32 sub[2] = {subIfds.data[0], subIfds.data[1]};
    if (preview) {
        if (!WalkSubIfd(s, sub[0]))
            return false;
        return !pattern.cells.count || WalkSubIfd(s, sub[1]);
    }
    if (!WalkSubIfd(s, sub[1]))
        return false;
    if (!pattern.cells.count && !WalkSubIfd(s, sub[0]))
        return false;
    // Load counts on these being present: it shifts by the bit depth, indexes the strips and
    // builds its filter from the pattern.
    if (!sensorWidth || !sensorHeight || !bitsPerSample || !stripOffsets.count || !pattern.cells.count)
        return cPictBase::Refuse(kSrwNoSize, "the sensor size, depth, strips or colour filter are missing");
    return true;
}

bool cPictSRW::ReadHeader(cFileIOTarget* s, PictHeaderInfo* info)
{
    if (!Parse(s, false))
        return false;
    if (info) {
        // This is the whole sensor array; the model's margins are applied only when Load passes
        // them to the development.
        info->width = sensorWidth;
        info->height = sensorHeight;
        info->hasEmbeddedPreview = 1;
    }
    return true;
}

// Decodes a strip whose rows are found through a table of 32-bit offsets, counted from the start
// of the strip. Samples come in groups of 16 with four difference lengths that carry over from
// group to group and start afresh in each row.
bool cPictSRW::DecodeRows(cFileIOTarget* s, u64 pos, u64 count, u64 strip, u16* sensor, u64 first, u64 rows)
{
    if (!rowTable)
        return cPictBase::Refuse(kSrwNoRowTable, "a row-coded strip without its row table");
    const i64 w = sensorWidth;
    _typebuf<u8> table;
    // The table has rowsPerStrip entries of 4 bytes for each strip, so with 16 rows per strip the
    // entries of strip 2 begin 128 bytes in.
    const u64 tableAt = (u64)rowTable + (u64)rowsPerStrip * strip * 4;
    if (tableAt + rows * 4 > GetStreamSize() || !table.ResizeByteBuffer((i64)(rows * 4)))
        return cPictBase::Refuse(kSrwShortData, "the row table lies outside the file");
    if (!s->Seek((i64)tableAt) || !s->ReadExact(table.data, (u32)(rows * 4)))
        return cPictBase::Refuse(kSrwShortData, "the row table cannot be read");
    WordBitState* bits = new (std::nothrow) WordBitState;
    if (!bits)
        return cPictBase::Refuse(kSrwNoMemory, "out of memory");
    for (u64 i = 0; i < rows; ++i) {
        const u64 at = LoadLE32(table.data + 4 * i);
        if (at >= count) {
            delete bits;
            return cPictBase::Refuse(kSrwBadRowOffset, "a row offset lies outside its strip");
        }
        if (!s->Seek((i64)(pos + at))) {
            delete bits;
            return cPictBase::Refuse(kSrwShortData, "a strip cannot be read");
        }
        WordBitStateInit(bits, s);
        const i64 r = (i64)(first + i);
        u16* row = sensor + r * w;
        i32 len[4];
        // The first two rows of a strip start with longer differences than the later ones.
        for (i32& l : len)
            l = i < 2 ? 7 : 4;
        for (i64 x = 0; x < w; x += 16) {
            const u32 dir = ReadWordBits(1, bits);
            u32 codes[4];
            for (u32& c : codes)
                c = ReadWordBits(2, bits);
            // Code 0 keeps a length, 1 raises it by one, 2 lowers it by one, and 3 replaces it
            // with the next 4 bits.
            for (i32 k = 0; k < 4; ++k) {
                if (codes[k] == 1)
                    ++len[k];
                else if (codes[k] == 2)
                    --len[k];
                else if (codes[k] == 3)
                    len[k] = (i32)ReadWordBits(4, bits);
            }
            for (i32 j = 0; j < 16; ++j) {
                // The eight even columns come first, then the odd ones. Each length serves four of
                // them: columns 0 to 6 even, 8 to 14 even, 1 to 7 odd and 9 to 15 odd, so column
                // 11 uses the fourth.
                const i32 c = j < 8 ? 2 * j : 2 * (j - 8) + 1;
                const i32 n = len[((c & 1) << 1) | (c >> 3)];
                // Repeated lowering can take a length below 0; it then counts as 0 and no bits are
                // read.
                const i32 diff = SignedBits(n < 0 ? 0 : (u32)n, bits);
                i32 pred;
                // With the direction bit set, even columns follow the row above and odd ones the
                // second row above. Otherwise all eight samples of a parity start from the last
                // one of that parity in the previous group, column x - 2 or x - 1; the first group
                // uses a constant.
                if (dir)
                    pred = SampleAt(sensor, w, r - ((c & 1) ? 2 : 1), x + c);
                else
                    pred = x == 0 ? (i32)kSrwRowCodedLeft : row[x - ((c & 1) ? 1 : 2)];
                // Samples past the right edge still use up their bits but are not stored.
                if (x + c < w)
                    row[x + c] = (u16)(pred + diff);
            }
        }
    }
    delete bits;
    // The rows come out with the samples of two rows crossed: (r, x + 1)
    // belongs at (r + 1, x) for even r and x.
    for (u64 i = 0; i + 1 < rows; i += 2) {
        // Pairs begin at even rows of the sensor, not of the strip. This has to wait until the
        // strip is decoded, because the predictions above refer to rows that are still crossed.
        const i64 r = (i64)(first + i);
        if (r & 1)
            continue;
        u16* a = sensor + r * w;
        u16* b = a + w;
        for (i64 x = 0; x + 1 < w; x += 2) {
            const u16 t = a[x + 1];
            a[x + 1] = b[x];
            b[x] = t;
        }
    }
    return true;
}

// Each sample is a code for the length of a difference, followed by the difference itself. The
// first two columns build on the same column two rows up, the others on the sample two columns to
// the left. The predictions start at 0 in every strip.
bool cPictSRW::DecodeHuffman(cFileIOTarget* s, u64 pos, u16* sensor, u64 first, u64 rows)
{
    u16 table[1 + 1024];
    table[0] = kSrwHuffmanBits;
    // Each code fills as many entries as its unused bits allow, 1024 shifted right by its length,
    // and the 14 codes fill exactly 1024. Thus 0x304 takes the first 128, the indices beginning
    // with 000, and means a difference of 4 bits.
    u32 at = 1;
    for (u16 code : kSrwCodes)
        for (u32 k = 0; k < (1024u >> (code >> 8)); ++k)
            table[at++] = code;
    if (!s->Seek((i64)pos))
        return cPictBase::Refuse(kSrwShortData, "a strip cannot be read");
    StreamBitState bits;
    StreamBitStateInit(&bits, s);
    const u64 w = sensorWidth;
    const u32 top = (1u << bitsPerSample) - 1;
    u16 vp[2][2] = {{0, 0}, {0, 0}};
    u16 hp[2] = {0, 0};
    for (u64 r = 0; r < rows; ++r) {
        u16* row = sensor + (first + r) * w;
        for (u64 x = 0; x < w; ++x) {
            const u32 n = ReadStreamBits(table[0], table + 1, &bits);
            i32 diff;
            // Length 16 stands for -32768 and has no further bits.
            if (n == 16) {
                diff = -32768;
            } else if (n == 0) {
                diff = 0;
            } else {
                const u32 value = ReadStreamBits(n, 0, &bits);
                // A leading 1 marks a positive difference. With 4 bits, 1001 is 9 and 0110 is 6 +
                // 1 - 16 = -9.
                diff = (value >> (n - 1)) & 1 ? (i32)value : (i32)value + 1 - (1 << n);
            }
            // A short strip leaves the rest of its samples unwritten.
            if (bits.endOfData)
                return true;
            if (x < 2) {
                vp[r & 1][x] = (u16)(vp[r & 1][x] + diff);
                hp[x] = vp[r & 1][x];
            } else {
                hp[x & 1] = (u16)(hp[x & 1] + diff);
            }
            // Sums are kept in 16 bits, so one below 0 wraps to a large value and is caught here
            // too: 3 - 5 becomes 65534, above the 4095 of 12 bits.
            if (hp[x & 1] > top)
                return cPictBase::Refuse(kSrwBadSample, "a coded sample is larger than the bit depth allows");
            row[x] = hp[x & 1];
        }
    }
    return true;
}

// Decodes a strip of rows stored one after another behind a header, whose option byte switches
// parts of the coding off. The groups of 16 samples carry a step size, a prediction mode and four
// difference lengths, and these are taken in just that order.
bool cPictSRW::DecodeBlocks(cFileIOTarget* s, u64 pos, u16* sensor, u64 first, u64 rows)
{
    u8 head[kSrwBlockHeaderBytes];
    if (!s->Seek((i64)pos) || !s->ReadExact(head, kSrwBlockHeaderBytes))
        return cPictBase::Refuse(kSrwShortData, "the block header cannot be read");
    const u32 options = head[9];
    const i32 initial = LoadLE16(head + 12);
    const i64 w = sensorWidth;
    WordBitState* bits = new (std::nothrow) WordBitState;
    if (!bits)
        return cPictBase::Refuse(kSrwNoMemory, "out of memory");
    static const i32 kOffsetsA[7] = {-4, -2, -2, 0, 0, 2, 4};
    static const i32 kOffsetsB[7] = {-4, -2, 0, 0, 2, 2, 4};
    static const i32 kLengthStep[3] = {0, 1, -1};
    static const i32 kMagStep[3] = {0, -2, 2};
    // Counted from the start of the strip. A row at 128 that takes 100 bytes ends at 228, so the
    // next begins at 240.
    u64 rowStart = kSrwBlockHeaderBytes;
    for (u64 i = 0; i < rows; ++i) {
        const i64 r = (i64)(first + i);
        u16* row = sensor + r * w;
        if (!s->Seek((i64)(pos + rowStart))) {
            delete bits;
            return cPictBase::Refuse(kSrwShortData, "a strip cannot be read");
        }
        WordBitStateInit(bits, s);
        // Step size, mode and length histories start afresh in each row, so a row needs only the
        // samples above it and no reader state from them.
        i32 mag = 0;
        u32 mode = 7;
        i32 lent[3][2];
        for (auto& h : lent)
            h[0] = h[1] = i < 2 ? 7 : 4;
        // The sample a column offset at column x refers to, clamped into
        // the row above.
        auto ref = [&](i64 x, i32 o) -> i32 {
            i64 rr, c;
            // Where column and row are both even or both odd, the reference is in the row above,
            // one column aside: row 4, column 10 with offset 2 refers to row 3, column 13. Other
            // samples look two rows up. As the offsets are even, a reference keeps to the same
            // diagonal of the 2x2 cells unless it is clamped.
            if ((x & 1) == (r & 1)) {
                rr = r - 1;
                c = x + o + ((r & 1) ? -1 : 1);
            } else {
                rr = r - 2;
                c = x + o;
            }
            c = c < 0 ? 0 : c >= w ? w - 1 : c;
            return SampleAt(sensor, w, rr, c);
        };
        // Only whole groups are coded; columns beyond the last multiple of 16 take no bits and are
        // not written.
        for (i64 t = 0; t + 15 < w; t += 16) {
            // Without option 4 the step size may change every 64 columns: by 0, -2 or 2, or to a
            // new 12-bit value after code 3. With the option it stays 0.
            if (!(options & 4) && t % 64 == 0) {
                const u32 k = ReadWordBits(2, bits);
                if (k == 3)
                    mag = (i32)ReadWordBits(12, bits);
                else
                    mag += kMagStep[k];
            }
            // Option 2 leaves one bit that chooses between mode 7 and mode 3. Without it a 1 bit
            // keeps the current mode and a 0 bit is followed by a new one of 3 bits.
            if (options & 2)
                mode = 7 - 4 * ReadWordBits(1, bits);
            else if (!ReadWordBits(1, bits))
                mode = ReadWordBits(3, bits);
            i32 len[4] = {0, 0, 0, 0};
            // Unless option 1 is set, a 1 bit skips the lengths; they stay 0 and the samples equal
            // their predictions.
            if ((options & 1) || !ReadWordBits(1, bits)) {
                u32 codes[4];
                for (u32& c : codes)
                    c = ReadWordBits(2, bits);
                for (i32 k = 0; k < 4; ++k) {
                    // Even rows use histories 0 and 1, odd rows 2 and 0. A length steps from the
                    // older of the two in its history: from 7, 7 code 1 gives 8, and the next step
                    // in that history starts from 7 again.
                    const i32 h = (((r & 1) * 2) | (k & 1)) % 3;
                    len[k] = codes[k] == 3 ? (i32)ReadWordBits(4, bits) : lent[h][0] + kLengthStep[codes[k]];
                    lent[h][0] = lent[h][1];
                    lent[h][1] = len[k];
                }
            }
            for (i32 c = 0; c < 16; ++c) {
                // Columns of the row's own parity come first: 0, 2 to 14 and then 1, 3 to 15 in
                // even rows, the other way round in odd ones.
                const i64 x = t + ((((c & 7) << 1) ^ (c >> 3) ^ (i32)(r & 1)));
                i32 pred;
                // Mode 7 has no entry in the offset tables, and the first two rows of the sensor
                // lack the rows above. Both build on the last sample of the same parity in the
                // previous group, or on the header's value in the first group.
                if (mode == 7 || r < 2)
                    pred = t > 0 ? row[t - 2 + (x & 1)] : initial;
                else
                    pred = (ref(x, kOffsetsA[mode]) + ref(x, kOffsetsB[mode]) + 1) >> 1;
                const i32 n = len[c >> 2];
                i32 diff = 0;
                if (n > 0 && n <= 32) {
                    const u32 v = ReadWordBits((u32)n, bits);
                    diff = (v >> (n - 1)) & 1 ? (i32)((i64)v - ((i64)1 << n)) : (i32)v;
                }
                // A step size of 0 adds the plain difference. With 2, a difference of 3 adds 3 * 5
                // + 2 = 17.
                row[x] = (u16)(pred + diff * (mag * 2 + 1) + mag);
            }
        }
        // The next row starts at the next multiple of 16 bytes after the
        // words this one took.
        rowStart = (rowStart + bits->bytesRead + kSrwRowAlign - 1) / kSrwRowAlign * kSrwRowAlign;
    }
    delete bits;
    return true;
}

bool cPictSRW::Load(cFileIOTarget* s)
{
    ClearPixels();
    if (!Parse(s, false))
        return false;
    const u64 w = sensorWidth, h = sensorHeight;
    if (w * h > (u64)kPictMaxPixels)
        return cPictBase::Refuse(kSrwTooLarge, "the sensor is too large");
    const u64 size = GetStreamSize();
    const i64 strips = stripOffsets.count;
    // Without byte counts a single strip is taken to run to the end of the file; for several the
    // lengths would be unknown.
    if (!stripByteCounts.count) {
        if (strips != 1 || stripOffsets.data[0] >= size)
            return cPictBase::Refuse(kSrwBadLayout, "strips without byte counts");
        if (!stripByteCounts.ResizeByteBuffer(1))
            return cPictBase::Refuse(kSrwNoMemory, "out of memory");
        stripByteCounts.data[0] = (u32)(size - stripOffsets.data[0]);
    }
    if (compression != kSrwCompressionPlain && compression != kSrwCompressionPacked &&
        compression != kSrwCompressionHuffman && compression != kSrwCompressionBlocks)
        return cPictBase::Refuse(kSrwBadLayout, "the compression is not one of the camera's");
    const u64 perStrip = rowsPerStrip ? rowsPerStrip : h;
    u64 largest = 0;
    // Strips that would begin below the last row are neither checked nor decoded. The largest
    // count sizes the one buffer that the plain strips share.
    for (i64 k = 0; k < strips && (u64)k * perStrip < h; ++k) {
        if ((u64)stripOffsets.data[k] + stripByteCounts.data[k] > size)
            return cPictBase::Refuse(kSrwOutside, "a strip runs past the end of the file");
        if (stripByteCounts.data[k] > largest)
            largest = stripByteCounts.data[k];
    }
    // The row-coded form takes 9 bits or more for 16 samples, the others a
    // bit a sample or more: strips of fewer bytes than a sixteenth of the
    // samples cannot fill the sensor.
    if (!RawPiecesHoldSamples(w * h, 16, size, stripOffsets.data, strips, stripByteCounts.data, stripByteCounts.count))
        return cPictBase::Refuse(kSrwShortData, "the sensor data is too short for the sensor");
    _typebuf<u16> sensor;
    if (!sensor.ResizeByteBuffer((i64)(w * h)))
        return cPictBase::Refuse(kSrwNoMemory, "out of memory for the sensor data");
    _typebuf<u8> buffer;
    for (i64 k = 0; k < strips && (u64)k * perStrip < h; ++k) {
        const u64 first = (u64)k * perStrip;
        const u64 rows = h - first < perStrip ? h - first : perStrip;
        const u64 b = stripByteCounts.data[k], pos = stripOffsets.data[k];
        u16* out = sensor.data + first * w;
        if (compression == kSrwCompressionHuffman) {
            if (!DecodeHuffman(s, pos, sensor.data, first, rows))
                return false;
            continue;
        }
        if (compression == kSrwCompressionBlocks) {
            if (!DecodeBlocks(s, pos, sensor.data, first, rows))
                return false;
            continue;
        }
        // The byte count, not the compression value, separates the three remaining forms. For 1000
        // samples, 2000 bytes are 16-bit words, 1500 are 12-bit pairs, and other counts that do
        // not work out to 1000 samples go to DecodeRows.
        const bool words = b == w * rows * 2;
        if (!words && b * 2 / 3 != w * rows) {
            if (!DecodeRows(s, pos, b, (u64)k, sensor.data, first, rows))
                return false;
            continue;
        }
        if (!buffer.data && !buffer.ResizeByteBuffer((i64)largest))
            return cPictBase::Refuse(kSrwNoMemory, "out of memory for a strip");
        if (!s->Seek((i64)pos) || !s->ReadExact(buffer.data, (u32)b))
            return cPictBase::Refuse(kSrwShortData, "a strip cannot be read");
        const u8* p = buffer.data;
        const u64 n = w * rows;
        if (words) {
            for (u64 i = 0; i < n; ++i)
                out[i] = LoadLE16(p + 2 * i);
            continue;
        }
        for (u64 i = 0; i < n; i += 2, p += 3) {
            // An odd number of samples ends in two bytes instead of three: 1001 samples may take
            // 1502 bytes, so a third byte would lie past the strip's data.
            const u32 b0 = p[0], b1 = p[1], b2 = i + 1 < n ? p[2] : 0;
            u16 pair[2];
            // The bytes 0x12, 0x34, 0x56 give 0x123 and 0x456 with the high bits first, otherwise
            // 0x412 and 0x563.
            if (msbFirst) {
                pair[0] = (u16)(b0 << 4 | b1 >> 4);
                pair[1] = (u16)((b1 & 15) << 8 | b2);
            } else {
                pair[0] = (u16)(b0 | (b1 & 15) << 8);
                pair[1] = (u16)(b1 >> 4 | b2 << 4);
            }
            out[i] = pair[0];
            if (i + 1 < n)
                out[i + 1] = pair[1];
        }
    }
    // Released here so that the strip buffer does not take up memory during the development.
    buffer.BufFree();

    cBayerFilter* filter = CreateBayerFilter(pattern);
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    // d only points to the sensor array and the filter, so the filter is deleted after Develop has
    // returned.
    d.sensor = &sensor;
    d.width = (i64)w;
    d.height = (i64)h;
    d.filter = filter;
    d.cfaRows = pattern.rows;
    d.cfaColumns = pattern.columns;
    d.area = area;
    d.white = (1u << bitsPerSample) - 1;
    // Fixed white balance in the order red, green, blue, green, since Parse gathers none. The 0.5
    // given to the development below is the smallest multiplier divided by the largest.
    d.multipliers[0] = 2.0;
    d.multipliers[1] = 1.0;
    d.multipliers[2] = 1.5;
    d.multipliers[3] = 1.0;
    SetIs16(true);
    cRawCappedDevelopment development(&d, 0.5);
    sRefusal why;
    const bool ok = development.Develop(this, &d, s, &why);
    delete filter;
    return ok || cPictBase::Refuse(why.code, why.Text());
}

bool cPictSRW::LoadEmbeddedPreview(cFileIOTarget* s, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    // Walks the sub-IFDs in the preview's order and skips the checks for sensor data, so a file
    // can yield its preview even where Load refuses it.
    if (!Parse(s, true))
        return false;
    if (!previewOffset || !previewLength)
        return cPictBase::Refuse(kSrwNoPreview, "the file has no preview");
    if (LoadFittedJpegPreview(s, previewOffset, previewLength, 0, dst, maxWidth, maxHeight))
        return true;
    // The JPEG helper leaves its reason in the thread's refusal; a code of 0 there means it gave
    // none, and a general one is used.
    const sRefusal& why = ThreadRefusal();
    return cPictBase::Refuse(why.code ? why.code : kSrwNoPreview,
                             why.code ? why.Text() : "the preview does not decode");
}
