/*
 * Measures a text, places a pop-up for it and paints it with the same figures. ShowHint gets the
 * window size and line height from MeasureHint, settles the position, stores colours, font and
 * text in the element, then opens the owned window. PaintContent later works from that stored
 * state alone, so all of it has to be set before the window opens. Measuring and painting split
 * the text through ForEachLine, which keeps the painted rows in step with the measured height.
 */
#include "hint.h"

#include "gui/theme/theme.h"

#include <string.h>

namespace {

u32 ThemeColour(u32 index)
{
    cUXTheme* theme = cUXTheme::Current();
    return theme ? theme->GetColour(index) : 0;
}

// Calls fn(start, length) for every line of text, split at line feeds (a
// text ending in one has an empty last line).
template <class Fn>
void ForEachLine(const char* text, Fn fn)
{
    const char* start = text;
    for (const char* p = text;; ++p) {
        if (*p == '\n' || *p == 0) {
            fn(start, (i64)(p - start));
            if (*p == 0)
                return;
            start = p + 1;
        }
    }
}

} // namespace

cHintMaster::cHintMaster() : hintWindow(0), background(0), textColour(0), lineHeight(0), font(0) {}

cHintMaster::~cHintMaster()
{
    ReleaseHintWindow();
    window = 0;
}

void cHintMaster::ReleaseHintWindow()
{
    // The member is cleared before the release, so code that runs during the release finds no
    // window to release a second time.
    cWindowHolder* holder = hintWindow;
    hintWindow = 0;
    if (holder)
        holder->Release(true);
}

// Empty lines count towards the height but not the width, so a text made only of line feeds is
// refused. Two lines whose widest is 50 and tallest 13 give 58 by 30.
bool cHintMaster::MeasureHint(cChildElement* owner, const char* text, i32 size[2], i32* height)
{
    if (!owner || !text)
        return false;
    cFontObject* f = owner->GetDefaultFont();
    if (!f)
        return false;
    i32 widest = 0, tallest = 0, lines = 0;
    ForEachLine(text, [&](const char* line, i64 n) {
        ++lines;
        if (n == 0)
            return;
        _guardchar<char> copy;
        copy.AssignN(line, (u64)n);
        i32 s[2] = {0, 0};
        if (copy.text && owner->MeasureText(copy.text, s, f)) {
            if (s[0] > widest)
                widest = s[0];
            if (s[1] > tallest)
                tallest = s[1];
        }
    });
    if (widest <= 0)
        return false;
    size[0] = widest + 8;
    size[1] = lines * tallest + 4;
    if (height)
        *height = tallest;
    return true;
}

bool cHintMaster::ShowHint(cChildElement* owner, const char* str, const i32* anchor, u32 bk, u32 fgColour,
                           i32 placement)
{
    i32 size[2];
    i32 height = 0;
    if (!MeasureHint(owner, str, size, &height))
        return false;
    // Undoes MeasureHint's sum to get the line count back: a height of 30 with lines of 13 gives
    // (30 - 4) / 13 = 2.
    const i32 lines = height > 0 ? (size[1] - 4) / height : 1;
    i32 point[2] = {0, 0};
    if (anchor) {
        point[0] = anchor[0];
        point[1] = anchor[1];
    } else {
        owner->GetScreenOrigin(point);
        point[0] += 2;
    }
    // Below: under the owner (or at the given point); above: its bottom 2
    // pixels over the point.
    i32 below = anchor ? point[1] : point[1] + owner->GetHeight() + 2;
    i32 above = point[1] - 6 - lines * height;
    i32 x = point[0];
    i32 y = placement == kHintAbove ? above : below;
    // Tooltips stay on the screen: above the point when there is no room
    // below, then shifted inside.
    i32 screen[2];
    // The right and bottom limits are applied before the zero limits, so a hint larger than the
    // screen keeps its top left corner visible. The sums are made in 64 bits because an anchor
    // near the i32 limit would overflow.
    if (owner->GetScreenSize(screen) && screen[0] > 0 && screen[1] > 0) {
        if (placement != kHintAbove && (i64)y + size[1] > screen[1] && above >= 0)
            y = above;
        if ((i64)x + size[0] > screen[0])
            x = screen[0] - size[0];
        if ((i64)y + size[1] > screen[1])
            y = screen[1] - size[1];
        if (x < 0)
            x = 0;
        if (y < 0)
            y = 0;
    }
    background = bk == kHintDefaultColour ? ThemeColour(11) : bk;
    textColour = fgColour == kHintDefaultColour ? ThemeColour(13) : fgColour;
    lineHeight = height;
    font = owner->GetDefaultFont();
    cChildElement::SetText(str, -1, false);
    // The earlier window goes first: both would hold this element.
    ReleaseHintWindow();
    cWindowHolder* holder = owner->ShowOwnedWindow(x, y, size[0], size[1], this, false);
    if (!holder)
        return false;
    hintWindow = holder;
    return true;
}

void cHintMaster::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    if (font)
        canvas->SetFont(font);
    i32 all[4] = {0, 0, rect[2], rect[3]};
    canvas->FillRect(all, background, ThemeColour(12));
    const char* t = GetText();
    if (!t)
        return;
    canvas->SetTextColours(textColour & 0xFFFFFF, background & 0xFFFFFF);
    // Starting at 2 down and 4 across centres the text in the 4 and 8 pixels MeasureHint adds.
    // Empty lines draw nothing but still advance y.
    i32 y = 2;
    ForEachLine(t, [&](const char* line, i64 n) {
        if (n > 0)
            canvas->DrawTextUtf8(4, y, false, line, n);
        y += lineHeight;
    });
}
