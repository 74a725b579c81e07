// The user-interface fonts. cFontObject is the GUI's font: a family at a
// character-cell width and height with bold, underline and italic flags.
// Canvases select one and measure and draw text with it; the font engine's
// adaptor is the one implementation. Font objects are shared and live until
// the process ends.
#ifndef KV_GUI_FONTS_UIFONTS_H
#define KV_GUI_FONTS_UIFONTS_H

#include "base/lists.h"

class cCanvas;
class cFontRegistry;

// What a font object is looked up by (ListFind passes its address).
struct sFontKey {
    u32 width;
    u32 height;
    const char* family;
    u8 bold;
    u8 underline;
    u8 italic;
};

class cFontObject : public cListItem {
public:
    u32 width;
    u32 height;
    _guardchar<char> family; // as requested
    u8 bold;
    u8 underline;
    u8 italic;

    cFontObject();
    ~cFontObject() override;
    // key: a const sFontKey*. Equal sizes and flags and both family texts
    // present and equal byte for byte.
    bool Matches(u64 key) const override;
    virtual bool Create(i32 charWidth, i32 height, const char* family, bool bold, bool underline, bool italic) = 0;
    virtual bool SelectInto(cCanvas* canvas) = 0;
    // size = {width, height} of the text in pixels; length -1: up to the
    // terminator. The base measures nothing.
    virtual bool TextExtent(cCanvas* canvas, const char* text, i64 length, i32 size[2]);
    virtual bool TextExtentW(cCanvas* canvas, const wchar16* text, i64 length, i32 size[2]);
};

// The families the interface uses, chosen once from the registry's faces.
struct sUIFontFamilies {
    _guardchar<char> defaultFamily;
    _guardchar<char> monoFamily;
    _guardchar<char> korean;
    _guardchar<char> japanese;
    _guardchar<char> chinese;
    _guardchar<char> traditionalChinese;
};

// Chooses the families from what registry holds (after the system font
// folders and the built-in font have been registered in it). A family
// whose faces the engine cannot draw the script it is chosen for is never
// chosen.
void ChooseUIFontFamilies(cFontRegistry& registry, sUIFontFamilies& out);

// Once per process: registers the system font folders and the built-in
// font with the font registry and chooses the families from them.
void BuildUIFontTable();

// The default family: the override when set, else the chosen one.
const char* GetDefaultFontFamily();
void SetDefaultFontFamily(const char* family);
const char* GetDefaultMonoFontFamily();
void SetDefaultMonoFontFamily(const char* family);
// Makes the family of the current language the default and answers it;
// out (when given) is set to 0 for a CJK language whose family could be
// made, else 3.
const char* SelectUIFontFamily(u32* out);
// The shared font object of that size, family and style; null when the
// family cannot be had. Callers never delete it.
cFontObject* FindOrCreateFont(i32 w, i32 h, const char* family, bool bold, bool underline, bool italic);
// A new font object, not created yet; the caller owns it.
cFontObject* CreateFontObject();
// The line spacing of wrapped text when none is given: 1.2, or 0.9 once a
// CJK family has been selected for the interface.
double GetUIFontScale();

#endif
