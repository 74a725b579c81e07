// A canvas over a 32-bit picture for the canvas base's tests: pictures and
// filled rectangles land in the picture, text calls are recorded. Text is
// measured with a simple cell metric (every unit has a fixed width by its
// kind, every line the same height), so that layouts can be worked out by
// hand.
#ifndef KV_TESTS_GUI_MEMCANVAS_H
#define KV_TESTS_GUI_MEMCANVAS_H

#include "gui/canvas/canvas.h"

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

class cMemCanvas : public cCanvas {
public:
    cPicture picture;
    std::vector<sDrawnText> texts;
    std::vector<sFilledRect> fills;
    u32 textColour = 0;
    u32 bkColour = 0xFFFFFF;
    int lineHeight = 12;
    // Added to every measured width (a font's extent may exceed the sum of
    // its glyph positions).
    int extentExtra = 0;

    cMemCanvas(int w, int h) { picture.CreateFilled(0xFF000000u, w, h); }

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

    i32 GetWidth() override { return (i32)picture.GetWidth(); }
    i32 GetHeight() override { return (i32)picture.GetHeight(); }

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

    bool FillRect(const i32 r[4], u32 fill, u32) override
    {
        fills.push_back({r[0], r[1], r[2], r[3], fill});
        for (int y = r[1]; y < r[1] + r[3]; ++y)
            for (int x = r[0]; x < r[0] + r[2]; ++x)
                if (x >= 0 && y >= 0 && x < GetWidth() && y < GetHeight())
                    picture.GetPixels()[y * GetWidth() + x] =
                        0xFF000000u | (fill & 0xFF) << 16 | (fill & 0xFF00) | (fill >> 16 & 0xFF);
        return true;
    }

    bool DrawPicture(i32 x, i32 y, cPicture* p, i32 w, i32 h) override
    {
        if (!p)
            return false;
        w = w == -1 ? (i32)p->GetWidth() : w;
        h = h == -1 ? (i32)p->GetHeight() : h;
        if (w == 0 || h == 0)
            return false;
        cPicture scaled;
        cPicture* src = p;
        if ((u32)w != p->GetWidth() || (u32)h != p->GetHeight()) {
            if (!p->ScaleInto((u32)w, (u32)h, &scaled))
                return false;
            src = &scaled;
        }
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                if (x + c >= 0 && y + r >= 0 && x + c < GetWidth() && y + r < GetHeight())
                    picture.GetPixels()[(y + r) * GetWidth() + x + c] = src->GetPixels()[r * w + c];
        return true;
    }

    bool SetTextColours(u32 text, u32 bk) override
    {
        textColour = text;
        bkColour = bk;
        return true;
    }
    u32 GetBkColour() override { return bkColour; }

    u32 Pixel(int x, int y) const { return picture.GetPixels()[y * picture.GetWidth() + x]; }
};

#endif
