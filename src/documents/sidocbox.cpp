/*
 * Measures and draws a document built as a tree of boxes: text runs, pictures, their link forms,
 * and containers that break their children into lines. A container's Measure and Draw share one
 * routine, so both passes break lines by the same rules. Position, limits, font and colours travel
 * down in a layout context, and a box without a font or colour of its own takes the one from
 * there. A limit of 0 means no room; to pictures and containers a negative one means no limit.
 * Draw answers the size used, and the container places what follows by it.
 */
#include "sidocbox.h"

#include <new>
#include <stdint.h>

namespace {

// Layout sums run in 64 bits and are brought down here, so a far-off position sticks at the end of
// the range instead of wrapping round.
i32 ClampI32(i64 v)
{
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return (i32)v;
}

// Truncated toward zero, as every x a child is given.
i64 Trunc(double v)
{
    if (v >= 9.2e18)
        return INT64_MAX;
    if (v <= -9.2e18)
        return INT64_MIN;
    return (i64)v;
}

// Interface-scaled line height of a measured text height.
i32 LineHeight(i32 textHeight)
{
    return (i32)(GetUIFontScale() * textHeight + 0.5);
}

// The index is handed to the provider even when it is kSiDocNoFont; a null answer is what brings
// in the inherited font. context must not be null.
cFontObject* ResolveFont(cSiDocFontProvider* provider, u32 index, const sSiDocLayoutContext* context)
{
    cFontObject* font = provider ? provider->GetFont((i32)index) : 0;
    return font ? font : context->font;
}

u32 Resolve(u32 own, u32 inherited)
{
    return own != kSiDocNoColour ? own : inherited;
}

// A picture with see-through pixels laid over the background it is shown
// on (canvases put pictures as they are, alpha unused); an opaque one as
// it is.
cPicture* OverBackground(cPicture* picture, u32 background, cPicture& keep)
{
    // Looks for the first pixel whose alpha, the top byte, is not full. The answer may point at
    // keep, so the caller has to hold keep until the picture is drawn. If the blend cannot be
    // made, the picture itself is used.
    const u32* p = picture->GetPixels();
    const i64 n = (i64)picture->GetWidth() * picture->GetHeight();
    i64 i = 0;
    while (i < n && (p[i] >> 24) == 0xFF)
        ++i;
    if (i == n)
        return picture;
    if (!keep.CreateFilled(GuiColourToPixel(background), (i32)picture->GetWidth(), (i32)picture->GetHeight()) ||
        !picture->BlendOver(0, 0, &keep))
        return picture;
    return &keep;
}

void Fill(cCanvas* canvas, i64 x, i64 y, i64 w, i64 h, u32 colour)
{
    if (w <= 0 || h <= 0)
        return;
    const i32 rect[4] = {ClampI32(x), ClampI32(y), ClampI32(w), ClampI32(h)};
    canvas->FillRect(rect, colour, colour);
}

// A text run with text: consecutive ones are parted by the word gap.
bool CountsAsText(cSiDocBox* box)
{
    // Links count too, being texts. A picture or an empty run between two words does not, so no
    // word gap is set on either side of it.
    cSiDocText* t = dynamic_cast<cSiDocText*>(box);
    return t && t->HasText();
}

// Clamps a size to a limit: the part from origin up to limit, never
// negative.
i32 ClampToLimit(i32 origin, i32 extent, i32 limit)
{
    // With limit 100, an extent of 30 at origin 90 becomes 10, and at origin 110 it becomes 0. The
    // sum is made in 64 bits so that it cannot overflow.
    if ((i64)origin + extent > limit)
        extent = ClampI32((i64)limit - origin);
    return extent < 0 ? 0 : extent;
}

} // namespace

// ---- cSiDocBox ----------------------------------------------------------

cSiDocBox::cSiDocBox()
    : leftMargin(0), rightMargin(0), topMargin(0), bottomMargin(0), width(-1), height(-1), background(kSiDocNoColour),
      breakFlag(0), joined(0), gapless(0), measuredWidth(0), measuredHeight(0)
{
}

cSiDocBox::~cSiDocBox() {}

// A negative value leaves that side as it was, so SetMargins(-1, 5, -1, -1) changes just the top.
void cSiDocBox::SetMargins(i32 left, i32 top, i32 right, i32 bottom)
{
    if (left >= 0)
        leftMargin = left;
    if (top >= 0)
        topMargin = top;
    if (right >= 0)
        rightMargin = right;
    if (bottom >= 0)
        bottomMargin = bottom;
}

// A value of -1 gives the width back to the content; 0 and other negative values are ignored and
// the earlier setting stays.
void cSiDocBox::SetWidth(i32 w)
{
    if (w == -1 || w >= 1)
        width = w;
}

void cSiDocBox::SetHeight(i32 h)
{
    if (h == -1 || h >= 1)
        height = h;
}

// ---- cSiDocText ---------------------------------------------------------

cSiDocText::cSiDocText() : fontProvider(0), fontIndex(kSiDocNoFont), textColour(kSiDocNoColour) {}

cSiDocText::~cSiDocText()
{
    text.Free();
}

void cSiDocText::SetFont(cSiDocFontProvider* provider, u32 index)
{
    fontProvider = provider;
    fontIndex = index;
}

void cSiDocText::SetText(const char* value)
{
    text.Free();
    if (value)
        text.Assign(value);
}

// With both sides fixed no canvas is needed. An empty run answers width 0 and the height of a
// line, taken from a space in its font.
bool cSiDocText::Measure(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2])
{
    if (width > 0 && height > 0) {
        size[0] = width;
        size[1] = height;
        return true;
    }
    size[0] = size[1] = 0;
    if (!canvas || !context)
        return false;
    canvas->SetFont(ResolveFont(fontProvider, fontIndex, context));
    i32 extent[2] = {0, 0};
    if (!canvas->MeasureTextUtf8(" ", -1, extent))
        return false;
    size[1] = LineHeight(extent[1]);
    if (!HasText())
        return true;
    if (!canvas->MeasureTextUtf8(text.Get(), -1, extent))
        return false;
    size[0] = extent[0];
    size[1] = LineHeight(extent[1]);
    if (width > 0)
        size[0] = width;
    if (height > 0)
        size[1] = height;
    return true;
}

bool cSiDocText::Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2])
{
    size[0] = size[1] = 0;
    if (!canvas || !context)
        return false;
    canvas->SetFont(ResolveFont(fontProvider, fontIndex, context));
    i32 extent[2] = {0, 0};
    if (!canvas->MeasureTextUtf8(" ", -1, extent))
        return false;
    // Set before the refusals below: the container goes by size and not by the result, so an empty
    // run still takes up a line's height.
    size[1] = LineHeight(extent[1]);
    if (!HasText() || context->rightLimit == 0 || context->bottomLimit == 0)
        return false;
    if (!canvas->MeasureTextUtf8(text.Get(), -1, extent))
        return false;
    i32 w = width > 0 ? width : extent[0];
    i32 h = height > 0 ? height : LineHeight(extent[1]);
    // Text runs always get finite limits from their container.
    w = ClampToLimit(context->x, w, context->rightLimit);
    h = ClampToLimit(context->y, h, context->bottomLimit);
    size[0] = w;
    size[1] = h;
    const u32 bg = Resolve(this->background, context->background);
    canvas->SetTextColours(Resolve(textColour, context->textColour), bg);
    const i32 x = context->x, y = context->y;
    // This happens when the interface scale enlarges the line: an extent 13 high at scale 1.5
    // gives a height of 20, and the 7 rows below the text are painted here.
    if (w > extent[0] || h > extent[1]) {
        // The part outside the text's own extent is painted first, with the
        // text's area kept out of the fill.
        const i32 inner[4] = {x, y, extent[0], extent[1]};
        canvas->ExcludeClipRect(inner);
        canvas->ApplyClip();
        Fill(canvas, x, y, w, h, bg);
        canvas->IncludeClipRect(inner);
        canvas->ApplyClip();
    }
    canvas->DrawTextInRectUtf8(x, y, w, h, kCanvasAlignLeft, false, 0, 0, text.Get(), -1, 0, false);
    return true;
}

// ---- cSiDocLink ---------------------------------------------------------

cSiDocLink::cSiDocLink() : reference(0) {}

bool cSiDocLink::Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2])
{
    if (!cSiDocText::Draw(canvas, context, size))
        return false;
    // The zone is added after the drawing and with the clamped size, so it does not reach past the
    // limits the text was cut to.
    if (context->activeTarget && reference)
        context->activeTarget->AddLinkZone(reference, context->x, context->y, size[0], size[1]);
    return true;
}

// ---- cSiDocImage --------------------------------------------------------

cSiDocImage::cSiDocImage() : picture(0), mode(kSiDocImageNatural) {}

bool cSiDocImage::Measure(cCanvas*, const sSiDocLayoutContext*, i32 size[2])
{
    if (width > 0 && height > 0) {
        size[0] = width;
        size[1] = height;
        return true;
    }
    size[0] = size[1] = 0;
    if (!picture)
        return false;
    size[0] = ClampI32(picture->GetWidth());
    size[1] = ClampI32(picture->GetHeight());
    return true;
}

bool cSiDocImage::Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2])
{
    size[0] = size[1] = 0;
    if (!canvas || !context || !picture || context->rightLimit == 0 || context->bottomLimit == 0)
        return false;
    const i32 pw = ClampI32(picture->GetWidth()), ph = ClampI32(picture->GetHeight());
    const i32 x = context->x, y = context->y;
    i32 w = width > 0 ? width : pw;
    i32 h = height > 0 ? height : ph;
    if (context->rightLimit >= 0)
        w = ClampToLimit(x, w, context->rightLimit);
    if (context->bottomLimit >= 0)
        h = ClampToLimit(y, h, context->bottomLimit);
    size[0] = w;
    size[1] = h;
    // Tested after size is set, so a picture of another mode draws nothing yet keeps its room.
    if (mode != kSiDocImageStretch && mode != kSiDocImageNatural)
        return false;
    const u32 bg = Resolve(this->background, context->background);
    cPicture composed;
    cPicture* shown = OverBackground(picture, bg, composed);
    // A limit squeezes a stretched picture, since the clamped size is passed on, while a natural
    // one is cropped below.
    if (mode == kSiDocImageStretch) {
        canvas->DrawPicture(x, y, shown, w, h);
        return true;
    }
    if (ph > h || pw > w) {
        const i32 area[4] = {x, y, pw, ph};
        const i32 box[4] = {x, y, w, h};
        // Taking out the picture's whole area and putting back the box leaves just the part inside
        // the box open. A picture 200 wide in a box 80 wide thus shows its left 80 columns.
        canvas->ExcludeClipRect(area);
        canvas->IncludeClipRect(box);
        canvas->ApplyClip();
        canvas->DrawPicture(x, y, shown, -1, -1);
        canvas->IncludeClipRect(area);
        canvas->ApplyClip();
    } else {
        canvas->DrawPicture(x, y, shown, -1, -1);
    }
    // Paints what the picture leaves bare: for 50 by 40 in a box of 80 by 60, a strip 30 by 60 on
    // the right and one 80 by 20 below. They meet in the corner, in the same colour.
    if (pw < w)
        Fill(canvas, (i64)x + pw, y, (i64)w - pw, h, bg);
    if (ph < h)
        Fill(canvas, x, (i64)y + ph, w, (i64)h - ph, bg);
    return true;
}

// ---- cSiDocImageLink ----------------------------------------------------

cSiDocImageLink::cSiDocImageLink() : reference(0) {}

bool cSiDocImageLink::Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2])
{
    if (!cSiDocImage::Draw(canvas, context, size))
        return false;
    if (context->activeTarget && reference)
        context->activeTarget->AddLinkZone(reference, context->x, context->y, size[0], size[1]);
    return true;
}

// ---- cSiDocContainer ----------------------------------------------------

cSiDocContainer::cSiDocContainer()
    : fontProvider(0), fontIndex(kSiDocNoFont), textColour(kSiDocNoColour), first(0), last(0),
      alignment(kSiDocAlignLeft)
{
}

cSiDocContainer::~cSiDocContainer()
{
    // Children free their own children; the list is walked, never recursed.
    while (first) {
        sChild* c = first;
        first = c->next;
        delete c->box;
        delete c;
    }
    last = 0;
}

void cSiDocContainer::SetFont(cSiDocFontProvider* provider, u32 index)
{
    fontProvider = provider;
    fontIndex = index;
}

// Takes the box over only when it answers true; the destructor then deletes it, so it must come
// from new and sit in one container. On false it stays with the caller.
bool cSiDocContainer::AddChild(cSiDocBox* box)
{
    if (!box)
        return false;
    sChild* c = new (std::nothrow) sChild;
    if (!c)
        return false;
    c->box = box;
    c->next = 0;
    if (last)
        last->next = c;
    else
        first = c;
    last = c;
    return true;
}

bool cSiDocContainer::Measure(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2])
{
    return Layout(canvas, context, size, false);
}

bool cSiDocContainer::Draw(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2])
{
    return Layout(canvas, context, size, true);
}

// Lines are filled from the children's measured sizes and then placed
// (Measure) or drawn (Draw). Every x that a child gets is truncated from
// a double cursor.
bool cSiDocContainer::Layout(cCanvas* canvas, const sSiDocLayoutContext* context, i32 size[2], bool draw)
{
    // Only measuring can stop here; drawing still has to place the children, even in a box of
    // fixed size.
    if (!draw && width > 0 && height > 0) {
        size[0] = width;
        size[1] = height;
        return true;
    }
    size[0] = size[1] = 0;
    if (!canvas || !context)
        return false;
    const i64 X = context->x, Y = context->y;
    // The narrower of own width and limit wins, less the margin: X 10, width 200, limit 150 and
    // margin 5 give R 145.
    i64 R = width > 0 ? X + width : INT32_MAX;
    if (context->rightLimit >= 0 && context->rightLimit < R)
        R = context->rightLimit;
    R -= rightMargin;
    i64 B = height > 0 ? Y + height : INT32_MAX;
    if (context->bottomLimit >= 0 && context->bottomLimit < B)
        B = context->bottomLimit;
    B -= bottomMargin;

    if (!first) {
        // An empty container answers false but still reports its fixed sides, so it keeps its room
        // in the parent's line. It paints only a background of its own, not an inherited one.
        size[0] = width > 0 ? width : 0;
        size[1] = height > 0 ? height : 0;
        if (draw && width > 0 && height > 0 && background != kSiDocNoColour)
            Fill(canvas, X, Y, width, height, background);
        return false;
    }

    sSiDocLayoutContext child;
    child.font = ResolveFont(fontProvider, fontIndex, context);
    child.textColour = Resolve(textColour, context->textColour);
    child.background = Resolve(background, context->background);
    child.activeTarget = context->activeTarget;
    canvas->SetFont(child.font);
    i32 space[2] = {0, 0};
    // The gap is a space in the container's font, whatever fonts the words themselves use; it is 0
    // when it cannot be measured.
    const double G = canvas->MeasureTextUtf8(" ", -1, space) ? space[0] : 0;

    i64 lineTop = Y;
    i64 widest = 0;
    bool firstLine = true;
    // Each round makes one line from lineStart up to, not including, end. At least one child is
    // taken, even one that is too wide, or the loop would not finish.
    for (sChild* lineStart = first; lineStart;) {
        // Fill the line with the children that fit.
        double cursor = (double)X;
        u32 gaps = 0;
        bool previousText = false;
        bool overflow = false;
        bool tooWide = false;
        u32 count = 0;
        sChild* end = lineStart;
        // Where the run of joined words that the line ends in began, and
        // the line as it stood before it: a line never breaks inside a run.
        sChild* run = lineStart;
        double runCursor = cursor;
        u32 runGaps = 0, runCount = 0, runPieces = 0;
        // Pieces of CJK words after the first on the line: where a
        // justified line spreads too.
        u32 pieces = 0;
        for (sChild* c = lineStart; c; c = c->next) {
            cSiDocBox* b = c->box;
            // A forced break on the line's first child has already been met; obeying it again
            // would leave the line empty.
            if (c != lineStart && b->breakFlag == 1)
                break;
            const bool joins = b->joined && previousText && CountsAsText(b);
            if (!joins) {
                run = c;
                runCursor = cursor;
                runGaps = gaps;
                runCount = count;
                runPieces = pieces;
            }
            child.x = ClampI32(Trunc(cursor + b->leftMargin));
            child.y = ClampI32(Y);
            child.rightLimit = ClampI32(R - b->rightMargin);
            child.bottomLimit = ClampI32(B);
            i32 measured[2] = {0, 0};
            b->Measure(canvas, &child, measured);
            if (!draw) {
                b->measuredWidth = measured[0];
                b->measuredHeight = measured[1];
            }
            double advance = (double)b->leftMargin + measured[0] + b->rightMargin;
            const bool text = CountsAsText(b);
            // A gap is a space before a word, a piece a gapless neighbour that gets no width here
            // but can be spread later; a joined child is neither.
            const bool gap = text && previousText && !joins && !b->gapless;
            const bool piece = text && previousText && !joins && b->gapless;
            if (gap)
                advance += G;
            // An exact fit stays on the line. With R 100, cursor 80 and gap 4, a child 16 wide
            // fits and one 17 wide does not.
            if (cursor + advance > (double)R) {
                overflow = true;
                // A run that already starts the line cannot move down; it is cut before this child
                // by the test below, where end already points at c.
                if (joins && run != lineStart) {
                    // The whole run goes to the next line.
                    end = run;
                    cursor = runCursor;
                    gaps = runGaps;
                    count = runCount;
                    pieces = runPieces;
                    break;
                }
                if (c != lineStart)
                    break;
                // Wider than the line: it stands alone, from the line's
                // start whatever the alignment.
                tooWide = true;
                count = 1;
                end = c->next;
                break;
            }
            cursor += advance;
            if (gap)
                ++gaps;
            if (piece)
                ++pieces;
            previousText = text;
            ++count;
            end = c->next;
        }
        if (firstLine && alignment > kSiDocAlignJustify)
            return false;
        firstLine = false;

        double start = (double)X;
        double S = G;
        // A justified line of CJK text spreads its room over its word gaps
        // and between its pieces alike, to the exact pixel.
        bool spread = false;
        double per = 0;
        // The width in use is cursor - X. With X 0, R 100 and cursor 60, right starts at 40 and
        // centre at 20.
        switch (alignment) {
        case kSiDocAlignRight:
            start = (double)R - (cursor - (double)X);
            break;
        case kSiDocAlignCentre:
            start = (double)X + ((double)R - cursor) / 2;
            break;
        case kSiDocAlignJustify:
            // A line that ends without overflow, the last one or one before a forced break, keeps
            // its natural gaps. With 10 pixels left, 2 gaps and 3 pieces, per is 2; without
            // pieces, 9 pixels over 3 gaps add 3 to G.
            if (overflow && pieces > 0) {
                spread = true;
                per = ((double)R - cursor) / (gaps + pieces);
            } else if (overflow && gaps > 0) {
                S = G + ((double)R - cursor) / gaps;
            }
            break;
        }
        // The cursor has not moved past X for such a child, so right alignment would have put it
        // at R.
        if (tooWide)
            start = (double)X;

        i64 lineWidth = 0;
        if (count == 1) {
            cSiDocBox* b = lineStart->box;
            if (draw) {
                child.x = ClampI32(Trunc(start + b->leftMargin));
                child.y = ClampI32(lineTop + b->topMargin);
                child.rightLimit = ClampI32(R);
                child.bottomLimit = ClampI32(B);
                i32 drawn[2] = {0, 0};
                b->Draw(canvas, &child, drawn);
                lineTop = (i64)child.y + drawn[1];
                lineWidth = drawn[0];
            } else {
                lineTop += (i64)b->topMargin + b->measuredHeight;
                lineWidth = b->measuredWidth;
            }
        } else {
            double cur = start;
            // Spread: cur is where the line stands without the room
            // handed out so far, extra that room.
            double extra = 0;
            bool previous = false;
            i64 lineHeight = 0;
            for (sChild* c = lineStart; c != end; c = c->next) {
                cSiDocBox* b = c->box;
                const bool text = CountsAsText(b);
                // Has to follow the same rule as gap and piece above, or the room would be handed
                // out a different number of times than it was divided by.
                const bool point = text && previous && !b->joined;
                const double before = point && !b->gapless ? (spread ? G : S) : 0;
                if (spread && point)
                    extra += per;
                const double left = spread ? cur + extra : cur;
                // Spread keeps fractions and cuts them just for x: with per 1.5 the extra room is
                // 1.5, 3, 4.5 and moves children by 1, 3 and 4. Otherwise cur returns to whole
                // pixels after every child, so a gap of 5.5 counts as 5 each time.
                const i64 x = spread ? Trunc(left + b->leftMargin + before)
                                     : Trunc(cur + b->leftMargin) + (before > 0 ? Trunc(before) : 0);
                i64 w, h;
                if (draw) {
                    child.x = ClampI32(x);
                    child.y = ClampI32(lineTop + b->topMargin);
                    child.rightLimit = ClampI32(R);
                    child.bottomLimit = ClampI32(B);
                    i32 drawn[2] = {0, 0};
                    b->Draw(canvas, &child, drawn);
                    w = drawn[0];
                    h = drawn[1];
                } else {
                    w = b->measuredWidth;
                    h = b->measuredHeight;
                }
                const i64 full = (i64)b->topMargin + h + b->bottomMargin;
                if (full > lineHeight)
                    lineHeight = full;
                if (draw) {
                    // Children paint just their own area, so the margins are filled here with the
                    // container's background. The side strips take the full height and the others
                    // only the child's width, so they do not overlap.
                    if (b->leftMargin)
                        Fill(canvas, Trunc(left), lineTop, b->leftMargin, full, child.background);
                    if (b->topMargin)
                        Fill(canvas, x, lineTop, w, b->topMargin, child.background);
                    if (b->rightMargin)
                        Fill(canvas, x + w, lineTop, b->rightMargin, full, child.background);
                    if (b->bottomMargin)
                        Fill(canvas, x, lineTop + b->topMargin + h, w, b->bottomMargin, child.background);
                }
                cur = spread ? cur + b->leftMargin + before + w + b->rightMargin : (double)(x + w + b->rightMargin);
                previous = text;
            }
            lineTop += lineHeight;
            lineWidth = Trunc((spread ? cur + extra : cur) - (double)X);
        }
        if (lineWidth > widest)
            widest = lineWidth;
        lineStart = end;
    }
    // Fixed sides win over the content, even when the lines came out wider or taller.
    size[0] = width > 0 ? width : ClampI32(widest);
    size[1] = height > 0 ? height : ClampI32(lineTop - Y);
    return true;
}
