/*
 * Paints a push button and turns mouse clicks and the space and enter keys into a posted action.
 * The generic class keeps the input flags; the derived one reduces them, together with the enabled
 * state and the focus, to one state number that selects colours, background image and picture at
 * each paint. Input handlers change a flag and invalidate; they do not draw. Init has to run
 * before the first paint, since the constructor leaves the state colours at 0 and sets no font.
 * The measured width is kept until the caption, font or picture placement changes.
 */
#include "button.h"

#include "gui/fonts/uifonts.h"
#include "gui/theme/theme.h"

namespace {

// The theme's colour of the focus mark, drawn one unit inside the frame.
const u32 kFocusMarkColour = 16;
const i32 kFocusMarkInset = 2;
// Background images of the states: theme images 23 to 27.
const u32 kStateImageBase = 23;

cUXTheme* Theme()
{
    return cUXTheme::Current();
}

// Gives 0 when there is no current theme, so callers need no test of their own.
u32 ThemeColour(u32 index)
{
    cUXTheme* theme = Theme();
    return theme ? theme->GetColour(index) : 0;
}

void Fill(cCanvas* canvas, i32 x, i32 y, i32 w, i32 h, u32 colour)
{
    // Callers subtract frame insets without checking, so on a very small button the size can reach
    // 0 or below; nothing is drawn then.
    if (w <= 0 || h <= 0)
        return;
    i32 r[4] = {x, y, w, h};
    canvas->FillRect(r, colour, colour);
}

// A one-unit frame: top and left in one colour, bottom and right in the
// other.
void Frame(cCanvas* canvas, i32 x, i32 y, i32 w, i32 h, u32 topLeft, u32 bottomRight)
{
    Fill(canvas, x, y, w, 1, topLeft);
    Fill(canvas, x, y, 1, h, topLeft);
    // Drawn after the top and left, so the top right and bottom left corners take the second
    // colour.
    Fill(canvas, x, y + h - 1, w, 1, bottomRight);
    Fill(canvas, x + w - 1, y, 1, h, bottomRight);
}

void Stretch(cCanvas* canvas, cPicture* image, i32 x, i32 y, i32 w, i32 h)
{
    if (image && w > 0 && h > 0)
        canvas->DrawPicture(x, y, image, w, h);
}

// The disabled fill derived from the normal one, byte by byte.
u32 DerivedDisabledFill(u32 c)
{
    u32 out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        // Halves each byte's distance from 128: 255 becomes 191, 0 becomes 64 and 128 stays.
        // Taking off 128 and masking to a byte is the same as adding 128. White, 0xFFFFFF, gives
        // 0xBFBFBF; bits above the low 24 come out as 0.
        int byte = (int)((c >> shift) & 0xFF);
        out |= (u32)(((byte - 128) / 2 - 128) & 0xFF) << shift;
    }
    return out;
}

bool MeasureCaption(cChildElement* element, const char* caption, cFontObject* font, i32 size[2])
{
    // Cleared first because the size calculations ignore the result and add the size as it is: an
    // empty caption then counts as 0 by 0.
    size[0] = size[1] = 0;
    if (!element || !caption || !caption[0])
        return false;
    if (!font)
        font = FindOrCreateFont(5, 13, GetDefaultFontFamily(), false, false, false);
    return element->MeasureText(caption, size, font);
}

bool IsClickKey(u32 key)
{
    return key == kKeySpace || key == kKeyEnter;
}

} // namespace

// ---- cButtonChild -------------------------------------------------------------

cButtonChild::cButtonChild()
    : font(0), captionAlignment(0), fillColour(0xFFFFFF), disabledFillColour(0xFFFFFFFFu), buttonStyle(0),
      picturePlacement(0), cachedWidth(-1), cachedHeight(-1), stateImages(512)
{
    for (i32 s = 0; s < kButtonStateCount; ++s)
        textColours[s] = topColours[s] = bottomColours[s] = 0;
}

cButtonChild::~cButtonChild()
{
    stateImages.Clear();
    caption.Free();
}

const char* cButtonChild::GetText()
{
    return caption.text;
}

bool cButtonChild::DefaultDoubleBuffered()
{
    return true;
}

// The base runs first and clears the input flags. These theme colours are copied here, so a later
// change of theme does not reach them until Init runs again, unlike those that PaintContent looks
// up itself.
void cButtonChild::Init()
{
    cGenButtonChild::Init();
    font = GetDefaultFont();
    captionAlignment = 0;
    buttonStyle = 0;
    picturePlacement = 0;
    fillColour = ThemeColour(14);
    disabledFillColour = 0xFFFFFFFFu;
    cachedWidth = cachedHeight = -1;
    static const u32 tops[kButtonStateCount] = {53, 55, 57, 57, 59};
    static const u32 bottoms[kButtonStateCount] = {54, 56, 58, 58, 60};
    for (i32 s = 0; s < kButtonStateCount; ++s) {
        textColours[s] = ThemeColour(s == kButtonDisabled ? 5 : 4);
        topColours[s] = ThemeColour(tops[s]);
        bottomColours[s] = ThemeColour(bottoms[s]);
    }
}

// The order is the priority: disabled hides everything else, and pressed wins over hot and focus.
// Since leaving the button clears only hot, a button held down keeps its pressed look while the
// pointer is outside.
i32 cButtonChild::GetState()
{
    if (!IsEnabled())
        return kButtonDisabled;
    if (pressed)
        return kButtonPressed;
    if (hot)
        return kButtonHot;
    if (hasFocus)
        return kButtonFocused;
    return kButtonNormal;
}

void cButtonChild::ForgetSizes()
{
    cachedWidth = cachedHeight = -1;
}

// Null frees the caption. The sizes are forgotten even if the text is the same, and a hidden
// button is not invalidated.
void cButtonChild::SetCaption(const char* utf8)
{
    if (utf8)
        caption.Assign(utf8);
    else
        caption.Free();
    ForgetSizes();
    if (visible)
        Invalidate(0);
}

namespace {

// The new value is stored even when repaint is false; the caller then has to invalidate. An
// unchanged value costs no repaint.
template <class T>
void StoreRepaint(cChildElement* e, T& field, T value, bool repaint)
{
    if (field == value)
        return;
    field = value;
    if (repaint && e->IsVisible())
        e->Invalidate(0);
}

} // namespace

void cButtonChild::SetCaptionAlignment(i32 align, bool repaint)
{
    StoreRepaint(this, captionAlignment, align, repaint);
}

void cButtonChild::SetButtonStyle(i32 style, bool repaint)
{
    StoreRepaint(this, buttonStyle, style, repaint);
}

void cButtonChild::SetPicturePlacement(i32 placement, bool repaint)
{
    // Compared before the store, which overwrites the old placement. The width depends on whether
    // the picture stands beside the text or above it.
    if (placement != picturePlacement)
        ForgetSizes();
    StoreRepaint(this, picturePlacement, placement, repaint);
}

void cButtonChild::SetDisabledTextColour(u32 c, bool repaint)
{
    StoreRepaint(this, textColours[kButtonDisabled], c, repaint);
}

void cButtonChild::SetTextColour(u32 c, bool repaint)
{
    bool changed = false;
    // Covers the states numbered below kButtonDisabled, so the disabled colour keeps its own
    // value. The changes are gathered so that one repaint serves them all.
    for (i32 s = 0; s < kButtonDisabled; ++s) {
        changed |= textColours[s] != c;
        textColours[s] = c;
    }
    if (changed && repaint && visible)
        Invalidate(0);
}

void cButtonChild::SetStateTextColour(i32 state, u32 c, bool repaint)
{
    if (state >= 0 && state < kButtonStateCount)
        StoreRepaint(this, textColours[state], c, repaint);
}

void cButtonChild::SetFillColour(u32 c, bool repaint)
{
    StoreRepaint(this, fillColour, c, repaint);
}

void cButtonChild::SetDisabledFillColour(u32 c, bool repaint)
{
    StoreRepaint(this, disabledFillColour, c, repaint);
}

// The pointer is kept as given and nothing here releases it, so the font has to outlive its use by
// the button.
void cButtonChild::SetFont(cFontObject* f)
{
    if (f == font)
        return;
    font = f;
    ForgetSizes();
    if (visible)
        Invalidate(0);
}

// 0xFFFFFFFF leaves that colour as it was, so one side can be changed alone. Nothing is
// invalidated here; the new colours show at the next paint.
void cButtonChild::SetStateColours(i32 state, u32 top, u32 bottom)
{
    if (state < 0 || state >= kButtonStateCount)
        return;
    if (top != 0xFFFFFFFFu)
        topColours[state] = top;
    if (bottom != 0xFFFFFFFFu)
        bottomColours[state] = bottom;
}

// Storing null gives the state back to the theme's image, as GetStateImage skips an empty entry.
void cButtonChild::SetStateImage(i32 state, cPicture* image)
{
    if (cPicture** slot = stateImages.FindOrInsert(state))
        *slot = image;
}

// Four slots serve five states, as focused and hot share one. An unknown state yields the normal
// slot, so the reference is valid for any argument.
cPictureRef& cButtonChild::GetStatePictures(i32 state)
{
    switch (state) {
    case kButtonPressed:
        return statePictures[2];
    case kButtonFocused:
    case kButtonHot:
        return statePictures[1];
    case kButtonDisabled:
        return statePictures[3];
    default:
        return statePictures[0];
    }
}

cPicture* cButtonChild::GetStateImage(i32 state)
{
    if (cPicture** own = stateImages.Find(state))
        if (*own)
            return *own;
    // The range is checked only for the theme, where state 2 asks for image 25; the button's own
    // images are looked up under any number.
    if (state < 0 || state >= kButtonStateCount)
        return 0;
    cUXTheme* theme = Theme();
    return theme ? theme->GetImage(kStateImageBase + (u32)state) : 0;
}

// Missing pictures fall back step by step: pressed to hot and then normal, focused, hot and
// disabled to normal. The result is null if the normal picture is missing too.
cPicture* cButtonChild::GetStatePicture(i32 state)
{
    cPicture* normal = statePictures[0].Get();
    cPicture* hotPic = statePictures[1].Get();
    switch (state) {
    case kButtonPressed:
        if (cPicture* p = statePictures[2].Get())
            return p;
        return hotPic ? hotPic : normal;
    case kButtonFocused:
    case kButtonHot:
        return hotPic ? hotPic : normal;
    case kButtonDisabled:
        if (cPicture* p = statePictures[3].Get())
            return p;
        return normal;
    default:
        return normal;
    }
}

i32 cButtonChild::CalcButtonWidth(cChildElement* element, const char* text, cPicture* picture, i32 placement,
                                  cFontObject* f)
{
    i32 size[2];
    MeasureCaption(element, text, f, size);
    const bool hasCaption = text && text[0];
    // Beside the text the widths add up: a picture of 16 and a caption of 40 give 16 + 11 + 5 + 40
    // = 72, the picture alone 27. Above the text the wider one counts: 50 for the caption against
    // 22 for the picture.
    if (picture && placement == 0)
        return (i32)picture->GetWidth() + 11 + (hasCaption ? 5 : 0) + size[0];
    i32 w = 10 + size[0];
    if (picture && placement == 1 && w < (i32)picture->GetWidth() + 6)
        w = (i32)picture->GetWidth() + 6;
    return w;
}

i32 cButtonChild::CalcButtonHeight(cChildElement* element, const char* text, cPicture* picture, i32 placement,
                                   cFontObject* f)
{
    i32 size[2];
    MeasureCaption(element, text, f, size);
    const i32 ph = picture ? (i32)picture->GetHeight() : 0;
    if (placement == 0)
        return (ph > size[1] ? ph : size[1]) + 6;
    // Three units above and below plus a gap of two under the picture: heights of 16 and 13 give
    // 37, and side by side 22. PaintContent places the text at ph + 5 to match. Other placements
    // give 0.
    if (placement == 1)
        return ph + size[1] + 6 + (picture ? 2 : 0);
    return 0;
}

i32 cButtonChild::GetPreferredWidth()
{
    // Measured with the normal state's picture, so the width does not change as the button turns
    // hot or pressed.
    if (cachedWidth < 0)
        cachedWidth = CalcButtonWidth(this, caption.text, GetStatePicture(kButtonNormal), picturePlacement, font);
    return cachedWidth;
}

void cButtonChild::PaintContent(cCanvas* canvas)
{
    if (!canvas)
        return;
    const i32 W = rect[2], H = rect[3];
    const i32 s = GetState();
    const u32 T = topColours[s], B = bottomColours[s];
    // A transparent button draws its background only while focused, hot or pressed; at rest or
    // disabled, the picture and caption alone are painted.
    if (s == kButtonFocused || s == kButtonHot || s == kButtonPressed || !transparent) {
        cPicture* image = GetStateImage(s);
        const bool quiet = s == kButtonNormal || s == kButtonDisabled;
        switch (buttonStyle) {
        case 0:
            Frame(canvas, 0, 0, W, H, T, B);
            Frame(canvas, 1, 1, W - 2, H - 2, ThemeColour(52), ThemeColour(52));
            Stretch(canvas, image, 2, 2, W - 4, H - 4);
            break;
        case 1:
            Stretch(canvas, image, 0, 0, W, H);
            break;
        case 2:
            Frame(canvas, 0, 0, W, H, B, B);
            Stretch(canvas, image, 1, 1, W - 2, H - 2);
            break;
        case 3:
            Frame(canvas, 0, 0, W, H, T, B);
            Stretch(canvas, image, 1, 1, W - 2, H - 2);
            break;
        case 4:
            Frame(canvas, 0, 0, W, H, T, B);
            if (s == kButtonNormal) {
                Fill(canvas, 1, 1, W - 2, H - 2, fillColour);
            } else if (s == kButtonDisabled) {
                u32 fill = disabledFillColour == 0xFFFFFFFFu ? DerivedDisabledFill(fillColour) : disabledFillColour;
                Fill(canvas, 1, 1, W - 2, H - 2, fill);
            } else {
                Stretch(canvas, image, 1, 1, W - 2, H - 2);
            }
            break;
        case 5:
            if (quiet) {
                Fill(canvas, 0, 0, W, H, fillColour);
            } else {
                Frame(canvas, 0, 0, W, H, T, B);
                Stretch(canvas, image, 1, 1, W - 2, H - 2);
            }
            break;
        case 6:
            Fill(canvas, 0, 0, W, H, fillColour);
            break;
        default:
            break;
        }
    }
    cPicture* picture = GetStatePicture(s);
    const bool hasCaption = caption.text && caption.text[0];
    if (buttonStyle == 6 || (buttonStyle == 5 && (s == kButtonNormal || s == kButtonDisabled))) {
        // The flat styles show only the state picture, centred; beside a
        // caption it keeps to the room left of the text (below), so that
        // the two never overlap.
        if (picture && !hasCaption) {
            // Pressed moves the picture down by one. Only style 6 gets here in that state, since
            // style 5 counts as flat just when normal or disabled.
            i32 at[2] = {(W - (i32)picture->GetWidth()) / 2,
                         (H - (i32)picture->GetHeight()) / 2 + (s == kButtonPressed ? 1 : 0)};
            canvas->DrawPictureBlended(at, picture, 0);
        }
    }
    if (font)
        canvas->SetFont(font);
    canvas->SetTextColours(IsEnabled() ? textColours[s] : textColours[kButtonDisabled], fillColour);
    const i32 pw = picture ? (i32)picture->GetWidth() : 0;
    const i32 ph = picture ? (i32)picture->GetHeight() : 0;
    i32 textStart = -1;
    if (hasCaption) {
        i32 size[2] = {0, 0};
        // Measured after the font is set, since the height places the text below.
        canvas->MeasureTextUtf8(caption.text, -1, size);
        const i32 h = size[1];
        i32 margin = 3, y = 3;
        if (picturePlacement == 0) {
            // Keeps the text clear of a picture to its left: a picture 16 wide gives a margin of
            // 24.
            if (picture)
                margin = pw + 8;
            y = (H - h) / 2;
        } else if (picturePlacement == 1 && picture) {
            y = ph + 5;
        }
        // The pressed flag is 0 or 1 and shifts the text down by that much. The result is taken
        // below as the left end of the text; -1 stands for no caption.
        textStart = canvas->DrawTextInRectUtf8(2, y + pressed, W - 4, h, captionAlignment, true, margin, 3,
                                               caption.text, -1, 0, false);
    }
    const bool flat = buttonStyle == 6 || (buttonStyle == 5 && (s == kButtonNormal || s == kButtonDisabled));
    // The counterpart of the flat case above: a flat button without a caption has drawn its
    // picture already, so it is drawn once in either case.
    if (picture && (!flat || hasCaption)) {
        i32 px, py;
        if (picturePlacement == 0) {
            // The picture is centred in what the text leaves free: with the text starting at 60
            // and a picture 16 wide, px is 22. Without a caption the full width counts.
            const i32 room = textStart >= 0 ? textStart : W;
            px = (room - pw) / 2;
            py = (H - ph) / 2;
        } else {
            py = hasCaption ? 3 : (H - ph) / 2;
            px = captionAlignment == 1 ? (W - pw) / 2 : captionAlignment == 2 ? W - 3 - pw : 3;
        }
        // The picture keeps to its own column.
        i32 all[4] = {0, 0, W, H};
        i32 column[4] = {px, 2, pw, H - 4};
        canvas->ExcludeClipRect(all);
        canvas->IncludeClipRect(column);
        canvas->ApplyClip();
        i32 at[2] = {px, py};
        canvas->DrawPictureBlended(at, picture, 0);
        // Opens the clip to the whole button again; otherwise the focus frame below would be cut
        // to the picture's column.
        canvas->ExcludeClipRect(all);
        canvas->IncludeClipRect(all);
        canvas->ApplyClip();
    }
    // The keyboard focus shows as a frame inside the button.
    if (hasFocus && s != kButtonDisabled) {
        const u32 mark = ThemeColour(kFocusMarkColour);
        const i32 k = kFocusMarkInset;
        Frame(canvas, k, k, W - 2 * k, H - 2 * k, mark, mark);
    }
}

// ---- cGenButtonChild ----------------------------------------------------------

cGenButtonChild::cGenButtonChild() : hot(0), pressed(0), locked(0) {}

cGenButtonChild::~cGenButtonChild() {}

bool cGenButtonChild::DefaultTabStop()
{
    return true;
}

// The frames and the centred text and picture are placed from the full size, so a new size moves
// more than the newly exposed strip.
bool cGenButtonChild::DefaultFullRepaintOnResize()
{
    return true;
}

void cGenButtonChild::Init()
{
    cChildElement::Init();
    hot = pressed = locked = 0;
}

// A locked button ignores the mouse button and keys, but GetState does not look at the flag, so it
// still turns hot and is not shown as disabled.
void cGenButtonChild::SetLocked(bool on, bool repaint)
{
    if ((locked != 0) == on)
        return;
    locked = on ? 1 : 0;
    if (repaint)
        Invalidate(0);
}

void cGenButtonChild::OnMouseButton(i32 x, i32 y, i32 button, bool down)
{
    if (button != 1 || locked || !IsEnabled())
        return;
    if (down) {
        pressed = 1;
        Invalidate(0);
        // With the mouse captured, the release is reported here even when the pointer has left the
        // button.
        CaptureMouse(false);
        return;
    }
    // A release counts only after a press on this button. It clicks only if the pointer is still
    // inside, so dragging off before letting go cancels the click. PostAction turns the null into
    // a kActionMain action, which is queued and handled later.
    if (!pressed)
        return;
    pressed = 0;
    Invalidate(0);
    ReleaseMouse();
    if (ContainsPoint(x, y))
        PostAction(0);
}

// A key clicks at once, with no capture and no wait for its release. The pressed flag is back at 0
// on return, so a key does not leave the button held down.
void cGenButtonChild::OnKey(u32 key, bool, bool, bool)
{
    if (locked || !IsClickKey(key) || !IsEnabled())
        return;
    pressed = 1;
    Invalidate(0);
    PostAction(0);
    pressed = 0;
    Invalidate(0);
}

void cGenButtonChild::OnMouseEnter()
{
    cChildElement::OnMouseEnter();
    hot = 1;
    Invalidate(0);
}

void cGenButtonChild::OnMouseLeave()
{
    cChildElement::OnMouseLeave();
    hot = 0;
    Invalidate(0);
}

// Only repaints, so that the focus mark appears; OnLostFocus does the same to remove it.
void cGenButtonChild::OnGotFocus(u8, u8)
{
    Invalidate(0);
}

void cGenButtonChild::OnLostFocus(u8, u8)
{
    Invalidate(0);
}
