#include "x3f.h"

#include "fittedpreview.h"
#include "rawfamily.h"

#include "base/byteorder.h"
#include "base/fileiosubrange.h"
#include "pictures/jpeg/pictjpeg.h"

#include <new>
#include <string.h>

namespace {

const u8 kSignature[4] = {'F', 'O', 'V', 'b'};
const u8 kDirectoryMark[4] = {'S', 'E', 'C', 'd'};
const u8 kSectionMark[4] = {'S', 'E', 'C', 'i'};
const u8 kTypeImage[4] = {'I', 'M', 'A', 'G'};
const u8 kTypeImage2[4] = {'I', 'M', 'A', '2'};

// Format 5 words and format 30 planes are read through a buffer of this
// many bytes.
const u32 kX3fChunk = 65536;
// A look-up position that no code covers: no bits used, a value no symbol
// has. It ends the plane like the end of the data.
const u16 kNoCode = 0xFF;
const u64 kAlpha = (u64)0xFFFF << 48;

// The most bits one format-30 sample takes: an 8-bit look-up and a
// 12-bit difference.
const u32 kLongestTake = 20;

// The bits of a format-30 plane as ReadStreamBits would take them (most
// significant first, no byte stuffing, up to the end of the stream),
// read ahead through a chunk and a 64-bit buffer: the decode loop takes a
// sample's bits without a call.
struct sPlaneBits {
    sPlaneBits(cFileIOTarget* s, u8* c)
        : stream(s), chunk(c), next(0), filled(0), acc(0), count(0), ended(false), streamEnded(false)
    {
    }
    // At least 56 bits in the buffer (at most 63, so that every shift by
    // the count stays below 64), or every bit left in the stream.
    void Refill()
    {
        while (count < 56) {
            if (filled - next >= 8) {
                const u32 k = (63 - count) >> 3;
                acc = acc << (8 * k) | LoadBE64(chunk + next) >> (64 - 8 * k);
                next += k;
                count += 8 * k;
                continue;
            }
            if (next == filled) {
                const u32 got = streamEnded ? 0 : stream->Read(chunk, kX3fChunk);
                if (got == 0 || got > kX3fChunk) {
                    streamEnded = true;
                    return;
                }
                next = 0;
                filled = got;
            }
            acc = acc << 8 | chunk[next++];
            count += 8;
        }
    }
    cFileIOTarget* stream;
    u8* chunk;
    u32 next;
    u32 filled;
    u64 acc;
    // Bits of acc not yet taken (its lowest).
    u32 count;
    // The plane's data has ended: every further difference is 0.
    bool ended;
    bool streamEnded;
};

// Whether bytes at position lie inside the stream, summed in 64 bits.
bool Inside(i64 size, u64 position, u64 bytes)
{
    return size >= 0 && position <= (u64)size && bytes <= (u64)size - position;
}

bool ReadAt(cFileIOTarget* s, u64 position, void* out, u32 bytes)
{
    return Inside(s->GetSize(), position, bytes) && s->Seek((i64)position) && s->ReadExact(out, bytes);
}

} // namespace

cPictX3F::cPictX3F() : previews(kAvlBudgetU64), rawOffset(0), rawLength(0), rawFormat(0), rawWidth(0), rawHeight(0) {}

cPictX3F::~cPictX3F()
{
    previews.Clear();
}

void cPictX3F::Reset()
{
    ClearPixels();
    previews.Clear();
    rawOffset = rawLength = rawFormat = 0;
    rawWidth = rawHeight = 0;
}

bool cPictX3F::Probe(cFileIOTarget* stream, PictHeaderInfo* info)
{
    return PictProbeByHeader<cPictX3F>(stream, info);
}

// Every operation parses the file afresh: the previews and the raw
// section of an earlier file are forgotten first.
bool cPictX3F::ParseDirectory(cFileIOTarget* s)
{
    Reset();
    if (!s)
        return Refuse(kX3fNoStream, "no stream");
    u8 head[8];
    if (!s->Seek(0) || !s->ReadExact(head, 8) || memcmp(head, kSignature, 4))
        return Refuse(kX3fNotX3f, "no X3F signature");
    const i64 size = s->GetSize();
    u8 word[4];
    if (size < 8 || !ReadAt(s, (u64)size - 4, word, 4))
        return Refuse(kX3fCut, "the file ends before the directory offset");
    const u64 at = LoadLE32(word);
    if (at < kX3fMinDirectoryOffset || at >= (u64)size - 4)
        return Refuse(kX3fBadDirectoryOffset, "the directory offset lies outside the file");
    u8 dir[kX3fDirectoryHeadBytes];
    if (!ReadAt(s, at, dir, kX3fDirectoryHeadBytes))
        return Refuse(kX3fCut, "the file ends inside the directory header");
    if (memcmp(dir, kDirectoryMark, 4))
        return Refuse(kX3fNoDirectory, "the directory has no SECd mark");
    // The entries must fit between the directory header and the end of
    // the file, so an absurd count ends here.
    const u64 count = LoadLE32(dir + 8);
    const u64 first = at + kX3fDirectoryHeadBytes;
    if (count > ((u64)size - first) / kX3fEntryBytes)
        return Refuse(kX3fBadCount, "the directory holds more entries than the file");
    for (u64 i = 0; i < count; ++i) {
        u8 e[kX3fEntryBytes];
        if (!ReadAt(s, first + i * kX3fEntryBytes, e, kX3fEntryBytes))
            return Refuse(kX3fCut, "the directory ends early");
        if (memcmp(e + 8, kTypeImage, 4) && memcmp(e + 8, kTypeImage2, 4))
            continue;
        const u32 pos = LoadLE32(e), length = LoadLE32(e + 4);
        if (!Inside(size, pos, length))
            return Refuse(kX3fOutside, "an image section lies outside the file");
        u8 sec[kX3fSectionHeadBytes];
        if (!ReadAt(s, pos, sec, kX3fSectionHeadBytes))
            return Refuse(kX3fCut, "the file ends inside an image section header");
        if (memcmp(sec, kSectionMark, 4))
            return Refuse(kX3fNoSection, "an image section has no SECi mark");
        const u32 type = LoadLE32(sec + 8), format = LoadLE32(sec + 12);
        const u32 columns = LoadLE32(sec + 16), rows = LoadLE32(sec + 20);
        if (type != kX3fPreviewType) {
            // The last raw section listed counts.
            rawWidth = columns;
            rawHeight = rows;
            rawOffset = pos;
            rawLength = length;
            rawFormat = format;
            continue;
        }
        // A preview too short for its own header holds no JPEG.
        if (format != kX3fJpegFormat || length < kX3fSectionHeadBytes)
            continue;
        const u64 key = (u64)columns * rows;
        if (previews.Find(key))
            continue;
        sX3FPreview* p = previews.FindOrInsert(key);
        if (!p)
            return Refuse(kX3fNoMemory, "out of memory for the preview list");
        *p = sX3FPreview{pos + kX3fSectionHeadBytes, length - kX3fSectionHeadBytes, columns, rows};
    }
    if (!rawLength || !rawOffset || !rawWidth || !rawHeight)
        return Refuse(kX3fNoRaw, "the file has no raw image of a size");
    return true;
}

bool cPictX3F::ReadHeader(cFileIOTarget* stream, PictHeaderInfo* info)
{
    ClearRefusal();
    if (!ParseDirectory(stream))
        return false;
    if (!info)
        return true;
    if (rawFormat == kX3fFormatTable || rawFormat == kX3fFormatCoded) {
        info->width = rawWidth;
        info->height = rawHeight;
        info->hasEmbeddedPreview = previews.IsEmpty() ? 0 : 1;
        return true;
    }
    const tPreviews::Node* largest = previews.Last();
    if (!largest)
        return Refuse(kX3fNoPreview, "the raw format is not decodable and the file has no preview");
    info->width = largest->value.width;
    info->height = largest->value.height;
    info->hasEmbeddedPreview = 1;
    return true;
}

bool cPictX3F::DecodeRaw(cFileIOTarget* stream)
{
    ClearRefusal();
    if (!ParseDirectory(stream))
        return false;
    if (rawFormat != kX3fFormatTable && rawFormat != kX3fFormatCoded)
        return Refuse(kX3fBadFormat, "the raw format is not decodable");
    return DecodeParsed(stream);
}

bool cPictX3F::DecodeParsed(cFileIOTarget* stream)
{
    const u64 n = (u64)rawWidth * rawHeight;
    if (n > (u64)kPictMaxPixels || rawWidth > (u32)kPictMaxSide || rawHeight > (u32)kPictMaxSide)
        return Refuse(kX3fTooLarge, "the raw image is too large");
    const bool ok = rawFormat == kX3fFormatTable ? DecodeTable(stream) : DecodeCoded(stream);
    if (!ok)
        ClearPixels();
    return ok;
}

// Format 5: per row three running sums of table values, one word a pixel.
bool cPictX3F::DecodeTable(cFileIOTarget* s)
{
    const u64 w = rawWidth, h = rawHeight;
    const u64 tableAt = (u64)rawOffset + kX3fSectionHeadBytes;
    const u64 dataAt = tableAt + 2 * kX3fTableEntries;
    // Every word must be there before the picture is sized from the header.
    if (!Inside(s->GetSize(), dataAt, 4 * w * h))
        return Refuse(kX3fShortData, "the raw data ends before the last row");
    u8 tableBytes[2 * kX3fTableEntries];
    if (!ReadAt(s, tableAt, tableBytes, sizeof tableBytes))
        return Refuse(kX3fShortData, "the raw data ends inside the table");
    u32 table[kX3fTableEntries];
    for (u32 i = 0; i < kX3fTableEntries; ++i)
        table[i] = (u32)(i32)(i16)LoadLE16(tableBytes + 2 * i);
    if (!Alloc64((i32)w, (i32)h))
        return Refuse(kX3fNoMemory, "out of memory for the raw image");
    SetIs16(true);
    _typebuf<u8> chunk;
    if (!chunk.ResizeByteBuffer(kX3fChunk))
        return Refuse(kX3fNoMemory, "out of memory for the raw data");
    u64* px = GetPixels64Ptr();
    u64 left = 4 * w * h;
    u32 filled = 0, next = 0;
    for (u64 r = 0; r < h; ++r) {
        // The file's first row is the top row of the picture, the last of
        // the bottom-up buffer.
        u64* out = px + (h - 1 - r) * w;
        // The sums wrap as 32-bit signed values would; a negative sum
        // gives 0, a larger one its low 16 bits.
        u32 blue = 0, green = 0, red = 0;
        for (u64 c = 0; c < w; ++c) {
            if (next == filled) {
                const u32 take = left < kX3fChunk ? (u32)left : kX3fChunk;
                if (!s->ReadExact(chunk.data, take))
                    return Refuse(kX3fShortData, "the raw data ends before the last row");
                left -= take;
                filled = take;
                next = 0;
            }
            const u32 word = LoadLE32(chunk.data + next);
            next += 4;
            blue += table[word & 0x3FF];
            green += table[(word >> 10) & 0x3FF];
            red += table[(word >> 20) & 0x3FF];
            const u64 b = (i32)blue < 0 ? 0 : blue & 0xFFFF;
            const u64 g = (i32)green < 0 ? 0 : green & 0xFFFF;
            const u64 rr = (i32)red < 0 ? 0 : red & 0xFFFF;
            out[c] = kAlpha | rr << 32 | g << 16 | b;
        }
    }
    return true;
}

// Format 30: three planes (red, green, blue) of coded differences, two
// running values per row by column parity, the first two columns
// predicted from the row pair's predictors.
bool cPictX3F::DecodeCoded(cFileIOTarget* s)
{
    const u64 w = rawWidth, h = rawHeight;
    const u64 base = (u64)rawOffset + kX3fSectionHeadBytes;
    u8 head[kX3fFirstPlaneAt - kX3fCodesAt];
    if (rawLength < kX3fSectionHeadBytes + kX3fFirstPlaneAt || !ReadAt(s, base + kX3fCodesAt, head, sizeof head))
        return Refuse(kX3fShortData, "the raw section ends inside the code table");
    u16 lookup[256];
    for (u16& e : lookup)
        e = kNoCode;
    for (u32 i = 0; i < kX3fCodeCount; ++i) {
        const u32 length = head[2 * i], code = head[2 * i + 1];
        if (length > 8)
            continue;
        const u32 end = code + (1u << (8 - length));
        for (u32 k = code; k < end && k < 256; ++k)
            lookup[k] = (u16)(length << 8 | i);
    }
    // Each plane starts where the previous one ends, rounded up to 16
    // bytes, and must lie inside the raw section.
    u64 planeAt[3];
    u64 at = kX3fFirstPlaneAt;
    const u64 sectionEnd = (u64)rawLength - kX3fSectionHeadBytes;
    for (u32 p = 0; p < 3; ++p) {
        const u64 bytes = LoadLE32(head + kX3fPlaneSizesAt - kX3fCodesAt + 4 * p);
        if (at > sectionEnd || bytes > sectionEnd - at)
            return Refuse(kX3fBadPlane, "a colour plane lies outside the raw section");
        planeAt[p] = at;
        at = (at + bytes + kX3fPlaneAlign - 1) & ~(u64)(kX3fPlaneAlign - 1);
    }
    if (!Alloc64Fill((i32)w, (i32)h, kAlpha))
        return Refuse(kX3fNoMemory, "out of memory for the raw image");
    SetIs16(true);
    _typebuf<u8> chunk;
    if (!chunk.ResizeByteBuffer(kX3fChunk))
        return Refuse(kX3fNoMemory, "out of memory for the raw data");
    u64* px = GetPixels64Ptr();
    for (u32 p = 0; p < 3; ++p) {
        // Red in bits 32 to 47, green 16 to 31, blue 0 to 15.
        const u32 shift = 32 - 16 * p;
        sPlaneBits bits(s, chunk.data);
        if (!s->Seek((i64)(base + planeAt[p])))
            bits.ended = true;
        u16 predictor[4] = {kX3fPredictorStart, kX3fPredictorStart, kX3fPredictorStart, kX3fPredictorStart};
        for (u64 r = 0; r < h; ++r) {
            u64* out = px + (h - 1 - r) * w;
            u16* pair = predictor + 2 * (r & 1);
            u16 running[2] = {0, 0};
            for (u64 c = 0; c < w; ++c) {
                // Once the data has ended every difference is 0.
                u32 difference = 0;
                if (!bits.ended) {
                    if (bits.count < kLongestTake)
                        bits.Refill();
                    // The symbol is looked up in the next 8 bits, which
                    // must all be there even when its code is shorter.
                    const u32 entry = bits.count >= 8 ? lookup[bits.acc >> (bits.count - 8) & 0xFF] : kNoCode;
                    const u32 symbol = entry & 0xFF;
                    if (symbol == kNoCode) {
                        bits.ended = true;
                    } else {
                        bits.count -= entry >> 8;
                        // Symbols are 0 to 12: that many bits follow, a
                        // negative difference without its top bit set.
                        if (bits.count < symbol) {
                            bits.ended = true;
                        } else {
                            const u32 mask = (1u << symbol) - 1;
                            bits.count -= symbol;
                            const u32 v = (u32)(bits.acc >> bits.count) & mask;
                            const u32 negative = ((v << 1) >> symbol) == 0 ? mask : 0;
                            difference = v - negative;
                        }
                    }
                }
                if (c < 2) {
                    pair[c] = (u16)(pair[c] + difference);
                    running[c] = pair[c];
                } else {
                    running[c & 1] = (u16)(running[c & 1] + difference);
                }
                out[c] |= (u64)running[c & 1] << shift;
            }
        }
    }
    return true;
}

bool cPictX3F::Develop(cFileIOTarget* stream)
{
    sRawDevelopment d;
    RawDevelopmentDefaults(&d);
    cRawDevelopment tone;
    cStreamGuardProgressTarget guard(stream);
    sRefusal why;
    if (!tone.Tone(GetPixels64Ptr(), (i64)rawWidth * rawHeight, d, &guard, &why)) {
        ClearPixels();
        return Refuse(why.code, why.Text());
    }
    return true;
}

bool cPictX3F::Load(cFileIOTarget* stream)
{
    ClearRefusal();
    if (!ParseDirectory(stream))
        return false;
    if (rawFormat == kX3fFormatTable || rawFormat == kX3fFormatCoded)
        return DecodeParsed(stream) && Develop(stream);
    // Another raw format: the largest preview stands in for the picture.
    const tPreviews::Node* largest = previews.Last();
    if (!largest)
        return Refuse(kX3fNoPreview, "the raw format is not decodable and the file has no preview");
    const sX3FPreview& p = largest->value;
    cFileIOSubRange window(stream, p.offset, p.length);
    cPictJPEG jpeg;
    if (!jpeg.Load(&window)) {
        const sRefusal& r = jpeg.GetRefusal();
        return Refuse(r.code ? r.code : kX3fNoPreview, r.code ? r.Text() : "the preview does not decode");
    }
    MovePixelsFrom(&jpeg);
    return true;
}

bool cPictX3F::LoadEmbeddedPreview(cFileIOTarget* stream, cPictBase* dst, i64* maxWidth, i64* maxHeight)
{
    ClearRefusal();
    if (!ParseDirectory(stream))
        return false;
    if (previews.IsEmpty())
        return Refuse(kX3fNoPreview, "the file has no preview");
    // Both maxima: the preview of exactly that many pixels, else the
    // largest below it, else the largest of all.
    const tPreviews::Node* chosen = 0;
    if (maxWidth && maxHeight) {
        const i64 mw = *maxWidth, mh = *maxHeight;
        u64 target = 0;
        if (mw > 0 && mh > 0)
            target = (u64)mw > ~(u64)0 / (u64)mh ? ~(u64)0 : (u64)mw * (u64)mh;
        chosen = previews.FindNode(target);
        if (!chosen && target > 0)
            chosen = previews.Floor(target - 1);
    }
    if (!chosen)
        chosen = previews.Last();
    const sX3FPreview& p = chosen->value;
    if (!p.width || !p.height)
        return Refuse(kX3fNoPreview, "the chosen preview has no size");
    const i64 size[2] = {p.width, p.height};
    if (LoadFittedJpegPreview(stream, p.offset, p.length, size, dst, maxWidth, maxHeight))
        return true;
    const sRefusal& why = ThreadRefusal();
    return Refuse(why.code ? why.code : kX3fNoPreview, why.code ? why.Text() : "the preview does not decode");
}
