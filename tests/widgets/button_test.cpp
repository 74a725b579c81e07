// Push buttons, generic buttons and check boxes: states, clicks by pointer
// and keys, capture while pressed, the styles' backgrounds, the focus mark,
// sizes, and the check box's pictures and toggling.
#include "recordcanvas.h"
#include "widgets/button.h"
#include "widgets/checkbox.h"
#include "widgets/form.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

namespace {

// Expected colours are read from the current theme, so the tests follow the theme's values and do
// not repeat them.
u32 Theme(u32 i)
{
    return cUXTheme::Current()->GetColour(i);
}

// Counts the code-0 actions that reach the root.
int Clicks(sFakeRoot& r)
{
    // Old entries go first, so the result covers only what this pump delivers. A call also uses up
    // the clicks: a second call with no new input answers 0.
    r.log.clear();
    r.Pump();
    return (int)std::count(r.log.begin(), r.log.end(), "root action 0 from ?");
}

std::unique_ptr<cRecordCanvas> PaintOf(cChildElement& e)
{
    // The canvas is as large as the element, whose rect holds its width and height at indexes 2
    // and 3.
    std::unique_ptr<cRecordCanvas> c(new cRecordCanvas(e.rect[2], e.rect[3], 0x123456));
    e.Paint(c.get());
    return c;
}

} // namespace

// Each step adds a condition and leaves the earlier ones set, so the test shows the ranking:
// disabled beats pressed, then hot, focused and normal.
TEST(Button, StatesInTheirOrder)
{
    sFakeRoot r;
    cButtonChild b;
    r.root.AttachChild(&b, 10, 10, 80, 24, 0);
    EXPECT_EQ(b.GetState(), kButtonNormal);
    r.root.SetFocus(&b);
    EXPECT_EQ(b.GetState(), kButtonFocused);
    b.hot = 1;
    EXPECT_EQ(b.GetState(), kButtonHot);
    b.pressed = 1;
    EXPECT_EQ(b.GetState(), kButtonPressed);
    // The root is disabled, not the button, so a button also counts as disabled through its
    // parent.
    r.root.Disable(false);
    EXPECT_EQ(b.GetState(), kButtonDisabled);
    EXPECT_TRUE(b.IsTabStop());
    EXPECT_TRUE(b.IsDoubleBuffered());
}

TEST(Button, ReleaseInsideClicksReleaseOutsideDoesNot)
{
    sFakeRoot r;
    cButtonChild b;
    r.root.AttachChild(&b, 10, 10, 80, 24, 0);
    r.root.DispatchMouseButton(20, 20, 1, true, false, false);
    EXPECT_TRUE(b.pressed);
    EXPECT_EQ(r.window.calls.back(), "capture on");
    // Moved out and released outside: the capture brings the release to
    // the button, which posts nothing and is no longer pressed.
    r.root.DispatchMouseMove(200, 200);
    r.root.DispatchMouseButton(200, 200, 1, false, false, false);
    EXPECT_FALSE(b.pressed);
    EXPECT_EQ(r.window.calls.back(), "capture off");
    EXPECT_EQ(Clicks(r), 0);
    r.root.DispatchMouseButton(20, 20, 1, true, false, false);
    // The last point inside: 10 + 80 - 1 = 89 across and 10 + 24 - 1 = 33 down, in the root's
    // coordinates.
    r.root.DispatchMouseButton(89, 33, 1, false, false, false);
    EXPECT_EQ(Clicks(r), 1);
    // A release without a press does nothing.
    r.root.DispatchMouseButton(20, 20, 1, false, false, false);
    EXPECT_EQ(Clicks(r), 0);
}

TEST(Button, SpaceAndEnterClickTheFocusedButtonOnce)
{
    sFakeRoot r;
    cButtonChild b;
    r.root.AttachChild(&b, 10, 10, 80, 24, 0);
    r.root.SetFocus(&b);
    r.root.DispatchKeyDown(kKeyEnter, false, false, false);
    EXPECT_EQ(Clicks(r), 1);
    r.root.DispatchKeyDown(kKeySpace, false, false, false);
    EXPECT_EQ(Clicks(r), 1);
    r.root.DispatchKeyDown('A', false, false, false);
    EXPECT_EQ(Clicks(r), 0);
    // A key click posts its action on key down and does not leave the button pressed.
    EXPECT_FALSE(b.pressed);
}

TEST(Button, FormsOnOKTakesEnterFirst)
{
    // Answering true from OnOK uses up the Enter key, so the focused button must not click as
    // well.
    class cOkForm : public cCustomForm {
    public:
        int oks = 0;
        bool OnOK() override
        {
            ++oks;
            return true;
        }
    };
    cFakeFont font;
    cFakeWindow window;
    window.font = &font;
    cOkForm form;
    form.AttachWindow(&window, 0, 0, 200, 100);
    form.OnCreated();
    cButtonChild b;
    form.GetClientPanel()->AttachChild(&b, 10, 10, 80, 24, 0);
    form.SetFocus(&b);
    form.DispatchKeyDown(kKeyEnter, false, false, false);
    EXPECT_EQ(form.oks, 1);
    // The button's own queue is searched without pumping. Actions with other codes may be in it;
    // only the click's code must be absent.
    for (cListItem* i = b.posted.first; i; i = i->next)
        EXPECT_NE(static_cast<cChildElement::cChildAction*>(i)->code, (u32)kActionMain);
    // The button is destroyed before the form, so it leaves the panel first.
    form.GetClientPanel()->RemoveChild(&b);
    form.window = nullptr;
}

TEST(Button, DisabledStyle4FillIsDerivedFromTheFill)
{
    sFakeRoot r;
    cButtonChild b;
    r.root.AttachChild(&b, 0, 0, 40, 20, 0);
    b.SetButtonStyle(4, false);
    b.SetFillColour(0xFFFFFF, false);
    b.Disable(false);
    auto c = PaintOf(b);
    // In steps: (255 - 128) / 2 is 63, 63 - 128 is -65, and its low byte is 191, or 0xBF, for each
    // channel.
    EXPECT_EQ(c->Pixel(20, 10), 0xBFBFBFu); // ((255 - 128) / 2 - 128) & 0xFF = 191
    // A disabled fill set explicitly is used as it is and replaces the derived one.
    b.SetDisabledFillColour(0x000080, false);
    EXPECT_EQ(PaintOf(b)->Pixel(20, 10), 0x000080u);
    b.Enable();
    b.SetFillColour(0x00FF00, false);
    EXPECT_EQ(PaintOf(b)->Pixel(20, 10), 0x00FF00u);
    // The outer frame: top and left in the state's top colour.
    EXPECT_EQ(PaintOf(b)->Pixel(0, 10), Theme(53));
}

TEST(Button, StateColoursKeepMinusOne)
{
    cButtonChild b;
    b.Init();
    u32 top = b.topColours[2];
    // 0xFFFFFFFF is -1 as an unsigned value and means "leave this colour alone", so only the
    // bottom colour changes.
    b.SetStateColours(2, 0xFFFFFFFF, 0x123456);
    EXPECT_EQ(b.topColours[2], top);
    EXPECT_EQ(b.bottomColours[2], 0x123456u);
    // Index 5 lies past the text colours checked below, which must still hold their theme values
    // after the call.
    b.SetStateColours(5, 1, 1);
    EXPECT_EQ(b.textColours[4], Theme(5));
    EXPECT_EQ(b.textColours[0], Theme(4));
}

TEST(Button, FocusShowsAMarkAndTheCaptionIsCentredVertically)
{
    sFakeRoot r;
    cButtonChild b;
    r.root.AttachChild(&b, 0, 0, 80, 24, 0);
    b.SetCaption("OK");
    b.SetCaptionAlignment(1, false);
    // Buttons paint through an offscreen canvas (its calls are indented).
    auto plain = PaintOf(b);
    // The x position is that of a centred caption: two characters of 7 pixels leave (80 - 14) / 2
    // = 33.
    EXPECT_EQ(plain->Calls("  text"), (std::vector<std::string>{"  text 33 5 clear OK"}));
    EXPECT_NE(plain->Pixel(2, 12), Theme(16));
    r.root.SetFocus(&b);
    auto focused = PaintOf(b);
    EXPECT_EQ(focused->Pixel(2, 12), Theme(16));
    // The mark runs inside the edges: x = 2 on the left, and y = 21 at the bottom of a button 24
    // high.
    EXPECT_EQ(focused->Pixel(40, 21), Theme(16));
    // The pressed caption moves one unit down.
    b.pressed = 1;
    EXPECT_EQ(PaintOf(b)->Calls("  text"), (std::vector<std::string>{"  text 33 6 clear OK"}));
}

TEST(Button, SizesFromCaptionAndPicture)
{
    sFakeRoot r;
    cButtonChild b;
    r.root.AttachChild(&b, 0, 0, 80, 24, 0);
    cPicture pic;
    pic.CreateFilled(0xFF0000FF, 16, 20);
    // The caption takes 3 * 7 = 21 and the margin 10. With a picture the margin is 11, and 5 more
    // separate picture and text.
    EXPECT_EQ(cButtonChild::CalcButtonWidth(&b, "abc", nullptr, 0, nullptr), 10 + 21);
    EXPECT_EQ(cButtonChild::CalcButtonWidth(&b, "abc", &pic, 0, nullptr), 16 + 11 + 5 + 21);
    EXPECT_EQ(cButtonChild::CalcButtonWidth(&b, "", &pic, 0, nullptr), 16 + 11);
    EXPECT_EQ(cButtonChild::CalcButtonWidth(&b, "", &pic, 1, nullptr), 22);
    // Without an element the text adds no width, so only the margin of 10 is left.
    EXPECT_EQ(cButtonChild::CalcButtonWidth(nullptr, "abc", nullptr, 0, nullptr), 10);
    // Side by side, the taller part decides: the picture's 20 plus 6. In the next call picture and
    // text are stacked, so both heights count, giving 41.
    EXPECT_EQ(cButtonChild::CalcButtonHeight(&b, "abc", &pic, 0, nullptr), 26);
    EXPECT_EQ(cButtonChild::CalcButtonHeight(&b, "abc", &pic, 1, nullptr), 20 + 13 + 6 + 2);
    EXPECT_EQ(cButtonChild::CalcButtonHeight(&b, "abc", nullptr, 2, nullptr), 0);
    b.SetCaption("abcd");
    // Four characters give 4 * 7 + 10 = 38, and two give 14 + 10 = 24.
    EXPECT_EQ(b.GetPreferredWidth(), 38);
    b.SetCaption("ab");
    EXPECT_EQ(b.GetPreferredWidth(), 24);
}

TEST(Button, StatePicturesFallBack)
{
    cButtonChild b;
    cPicture normal, hot;
    normal.CreateFilled(0xFF000000, 2, 2);
    hot.CreateFilled(0xFFFFFFFF, 2, 2);
    // The pictures are locals of this test, so they are lent to the button and not handed over.
    b.GetStatePictures(0).SetBorrowed(&normal);
    EXPECT_EQ(b.GetStatePicture(kButtonPressed), &normal);
    EXPECT_EQ(b.GetStatePicture(kButtonDisabled), &normal);
    b.GetStatePictures(2).SetBorrowed(&hot);
    // With a hot picture set, pressed and focused fall back to it before the normal one.
    EXPECT_EQ(b.GetStatePicture(kButtonPressed), &hot);
    EXPECT_EQ(b.GetStatePicture(kButtonFocused), &hot);
    // Without an image of its own the button answers the theme's; an index of 5 gives null.
    EXPECT_EQ(b.GetStateImage(0), cUXTheme::Current()->GetImage(23));
    EXPECT_EQ(b.GetStateImage(5), nullptr);
    b.SetStateImage(0, &hot);
    EXPECT_EQ(b.GetStateImage(0), &hot);
}

TEST(GenButton, LockedIgnoresClicksAndKeysButShowsHover)
{
    sFakeRoot r;
    cGenButtonChild g;
    r.root.AttachChild(&g, 0, 0, 30, 30, 0);
    r.root.SetFocus(&g);
    // Delivers whatever the focus change queued, so that it cannot mix with the clicks counted
    // later.
    r.Pump();
    g.SetLocked(true, true);
    r.root.DispatchMouseButton(5, 5, 1, true, false, false);
    r.root.DispatchMouseButton(5, 5, 1, false, false, false);
    r.root.DispatchKeyDown(kKeySpace, false, false, false);
    EXPECT_EQ(Clicks(r), 0);
    r.root.DispatchMouseMove(5, 5);
    EXPECT_TRUE(g.hot);
    g.SetLocked(false, false);
    r.root.DispatchKeyDown(kKeyEnter, false, false, false);
    r.root.DispatchMouseButton(5, 5, 1, true, false, false);
    r.root.DispatchMouseButton(5, 5, 1, false, false, false);
    // Enter and the pointer click each post once, and a single pump delivers both.
    EXPECT_EQ(Clicks(r), 2);
    r.root.DispatchMouseMove(100, 100);
    EXPECT_FALSE(g.hot);
}

TEST(CheckBox, TogglesByReleaseAndSpaceButNotEnter)
{
    sFakeRoot r;
    cCheckBoxChild box;
    r.root.AttachChild(&box, 0, 0, 100, 20, 0);
    cUXTheme* t = cUXTheme::Current();
    EXPECT_EQ(box.picture, t->GetImage(30));
    // With false as the second argument the state changes without an action; further down, true
    // posts one.
    box.SetChecked(true, false);
    EXPECT_EQ(box.picture, t->GetImage(31));
    EXPECT_EQ(Clicks(r), 0);
    r.root.SetFocus(&box);
    // The picture depends on both check and focus: 30 and 31 are unchecked and checked without
    // focus, 32 and 33 the same with it.
    EXPECT_EQ(box.picture, t->GetImage(33));
    r.Pump();
    r.root.DispatchKeyDown(kKeySpace, false, false, false);
    EXPECT_FALSE(box.IsChecked());
    EXPECT_EQ(box.picture, t->GetImage(32));
    EXPECT_EQ(Clicks(r), 1);
    r.root.DispatchKeyDown(kKeyEnter, false, false, false);
    EXPECT_EQ(Clicks(r), 0);
    // Losing the focus shows the plain picture again.
    r.root.SetFocus(&r.root);
    EXPECT_EQ(box.picture, t->GetImage(30));
    r.root.DispatchMouseButton(5, 5, 1, true, false, false);
    // The press alone changes nothing; the box toggles on the release.
    EXPECT_FALSE(box.IsChecked());
    r.root.DispatchMouseButton(5, 5, 1, false, false, false);
    EXPECT_TRUE(box.IsChecked());
    EXPECT_EQ(Clicks(r), 1);
    box.SetChecked(false, true);
    EXPECT_EQ(Clicks(r), 1);
    r.root.Disable(false);
    // A disabled parent is enough to give the box its disabled picture.
    EXPECT_EQ(box.picture, t->GetImage(34));
    // The picture is drawn left of the text.
    box.SetText("check", 0, false);
    auto c = PaintOf(box);
    // The picture, 10 high, is centred in the box: (20 - 10) / 2 = 5 from the top.
    EXPECT_EQ(c->Calls("blend"), (std::vector<std::string>{"blend 3 5 10 10"}));
}
