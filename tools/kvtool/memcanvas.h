// A canvas without a display for kvtool: text is measured with the font
// object selected into it (the user-interface fonts, as on screen), and
// every drawing call is recorded instead of painted.
#ifndef KVTOOL_MEMCANVAS_H
#define KVTOOL_MEMCANVAS_H

#include "gui/canvas/canvas.h"
#include "gui/fonts/fontadaptor.h"

#include <string>
#include <vector>

class kvMemCanvas : public cCanvas {
public:
    // One recorded drawing call, kept in the order the calls were made. Colours are not part of
    // the record.
    struct Call {
        std::string kind; // "text", "fill" or "picture"
        i32 x, y, w, h;
        std::string text;
    };

    i32 width, height;
    // Null until SetFont succeeds, and until then the measuring calls return false. The canvas
    // does not delete it, so the font must outlive its use here.
    cFontObject* font = nullptr;
    std::vector<Call> calls;

    kvMemCanvas(i32 w, i32 h) : width(w), height(h) {}

    i32 GetWidth() override { return width; }
    i32 GetHeight() override { return height; }
    bool SetFont(cFontObject* f) override
    {
        // A null font is refused and the one selected before stays in use.
        if (!f)
            return false;
        font = f;
        return true;
    }
    bool SetTextColours(u32, u32) override { return true; }
    bool MeasureTextUtf8(const char* text, i64 length, i32 size[2]) override
    {
        return font && font->TextExtent(this, text, length, size);
    }
    bool MeasureText(const wchar16* text, i64 length, i32 size[2]) override
    {
        return font && font->TextExtentW(this, text, length, size);
    }
    bool GetCharPositions(const wchar16* text, i64 length, i32* positions) override
    {
        // Only a cCnvUXFontObject can give character positions here. The cast yields null for
        // another kind of font and for no font, so both cases return false.
        cCnvUXFontObject* f = dynamic_cast<cCnvUXFontObject*>(font);
        return f && f->GetCharPositions(text, length, positions);
    }
    bool DrawText(i32 x, i32 y, bool, const wchar16* text, i64 length) override
    {
        _guardchar<char> utf8;
        WideToUtf8(text, length, utf8);
        // Text is recorded as UTF-8 with width and height 0, and as an empty string when the
        // conversion leaves no buffer.
        calls.push_back({"text", x, y, 0, 0, utf8.Get() ? utf8.Get() : ""});
        return true;
    }
    bool FillRect(const i32 r[4], u32, u32) override
    {
        calls.push_back({"fill", r[0], r[1], r[2], r[3], ""});
        return true;
    }
    bool DrawPicture(i32 x, i32 y, cPicture* p, i32 w, i32 h) override
    {
        // A missing picture or a zero size is refused and leaves no record.
        if (!p || w == 0 || h == 0)
            return false;
        // A negative width or height stands for the picture's own, each on its own: w -1 and h 20
        // for a picture 64 wide are recorded as 64 and 20.
        calls.push_back({"picture", x, y, w < 0 ? (i32)p->GetWidth() : w, h < 0 ? (i32)p->GetHeight() : h, ""});
        return true;
    }
};

#endif
