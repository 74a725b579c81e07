/*
 * Draws labels and hyperlinks whose text another thread may replace at any moment. Setters store a
 * value and ask for a repaint; the text itself passes through the lock, written by the SetText
 * overloads and SetNumber and read back through CopyTextLocked, which measuring and painting both
 * use. Init fetches the font and the theme colours that the constructor leaves as placeholders.
 * GetPreferredSize and PaintContent rely on the same margins, so a change to one needs the
 * matching change in the other. The link lets the label paint itself, then adds its focus frame,
 * and turns clicks and keys into actions.
 */
#include "static.h"

#include "gui/theme/theme.h"

#include <stdio.h>
#include <string.h>

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

// A disabled label's text colour: each of red, green and blue halfway to
// 196; the top byte stays.
u32 GreyText(u32 c)
{
    u32 out = c & 0xFF000000u;
    // Each byte is handled apart, so no carry reaches the next channel: 0 becomes 98 and 255
    // becomes (255 + 196) / 2 = 225.
    for (int shift = 0; shift < 24; shift += 8)
        out |= ((((c >> shift) & 0xFF) + 196) / 2) << shift;
    return out;
}

} // namespace

bool GroupDigits(const char* text, char separator, char* out, u32 room)
{
    if (!text || !out || room == 0)
        return false;
    size_t prefix = 0;
    if (text[0] == '-')
        prefix = 1;
    else if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        prefix = 2;
    size_t digits = strlen(text) - prefix;
    // Seven digits take (7 - 1) / 3 = 2 separators, so "1234567" needs 7 + 2 + 1 = 10 bytes with
    // the closing zero. The test for digits keeps the unsigned subtraction from wrapping on an
    // empty string. The size is settled before the first write, so a failure leaves out untouched.
    size_t needed = prefix + digits + (digits > 0 ? (digits - 1) / 3 : 0) + 1;
    if (needed > room)
        return false;
    char* o = out;
    memcpy(o, text, prefix);
    o += prefix;
    for (size_t i = 0; i < digits; ++i) {
        // The digits still to come decide where a separator goes: with seven it falls before index
        // 1 (6 left) and index 4 (3 left), giving 1,234,567. The test on i stops a six-digit
        // number from starting with one.
        if (i > 0 && (digits - i) % 3 == 0)
            *o++ = separator;
        *o++ = text[prefix + i];
    }
    *o = 0;
    return true;
}

cStaticElement::cStaticElement()
    : lineSpacing(1.2), picture(0), font(0), textColour(0), labelBkColour(0xFFFFFF), frameColour(0xFFFFFF),
      textMode(kLabelBox), textOffset(0), alignment(kLabelAlignLeft)
{
}

cStaticElement::~cStaticElement() {}

bool cStaticElement::DefaultFocusable()
{
    return false;
}

void cStaticElement::Init()
{
    cChildElement::Init();
    textOffset = 0;
    font = GetDefaultFont();
    picture = 0;
    lineSpacing = 1.2;
    textColour = ThemeColour(4);
    labelBkColour = ThemeColour(14);
    frameColour = ThemeColour(20);
    alignment = kLabelAlignLeft;
    textMode = kLabelBox;
}

i32 cStaticElement::GetIndent()
{
    return 0;
}

void cStaticElement::AdjustDisabledColours(u32*) {}

void cStaticElement::SetPicture(cPicture* pic, bool repaint)
{
    if (picture == pic)
        return;
    picture = pic;
    if (repaint)
        Invalidate(0);
}

void cStaticElement::CopyTextLocked(_guardchar<char>& out)
{
    cSafeCriticalSectionAccess guard(&lock);
    out.Assign(text.text);
}

bool cStaticElement::GetPreferredSize(i32 size[2])
{
    if (!size)
        return false;
    i32 w = GetIndent() + 6, h = 0;
    if (picture) {
        // The 11 is 3 pixels left of the picture, 5 between it and the text and 3 at the right
        // end. A 16 by 16 picture with no indent, text or offset therefore asks for 27 by 20.
        w = GetIndent() + 11 + (i32)picture->GetWidth();
        h = (i32)picture->GetHeight() + 4;
    }
    _guardchar<char> copy;
    CopyTextLocked(copy);
    if (copy.text && copy.text[0]) {
        i32 t[2] = {0, 0};
        if (!MeasureText(copy.text, t, font))
            return false;
        // Wrapped text is painted with 3 pixels free above and below, hence 6 in total; the other
        // modes keep 1 on each side. The taller of text and picture sets the height.
        i32 th = t[1] + 2 + (textMode == kLabelWrapped ? 4 : 0);
        if (th > h)
            h = th;
        w += t[0];
    }
    size[0] = w + textOffset;
    size[1] = h;
    return true;
}

void cStaticElement::SetText(const char* utf8, i32 align, bool repaint)
{
    alignment = align;
    {
        cSafeCriticalSectionAccess guard(&lock);
        // The base is told not to repaint, so that the request can be made below, outside the
        // lock.
        cChildElement::SetText(utf8, -1, false);
    }
    // The repaint request leaves the lock first: the window layer takes it
    // from any thread.
    if (repaint && visible)
        Invalidate(0);
}

void cStaticElement::SetText(const char* utf8, i64 length, bool repaint)
{
    {
        cSafeCriticalSectionAccess guard(&lock);
        cChildElement::SetText(utf8, length, false);
    }
    if (repaint && visible)
        Invalidate(0);
}

void cStaticElement::SetNumber(i64 value, bool hex, char separator)
{
    char printed[kLabelNumberRoom];
    // Hex shows the 64-bit two's complement pattern, so -1 prints as 0x and sixteen Fs.
    snprintf(printed, sizeof printed, hex ? "0x%llX" : "%lld", hex ? (unsigned long long)value : (long long)value);
    char grouped[kLabelNumberRoom];
    const char* shown = printed;
    // A zero separator means no grouping. The longest decimal, a minus sign and 19 digits, grows
    // by 6 separators to 26 characters, well within the buffer.
    if (separator && GroupDigits(printed, separator, grouped, sizeof grouped))
        shown = grouped;
    {
        cSafeCriticalSectionAccess guard(&lock);
        cChildElement::SetText(shown, -1, false);
    }
    if (visible)
        Invalidate(0);
}

void cStaticElement::SetFont(cFontObject* f)
{
    // Null is replaced before the comparison, so asking for the default font when it is already
    // set causes no repaint.
    if (!f)
        f = GetDefaultFont();
    if (f == font)
        return;
    font = f;
    Invalidate(0);
}

void cStaticElement::SetTextColour(u32 c)
{
    if (c == textColour)
        return;
    textColour = c;
    Invalidate(0);
}

void cStaticElement::SetBkColour(u32 c)
{
    if (c == labelBkColour)
        return;
    labelBkColour = c;
    Invalidate(0);
}

void cStaticElement::SetFrameColour(u32 c)
{
    if (c == frameColour)
        return;
    frameColour = c;
    Invalidate(0);
}

void cStaticElement::SetColours(u32 fg, u32 bk, u32 frame)
{
    if (fg == textColour && bk == labelBkColour && frame == frameColour)
        return;
    textColour = fg;
    labelBkColour = bk;
    frameColour = frame;
    Invalidate(0);
}

void cStaticElement::SetTextMode(i32 mode)
{
    if (mode == textMode)
        return;
    textMode = mode;
    Invalidate(0);
}

void cStaticElement::SetTextOffset(i32 offset)
{
    if (offset == textOffset)
        return;
    textOffset = offset;
    Invalidate(0);
}

void cStaticElement::SetLineSpacing(double extra)
{
    if (extra < 0)
        return;
    // The stored factor includes the line itself: an extra of 0.2 gives the 1.2 that Init sets.
    double spacing = extra + 1.0;
    if (spacing == lineSpacing)
        return;
    lineSpacing = spacing;
    if (textMode == kLabelWrapped)
        Invalidate(0);
}

void cStaticElement::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 W = rect[2], H = rect[3];
    u32 colours[2] = {textColour, labelBkColour};
    if (!IsEnabled()) {
        // The hook may change both colours first; greying then applies to its text colour alone.
        // All this happens on a local copy, so the stored colours return once the label is
        // enabled.
        AdjustDisabledColours(colours);
        colours[0] = GreyText(colours[0]);
    }
    const bool clear = transparent != 0;
    if (!clear) {
        i32 all[4] = {0, 0, W, H};
        canvas->FillRect(all, colours[1], frameColour);
    }
    i32 x0 = GetIndent() + 3;
    if (picture)
        x0 = GetIndent() + 8 + (i32)picture->GetWidth();
    // The text is drawn from a copy, so that a worker's SetText never
    // waits for a paint.
    _guardchar<char> shown;
    CopyTextLocked(shown);
    if (shown.text && shown.text[0]) {
        if (font)
            canvas->SetFont(font);
        canvas->SetTextColours(colours[0], colours[1]);
        if (textMode == kLabelLine) {
            i32 all[4] = {0, 0, W, H};
            i32 box[4] = {x0, 1, W - x0 - 3, H - 2};
            // Excluding the whole label and then including the box leaves just the box open to
            // drawing, which keeps long text off the picture and the right margin.
            canvas->ExcludeClipRect(all);
            canvas->IncludeClipRect(box);
            canvas->ApplyClip();
            i32 size[2] = {0, 0};
            const i32 room = W - x0 - 3;
            if (canvas->MeasureTextUtf8(shown.text, -1, size)) {
                const i32 y = (H - size[1]) / 2;
                if (size[0] < room) {
                    // -1 marks an alignment that matches no case, and such text is not drawn. With
                    // W 100, x0 3 and text 40 wide, room is 94 and centred text starts at 3 + 54 /
                    // 2 = 30.
                    i32 x = -1;
                    if (alignment == kLabelAlignCentre)
                        x = x0 + (room - size[0]) / 2 + textOffset;
                    else if (alignment == kLabelAlignRight)
                        x = x0 + room - size[0] - textOffset;
                    else if (alignment == kLabelAlignLeft || alignment == 3)
                        x = x0 + textOffset;
                    if (x != -1)
                        canvas->DrawTextUtf8(x, y, clear, shown.text, -1);
                } else {
                    // Text that fills the room starts at x0 whatever the alignment and offset, so
                    // the clip cuts its end and not its beginning.
                    canvas->DrawTextUtf8(x0, y, false, shown.text, -1);
                }
            }
            // The picture left of the box shows again.
            canvas->ExcludeClipRect(all);
            canvas->IncludeClipRect(all);
            canvas->ApplyClip();
        } else if (textMode == kLabelWrapped) {
            // The margins take 6 pixels of height, so a label no taller than that has no room for
            // a line.
            if (H > 6 && x0 + 3 < W) {
                i32 size[2] = {0, 0};
                canvas->DrawTextWrappedUtf8(x0 + textOffset, 3, W - 3 - x0 - textOffset, H - 6, alignment, shown.text,
                                            size, clear, lineSpacing);
            }
        } else {
            i32 at = canvas->DrawTextInRectUtf8(x0 + textOffset, 1, W - x0 - 2 - textOffset, H - 2, alignment, clear, 0,
                                                0, shown.text, -1, 0, false);
            // The picture is placed back from x0, so taking over the returned position makes it
            // follow the text instead of staying at the left margin.
            if (at >= 0)
                x0 = at - textOffset;
        }
    }
    if (picture) {
        // With x0 unchanged this is the indent plus 3. The + 1 rounds an odd gap downwards on
        // screen: H 20 and a picture 15 high give y 3.
        i32 at[2] = {x0 - (i32)picture->GetWidth() - 5, (H - (i32)picture->GetHeight() + 1) / 2};
        canvas->DrawPictureBlended(at, picture, 0);
    }
}

cLinkElement::cLinkElement() : userData(0) {}

cLinkElement::~cLinkElement() {}

u32 cLinkElement::DefaultCursor()
{
    return 3;
}

void cLinkElement::Init()
{
    cStaticElement::Init();
    // The base Init has just set the plain label's colour and font, so these must come after it.
    textColour = ThemeColour(7);
    font = GetDefaultUnderlinedFont();
}

void cLinkElement::OnMouseButton(i32, i32, i32 button, bool down)
{
    // The release counts, not the press.
    if (button == 1 && !down)
        PostAction(0);
}

void cLinkElement::OnKey(u32 key, bool shift, bool ctrl, bool alt)
{
    if ((key == ' ' || key == kKeyEnter) && !shift && !ctrl && !alt) {
        PostAction(0);
        return;
    }
    cStaticElement::OnKey(key, shift, ctrl, alt);
}

void cLinkElement::OnGotFocus(u8 a, u8 b)
{
    cStaticElement::OnGotFocus(a, b);
    // The frame is drawn only while HasFocus holds, so both gaining and losing the focus need a
    // repaint.
    Invalidate(0);
}

void cLinkElement::OnLostFocus(u8 a, u8 b)
{
    cStaticElement::OnLostFocus(a, b);
    Invalidate(0);
}

void cLinkElement::PaintContent(cCanvas* canvas)
{
    cStaticElement::PaintContent(canvas);
    const i32 W = rect[2], H = rect[3];
    // The base call returns early on a null canvas, so the test can wait until here. Below 3
    // pixels the frame would leave no interior.
    if (!canvas || !HasFocus() || W < 3 || H < 3)
        return;
    i32 lines[4][4] = {{0, 0, W, 1}, {0, H - 1, W, 1}, {0, 0, 1, H}, {W - 1, 0, 1, H}};
    for (auto& l : lines)
        canvas->FillRect(l, textColour, textColour);
}
