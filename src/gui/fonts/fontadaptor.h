// cCnvUXFontObject: the GUI font object over the font engine. It turns the
// GUI's character-cell size into the engine's em sizes with per-family
// factors, takes a shared sized font from the font registry, measures text
// in whole pixels and draws it into a picture for the canvases.
#ifndef KV_GUI_FONTS_FONTADAPTOR_H
#define KV_GUI_FONTS_FONTADAPTOR_H

#include "fonts/cnvfont.h"
#include "gui/fonts/uifonts.h"
#include "gui/picture/picture.h"

// Pixels of one text, rows from the top, in a buffer kept for the next
// text (it only grows).
struct sTextPixels {
    _typebuf<u32> pixels;
    i32 width = 0;
    i32 height = 0;
};

// The sizes of the short texts measured last, by their units (a label is
// measured at every paint). GUI thread, as the font object.
class cTextExtentMemo {
public:
    // Texts of up to this many units are kept.
    enum { kLongest = 48, kSlots = 512 };
    cTextExtentMemo();
    bool Find(const wchar16* text, i64 length, i32 size[2]) const;
    void Note(const wchar16* text, i64 length, const i32 size[2]);
    // Forgets every text.
    void Clear();

private:
    struct sSlot {
        u32 length;
        i32 size[2];
        wchar16 units[kLongest];
    };
    static u32 SlotOf(const wchar16* text, i64 length);
    _typebuf<sSlot> slots;
};

class cCnvUXFontObject : public cFontObject, public cCnvFontObjectAdaptor {
public:
    // Not owned: the registry owns it (or, for a wrapper attached by
    // CreateUXFontObject, the engine font owns the wrapper).
    cCnvFont* engineFont;
    // What TextExtentW and PictureSize answered for short texts of the
    // engine font, and which font at which size that was.
    cTextExtentMemo extents;
    cTextExtentMemo pictureSizes;
    u64 extentsSerial;
    float extentsMatrix[4];
    u8 extentsUnderline;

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
    // The pixels DrawText gives an empty picture with flip (the same
    // size, the background, the text), into out.
    bool RenderText(sTextPixels& out, u32 colour, u32 backgroundColour, const wchar16* text, i64 length);
    // The right edge of each unit's glyph, in whole pixels.
    bool GetCharPositions(const wchar16* text, i64 length, i32* out);

private:
    // Whether the memos hold sizes of the engine font as it is now; when
    // not (and the engine font is the library's) they are cleared for it.
    bool MemosFit();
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
