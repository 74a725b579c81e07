/*
 * Turns a character-cell size and a family name into a sized engine font, then measures text with
 * that font and draws it into 32-bit pixels. For drawing, LayText composes and measures the text
 * into an sTextRun and RenderRun draws from that same run, so the picture's size and its pixels
 * come from one layout. TextExtentW and PictureSize keep their answers for short texts in two
 * memos; MemosFit has to run before either is consulted, because it empties them when the engine
 * font has changed. The engine font comes from Create or CreateUXFontObject, and until it is set
 * the measuring and drawing methods return false.
 */
#include "fontadaptor.h"

#include "base/strutil.h"
#include "base/text/compose.h"
#include "fonts/fontregistry.h"
#include "gui/canvas/canvas.h"
#include "raster/drawtarget.h"

#include <math.h>
#include <string.h>

namespace {

// Whole pixels: a fraction of more than 0.05 counts as a pixel.
inline i32 Up(float v)
{
    // Adding 0.95 before the cast rounds up with a little slack: 12.04 becomes 12.99 and gives 12,
    // while 12.1 becomes 13.05 and gives 13. A negative value is cut towards zero, so -1.5 gives
    // -1.
    return v >= 0 ? (i32)(v + 0.95f) : (i32)v;
}

bool SameFamily(const char* family, const char* name)
{
    // A null family matches no name, which sends ApplySizeFactors to its general width factor.
    return family && StrCmpNoCase(family, name) == 0;
}

i64 Units(const wchar16* text, i64 length)
{
    // Any negative length, not just -1, means up to the terminator.
    return length < 0 ? (i64)WStrLen(text) : length;
}

// The text in canonical composition; never longer than the text.
bool Compose(const wchar16* text, i64 length, _typebuf<wchar16>& out, i64& n)
{
    // At least one unit is reserved, so an empty text still gets a buffer and succeeds with n = 0.
    if (!out.ResizeByteBuffer(length > 0 ? length : 1))
        return false;
    n = length > 0 ? UnicodeCompose(text, length, out.data, length, false) : 0;
    // A negative count is how a failed composition shows; zero is a valid result.
    return n >= 0;
}

_guardchar<char> g_uiFontName;

// The engine measures glyph runs; an empty text has no width and the
// face's height, as the engine would report it for a run of no glyphs.
bool Extent(cCnvFont* font, const wchar16* text, i64 n, float& w, float& asc, float& desc)
{
    if (n > 0)
        return font->TextExtent(text, n, w, asc, desc, 0);
    // The empty-text path reads the face's own metrics, so it fails for an engine font of another
    // kind or one without a provider.
    cCnvFontObject* face = dynamic_cast<cCnvFontObject*>(font);
    if (!face || !face->provider)
        return false;
    w = 0;
    asc = face->provider->GetAscent() * face->d;
    desc = face->provider->GetDescent() * face->d;
    // The underline position is negative below the baseline, hence the sign change. With a scaled
    // descent of 3 and an underline at -4, desc becomes 4 so that the line fits into the height.
    if (face->underline && -face->provider->GetUnderlinePosition() * face->d > desc)
        desc = -face->provider->GetUnderlinePosition() * face->d;
    return true;
}

} // namespace

void ApplySizeFactors(float& width, float& height, const char* family, bool bold)
{
    // For an ordinary family a 5 x 13 cell becomes 5 * 0.9 * 2.6 = 11.7 wide and 13 * 0.9 = 11.7
    // high, so both em sizes agree. The monospaced families in the first branch end at 0.9 * 1.8 =
    // 1.62 times the cell width instead.
    width *= 0.9f;
    height *= 0.9f;
    if (SameFamily(family, "courier new") || SameFamily(family, "DejaVu Sans Mono") ||
        SameFamily(family, "Droid Sans Mono"))
        width *= 1.8f;
    else if (SameFamily(family, "DejaVu Sans"))
        width *= 2.35f;
    else
        width *= 2.6f;
    // These two corrections come on top of the 2.6 chosen above and scale both directions alike,
    // so the proportions stay as they were.
    if (SameFamily(family, "Droid Sans Fallback")) {
        width *= 1.07f;
        height *= 1.07f;
    }
    if (SameFamily(family, "vrkcf::uni")) {
        const float k = bold ? 0.915f : 0.96f;
        width *= k;
        height *= k;
    }
}

cTextExtentMemo::cTextExtentMemo() {}

u32 cTextExtentMemo::SlotOf(const wchar16* text, i64 length)
{
    // An FNV-style hash over the 16-bit units, seeded with the length. The modulo by 512 keeps
    // just the low nine bits, so the high bits are folded down first. The result is below kSlots.
    u32 h = 2166136261u ^ (u32)length;
    for (i64 i = 0; i < length; ++i)
        h = (h ^ text[i]) * 16777619u;
    return (h ^ h >> 15) % kSlots;
}

bool cTextExtentMemo::Find(const wchar16* text, i64 length, i32 size[2]) const
{
    // Length 0 is refused here because a cleared slot has length 0 and would otherwise count as a
    // match.
    if (!slots.data || length < 1 || length > kLongest)
        return false;
    const sSlot& s = slots.data[SlotOf(text, length)];
    // Different texts can share a slot, so the units themselves are compared; the hash alone
    // proves nothing.
    if (s.length != (u32)length || memcmp(s.units, text, (size_t)length * sizeof(wchar16)) != 0)
        return false;
    size[0] = s.size[0];
    size[1] = s.size[1];
    return true;
}

void cTextExtentMemo::Note(const wchar16* text, i64 length, const i32 size[2])
{
    // The table is allocated at the first text worth keeping. If that fails the text is simply not
    // remembered, and the caller's answer is unaffected.
    if (length < 1 || length > kLongest || (!slots.data && !slots.ResizeByteBuffer(kSlots)))
        return;
    // One text per slot: a new text replaces whatever hashed to the same place.
    sSlot& s = slots.data[SlotOf(text, length)];
    s.length = (u32)length;
    memcpy(s.units, text, (size_t)length * sizeof(wchar16));
    s.size[0] = size[0];
    s.size[1] = size[1];
}

void cTextExtentMemo::Clear()
{
    // Zeroing sets the lengths to 0, which Find cannot match. The buffer stays allocated for the
    // next texts.
    if (slots.data)
        memset((void*)slots.data, 0, (size_t)slots.count * sizeof(sSlot));
}

cCnvUXFontObject::cCnvUXFontObject() : engineFont(0), extentsSerial(0), extentsMatrix{0, 0, 0, 0}, extentsUnderline(0)
{
}

cCnvUXFontObject::~cCnvUXFontObject() {}

namespace {

cCnvFont* SizedEngineFont(i32 charWidth, i32 height, const char* family, bool bold, bool underline, bool italic)
{
    // Bold text gets a cell narrowed by a tenth before the family factors apply, so a bold 10-wide
    // cell is treated as 9 wide.
    float w = (float)charWidth * (bold ? 0.9f : 1.0f);
    float h = (float)height;
    ApplySizeFactors(w, h, family, bold);
    // The registry takes italic before underline, the reverse of this function's own parameter
    // order.
    return GetFontRegistry().GetFont(family, bold, italic, underline, w, h);
}

} // namespace

bool cCnvUXFontObject::Create(i32 charWidth, i32 charHeight, const char* face, bool wantBold, bool wantUnderline,
                              bool wantItalic)
{
    // Only the engine font is set here; FindOrCreateFont fills in the size, family and flags that
    // Matches compares.
    engineFont = SizedEngineFont(charWidth, charHeight, face, wantBold, wantUnderline, wantItalic);
    return engineFont != 0;
}

bool cCnvUXFontObject::SelectInto(cCanvas* canvas)
{
    return canvas && canvas->SetFont(this);
}

bool cCnvUXFontObject::TextExtent(cCanvas* canvas, const char* text, i64 length, i32 size[2])
{
    if (!engineFont || !text)
        return false;
    _guardchar<wchar16> wide;
    Utf8ToWide(text, length, wide);
    if (!wide.text)
        return false;
    // The byte length does not fit the converted text, so -1 has the wide units counted up to
    // their terminator.
    return TextExtentW(canvas, wide.text, -1, size);
}

bool cCnvUXFontObject::TextExtentW(cCanvas*, const wchar16* text, i64 length, i32 size[2])
{
    if (!engineFont || !text || !size)
        return false;
    // Resolving the length first lets a call with -1 and one with the exact count share a memo
    // entry.
    const i64 units = Units(text, length);
    // Must come before Find, or sizes of an earlier engine font or size could be returned.
    const bool memo = MemosFit();
    if (memo && extents.Find(text, units, size))
        return true;
    _typebuf<wchar16> composed;
    i64 n;
    if (!Compose(text, units, composed, n))
        return false;
    float w = 0, asc = 0, desc = 0;
    if (!Extent(engineFont, composed.data, n, w, asc, desc))
        return false;
    size[0] = Up(w);
    // Ascent and descent are rounded separately: 10.3 and 2.7 give 11 + 3 + 2 = 16.
    size[1] = Up(asc) + Up(desc) + 2;
    // Stored under the units as the caller passed them, not the composed ones, so a hit skips the
    // composition too.
    if (memo)
        extents.Note(text, units, size);
    return true;
}

bool cCnvUXFontObject::MemosFit()
{
    // The memos hold the sizes of one engine font at its size now.
    const cCnvFontObject* face = dynamic_cast<const cCnvFontObject*>(engineFont);
    // An engine font of another kind offers no serial or matrix to compare, so its sizes are not
    // remembered at all.
    if (!face)
        return false;
    // Exact float comparison is intended: any change of the matrix, however small, makes the kept
    // sizes stale.
    if (face->serial == extentsSerial && face->a == extentsMatrix[0] && face->b == extentsMatrix[1] &&
        face->c == extentsMatrix[2] && face->d == extentsMatrix[3] && face->underline == extentsUnderline)
        return true;
    // Both memos share one recorded font state, so they have to be emptied together. Empty memos
    // fit the new state, hence true at the end.
    extents.Clear();
    pictureSizes.Clear();
    extentsSerial = face->serial;
    extentsMatrix[0] = face->a;
    extentsMatrix[1] = face->b;
    extentsMatrix[2] = face->c;
    extentsMatrix[3] = face->d;
    extentsUnderline = face->underline;
    return true;
}

cCnvFont* cCnvUXFontObject::GetEngineFont()
{
    return engineFont;
}

namespace {

// The text starts half a pixel in; a glyph whose ink reaches past the
// advance widens the picture so that none of it is cut.
const float kTextStartX = 0.5f;

// A text as the adaptor draws it: composed, mapped to the face's glyphs
// once when the face has them all (a text with units of fallback fonts,
// or an engine font of another kind, is left to the engine), measured,
// and the size of its picture.
struct sTextRun {
    _typebuf<wchar16> composed;
    i64 n;
    // Null when the engine has to draw the composed units itself; RenderRun picks its path by
    // this.
    cCnvFontObject* face;
    _typebuf<u16> glyphs;
    // Kept unrounded, since RenderRun places the baseline from the exact descent.
    float w, asc, desc;
    i32 width, height;
};

// forDraw: the engine's TextExtent decides, which refuses an empty run;
// else an empty run measures as the face's height (Extent).
bool LayText(cCnvFont* font, const wchar16* text, i64 length, bool forDraw, sTextRun& run)
{
    if (!Compose(text, Units(text, length), run.composed, run.n))
        return false;
    run.w = run.asc = run.desc = 0;
    run.face = dynamic_cast<cCnvFontObject*>(font);
    bool measured = false;
    // A text the face draws whole is mapped once here; one with units
    // from fallback fonts is left to the engine's runs.
    _typebuf<cCnvFontObject::sRun> runs;
    // The glyph path needs a single run that belongs to this very face; a second run or another
    // font means fallback glyphs are involved.
    if (run.face && run.face->provider && run.n > 0 && run.face->MapRuns(run.composed.data, run.n, run.glyphs, runs) &&
        runs.count == 1 && runs.data[0].font == run.face) {
        measured = run.face->GlyphExtent(run.glyphs.data, run.glyphs.count, run.w, run.asc, run.desc, 0);
    } else {
        // Clearing face also makes RenderRun draw by units, so the text is drawn the same way it
        // was measured.
        run.face = 0;
        measured = forDraw ? font->TextExtent(run.composed.data, run.n, run.w, run.asc, run.desc, 0)
                           : Extent(font, run.composed.data, run.n, run.w, run.asc, run.desc);
    }
    if (!measured)
        return false;
    run.width = Up(run.w);
    float ink = 0;
    // Cast again because run.face may have been cleared above although the font is of this kind.
    cCnvFontObject* object = dynamic_cast<cCnvFontObject*>(font);
    const bool inked = run.face ? run.face->GlyphInkRight(run.glyphs.data, run.glyphs.count, ink)
                                : object && object->InkRight(run.composed.data, run.n, ink);
    // With an advance of 20 and ink up to 20.2, the start offset brings the ink to 20.7, so the
    // picture becomes 21 wide instead of 20.
    if (inked && Up(ink + kTextStartX) > run.width)
        run.width = Up(ink + kTextStartX);
    run.height = Up(run.asc) + 2 + Up(run.desc);
    return true;
}

// Draws the run into w x h pixels (the picture's rows from the top when
// flip), as the engine's DrawText draws the composed text.
bool RenderRun(cCnvFont* font, const sTextRun& run, u32* pixels, i32 w, i32 h, u32 ink, u32 paper, bool flip)
{
    float m[6] = {1, 0, 0, 1, 0, 0};
    // The baseline lies the descent plus one pixel above the bottom edge, using one of the two
    // spare rows in the height.
    float y = run.desc + 1;
    if (flip) {
        // The vertical axis is mirrored, so the offset turns negative: a descent of 3 in 16 rows
        // gives y = -13 instead of 4.
        m[3] = -1;
        y = run.desc - (float)h;
    }
    cRasterDrawTarget32 target(pixels, w, h, 0);
    if (run.face)
        return run.face->DrawGlyphs(&target, run.glyphs.data, run.glyphs.count, ink, ink, kTextStartX, y, 0, paper,
                                    kPixelFormat32, true, true, m);
    return font->DrawText(&target, run.composed.data, run.n, ink, ink, kTextStartX, y, 0, paper, kPixelFormat32, true,
                          true, m);
}

} // namespace

bool cCnvUXFontObject::PictureSize(const wchar16* text, i64 length, i32 size[2])
{
    if (!engineFont || !text || !size)
        return false;
    const i64 units = Units(text, length);
    const bool memo = MemosFit();
    // Kept apart from extents because this width can include ink beyond the advance, so the two
    // answers may differ for one text.
    if (memo && pictureSizes.Find(text, units, size))
        return true;
    sTextRun run;
    if (!LayText(engineFont, text, units, false, run))
        return false;
    size[0] = run.width;
    size[1] = Up(run.asc) + Up(run.desc) + 2;
    if (memo)
        pictureSizes.Note(text, units, size);
    return true;
}

bool cCnvUXFontObject::DrawText(cPicture& picture, u32 colour, u32 backgroundColour, const wchar16* text, i64 length,
                                bool flip)
{
    if (length == 0 || !text || !engineFont)
        return false;
    sTextRun run;
    if (!LayText(engineFont, text, length, true, run))
        return false;
    // The engine's 32-bit colours are picture pixels.
    const u32 ink = GuiColourToPixel(colour);
    const u32 paper = GuiColourToPixel(backgroundColour);
    // A picture that already has pixels keeps its size and content, and the text is drawn over it.
    // Only an empty one is sized to the run.
    if (!picture.GetPixels() && !picture.CreateFilled(paper, run.width, run.height))
        return false;
    return RenderRun(engineFont, run, picture.GetPixels(), (i32)picture.GetWidth(), (i32)picture.GetHeight(), ink,
                     paper, flip);
}

bool cCnvUXFontObject::RenderText(sTextPixels& out, u32 colour, u32 backgroundColour, const wchar16* text, i64 length)
{
    // Reset first, so a call that fails before the pixels are prepared leaves a size of 0 x 0.
    out.width = out.height = 0;
    if (length == 0 || !text || !engineFont)
        return false;
    sTextRun run;
    if (!LayText(engineFont, text, length, true, run) || run.width < 1 || run.height < 1)
        return false;
    // The cast comes before the product so that it is computed in 64 bits.
    const i64 n = (i64)run.width * run.height;
    // The buffer may stay larger than this text needs, so its count says nothing about the
    // picture; width and height do.
    if (n > out.pixels.count && !out.pixels.ResizeByteBuffer(n))
        return false;
    const u32 ink = GuiColourToPixel(colour);
    const u32 paper = GuiColourToPixel(backgroundColour);
    // The buffer can still hold the previous text, so the background is written over the whole
    // area first.
    for (i64 i = 0; i < n; ++i)
        out.pixels.data[i] = paper;
    out.width = run.width;
    out.height = run.height;
    return RenderRun(engineFont, run, out.pixels.data, run.width, run.height, ink, paper, true);
}

bool cCnvUXFontObject::GetCharPositions(const wchar16* text, i64 length, i32* out)
{
    if (length == 0 || !text || !out || !engineFont)
        return false;
    // The text is not composed here: out gets one entry per unit as passed, and the caller must
    // provide room for that many.
    const i64 n = Units(text, length);
    if (n == 0)
        return false;
    _typebuf<float> pos;
    if (!pos.ResizeByteBuffer(n))
        return false;
    if (!engineFont->PositionsFromText(text, n, pos.data, 0))
        return false;
    // Rounds to the nearest pixel, unlike Up: 7.4 gives 7 and 7.6 gives 8.
    for (i64 i = 0; i < n; ++i)
        out[i] = (i32)(pos.data[i] + 0.5f);
    return true;
}

cCnvUXFontObject* CreateUXFontObject(i32 charWidth, i32 height, const char* family, bool bold, bool underline,
                                     bool italic)
{
    // The families have to be registered before the registry is asked for one.
    BuildUIFontTable();
    cCnvFontObject* engine = dynamic_cast<cCnvFontObject*>(
        SizedEngineFont(charWidth, height, family, bold, underline, italic));
    if (!engine)
        return 0;
    // A sized engine font that already carries a wrapper hands it back, so repeated calls with the
    // same result share one object.
    if (cCnvUXFontObject* wrapper = dynamic_cast<cCnvUXFontObject*>(engine->adaptor))
        return wrapper;
    cCnvUXFontObject* wrapper = new (std::nothrow) cCnvUXFontObject;
    if (!wrapper)
        return 0;
    wrapper->engineFont = engine;
    // From here on the engine font owns the wrapper, so callers must not delete it.
    engine->SetAdaptor(wrapper);
    return wrapper;
}

void SetUIFontName(const char* name)
{
    g_uiFontName.Assign(name);
}

const char* GetUIFontName()
{
    // The pointer leads into the stored name, so it should not be kept across SetUIFontName.
    return g_uiFontName.text ? g_uiFontName.text : "tahoma";
}
