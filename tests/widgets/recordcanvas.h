// A recording memory canvas for the widget tests. It keeps the pixels of
// its surface and a log of every drawing call in surface coordinates, and
// models the clip as the X canvases do: each canvas has its own area
// (Exclude/IncludeClipRect), a sub-canvas starts from its parent's area
// and clip, and ApplyClip sets the clip that every canvas on the same
// surface draws through (as they share one GC). Text is measured 7 pixels
// a byte and 13 high, as the fake window measures it, and drawn as a box
// of the text colour.
#ifndef KV_TESTS_WIDGETS_RECORDCANVAS_H
#define KV_TESTS_WIDGETS_RECORDCANVAS_H

#include "gui/canvas/canvas.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

// Sub-canvases share their parent's Surface through the shared_ptr, so pixels, clip and log are
// common to them and live as long as the last canvas that uses them. An offscreen canvas gets a
// surface of its own.
class cRecordCanvas : public cCanvas {
public:
    struct Surface {
        i32 w, h;
        std::vector<u32> pixels;       // 0x00BBGGRR
        std::vector<unsigned char> gc; // the clip set by the last ApplyClip
        std::vector<std::string> log;
        int applies = 0;
        // The shared clip starts fully open, so a canvas can be drawn on before anyone calls
        // ApplyClip.
        Surface(i32 sw, i32 sh, u32 fill) : w(sw), h(sh), pixels((size_t)sw * sh, fill), gc((size_t)sw * sh, 1) {}
    };

    std::shared_ptr<Surface> surface;
    // Origin on the surface and size of this canvas. A sub-canvas may start at a negative origin
    // or reach beyond the surface.
    i32 ox, oy, cw, ch;
    // Own area and the clip inherited at creation, canvas coordinates.
    std::vector<unsigned char> area, inherited;
    u32 textColour = 0, bk = 0xFFFFFF;
    // Set to make CreateCompatibleOffscreen fail, for testing how callers draw without a buffer.
    // Sub-canvases take the value over when they are created.
    bool failOffscreen = false;
    static const i32 kCharWidth = 7;
    static const i32 kTextHeight = 13;

    explicit cRecordCanvas(i32 w, i32 h, u32 fill = 0x000000)
        : surface(std::make_shared<Surface>(w, h, fill)), ox(0), oy(0), cw(w), ch(h), area((size_t)w * h, 1),
          inherited((size_t)w * h, 1)
    {
    }
    // A negative size gives empty masks, and loops up to cw and ch then don't run. The size of
    // inherited is read from area, which therefore has to stay declared before it.
    cRecordCanvas(std::shared_ptr<Surface> s, i32 x, i32 y, i32 w, i32 h)
        : surface(s), ox(x), oy(y), cw(w), ch(h), area((size_t)(w > 0 ? w : 0) * (h > 0 ? h : 0), 1),
          inherited(area.size(), 1)
    {
    }

    // Takes surface coordinates, whatever the origin of the canvas it is called on, and does not
    // check them.
    u32 Pixel(i32 x, i32 y) const { return surface->pixels[(size_t)y * surface->w + x]; }
    std::vector<std::string>& Log() { return surface->log; }
    // The log lines that start with prefix.
    std::vector<std::string> Calls(const std::string& prefix) const
    {
        // Lines taken over by CopyFrom are indented by two spaces, so the prefix "fill" finds
        // direct calls only; "  fill" finds those that came from a copied canvas.
        std::vector<std::string> out;
        for (const std::string& l : surface->log)
            if (l.compare(0, prefix.size(), prefix) == 0)
                out.push_back(l);
        return out;
    }

    i32 GetWidth() override { return cw; }
    i32 GetHeight() override { return ch; }

    bool FillRect(const i32 r[4], u32 fill, u32 frame) override
    {
        // The rectangle is logged as asked for, before clipping, so a call shows in the log even
        // when no pixel of it changes.
        Note("fill %d %d %d %d %06X %06X", ox + r[0], oy + r[1], r[2], r[3], fill & 0xFFFFFF, frame & 0xFFFFFF);
        Paint(r[0], r[1], r[2], r[3], fill);
        if (frame != fill) {
            Paint(r[0], r[1], r[2], 1, frame);
            Paint(r[0], r[1] + r[3] - 1, r[2], 1, frame);
            Paint(r[0], r[1], 1, r[3], frame);
            Paint(r[0] + r[2] - 1, r[1], 1, r[3], frame);
        }
        return true;
    }
    // The font isn't kept, since text has the same size in every font here.
    bool SetFont(cFontObject* f) override { return f != nullptr; }
    u32 pen = 0;
    bool SetPen(u32 colour, i32) override
    {
        pen = colour;
        return true;
    }
    // Lines are logged and drawn one pixel wide, horizontal or vertical.
    bool DrawLine(const i32 a[2], const i32 b[2]) override
    {
        Note("line %d %d %d %d %06X", ox + a[0], oy + a[1], ox + b[0], oy + b[1], pen & 0xFFFFFF);
        // Both end points are drawn, hence the + 1: a line from x 2 to x 6 covers five pixels. A
        // slanted line is only logged.
        if (a[0] == b[0])
            Paint(a[0], std::min(a[1], b[1]), 1, std::abs(b[1] - a[1]) + 1, pen);
        else if (a[1] == b[1])
            Paint(std::min(a[0], b[0]), a[1], std::abs(b[0] - a[0]) + 1, 1, pen);
        return true;
    }
    bool SetTextColours(u32 t, u32 b) override
    {
        textColour = t;
        bk = b;
        return true;
    }
    u32 GetBkColour() override { return bk; }
    bool MeasureTextUtf8(const char* t, i64 n, i32 size[2]) override
    {
        if (!t)
            return false;
        // A negative length means up to the terminating zero. Bytes are counted, not characters,
        // so a character of two bytes is 14 wide.
        size[0] = (i32)(n < 0 ? strlen(t) : (size_t)n) * kCharWidth;
        size[1] = kTextHeight;
        return true;
    }
    bool MeasureText(const wchar16* t, i64 n, i32 size[2]) override
    {
        if (!t)
            return false;
        if (n < 0)
            for (n = 0; t[n]; ++n) {
            }
        size[0] = (i32)n * kCharWidth;
        size[1] = kTextHeight;
        return true;
    }
    bool GetCharPositions(const wchar16* t, i64 n, i32* pos) override
    {
        if (!t || !pos)
            return false;
        // Each entry is the right edge of its character, counted from the start of the text: 7,
        // 14, 21.
        for (i64 i = 0; i < n; ++i)
            pos[i] = (i32)(i + 1) * kCharWidth;
        return true;
    }
    bool DrawText(i32 x, i32 y, bool transparent, const wchar16* t, i64 n) override
    {
        if (!t)
            return false;
        if (n < 0)
            for (n = 0; t[n]; ++n) {
            }
        std::string s;
        for (i64 i = 0; i < n; ++i)
            s += t[i] < 0x80 ? (char)t[i] : '?';
        Note("text %d %d %s%s", ox + x, oy + y, transparent ? "clear " : "", s.c_str());
        // The glyph boxes in the text colour, one pixel apart.
        if (!transparent)
            Paint(x, y, (i32)n * kCharWidth, kTextHeight, bk);
        // The boxes leave room around each character: the first covers columns 1 to 5, the second
        // 8 to 12, both in rows 2 to 10. Tests can so tell text from background.
        for (i64 i = 0; i < n; ++i)
            Paint(x + (i32)i * kCharWidth + 1, y + 2, kCharWidth - 2, kTextHeight - 4, textColour);
        return true;
    }
    bool DrawTextUtf8(i32 x, i32 y, bool transparent, const char* t, i64 n) override
    {
        if (!t)
            return false;
        // Each byte becomes one character without decoding, which keeps the drawn width equal to
        // what MeasureTextUtf8 gives. A byte from 0x80 up appears as '?' in the log.
        std::u16string wide;
        for (i64 i = 0; n < 0 ? t[i] != 0 : i < n; ++i)
            wide += (char16_t)(unsigned char)t[i];
        return DrawText(x, y, transparent, (const wchar16*)wide.c_str(), (i64)wide.size());
    }
    bool DrawPicture(i32 x, i32 y, cPicture* p, i32 w, i32 h) override
    {
        if (!p || !p->GetPixels())
            return false;
        if (w < 0)
            w = (i32)p->GetWidth();
        if (h < 0)
            h = (i32)p->GetHeight();
        Note("picture %d %d %d %d", ox + x, oy + y, w, h);
        PutPicture(p, x, y, w, h, false);
        return true;
    }
    bool DrawPictureBlended(const i32 at[2], cPicture* p, const i32* size) override
    {
        if (!p || !p->GetPixels())
            return false;
        i32 w = size ? size[0] : (i32)p->GetWidth(), h = size ? size[1] : (i32)p->GetHeight();
        Note("blend %d %d %d %d", ox + at[0], oy + at[1], w, h);
        PutPicture(p, at[0], at[1], w, h, true);
        return true;
    }
    bool ExcludeClipRect(const i32 r[4]) override
    {
        Mark(area, r, 0);
        return true;
    }
    // Changes only this canvas's own area. It can't open pixels that the inherited clip closes,
    // and drawing follows only after ApplyClip.
    bool IncludeClipRect(const i32 r[4]) override
    {
        Mark(area, r, 1);
        return true;
    }
    bool ApplyClip() override
    {
        ++surface->applies;
        // The clip of the whole surface is replaced, not just the part under this canvas. Once a
        // sub-canvas has applied its clip, the parent can't draw outside it until it calls
        // ApplyClip itself.
        std::fill(surface->gc.begin(), surface->gc.end(), 0);
        for (i32 y = 0; y < ch; ++y)
            for (i32 x = 0; x < cw; ++x)
                if (Clip(x, y) && OnSurface(x, y))
                    surface->gc[(size_t)(oy + y) * surface->w + ox + x] = 1;
        return true;
    }
    bool IsRectVisible(const i32 r[4]) override
    {
        // Asks the canvas's own masks and not the shared clip, so an exclusion counts here even
        // before ApplyClip. An empty rectangle is not visible.
        for (i32 y = r[1] < 0 ? 0 : r[1]; y < r[1] + r[3] && y < ch; ++y)
            for (i32 x = r[0] < 0 ? 0 : r[0]; x < r[0] + r[2] && x < cw; ++x)
                if (Clip(x, y))
                    return true;
        return false;
    }
    cCanvas* CreateSubCanvas(const i32 r[4]) override
    {
        Note("sub %d %d %d %d", ox + r[0], oy + r[1], r[2], r[3]);
        cRecordCanvas* sub = new cRecordCanvas(surface, ox + r[0], oy + r[1], r[2], r[3]);
        sub->failOffscreen = failOffscreen;
        for (i32 y = 0; y < sub->ch; ++y)
            for (i32 x = 0; x < sub->cw; ++x) {
                // The parent's clip is copied as it is now; later changes to the parent don't
                // reach the sub-canvas. Parts outside the parent are closed: with r[0] = -3,
                // columns 0 to 2 can't be drawn.
                i32 px = r[0] + x, py = r[1] + y;
                bool in = px >= 0 && py >= 0 && px < cw && py < ch && Clip(px, py);
                sub->inherited[(size_t)y * sub->cw + x] = in ? 1 : 0;
            }
        return sub;
    }
    cCanvas* CreateCompatibleOffscreen(i32 w, i32 h, i32, i32) override
    {
        if (failOffscreen)
            return nullptr;
        Note("offscreen %d %d", w, h);
        return new cRecordCanvas(w, h);
    }
    bool CopyFrom(i32 x, i32 y, cCanvas* source, i32 sx, i32 sy, i32 w, i32 h) override
    {
        cRecordCanvas* src = dynamic_cast<cRecordCanvas*>(source);
        if (!src)
            return false;
        // A width or height of 0 or less means the rest of the source from sx or sy on.
        if (w <= 0)
            w = src->cw - sx;
        if (h <= 0)
            h = src->ch - sy;
        Note("copy %d %d %d %d", ox + x, oy + y, w, h);
        for (const std::string& l : src->surface->log)
            surface->log.push_back("  " + l);
        // Pixel reads surface coordinates without a check, so the source should be an offscreen
        // canvas with its origin at 0, and the block must lie within it.
        for (i32 j = 0; j < h; ++j)
            for (i32 i = 0; i < w; ++i)
                Put(x + i, y + j, src->Pixel(sx + i, sy + j));
        return true;
    }

private:
    // The format is argument 2 because the hidden this pointer counts as the first.
    void Note(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        // Longer entries are cut to 511 characters.
        char line[512];
        va_list ap;
        va_start(ap, format);
        vsnprintf(line, sizeof line, format, ap);
        va_end(ap);
        surface->log.push_back(line);
    }
    bool OnSurface(i32 x, i32 y) const
    {
        return ox + x >= 0 && oy + y >= 0 && ox + x < surface->w && oy + y < surface->h;
    }
    // Does not check x and y, so callers have to stay within cw and ch.
    bool Clip(i32 x, i32 y) const
    {
        size_t i = (size_t)y * cw + x;
        return area[i] && inherited[i];
    }
    void Mark(std::vector<unsigned char>& m, const i32 r[4], unsigned char v)
    {
        for (i32 y = r[1] < 0 ? 0 : r[1]; y < r[1] + r[3] && y < ch; ++y)
            for (i32 x = r[0] < 0 ? 0 : r[0]; x < r[0] + r[2] && x < cw; ++x)
                m[(size_t)y * cw + x] = v;
    }
    // A pixel through the shared clip, in this canvas's coordinates.
    void Put(i32 x, i32 y, u32 colour)
    {
        // Both limits are needed: the canvas may reach past the surface, and the index below would
        // then be out of range or land in another row.
        if (x < 0 || y < 0 || x >= cw || y >= ch || !OnSurface(x, y))
            return;
        size_t i = (size_t)(oy + y) * surface->w + ox + x;
        if (surface->gc[i])
            surface->pixels[i] = colour;
    }
    void Paint(i32 x, i32 y, i32 w, i32 h, u32 colour)
    {
        for (i32 j = 0; j < h; ++j)
            for (i32 i = 0; i < w; ++i)
                Put(x + i, y + j, colour & 0xFFFFFF);
    }
    void PutPicture(cPicture* p, i32 x, i32 y, i32 w, i32 h, bool blend)
    {
        for (i32 j = 0; j < h; ++j)
            for (i32 i = 0; i < w; ++i) {
                // Picks the nearest source pixel by integer division: a picture 4 high drawn 8
                // high uses rows 0, 0, 1, 1, 2, 2, 3, 3. With a size of 0 the loops don't run, so
                // nothing is divided by 0.
                u32 argb = p->GetPixels()[(size_t)(j * (i32)p->GetHeight() / h) * p->GetWidth() +
                                          (size_t)(i * (i32)p->GetWidth() / w)];
                // Blending is reduced to a threshold: below half opacity a pixel is skipped,
                // otherwise it is drawn in full. Tests can so expect exact colours.
                if (blend && (argb >> 24) < 0x80)
                    continue;
                // 0xAARRGGBB to 0x00BBGGRR.
                u32 c = ((argb >> 16) & 0xFF) | (argb & 0xFF00) | ((argb & 0xFF) << 16);
                // Red and blue have changed places by now: 0xFF112233 arrives as 0x332211.
                Put(x + i, y + j, c);
            }
    }
};

#endif
