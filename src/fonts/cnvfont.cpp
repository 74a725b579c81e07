/*
 * Turns UTF-16 text into glyphs, then measures or draws them by walking their advances with a pen.
 * The text methods start with MapRuns, which picks a font for each unit and groups neighbours that
 * share one. A text that stays with this face goes on to the glyph methods; a mixed one is handled
 * run by run, the pen carried from one run to the next. SetSize and SetSlant fill the matrix that
 * scales all of this, and both may be called again at any time, in either order. Drawing works in
 * target coordinates and chooses for each glyph between a filled outline, kept coverage and a
 * mask.
 */
#include "fonts/cnvfont.h"

#include "fonts/glyphcoverage.h"

#include "raster/image/maskdraw.h"
#include "raster/matrix.h"
#include "raster/path/scanfill.h"
#include "raster/stroke/stroke.h"

#include <math.h>

namespace {

// Adds before it returns, so the first font gets 1. Relaxed order is enough: the number only has
// to be unique, and no other data is published through it.
u64 NextFontSerial()
{
    static u64 last = 0;
    return __atomic_add_fetch(&last, 1, __ATOMIC_RELAXED);
}

} // namespace

cCnvFont::cCnvFont() : serial(NextFontSerial())
{
    InitTransform();
}

cCnvFont::~cCnvFont() {}

// Identity: one em becomes one unit until SetSize is called. A point maps as x' = a*x + c*y + e
// and y' = b*x + d*y + f, so c is the term that leans a glyph.
void cCnvFont::InitTransform()
{
    a = 1.0f;
    b = 0.0f;
    c = 0.0f;
    d = 1.0f;
    e = 0.0f;
    f = 0.0f;
    underline = 0;
    slant = 0.0f;
}

const char* cCnvFont::GetFullName()
{
    return GetName();
}

const char* cCnvFont::GetPostScriptName()
{
    return GetName();
}

// A zero size is refused and leaves the matrix as it was; a negative one is accepted and mirrors.
// The slant outlives a resize because c is worked out again from the new width: width 20 with
// slant 0.25 gives c = 20 * tan(0.25), about 5.11.
bool cCnvFont::SetSize(float width, float height)
{
    if (width == 0 || height == 0)
        return false;
    a = width;
    d = height;
    b = e = f = 0.0f;
    c = (float)((double)width * tan((double)slant));
    return true;
}

bool cCnvFont::SetSlant(float angle)
{
    // Written as a negated range test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(angle >= -kMaxSlant && angle <= kMaxSlant))
        return false;
    slant = angle;
    c = (float)((double)a * tan((double)angle));
    return true;
}

cCnvFontObject::cCnvFontObject(cGlyphDataProvider* p) : provider(p), adaptor(0) {}

cCnvFontObject::~cCnvFontObject()
{
    delete adaptor;
    adaptor = 0;
}

void cCnvFontObject::SetAdaptor(cCnvFontObjectAdaptor* x)
{
    // Setting the pointer already held must not delete it, or the field would dangle. Null deletes
    // the held object and leaves none.
    if (adaptor != x)
        delete adaptor;
    adaptor = x;
}

const char* cCnvFontObject::GetName()
{
    return provider ? provider->GetName() : 0;
}

const char* cCnvFontObject::GetFullName()
{
    return provider ? provider->GetFullName() : 0;
}

const char* cCnvFontObject::GetPostScriptName()
{
    return provider ? provider->GetPostScriptName() : 0;
}

cCnvFontObject* cCnvFontObject::FallbackFor(u16)
{
    return 0;
}

// Units that show no glyph of their own (controls, surrogate halves,
// joiners, marks of direction and variation selectors): a face's lack of
// them is no reason to look elsewhere.
static bool DrawsAGlyph(u16 c)
{
    // The space at 0x20 passes, so a face without one does look for a fallback. Both surrogate
    // halves fail, so a character written as a pair stays with this face.
    return c >= 0x20 && !(c >= 0x7F && c <= 0x9F) && !(c >= 0xD800 && c <= 0xDFFF) && !(c >= 0x200B && c <= 0x200F) &&
           !(c >= 0x2028 && c <= 0x202E) && !(c >= 0x2060 && c <= 0x206F) && !(c >= 0xFE00 && c <= 0xFE0F) &&
           c != 0xFEFF;
}

// Works in passes: map everything with this face, count the gaps, choose a font for each unit,
// then fold equal neighbours into runs. It relies on MapString giving one glyph per text unit,
// since text and glyphs are read with the same index.
bool cCnvFontObject::MapRuns(const u16* text, i64 length, _typebuf<u16>& glyphs, _typebuf<sRun>& runs)
{
    if (!provider || !provider->MapString(text, length, glyphs))
        return false;
    // Most texts: the face has every character.
    i64 missing = 0;
    // Glyph index 0 means the face has no glyph for the unit.
    for (i64 i = 0; i < glyphs.count; ++i)
        missing += glyphs.data[i] == 0 && DrawsAGlyph(text[i]);
    _typebuf<cCnvFontObject*> fonts;
    if (missing && !fonts.ResizeByteBuffer(glyphs.count))
        return false;
    // The first unit opens a run and each change of font opens another. Fonts A A B A give n = 3
    // and the runs (A, 0, 2), (B, 2, 1), (A, 3, 1).
    i64 n = 1;
    for (i64 i = 0; missing && i < glyphs.count; ++i) {
        fonts.data[i] = this;
        // The fallback's provider is asked directly, so fallbacks do not chain. If it lacks the
        // character too, the unit keeps this face and index 0.
        if (glyphs.data[i] == 0 && DrawsAGlyph(text[i]))
            if (cCnvFontObject* other = FallbackFor(text[i]))
                if (const u16 g = other->provider ? other->provider->MapChar(text[i]) : 0) {
                    fonts.data[i] = other;
                    glyphs.data[i] = g;
                }
        n += i > 0 && fonts.data[i] != fonts.data[i - 1];
    }
    if (!runs.ResizeByteBuffer(n))
        return false;
    // With nothing missing this one run is the whole answer. An empty mapping leaves it with count
    // 0, which the glyph methods refuse.
    runs.data[0] = {this, 0, glyphs.count};
    if (!fonts.count)
        return true;
    i64 r = 0;
    runs.data[0].font = fonts.data[0];
    for (i64 i = 1; i < glyphs.count; ++i) {
        if (fonts.data[i] == fonts.data[i - 1])
            continue;
        // A run's length is known only once the next one starts, so it is filled in here, and for
        // the last run after the loop. The test for a change is the one that counted n, which
        // keeps r inside the buffer.
        runs.data[r].count = i - runs.data[r].start;
        runs.data[++r] = {fonts.data[i], i, 0};
    }
    runs.data[r].count = glyphs.count - runs.data[r].start;
    return true;
}

bool cCnvFontObject::PositionsFromText(const u16* text, i64 length, float* out, const float* matrix)
{
    _typebuf<u16> glyphs;
    _typebuf<sRun> runs;
    if (!MapRuns(text, length, glyphs, runs))
        return false;
    // The single run may belong to the fallback, when that font supplies every unit, so the call
    // goes through the run's font.
    if (runs.count == 1)
        return runs.data[0].font->GlyphPositions(glyphs.data, glyphs.count, out, matrix);
    float x = 0;
    for (i64 r = 0; r < runs.count; ++r) {
        const sRun& run = runs.data[r];
        if (!run.font->GlyphPositions(glyphs.data + run.start, run.count, out + run.start, matrix))
            return false;
        // GlyphPositions starts each run from zero, so its results are shifted by where the run
        // before ended. After a run ending at 12, positions 5 and 11 become 17 and 23, and 23 is
        // carried on.
        for (i64 i = run.start; i < run.start + run.count; ++i)
            out[i] += x;
        x = out[run.start + run.count - 1];
    }
    return true;
}

// Writes the pen position after each glyph, so out needs room for count floats. Only matrix[0] is
// applied: with a = 10 and matrix[0] = 2, advances 0.5 and 0.6 give 10 and 22.
bool cCnvFontObject::GlyphPositions(const u16* glyphs, i64 count, float* out, const float* matrix)
{
    if (count <= 0 || !glyphs || !out || !provider)
        return false;
    float factor = matrix ? a * matrix[0] : a;
    float x = 0.0f;
    for (i64 i = 0; i < count; ++i) {
        x += factor * provider->GetGlyph(glyphs[i])->advance;
        out[i] = x;
    }
    return true;
}

bool cCnvFontObject::TextExtent(const u16* text, i64 length, float& width, float& ascent, float& descent,
                                const float* matrix)
{
    _typebuf<u16> glyphs;
    _typebuf<sRun> runs;
    if (!MapRuns(text, length, glyphs, runs))
        return false;
    // A lone run from the fallback must not take this shortcut, or the line height would come from
    // the fallback's face.
    if (runs.count == 1 && runs.data[0].font == this)
        return GlyphExtent(glyphs.data, glyphs.count, width, ascent, descent, matrix);
    // This face's line (ascent, descent, underline) with each glyph's own
    // extent: a borrowed glyph does not bring its face's line height.
    const float xs = matrix ? a * matrix[0] : a;
    const float ys = matrix ? d * matrix[3] : d;
    float w = 0;
    float asc = provider->GetAscent() * ys;
    float desc = provider->GetDescent() * ys;
    // The underline position is negative below the baseline, so it is negated to compare with the
    // descent. At ys = 20, position -0.15 reaches 3 and replaces a descent of 2.
    if (underline && -provider->GetUnderlinePosition() * ys > desc)
        desc = -provider->GetUnderlinePosition() * ys;
    for (i64 r = 0; r < runs.count; ++r) {
        const sRun& run = runs.data[r];
        for (i64 i = run.start; i < run.start + run.count; ++i) {
            const GlyphEntry* g = run.font->provider->GetGlyph(glyphs.data[i]);
            w += xs * g->advance;
            if (g->ascent * ys > asc)
                asc = g->ascent * ys;
            if (g->descent * ys > desc)
                desc = g->descent * ys;
        }
    }
    width = w;
    ascent = asc;
    descent = desc;
    return true;
}

// Starts from the face's own line, so glyphs can only raise the ascent or descent, never shrink
// the box. Only the matrix's two scale terms count; on failure the outputs are left untouched.
bool cCnvFontObject::GlyphExtent(const u16* glyphs, i64 count, float& width, float& ascent, float& descent,
                                 const float* matrix)
{
    if (count <= 0 || !glyphs || !provider)
        return false;
    float xs = matrix ? a * matrix[0] : a;
    float ys = matrix ? d * matrix[3] : d;
    float w = 0.0f;
    float asc = provider->GetAscent() * ys;
    float desc = provider->GetDescent() * ys;
    for (i64 i = 0; i < count; ++i) {
        const GlyphEntry* g = provider->GetGlyph(glyphs[i]);
        w += xs * g->advance;
        if (g->ascent * ys > asc)
            asc = g->ascent * ys;
        if (g->descent * ys > desc)
            desc = g->descent * ys;
    }
    if (underline && -provider->GetUnderlinePosition() * ys > desc)
        desc = -provider->GetUnderlinePosition() * ys;
    width = w;
    ascent = asc;
    descent = desc;
    return true;
}

// The box of a text w wide from the pen (x, y), ascent up and descent
// down, through the matrix.
static void FillTextBox(cRasterDrawTarget* target, float x, float y, float w, float asc, float desc, u64 colour,
                        u32 pixelFormat, const float* matrix)
{
    PathPoint box[5] = {{x, y - desc, kPathMoveTo},
                        {x, y + asc, kPathLineTo},
                        {x + w, y + asc, kPathLineTo},
                        {x + w, y - desc, kPathLineTo},
                        {x, y - desc, kPathLineTo}};
    // Each corner is mapped by itself, so under a rotating or slanting matrix the box tilts with
    // the text.
    if (matrix) {
        const sMatrix2x3 m = {matrix[0], matrix[1], matrix[2], matrix[3], matrix[4], matrix[5]};
        for (PathPoint& p : box)
            TransformPoint(m, p.x, p.y);
    }
    FillPathByFormat(target, box, 5, colour, (i32)pixelFormat, kFillEvenOdd);
}

bool cCnvFontObject::InkRight(const u16* text, i64 length, float& right)
{
    _typebuf<u16> glyphs;
    _typebuf<sRun> runs;
    if (!MapRuns(text, length, glyphs, runs) || glyphs.count <= 0)
        return false;
    return RunsInkRight(glyphs.data, runs.data, runs.count, right);
}

bool cCnvFontObject::GlyphInkRight(const u16* glyphs, i64 count, float& right)
{
    if (!provider || !glyphs || count <= 0)
        return false;
    // A single run over the whole array lets plain glyphs share the loop used for text.
    const sRun one = {this, 0, count};
    return RunsInkRight(glyphs, &one, 1, right);
}

bool cCnvFontObject::RunsInkRight(const u16* glyphs, const sRun* runs, i64 runCount, float& right)
{
    // Every run is scaled by this font's a and c, so a fallback font has to match its size and
    // slant.
    float pen = 0.0f, reach = 0.0f;
    for (i64 r = 0; r < runCount; ++r)
        for (i64 i = runs[r].start; i < runs[r].start + runs[r].count; ++i) {
            const GlyphEntry* g = runs[r].font->provider->GetGlyph(glyphs[i]);
            // A glyph without points, such as a space, leaves no ink but still moves the pen.
            if (g->points && g->pointCount > 0) {
                // The rightmost corner of the glyph's box under the matrix.
                const float x = fmaxf(a * g->xMin, a * g->xMax) + fmaxf(c * g->ascent, -c * g->descent);
                // With a = 20, c = 5, xMax 0.6, ascent 0.7 and descent 0.2, x is 12 + 3.5 = 15.5.
                // An advance of 0.65 moves the pen only to 13, so the ink decides the reach.
                if (pen + x > reach)
                    reach = pen + x;
            }
            pen += a * g->advance;
            if (pen > reach)
                reach = pen;
        }
    right = reach;
    return true;
}

bool cCnvFontObject::DrawText(cRasterDrawTarget* target, const u16* text, i64 length, u64 colour, u64 outlineColour,
                              float x, float y, float outlineWidth, u64 backgroundColour, u32 pixelFormat, bool fill,
                              bool transparent, const float* matrix)
{
    _typebuf<u16> glyphs;
    _typebuf<sRun> runs;
    if (!MapRuns(text, length, glyphs, runs))
        return false;
    if (runs.count == 1 && runs.data[0].font == this)
        return DrawGlyphs(target, glyphs.data, glyphs.count, colour, outlineColour, x, y, outlineWidth,
                          backgroundColour, pixelFormat, fill, transparent, matrix);
    if (!transparent) {
        // One background box for the whole text, then the runs over it.
        float w, asc, desc;
        // Measured without the matrix because FillTextBox applies it; passing it to both would
        // scale the box twice.
        if (TextExtent(text, length, w, asc, desc, 0))
            FillTextBox(target, x, y, w, asc, desc, backgroundColour, pixelFormat, matrix);
    }
    // Each run starts where the advances before it end (along the
    // baseline, before the matrix).
    float pen = x;
    for (i64 r = 0; r < runs.count; ++r) {
        const sRun& run = runs.data[r];
        // Drawn as transparent: with its own background, a run would paint over ink reaching in
        // from the run before. A failure here leaves the earlier runs on the target.
        if (!run.font->DrawGlyphs(target, glyphs.data + run.start, run.count, colour, outlineColour, pen, y,
                                  outlineWidth, backgroundColour, pixelFormat, fill, true, matrix))
            return false;
        for (i64 i = run.start; i < run.start + run.count; ++i)
            pen += a * run.font->provider->GetGlyph(glyphs.data[i])->advance;
    }
    return true;
}

// Maps em points by the linear part of t and moves them to the pen.
static void MapOutline(const GlyphEntry* g, const sMatrix2x3& t, float px, float py, PathPoint* out)
{
    // t.e and t.f are left out because the pen has already been through the whole matrix; adding
    // them would shift the glyph twice. The caller sizes out to pointCount.
    for (i64 i = 0; i < g->pointCount; ++i) {
        const PathPoint& p = g->points[i];
        out[i].x = t.a * p.x + t.c * p.y + px;
        out[i].y = t.b * p.x + t.d * p.y + py;
        out[i].type = p.type;
    }
}

// Returns true once the arguments pass, even if a glyph could not be painted, for instance for
// want of a bitmap. The pen still moves past such a glyph, so the rest keep their places.
bool cCnvFontObject::DrawGlyphs(cRasterDrawTarget* target, const u16* glyphs, i64 count, u64 colour, u64 outlineColour,
                                float x, float y, float outlineWidth, u64 backgroundColour, u32 pixelFormat, bool fill,
                                bool transparent, const float* matrix)
{
    if (!target || !glyphs || count <= 0 || !provider)
        return false;
    sMatrix2x3 m = kIdentityMatrix2x3;
    if (matrix) {
        m.a = matrix[0];
        m.b = matrix[1];
        m.c = matrix[2];
        m.d = matrix[3];
        m.e = matrix[4];
        m.f = matrix[5];
    }
    if (!transparent) {
        float w, asc, desc;
        if (GlyphExtent(glyphs, count, w, asc, desc, 0))
            FillTextBox(target, x, y, w, asc, desc, backgroundColour, pixelFormat, matrix);
    }

    sMatrix2x3 t = {a, b, c, d, e, f};
    float penX = x, penY = y;
    // The pen's step per em of advance. SetSize keeps b at zero, so the step starts as (a, 0) and
    // the matrix turns it into (a * m.a, a * m.b). Under a quarter turn (0, 1, -1, 0) with a = 20,
    // an advance of 0.5 moves the pen by 0 across and 10 up.
    float xf = a, yf = 0.0f;
    if (matrix) {
        MultiplyMatrix2x3(t, m);
        TransformPoint(m, penX, penY);
        xf = a * m.a;
        yf = a * m.b;
    }
    const bool outlines = provider->AllowsOutlines();
    const bool pen = outlineWidth > 0 && outlineColour != colour;
    _typebuf<PathPoint> mapped;

    for (i64 i = 0; i < count; ++i) {
        u16 gi = glyphs[i];
        GlyphEntry* g = provider->GetGlyph(gi);
        // The upper bound is there because the point count is narrowed to i32 for the path calls.
        if (g->points && g->pointCount > 0 && g->pointCount <= 0x7FFFFFFF) {
            float h = g->ascent + g->descent;
            // All four matrix terms are tested because a quarter turn moves the size from a and d
            // into b and c. With t.d = 60 and h = 0.9 the product is 54, which is enough even if
            // the width gives only 36.
            bool large = outlines && (fabsf(t.a * g->advance) >= kOutlineGlyphSize ||
                                      fabsf(t.c * g->advance) >= kOutlineGlyphSize ||
                                      fabsf(t.b * h) >= kOutlineGlyphSize || fabsf(t.d * h) >= kOutlineGlyphSize);
            bool havePath = false;
            // If the buffer cannot grow, havePath stays false: a large glyph is then not painted,
            // and a small one loses only its outline.
            if ((large || pen) && mapped.ResizeByteBuffer(g->pointCount)) {
                MapOutline(g, t, penX, penY, mapped.data);
                havePath = true;
            }
            if (large) {
                // Outline fonts define their inside by the non-zero rule.
                if (fill && havePath)
                    FillPathByFormat(target, mapped.data, (i32)mapped.count, colour, (i32)pixelFormat, kFillNonZero);
                // Stroked after the fill so that the outline lies on top.
                if (pen && havePath)
                    StrokePathByFormat(target, mapped.data, (i32)mapped.count, outlineColour, (i32)pixelFormat,
                                       outlineWidth);
            } else if (h > 0 && g->advance > 0) {
                // A 32-bit target takes the glyph's coverage kept from an
                // earlier draw at the same place within a pixel.
                const bool kept = fill && pixelFormat == kPixelFormat32 &&
                                  coverage.Draw32(provider, gi, *g, t, penX, penY, target, (u32)colour);
                // Runs only where the coverage cache did not draw; painting both would lay the
                // partly covered edge pixels down twice.
                if (fill && !kept) {
                    GlyphBitmap* bm = provider->GetGlyphBitmap(gi, *g);
                    if (bm) {
                        // Master pixels to em, then the font's linear map and
                        // the pen: em (0, 0) lands on the pen.
                        const sMatrix2x3 bmm = GlyphMaskMatrix(t, bm->scale, bm->xOffset, bm->yOffset, penX, penY);
                        // The colour is cut to the pixel's width: its low 8 bits, its low 32 bits
                        // or all 64. Any other format paints nothing.
                        switch (pixelFormat) {
                        case kPixelFormat8:
                            DrawMask8(target, bm->pixels, bm->width, bm->height, (u8)colour, false, &bmm, 0, 0);
                            break;
                        case kPixelFormat32:
                            DrawMask32(target, bm->pixels, bm->width, bm->height, (u32)colour, false, &bmm, 0, 0);
                            break;
                        case kPixelFormat64:
                            DrawMask64(target, bm->pixels, bm->width, bm->height, colour, false, &bmm, 0, 0);
                            break;
                        default:
                            break;
                        }
                        // Handed back only after the mask is drawn, since the draw reads its
                        // pixels. A bitmap without an owner is left alone.
                        if (bm->owner)
                            bm->owner->Release(bm);
                    }
                }
                // Large glyphs already imply that outlines are allowed; small ones have to check
                // it here.
                if (outlines && pen && havePath)
                    StrokePathByFormat(target, mapped.data, (i32)mapped.count, outlineColour, (i32)pixelFormat,
                                       outlineWidth);
            }
        }
        // Kept outside the test for points so that spaces are underlined too. Each glyph draws the
        // piece from its pen to the next, and the pieces join into one line.
        if (underline) {
            float up = provider->GetUnderlinePosition();
            float pos = t.d * up;
            float ux = t.c * up;
            // A mirrored vertical axis turns the thickness negative; its
            // size is what counts.
            float thick = fabsf(t.b * ux + t.d * provider->GetUnderlineThickness());
            if (thick > 0) {
                PathPoint line[2] = {{penX, penY + pos, kPathMoveTo},
                                     {penX + xf * g->advance, penY + pos + yf * g->advance, kPathLineTo}};
                StrokePathByFormat(target, line, 2, colour, (i32)pixelFormat, thick);
            }
        }
        // Moved last, because the glyph and its underline both start from the old pen.
        penX += xf * g->advance;
        penY += yf * g->advance;
    }
    return true;
}
