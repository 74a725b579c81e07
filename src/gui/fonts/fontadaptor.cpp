#include "fontadaptor.h"

#include "base/strutil.h"
#include "base/text/compose.h"
#include "fonts/fontregistry.h"
#include "gui/canvas/canvas.h"
#include "raster/drawtarget.h"

#include <math.h>

namespace {

// Whole pixels: a fraction of more than 0.05 counts as a pixel.
inline i32 Up(float v) { return v >= 0 ? (i32)(v + 0.95f) : (i32)v; }

bool SameFamily(const char* family, const char* name) { return family && StrCmpNoCase(family, name) == 0; }

i64 Units(const wchar16* text, i64 length) { return length < 0 ? (i64)WStrLen(text) : length; }

// The text in canonical composition; never longer than the text.
bool Compose(const wchar16* text, i64 length, _typebuf<wchar16>& out, i64& n)
{
    if (!out.ResizeByteBuffer(length > 0 ? length : 1))
        return false;
    n = length > 0 ? UnicodeCompose(text, length, out.data, length, false) : 0;
    return n >= 0;
}

_guardchar<char> g_uiFontName;

// The engine measures glyph runs; an empty text has no width and the
// face's height, as the engine would report it for a run of no glyphs.
bool Extent(cCnvFont* font, const wchar16* text, i64 n, float& w, float& asc, float& desc)
{
    if (n > 0)
        return font->TextExtent(text, n, w, asc, desc, 0);
    cCnvFontObject* face = dynamic_cast<cCnvFontObject*>(font);
    if (!face || !face->provider)
        return false;
    w = 0;
    asc = face->provider->GetAscent() * face->d;
    desc = face->provider->GetDescent() * face->d;
    if (face->underline && -face->provider->GetUnderlinePosition() * face->d > desc)
        desc = -face->provider->GetUnderlinePosition() * face->d;
    return true;
}

} // namespace

void ApplySizeFactors(float& width, float& height, const char* family, bool bold)
{
    width *= 0.9f;
    height *= 0.9f;
    if (SameFamily(family, "courier new") || SameFamily(family, "DejaVu Sans Mono") ||
        SameFamily(family, "Droid Sans Mono"))
        width *= 1.8f;
    else if (SameFamily(family, "DejaVu Sans"))
        width *= 2.35f;
    else
        width *= 2.6f;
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

cCnvUXFontObject::cCnvUXFontObject() : engineFont(0) {}

cCnvUXFontObject::~cCnvUXFontObject() {}

namespace {

cCnvFont* SizedEngineFont(i32 charWidth, i32 height, const char* family, bool bold, bool underline, bool italic)
{
    float w = (float)charWidth * (bold ? 0.9f : 1.0f);
    float h = (float)height;
    ApplySizeFactors(w, h, family, bold);
    return GetFontRegistry().GetFont(family, bold, italic, underline, w, h);
}

} // namespace

bool cCnvUXFontObject::Create(i32 charWidth, i32 height, const char* family, bool bold, bool underline, bool italic)
{
    engineFont = SizedEngineFont(charWidth, height, family, bold, underline, italic);
    return engineFont != 0;
}

bool cCnvUXFontObject::SelectInto(cCanvas* canvas) { return canvas && canvas->SetFont(this); }

bool cCnvUXFontObject::TextExtent(cCanvas* canvas, const char* text, i64 length, i32 size[2])
{
    if (!engineFont || !text)
        return false;
    _guardchar<wchar16> wide;
    Utf8ToWide(text, length, wide);
    if (!wide.text)
        return false;
    return TextExtentW(canvas, wide.text, -1, size);
}

bool cCnvUXFontObject::TextExtentW(cCanvas*, const wchar16* text, i64 length, i32 size[2])
{
    if (!engineFont || !text || !size)
        return false;
    _typebuf<wchar16> composed;
    i64 n;
    if (!Compose(text, Units(text, length), composed, n))
        return false;
    float w = 0, asc = 0, desc = 0;
    if (!Extent(engineFont, composed.data, n, w, asc, desc))
        return false;
    size[0] = Up(w);
    size[1] = Up(asc) + Up(desc) + 2;
    return true;
}

cCnvFont* cCnvUXFontObject::GetEngineFont() { return engineFont; }

namespace {

// The text starts half a pixel in; a glyph whose ink reaches past the
// advance widens the picture so that none of it is cut.
const float kTextStartX = 0.5f;

i32 PictureWidth(cCnvFont* font, const wchar16* text, i64 n, float advance)
{
    i32 width = Up(advance);
    float ink = 0;
    cCnvFontObject* object = dynamic_cast<cCnvFontObject*>(font);
    if (object && object->InkRight(text, n, ink) && Up(ink + kTextStartX) > width)
        width = Up(ink + kTextStartX);
    return width;
}

} // namespace

bool cCnvUXFontObject::PictureSize(const wchar16* text, i64 length, i32 size[2])
{
    if (!engineFont || !text || !size)
        return false;
    _typebuf<wchar16> composed;
    i64 n;
    if (!Compose(text, Units(text, length), composed, n))
        return false;
    float w = 0, asc = 0, desc = 0;
    if (!Extent(engineFont, composed.data, n, w, asc, desc))
        return false;
    size[0] = PictureWidth(engineFont, composed.data, n, w);
    size[1] = Up(asc) + Up(desc) + 2;
    return true;
}

bool cCnvUXFontObject::DrawText(cPicture& picture, u32 colour, u32 backgroundColour, const wchar16* text, i64 length,
                                bool flip)
{
    if (length == 0 || !text || !engineFont)
        return false;
    _typebuf<wchar16> composed;
    i64 n;
    if (!Compose(text, Units(text, length), composed, n))
        return false;
    float w = 0, asc = 0, desc = 0;
    if (!engineFont->TextExtent(composed.data, n, w, asc, desc, 0))
        return false;
    // The engine's 32-bit colours are picture pixels.
    const u32 ink = GuiColourToPixel(colour);
    const u32 paper = GuiColourToPixel(backgroundColour);
    if (!picture.GetPixels() &&
        !picture.CreateFilled(paper, PictureWidth(engineFont, composed.data, n, w), Up(asc) + 2 + Up(desc)))
        return false;
    float m[6] = {1, 0, 0, 1, 0, 0};
    float y = desc + 1;
    if (flip) {
        m[3] = -1;
        y = desc - (float)picture.GetHeight();
    }
    cRasterDrawTarget32 target(picture.GetPixels(), (i32)picture.GetWidth(), (i32)picture.GetHeight(), 0);
    return engineFont->DrawText(&target, composed.data, n, ink, ink, kTextStartX, y, 0, paper, kPixelFormat32, true,
                                true, m);
}

bool cCnvUXFontObject::GetCharPositions(const wchar16* text, i64 length, i32* out)
{
    if (length == 0 || !text || !out || !engineFont)
        return false;
    const i64 n = Units(text, length);
    if (n == 0)
        return false;
    _typebuf<float> pos;
    if (!pos.ResizeByteBuffer(n))
        return false;
    if (!engineFont->PositionsFromText(text, n, pos.data, 0))
        return false;
    for (i64 i = 0; i < n; ++i)
        out[i] = (i32)(pos.data[i] + 0.5f);
    return true;
}

cCnvUXFontObject* CreateUXFontObject(i32 charWidth, i32 height, const char* family, bool bold, bool underline,
                                     bool italic)
{
    BuildUIFontTable();
    cCnvFontObject* engine =
        dynamic_cast<cCnvFontObject*>(SizedEngineFont(charWidth, height, family, bold, underline, italic));
    if (!engine)
        return 0;
    if (cCnvUXFontObject* wrapper = dynamic_cast<cCnvUXFontObject*>(engine->adaptor))
        return wrapper;
    cCnvUXFontObject* wrapper = new (std::nothrow) cCnvUXFontObject;
    if (!wrapper)
        return 0;
    wrapper->engineFont = engine;
    engine->SetAdaptor(wrapper);
    return wrapper;
}

void SetUIFontName(const char* name) { g_uiFontName.Assign(name); }

const char* GetUIFontName() { return g_uiFontName.text ? g_uiFontName.text : "tahoma"; }
