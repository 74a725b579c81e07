// Sized fonts: a glyph provider seen through a 2x3 matrix that carries the
// horizontal and vertical size and an optional slant, plus an underline
// flag. They measure UTF-16 text and glyph runs and draw them into raster
// targets: small glyphs from the cached master masks, large ones (48
// device pixels and up) as filled outlines. A character the face lacks is
// measured and drawn with the font that FallbackFor names, when there is
// one.
#ifndef KV_FONTS_CNVFONT_H
#define KV_FONTS_CNVFONT_H

#include "fonts/glyphcoverage.h"
#include "fonts/glyphprovider.h"
#include "raster/drawtarget.h"

// Device size from which a glyph is filled as an outline.
static const float kOutlineGlyphSize = 48.0f;
// Steepest slant SetSlant accepts, either way (the f32 nearest pi/4).
static const float kMaxSlant = 0.7853982f;

class cCnvFont;

// How an engine font reaches the GUI object attached to it.
class cCnvFontObjectAdaptor {
public:
    virtual cCnvFont* GetEngineFont() = 0;
    virtual ~cCnvFontObjectAdaptor() {}
};

class cCnvFont {
public:
    float a, b, c, d, e, f;
    u8 underline;
    float slant;
    // A number no other font of the process has had: with the matrix and
    // the underline flag it tells the text this font draws.
    const u64 serial;

    cCnvFont();

    virtual const char* GetName() = 0;
    virtual const char* GetFullName();
    virtual const char* GetPostScriptName();
    virtual bool PositionsFromText(const u16* text, i64 length, float* out, const float* matrix) = 0;
    virtual bool GlyphPositions(const u16* glyphs, i64 count, float* out, const float* matrix) = 0;
    virtual bool TextExtent(const u16* text, i64 length, float& width, float& ascent, float& descent,
                            const float* matrix) = 0;
    virtual bool GlyphExtent(const u16* glyphs, i64 count, float& width, float& ascent, float& descent,
                             const float* matrix) = 0;
    virtual bool DrawText(cRasterDrawTarget* target, const u16* text, i64 length, u64 colour, u64 outlineColour,
                          float x, float y, float outlineWidth, u64 backgroundColour, u32 pixelFormat, bool fill,
                          bool transparent, const float* matrix) = 0;
    virtual bool DrawGlyphs(cRasterDrawTarget* target, const u16* glyphs, i64 count, u64 colour, u64 outlineColour,
                            float x, float y, float outlineWidth, u64 backgroundColour, u32 pixelFormat, bool fill,
                            bool transparent, const float* matrix) = 0;
    virtual ~cCnvFont();

    void InitTransform();
    bool SetSize(float width, float height);
    bool SetSlant(float angle);
    void SetUnderline(bool on) { underline = on ? 1 : 0; }

    cCnvFont(const cCnvFont&) = delete;
    cCnvFont& operator=(const cCnvFont&) = delete;
};

class cCnvFontObject : public cCnvFont {
public:
    // Owned by the registry, which outlives the font.
    cGlyphDataProvider* provider;
    // Owned; attached by the GUI.
    cCnvFontObjectAdaptor* adaptor;
    // The coverage of the glyphs drawn so far at this size.
    cGlyphCoverageCache coverage;

    explicit cCnvFontObject(cGlyphDataProvider* provider);
    ~cCnvFontObject() override;

    const char* GetName() override;
    const char* GetFullName() override;
    const char* GetPostScriptName() override;
    bool PositionsFromText(const u16* text, i64 length, float* out, const float* matrix) override;
    bool GlyphPositions(const u16* glyphs, i64 count, float* out, const float* matrix) override;
    bool TextExtent(const u16* text, i64 length, float& width, float& ascent, float& descent,
                    const float* matrix) override;
    bool GlyphExtent(const u16* glyphs, i64 count, float& width, float& ascent, float& descent,
                     const float* matrix) override;
    bool DrawText(cRasterDrawTarget* target, const u16* text, i64 length, u64 colour, u64 outlineColour, float x,
                  float y, float outlineWidth, u64 backgroundColour, u32 pixelFormat, bool fill, bool transparent,
                  const float* matrix) override;
    bool DrawGlyphs(cRasterDrawTarget* target, const u16* glyphs, i64 count, u64 colour, u64 outlineColour, float x,
                    float y, float outlineWidth, u64 backgroundColour, u32 pixelFormat, bool fill, bool transparent,
                    const float* matrix) override;

    // Replaces the attached GUI object (an earlier one is deleted).
    void SetAdaptor(cCnvFontObjectAdaptor* adaptor);

    // The font of the same size and style that draws a character this
    // face lacks; null (here: always): the face's missing glyph is drawn.
    virtual cCnvFontObject* FallbackFor(u16 code);

    // A piece of text drawn by one font.
    struct sRun {
        cCnvFontObject* font;
        i64 start;
        i64 count;
    };
    // The glyphs of a text, each from this face or its fallback font, and
    // the runs of units that share a font (one run when the face has every
    // character).
    bool MapRuns(const u16* text, i64 length, _typebuf<u16>& glyphs, _typebuf<sRun>& runs);

    // How far right of the run's start its ink reaches (device units of
    // the font matrix alone), at least the run's advance: a slanted or
    // bold glyph may reach past its own advance. False as TextExtent.
    bool InkRight(const u16* text, i64 length, float& right);
    // The same for glyphs the provider mapped.
    bool GlyphInkRight(const u16* glyphs, i64 count, float& right);

private:
    // The same for glyphs in runs, each run's from its own font.
    bool RunsInkRight(const u16* glyphs, const sRun* runs, i64 runCount, float& right);
};

#endif
