// cCnvUXFontObject: the GUI font object over the font engine. It turns the
// GUI's character-cell size into the engine's em sizes with per-family
// factors, takes a shared sized font from the font registry, measures text
// in whole pixels and draws it into a picture for the canvases.
#ifndef KV_GUI_FONTS_FONTADAPTOR_H
#define KV_GUI_FONTS_FONTADAPTOR_H

#include "fonts/cnvfont.h"
#include "gui/fonts/uifonts.h"
#include "gui/picture/picture.h"

class cCnvUXFontObject : public cFontObject, public cCnvFontObjectAdaptor {
public:
    // Not owned: the registry owns it (or, for a wrapper attached by
    // CreateUXFontObject, the engine font owns the wrapper).
    cCnvFont* engineFont;

    cCnvUXFontObject();
    ~cCnvUXFontObject() override;

    bool Create(i32 charWidth, i32 height, const char* family, bool bold, bool underline, bool italic) override;
    bool SelectInto(cCanvas* canvas) override;
    bool TextExtent(cCanvas* canvas, const char* text, i64 length, i32 size[2]) override;
    // {up(width), up(ascent) + up(descent) + 2} of the composed text.
    bool TextExtentW(cCanvas* canvas, const wchar16* text, i64 length, i32 size[2]) override;
    cCnvFont* GetEngineFont() override;

    // The size of the picture DrawText makes for the text: its extent,
    // widened to where the last glyph's ink ends.
    bool PictureSize(const wchar16* text, i64 length, i32 size[2]);
    // Draws the text at the picture's left edge in colour (0x00BBGGRR); an
    // empty picture is first sized as PictureSize says and filled with the
    // background colour. With flip the picture's rows count from the top.
    bool DrawText(cPicture& picture, u32 colour, u32 backgroundColour, const wchar16* text, i64 length, bool flip);
    // The right edge of each unit's glyph, in whole pixels.
    bool GetCharPositions(const wchar16* text, i64 length, i32* out);
};

// The GUI's cell size in the engine's em sizes for a family.
void ApplySizeFactors(float& width, float& height, const char* family, bool bold);

// A wrapper attached to (and owned by) the shared engine font, made once.
cCnvUXFontObject* CreateUXFontObject(i32 charWidth, i32 height, const char* family, bool bold, bool underline,
                                     bool italic);

void SetUIFontName(const char* name);
// "tahoma" while none is set.
const char* GetUIFontName();

#endif
