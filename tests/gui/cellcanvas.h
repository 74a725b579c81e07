// The memory canvas of the canvas base's tests: pictures and filled
// rectangles land in its picture, text calls and fills are recorded, and
// text is measured with a simple cell metric (every unit has a fixed width
// by its kind, every line the same height), so that layouts can be worked
// out by hand.
#ifndef KV_TESTS_GUI_CELLCANVAS_H
#define KV_TESTS_GUI_CELLCANVAS_H

#include "gui/canvas/memcanvas.h"

#include <string>
#include <vector>

struct sDrawnText {
    int x, y;
    std::u16string text;
    bool transparent;
};

struct sFilledRect {
    int x, y, w, h;
    u32 colour;
};

class cCellCanvas : public cMemCanvas {
public:
    std::vector<sDrawnText> texts;
    std::vector<sFilledRect> fills;
    int lineHeight = 12;
    // Added to every measured width (a font's extent may exceed the sum of
    // its glyph positions).
    int extentExtra = 0;

    cCellCanvas(int w, int h) : cMemCanvas(w, h) {}

    // The cell metric.
    static int UnitWidth(wchar16 c)
    {
        if (c == ' ')
            return 4;
        if (c == '.' || c == 'i')
            return 3;
        if (c >= 0x2E80)
            return 14;
        return 7;
    }

    bool DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length) override
    {
        if (!text)
            return false;
        if (length < 0)
            for (length = 0; text[length]; ++length) {
            }
        texts.push_back({x, y, std::u16string((const char16_t*)text, (size_t)length), transparent});
        return true;
    }

    bool MeasureText(const wchar16* text, i64 length, i32 size[2]) override
    {
        if (!text)
            return false;
        int w = 0;
        for (i64 i = 0; length < 0 ? text[i] != 0 : i < length; ++i)
            w += UnitWidth(text[i]);
        size[0] = w + extentExtra;
        size[1] = lineHeight;
        return true;
    }

    // ASCII only; without the extent's extra.
    bool MeasureTextUtf8(const char* text, i64 length, i32 size[2]) override
    {
        if (!text)
            return false;
        int w = 0;
        for (i64 i = 0; length < 0 ? text[i] != 0 : i < length; ++i)
            w += UnitWidth((u8)text[i]);
        size[0] = w;
        size[1] = lineHeight;
        return true;
    }

    bool GetCharPositions(const wchar16* text, i64 length, i32* positions) override
    {
        int x = 0;
        for (i64 i = 0; i < length; ++i)
            positions[i] = x += UnitWidth(text[i]);
        return true;
    }

    bool FillRect(const i32 r[4], u32 fill, u32 frame) override
    {
        fills.push_back({r[0], r[1], r[2], r[3], fill});
        return cMemCanvas::FillRect(r, fill, frame);
    }
};

#endif
