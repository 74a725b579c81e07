/*
 * Supplies what the font formats share: advance storage, default metrics, plausibility limits, the
 * ownership rules of face entries and the choice of a format for a stream. Advances live in the
 * setAdvance fields of the records behind advanceRecords; a call by character goes through
 * AdvanceChar and MapChar to a glyph number, and a format adapts the path by overriding the small
 * hooks. SniffFontFormat runs the formats' sniffers in turn and uses the thread's refusal to carry
 * their reasons.
 */
#include "fonts/glyphprovider.h"

#include "fonts/cff/cffloader.h"
#include "fonts/sfnt/opentype.h"
#include "fonts/type1/type1loader.h"
#include "fonts/vrkf/customglyphs.h"

#include "unicoderanges.inc"

void UnicodeRangeMask::AddPreset(i32 script)
{
    // Each list ends at -1. AddPreset adds to the bits already set, and Japanese reaches the
    // second word: bit 68 becomes bit 4 of words[1].
    static const i8 kLatinBits[] = {0, 1, -1};
    static const i8 kCyrillicBits[] = {0, 9, -1};
    static const i8 kKoreanBits[] = {0, 28, 52, 56, -1};
    static const i8 kJapaneseBits[] = {0, 48, 49, 50, 59, 68, -1};
    static const i8 kChineseBits[] = {0, 48, 59, 61, -1};
    const i8* bits = 0;
    switch (script) {
    case kLatin:
        bits = kLatinBits;
        break;
    case kCyrillic:
        bits = kCyrillicBits;
        break;
    case kKorean:
        bits = kKoreanBits;
        break;
    case kJapanese:
        bits = kJapaneseBits;
        break;
    case kChinese:
        bits = kChineseBits;
        break;
    default:
        return;
    }
    for (; *bits >= 0; ++bits)
        SetBit(*bits);
}

i32 UnicodeRangeBit(u16 code)
{
    // A binary search, so the spans must be sorted by code and must not overlap; both ends of a
    // span belong to it.
    i32 lo = 0, hi = kUnicodeRangeSpanCount - 1;
    while (lo <= hi) {
        const i32 mid = (lo + hi) / 2;
        const sUnicodeRangeSpan& s = kUnicodeRangeSpans[mid];
        if (code < s.first)
            hi = mid - 1;
        else if (code > s.last)
            lo = mid + 1;
        else
            return s.bit;
    }
    return -1;
}

void FreeGlyphBuffer(PathPoint*& block)
{
    delete[] block;
    block = 0;
}

void FreeGlyphBuffer(u8*& block)
{
    delete[] block;
    block = 0;
}

// Pointers and counts are cleared together, so a second call, such as the destructor's, deletes
// nothing twice.
void GlyphEntry::FreeBuffers()
{
    FreeGlyphBuffer(points);
    pointCount = 0;
    FreeGlyphBuffer(raw);
    rawSize = 0;
}

void GlyphEntry::ResetUndecoded()
{
    FreeBuffers();
    advance = -1.0f;
    ascent = descent = xMin = xMax = setAdvance = 0.0f;
}

FontFaceEntry::~FontFaceEntry()
{
    delete provider;
    provider = 0;
}

void FontFaceEntry::SetProvider(cGlyphDataProvider* p)
{
    // Setting the provider the entry already holds must not delete it.
    if (provider != p)
        delete provider;
    provider = p;
}

cGlyphDataProvider* FontFaceEntry::TakeProvider()
{
    cGlyphDataProvider* p = provider;
    provider = 0;
    return p;
}

void FontFaceEntry::MoveFrom(FontFaceEntry& other)
{
    mask = other.mask;
    name.Assign(other.name.text);
    // Taking the provider nulls it in other, whose destructor then leaves it alone.
    SetProvider(other.TakeProvider());
    italic = other.italic;
    bold = other.bold;
}

cGlyphDataProvider::cGlyphDataProvider()
    : underlinePosition(-100.0f), underlineThickness(50.0f), boxXMin(0), boxYMin(0), boxXMax(0), boxYMax(0),
      advanceRecords(0), nanAdvanceIsUnset(false)
{
    SetDefaultFontMatrix();
}

bool cGlyphDataProvider::SetAdvanceScaled(u16 glyph, float v)
{
    if (!advanceRecords || glyph >= advanceRecords->count)
        return false;
    // The number indexes the records directly, without AdvanceRecord, and glyph 0 is accepted
    // here. With the default matrix 500 units are stored as 0.5.
    advanceRecords->data[glyph].setAdvance = v * AdvanceUnitScale();
    return true;
}

bool cGlyphDataProvider::SetAdvance(u16 glyph, float v)
{
    if (!advanceRecords)
        return false;
    // The number is translated first, so the tests for glyph 0 and for the range apply to the
    // record that is written.
    glyph = AdvanceRecord(glyph);
    if (glyph == 0 || glyph >= advanceRecords->count)
        return false;
    advanceRecords->data[glyph].setAdvance = v;
    return true;
}

bool cGlyphDataProvider::SetAdvanceByChar(u16 code, float v)
{
    return SetAdvance(MapChar(AdvanceChar(code)), v);
}

void cGlyphDataProvider::SetDefaultAdvance(float v)
{
    for (i64 i = 0; advanceRecords && i < advanceRecords->count; ++i) {
        float& a = advanceRecords->data[i].setAdvance;
        // A NaN fails every comparison: !(a > 0) counts it as unset, while a <= 0 leaves it in
        // place.
        if (nanAdvanceIsUnset ? !(a > 0) : a <= 0)
            a = v;
    }
}

float cGlyphDataProvider::GetAdvanceByChar(u16 code)
{
    const u16 g = MapChar(AdvanceChar(code));
    if (!advanceRecords || g == 0 || g >= advanceRecords->count)
        return -1.0f;
    return advanceRecords->data[g].setAdvance;
}

float cGlyphDataProvider::AdvanceUnitScale()
{
    return fontMatrix[0];
}

u16 cGlyphDataProvider::AdvanceRecord(u16 glyph)
{
    return glyph;
}

u16 cGlyphDataProvider::AdvanceChar(u16 code)
{
    return code;
}

cGlyphDataProvider::~cGlyphDataProvider() {}

void cGlyphDataProvider::SetDefaultFontMatrix()
{
    fontMatrix[0] = 0.001f;
    fontMatrix[1] = 0.0f;
    fontMatrix[2] = 0.0f;
    fontMatrix[3] = 0.001f;
    fontMatrix[4] = 0.0f;
    fontMatrix[5] = 0.0f;
}

float cGlyphDataProvider::GetAscent()
{
    return boxYMax;
}

float cGlyphDataProvider::GetDescent()
{
    // The descent is a positive distance below the baseline: a box bottom of -0.2 gives 0.2, and a
    // box that stays above gives 0.
    return boxYMin < 0 ? -boxYMin : 0.0f;
}

GlyphBitmap* cGlyphDataProvider::GetGlyphBitmap(u16 glyph, const GlyphEntry& entry)
{
    return cache.GetGlyphBitmap(glyph, entry.points, entry.pointCount, 1.0f, 1.0f, entry.xMax - entry.xMin, entry.xMin,
                                entry.ascent, entry.descent);
}

bool GlyphPointsPlausible(const PathPoint* points, i64 count)
{
    for (i64 i = 0; i < count; ++i)
        if (!(points[i].x >= -kGlyphMaxEm && points[i].x <= kGlyphMaxEm && points[i].y >= -kGlyphMaxEm &&
              points[i].y <= kGlyphMaxEm))
            return false;
    return true;
}

bool FontMatrixPlausible(const float* m)
{
    // The bound 0.0625 is one sixteenth of an em per unit; the negated form also turns away NaN.
    for (int i = 0; i < 4; ++i)
        if (!(m[i] >= -0.0625f && m[i] <= 0.0625f))
            return false;
    return m[4] >= -kGlyphMaxEm && m[4] <= kGlyphMaxEm && m[5] >= -kGlyphMaxEm && m[5] <= kGlyphMaxEm;
}

cGlyphDataProvider* SniffFontFormat(cFileIOTarget* stream, tFontFaceList* faces)
{
    if (!stream) {
        RefuseInThread(kFontNotThisFormat, "no stream to read");
        return 0;
    }
    typedef cGlyphDataProvider* (*tSniffer)(cFileIOTarget*, tFontFaceList*);
    static const tSniffer kChain[] = {&cOpenTypeGlyphsProvider::Sniff, &cPDFFontType1PSLoader::Sniff,
                                      &cPDFFontType1CLoader::Sniff, &cCustomGlyphsProvider::Sniff};
    sRefusal reason;
    for (tSniffer sniff : kChain) {
        // Each sniffer starts with an empty refusal, so a reason left by the one before is not
        // taken for its own.
        ThreadRefusal().Clear();
        if (cGlyphDataProvider* p = sniff(stream, faces)) {
            ThreadRefusal().Clear();
            return p;
        }
        const sRefusal& r = ThreadRefusal();
        // The first telling reason is copied out because the next round clears the thread's
        // refusal; later ones do not replace it.
        if (!reason.Refused() && r.Refused() && r.code != kFontNotThisFormat)
            reason = r;
    }
    if (reason.Refused())
        ThreadRefusal() = reason;
    else
        RefuseInThread(kFontNotThisFormat, "not a font this program reads");
    return 0;
}

i64 GlyphTextLength(const u16* text, i64 length)
{
    i64 n = 0;
    if (!text)
        return 0;
    // The limit is tested before the unit is read, so with length 3 a fourth unit is never
    // touched.
    while ((length < 0 || n < length) && text[n])
        ++n;
    return n;
}
