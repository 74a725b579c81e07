/*
 * Lays out text and pictures on top of drawing primitives that a derived surface supplies; the
 * versions here mostly just refuse. The UTF-8 forms convert their text and hand it to the UTF-16
 * ones. A single line is measured, shortened if too wide, aligned and drawn. A paragraph is first
 * cut into measured tokens, which are then packed into lines, each drawn as soon as it is
 * complete. Positions come from the surface's own measurements, so the font must be selected
 * before the call.
 */
#include "canvas.h"

#include "base/avltree.h"
#include "base/codepage.h"
#include "base/strutil.h"
#include "base/text/linebreak.h"

#include <string.h>

namespace {

// One token of a wrapped paragraph: a word with its width, or a run of
// spaces with its number of positions (0: a line break).
struct sWrapToken {
    _guardchar<wchar16> text;
    // In pixels and measured for words only; the width of a space run is worked out from count
    // while lines are built.
    i32 width;
    // A tab adds four positions, so a space followed by a tab makes 5.
    i32 count;
    u8 space;
};

struct sWrapTokenTag : sAvlTag<sWrapToken> {};
// The key is the token's place in the text, so walking from First through Next gives reading
// order.
typedef _avltree<i32, sWrapTokenTag> tWrapTokens;

// Splits text into words and space runs, numbered in order. A word also
// ends where CJK text may break without a space (between two ideographs,
// after an ideographic full stop), so that such text wraps.
bool TokenizeWrappedText(cCanvas* canvas, const wchar16* text, i64 length, tWrapTokens& tokens)
{
    i32 seq = 0;
    i64 i = 0;
    // A zero unit ends the text even before length is reached.
    while (i < length && text[i]) {
        const wchar16 c = text[i];
        sWrapToken* t = 0;
        if (c <= 0x20) {
            i32 count = 0;
            bool lineBreak = false;
            while (i < length && text[i] && text[i] <= 0x20) {
                // A line feed closes its run and discards the count, so spaces in front of it take
                // no room. Two feeds in a row become two tokens, and the second yields an empty
                // line.
                if (text[i] == '\n') {
                    ++i;
                    lineBreak = true;
                    break;
                }
                count += text[i] == '\t' ? 4 : 1;
                ++i;
            }
            if (!(t = tokens.FindOrInsert(seq++)))
                return false;
            t->space = 1;
            t->count = lineBreak ? 0 : count;
            continue;
        }
        const i64 start = i;
        while (i < length && text[i] > 0x20) {
            const wchar16 u = text[i++];
            // Stopping here leaves two word tokens with no space run between them, so a line can
            // start at the second without dropping anything.
            if (i < length && text[i] > 0x20 && CjkBreakBetween(u, text[i]))
                break;
        }
        if (!(t = tokens.FindOrInsert(seq++)))
            return false;
        t->space = 0;
        t->text.AssignN(text + start, (u64)(i - start));
        if (!t->text.text)
            return false;
        i32 size[2] = {0, 0};
        if (canvas->MeasureText(t->text.text, i - start, size))
            t->width = size[0];
    }
    return true;
}

// A negative length means that the text ends at its zero unit.
i64 UnitCount(const wchar16* text, i64 length)
{
    return length < 0 ? (i64)WStrLen(text) : length;
}

} // namespace

cCanvas::cCanvas() : scaleProvider(0) {}

cCanvas::~cCanvas() {}

// The base only stores the pointer; its destructor does not delete the provider.
void cCanvas::SetScaleProvider(cCanvasScaleProvider* provider)
{
    scaleProvider = provider;
}

// The base has no area, so DrawPictureScaled finds nothing visible until a surface overrides both
// size methods.
i32 cCanvas::GetWidth()
{
    return 0;
}
i32 cCanvas::GetHeight()
{
    return 0;
}
bool cCanvas::DrawTextUtf8(i32, i32, bool, const char*, i64)
{
    return false;
}
bool cCanvas::DrawText(i32, i32, bool, const wchar16*, i64)
{
    return false;
}
bool cCanvas::FillRect(const i32[4], u32, u32)
{
    return false;
}
bool cCanvas::DrawPictureAt(const i32[2], cPicture*, const i32*)
{
    return false;
}
bool cCanvas::DrawPicture(i32, i32, cPicture*, i32, i32)
{
    return false;
}
bool cCanvas::DrawPictureBlended(const i32[2], cPicture*, const i32*)
{
    return false;
}
bool cCanvas::DrawLine(const i32[2], const i32[2])
{
    return false;
}
bool cCanvas::CopyFrom(i32, i32, cCanvas*, i32, i32, i32, i32)
{
    return false;
}
bool cCanvas::ExcludeClipRect(const i32[4])
{
    return false;
}
bool cCanvas::IncludeClipRect(const i32[4])
{
    return false;
}
bool cCanvas::SetPen(u32, i32)
{
    return false;
}
bool cCanvas::SelectNewFont(i32, i32, const char*, bool, bool, bool)
{
    return false;
}
bool cCanvas::SetFont(cFontObject*)
{
    return false;
}
cFontObject* cCanvas::CreateFont(i32, i32, const char*, bool, bool, bool)
{
    return 0;
}
bool cCanvas::SetTextColours(u32, u32)
{
    return false;
}
u32 cCanvas::GetBkColour()
{
    return 0;
}
// DrawTextWrapped measures a space through this before anything else, and DrawTextInRect the three
// dots, so a surface without it gets no paragraphs and no shortened lines.
bool cCanvas::MeasureTextUtf8(const char*, i64, i32[2])
{
    return false;
}
bool cCanvas::MeasureText(const wchar16*, i64, i32[2])
{
    return false;
}
bool cCanvas::GetCharPositionsUtf8(const char*, i64, i32*)
{
    return false;
}
// DrawTextInRect asks for positions only when the text is too wide for its box.
bool cCanvas::GetCharPositions(const wchar16*, i64, i32*)
{
    return false;
}
bool cCanvas::IsRectVisible(const i32[4])
{
    return false;
}
bool cCanvas::GetPixels(cPicture&, const i32*)
{
    return false;
}
cCanvas* cCanvas::CreateSubCanvas(const i32[4])
{
    return 0;
}
cCanvas* cCanvas::CreateChildCanvas(const i32 rect[4], const i32 shown[4])
{
    // The clip is set and applied before visibility is asked, so that the surface's answer can
    // depend on it. The results of both calls are ignored.
    IncludeClipRect(shown);
    ApplyClip();
    return IsRectVisible(rect) ? CreateSubCanvas(rect) : 0;
}
cCanvas* cCanvas::CreateCompatibleOffscreen(i32, i32, i32, i32)
{
    return 0;
}
// Succeeds, unlike the refusals above, because the base holds no clip to apply.
bool cCanvas::ApplyClip()
{
    return true;
}

i32 cCanvas::DrawTextInRectUtf8(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                                const char* text, i64 length, i32* drawnWidth, bool fill)
{
    if (!text)
        return -1;
    _guardchar<wchar16> wide;
    MultiByteToWideGuard(text, length, wide, kCodePageUtf8);
    if (!wide.text || !wide.text[0])
        return -1;
    return DrawTextInRect(x, y, w, h, align, transparent, left, right, wide.text, -1, drawnWidth, fill);
}

i32 cCanvas::DrawTextInRect(i32 x, i32 y, i32 w, i32 h, i32 align, bool transparent, i32 left, i32 right,
                            const wchar16* text, i64 length, i32* drawnWidth, bool fill)
{
    if (!text)
        return -1;
    const i64 n = UnitCount(text, length);
    // The margins are added in 64 bits so that large values cannot overflow. Past this test at
    // least one pixel is left for text.
    if (left < 0 || right < 0 || w < 1 || (i64)w <= (i64)left + right)
        return -1;
    const i32 avail = w - left - right;
    i32 size[2] = {0, 0};
    if (!MeasureText(text, n, size))
        return -1;
    i32 textWidth = size[0];
    const i32 textHeight = size[1];

    // The text as drawn: whole, or its first units and "...".
    _guardchar<wchar16> shown;
    // A terminated copy, so that the whole and the shortened text can both be drawn with length
    // -1.
    shown.AssignN(text, (u64)n);
    if (!shown.text)
        return -1;
    if (textWidth > avail) {
        i32 dots[2] = {0, 0};
        if (!MeasureTextUtf8("...", 3, dots))
            return -1;
        const i32 e = dots[0];
        if (avail < e)
            return -1;
        _typebuf<i32> pos;
        if (n > 0 && (!pos.ResizeByteBuffer(n) || !GetCharPositions(text, n, pos.data)))
            return -1;
        i64 keep = n;
        // Finds the first unit whose end leaves no room for the dots. With avail 100, dots 12 wide
        // and ends at 30, 60, 85 and 95, the fourth fails (95 + 12 = 107), so keep is 3 and the
        // text becomes 85 + 12 = 97 wide. If the first unit already fails, only the dots are
        // drawn.
        for (i64 i = 0; i < n; ++i)
            if ((i64)pos.data[i] + e > avail) {
                keep = i;
                break;
            }
        textWidth = e + (keep > 0 ? pos.data[keep - 1] : 0);
        // Room for the kept units, three dots and the closing zero.
        wchar16* cut = GuardAllocUnits<wchar16>((u64)keep + 4);
        if (!cut)
            return -1;
        memcpy(cut, text, (size_t)keep * sizeof(wchar16));
        cut[keep] = cut[keep + 1] = cut[keep + 2] = '.';
        cut[keep + 3] = 0;
        shown.Adopt(cut);
    }

    const i32 base = x + left;
    i32 tx = base;
    if (align == kCanvasAlignCentre)
        tx = base + (avail - textWidth) / 2;
    else if (align == kCanvasAlignRight)
        tx = base + (avail - textWidth) - 1;
    // An odd pixel left over goes below the text: a height of 21 with text 16 high gives 2 above
    // and 3 below.
    const i32 top = (h - textHeight) / 2;
    const i32 ty = y + top;
    // The box around the text is filled first: ink that reaches past the
    // text's advance (italic, bold) is drawn over the fill, not under it.
    if (fill && !transparent) {
        // The strips left of, above, below and right of the text. The text's own box is left to
        // the opaque DrawText, and strips without area, as when the text is taller than the box,
        // are skipped.
        const u32 bk = GetBkColour();
        const i32 pieces[4][4] = {
            {base, y, tx - base, h},
            {tx, y, textWidth, top},
            {tx, y + top + textHeight, textWidth, h - top - textHeight},
            {tx + textWidth, y, (x + w - right) - (tx + textWidth), h},
        };
        for (const auto& r : pieces)
            if (r[2] > 0 && r[3] > 0)
                FillRect(r, bk, bk);
    }
    if (!DrawText(tx, ty, transparent, shown.text, -1))
        return -1;
    if (drawnWidth)
        *drawnWidth = textWidth;
    return tx;
}

bool cCanvas::DrawTextWrappedUtf8(i32 x, i32 y, i32 w, i32 h, i32 align, const char* text, i32 size[2],
                                  bool transparent, double lineSpacing)
{
    if (!text)
        return false;
    _guardchar<wchar16> wide;
    MultiByteToWideGuard(text, -1, wide, kCodePageUtf8);
    if (!wide.text || !wide.text[0])
        return false;
    return DrawTextWrapped(x, y, w, h, align, wide.text, size, transparent, lineSpacing);
}

bool cCanvas::DrawTextWrapped(i32 x, i32 y, i32 w, i32 h, i32 align, const wchar16* text, i32 size[2], bool transparent,
                              double lineSpacing)
{
    if (w == 0 || h == 0 || !text)
        return false;
    // Must be settled before advance is computed, or a spacing of 0 would put every line at the
    // same height.
    if (lineSpacing == 0)
        lineSpacing = GetUIFontScale();
    i32 space[2] = {0, 0};
    if (!MeasureTextUtf8(" ", 1, space))
        return false;
    const i32 sw = space[0], lh = space[1];
    // The height is compared with one line only. Later lines are drawn however far down they fall,
    // so size[1] can exceed h.
    if (h < lh || w < sw)
        return false;
    tWrapTokens tokens;
    if (!TokenizeWrappedText(this, text, UnitCount(text, -1), tokens))
        return false;

    typedef tWrapTokens::Node Node;
    const i32 advance = (i32)(lh * lineSpacing);
    const bool leftLike = align == kCanvasAlignLeft || align == kCanvasAlignJustify;
    i32 top = 0;
    i32 widest = 0;
    Node* first = tokens.First();
    Node* cur = first;
    Node* last = 0; // the line's last token so far
    i64 lineWidth = 0, spaces = 0;
    // Each pass either adds cur to the line or draws the line and starts another. The layout moves
    // forward because the first token of a line is accepted unless it is a line feed, which is
    // then stepped over, or a space run wider than the column, which ends the loop.
    while (cur) {
        const sWrapToken& tok = cur->value;
        Node* next = tWrapTokens::Next(cur);
        bool fits;
        if (tok.space) {
            if (tok.count == 0) {
                fits = false;
            } else {
                const i64 width = (i64)sw * tok.count;
                if (width > w)
                    break; // wider than the column by itself: the layout ends here
                fits = width + lineWidth <= w;
            }
        } else {
            // A word wider than the column stands alone on its line rather
            // than leaving every line empty.
            fits = tok.width + lineWidth <= w || cur == first;
        }
        if (fits) {
            lineWidth += tok.space ? (i64)sw * tok.count : tok.width;
            spaces += tok.space ? tok.count : 0;
            last = cur;
            if (next) {
                cur = next;
                continue;
            }
        }

        // Draw the line: up to the last token that fitted, without a space
        // run in front of a word that did not.
        Node* end = fits ? 0 : cur;
        // The space run before a wrapped word is taken off the line, so right and centre alignment
        // ignore it and justification does not share width out to it.
        if (!fits && !tok.space && last && last->value.space) {
            lineWidth -= (i64)sw * last->value.count;
            spaces -= last->value.count;
            end = last;
        }
        double offset = 0, widen = 0;
        if (align == kCanvasAlignCentre)
            offset = (double)((w - lineWidth) / 2);
        else if (align == kCanvasAlignRight)
            offset = (double)(w - lineWidth);
        else if (align == kCanvasAlignJustify && !fits && !(tok.space && tok.count == 0) && spaces > 0)
            widen = (double)(w - lineWidth) / (double)spaces;
        // The offset stays fractional and is truncated only when a word is drawn, so rounding does
        // not add up along a justified line.
        for (Node* n = first; n && n != end; n = tWrapTokens::Next(n)) {
            if (n->value.space) {
                offset += n->value.count * (sw + widen);
            } else {
                DrawText(x + (i32)offset, y + top, transparent, n->value.text.text, -1);
                offset += n->value.width;
            }
            if (n == last)
                break;
        }
        if ((i32)offset > widest)
            widest = (i32)offset;
        // Added even when no word was drawn, which is how a lone line feed makes an empty line.
        top += advance;
        if (fits)
            break; // that was the last token

        // Where the next line starts.
        Node* start = cur;
        // A line feed is consumed by the line it ends. An overflowing space run is also dropped
        // for left and justified text if the line already held spaces; otherwise it opens the next
        // line. A word that did not fit starts the next line itself.
        if (tok.space && tok.count == 0)
            start = next;
        else if (tok.space && leftLike && spaces > 0)
            start = next;
        first = cur = start;
        last = 0;
        lineWidth = 0;
        spaces = 0;
    }
    if (size) {
        size[0] = widest;
        size[1] = top;
    }
    return true;
}

bool cCanvas::DrawPictureScaled(cPicture* picture, i32 w, i32 h, i32 x, i32 y, i32 mode)
{
    if (!picture || !picture->GetPixels() || w < 1 || h < 1)
        return false;
    const i64 cw = GetWidth(), ch = GetHeight();
    // Clips the target to the canvas. A 100 pixel wide picture stretched to 200 at x -50 on a
    // canvas 100 wide shows columns 0 to 99, so vw is 100 and skipX is 50.
    const i64 vx0 = x > 0 ? x : 0, vy0 = y > 0 ? y : 0;
    const i64 vx1 = (i64)x + w < cw ? (i64)x + w : cw;
    const i64 vy1 = (i64)y + h < ch ? (i64)y + h : ch;
    if (vx1 <= vx0 || vy1 <= vy0)
        return false;
    const i64 vw = vx1 - vx0, vh = vy1 - vy0;
    const i64 skipX = x < 0 ? -(i64)x : 0, skipY = y < 0 ? -(i64)y : 0;
    const double pw = picture->GetWidth(), ph = picture->GetHeight();
    // Maps the visible part back to source pixels, rounded to nearest. In that example sx is 25
    // and sw is 50.
    i64 sx = (i64)(pw / w * skipX + 0.5);
    i64 sy = (i64)(ph / h * skipY + 0.5);
    i64 sw = (i64)(pw * vw / w + 0.5);
    i64 sh = (i64)(ph * vh / h + 0.5);
    if (sx >= (i64)pw || sy >= (i64)ph)
        return false;
    // Start and size are rounded separately, so their sum can pass the picture's edge; without the
    // cut the row copy would read beyond it.
    if (sx + sw > (i64)pw)
        sw = (i64)pw - sx;
    if (sy + sh > (i64)ph)
        sh = (i64)ph - sy;
    if (sw < 1 || sh < 1)
        return false;

    // The source part, top row first, then scaled to the visible size.
    cPicture part, scaled;
    if (!part.Resize((i32)sw, (i32)sh))
        return false;
    const u32 stride = picture->GetWidth();
    for (i64 r = 0; r < sh; ++r)
        memcpy(part.GetPixels() + r * sw, picture->GetPixels() + (sy + r) * stride + sx, (size_t)sw * sizeof(u32));
    if (!part.Scale(mode, (i32)vw, (i32)vh, &scaled))
        return false;
    // The scaled part already has the visible size, so it is drawn at its own size.
    return DrawPicture((i32)vx0, (i32)vy0, &scaled, -1, -1);
}

bool cCanvas::RectOverlaps(const i32 rect[4])
{
    if (!rect)
        return false;
    // Widened to 64 bits so that position plus size cannot overflow.
    const i64 rx = rect[0], ry = rect[1], rw = rect[2], rh = rect[3];
    return !(rx > GetWidth() || ry > GetHeight() || rx + rw < 0 || ry + rh < 0);
}
