// Labels and links: number texts, colours of a disabled label, the three
// text modes on the recording canvas, the preferred size, SetText from a
// worker while the GUI thread paints, and the link's click.
#include "recordcanvas.h"
#include "widgets/static.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

struct sLabel {
    sFakeRoot root{400, 100};
    cStaticElement label;
    explicit sLabel(i32 w = 100, i32 h = 20) { root.root.AttachChild(&label, 0, 0, w, h, 0); }
    std::unique_ptr<cRecordCanvas> Paint()
    {
        std::unique_ptr<cRecordCanvas> canvas(new cRecordCanvas(label.rect[2], label.rect[3], 0x123456));
        label.Paint(canvas.get());
        return canvas;
    }
};

} // namespace

TEST(Label, SetNumberGroupsDigitsOnly)
{
    struct Case {
        i64 value;
        bool hex;
        char sep;
        const char* want;
    } cases[] = {
        {1234567, false, ',', "1,234,567"},
        {123, false, ',', "123"},
        {1234, false, '.', "1.234"},
        {255, true, 0, "0xFF"},
        {-123456, false, ',', "-123,456"},
        {-123, false, ',', "-123"},
        {0x123456, true, ' ', "0x123 456"},
        {INT64_MIN, false, ',', "-9,223,372,036,854,775,808"},
        {-1, true, ',', "0xF,FFF,FFF,FFF,FFF,FFF"},
        {0, false, ',', "0"},
    };
    for (const Case& c : cases) {
        sLabel l;
        l.label.SetNumber(c.value, c.hex, c.sep);
        EXPECT_STREQ(l.label.GetText(), c.want) << c.value;
    }
    // The grouping refuses a buffer that is too small instead of running
    // past it.
    char small[6];
    EXPECT_FALSE(GroupDigits("123456", ',', small, sizeof small));
    EXPECT_TRUE(GroupDigits("12345", ',', small, sizeof small) == false);
    char room[8];
    EXPECT_TRUE(GroupDigits("123456", ',', room, sizeof room));
    EXPECT_STREQ(room, "123,456");
}

TEST(Label, DisabledTextIsGreyedHalfwayTo196)
{
    sLabel l;
    l.label.SetText("ab", 0, false);
    l.label.SetTextColour(0x000000);
    l.label.Disable(false);
    auto c = l.Paint();
    // The glyph box of the first character: (0 + 196) / 2 = 98 per channel.
    EXPECT_EQ(c->Pixel(3 + 3, 10), 0x626262u);
    // The background and frame are the label's own.
    EXPECT_EQ(c->Pixel(50, 10), cUXTheme::Current()->GetColour(14));
    l.label.Enable();
    l.label.SetTextColour(0x1080F0);
    auto e = l.Paint();
    EXPECT_EQ(e->Pixel(6, 10), 0x1080F0u);
    l.label.Disable(false);
    auto d = l.Paint();
    EXPECT_EQ(d->Pixel(6, 10), (u32)(((0x10 + 196) / 2) << 16 | ((0x80 + 196) / 2) << 8 | ((0xF0 + 196) / 2)));
}

TEST(Label, ModesPlaceTheText)
{
    // mode, alignment, offset, text -> the text call.
    struct Case {
        i32 mode, align, offset;
        const char* text;
        const char* want;
    } cases[] = {
        {1, 0, 0, "abc", "text 3 3 abc"},  {1, 1, 0, "abc", "text 39 3 abc"}, // 3 + (94 - 21) / 2
        {1, 2, 4, "abc", "text 72 3 abc"},                                    // 3 + 94 - 21 - 4
        {1, 3, 5, "abc", "text 8 3 abc"},  {1, 7, 0, "abc", ""},              // another alignment draws nothing
        {0, 0, 0, "abc", "text 3 3 abc"},  {0, 2, 0, "abc", "text 76 3 abc"}, // 3 + 95 - 21 - 1
    };
    for (const Case& c : cases) {
        sLabel l;
        l.label.SetTextMode(c.mode);
        l.label.SetTextOffset(c.offset);
        l.label.SetText(c.text, c.align, false);
        auto canvas = l.Paint();
        std::vector<std::string> texts = canvas->Calls("text");
        EXPECT_EQ(texts.empty() ? std::string() : texts[0], c.want) << c.mode << " " << c.align;
    }
    // A single line wider than the label starts at the left and is cut by
    // the clip at the right; the clip is the whole label again afterwards.
    sLabel l(50, 20);
    l.label.SetTextMode(kLabelLine);
    l.label.SetText("abcdefghijklmnop", 2, false);
    auto canvas = l.Paint();
    EXPECT_EQ(canvas->Calls("text")[0], "text 3 3 abcdefghijklmnop");
    EXPECT_NE(canvas->Pixel(4 + 7 * 5, 10), canvas->Pixel(49, 10));       // a glyph inside the box
    EXPECT_EQ(canvas->Pixel(48, 10), cUXTheme::Current()->GetColour(14)); // cut before the edge
    // Mode 0 shortens the text with "...".
    sLabel s(50, 20);
    s.label.SetText("abcdefghijklmnop", 0, false);
    EXPECT_EQ(s.Paint()->Calls("text")[0], "text 3 3 abc...");
}

TEST(Label, PictureSitsLeftOfTheTextInEveryMode)
{
    for (i32 mode : {0, 1}) {
        sLabel l(100, 20);
        cPicture pic;
        pic.CreateFilled(0xFF00FF00, 10, 10);
        l.label.SetTextMode(mode);
        l.label.SetPicture(&pic, false);
        l.label.SetText("ab", 0, false);
        auto c = l.Paint();
        EXPECT_EQ(c->Calls("blend"), (std::vector<std::string>{"blend 3 5 10 10"})) << mode;
        EXPECT_EQ(c->Pixel(5, 8), 0x00FF00u) << mode;
        EXPECT_EQ(c->Calls("text")[0], "text 18 3 ab") << mode;
    }
}

TEST(Label, PreferredSizeAndLineSpacing)
{
    sLabel l;
    i32 size[2];
    ASSERT_TRUE(l.label.GetPreferredSize(size));
    EXPECT_EQ(size[0], 6);
    EXPECT_EQ(size[1], 0);
    l.label.SetText("abcd", 0, false);
    ASSERT_TRUE(l.label.GetPreferredSize(size));
    EXPECT_EQ(size[0], 6 + 28);
    EXPECT_EQ(size[1], 15);
    l.label.SetTextMode(kLabelWrapped);
    ASSERT_TRUE(l.label.GetPreferredSize(size));
    EXPECT_EQ(size[1], 19);
    EXPECT_FALSE(l.label.GetPreferredSize(nullptr));
    l.label.SetLineSpacing(0.5);
    EXPECT_DOUBLE_EQ(l.label.lineSpacing, 1.5);
    l.label.SetLineSpacing(-1);
    EXPECT_DOUBLE_EQ(l.label.lineSpacing, 1.5);
}

TEST(Label, WorkerSetsTheTextWhilePaintingDrawsFromACopy)
{
    sLabel l(200, 20);
    l.label.SetText("tick start", 0, false);
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        char text[32];
        for (int i = 0; !stop; ++i) {
            snprintf(text, sizeof text, "tick %d", i % 1000);
            l.label.SetText(text, 0, true);
        }
    });
    for (int i = 0; i < 300; ++i) {
        auto c = l.Paint();
        std::vector<std::string> texts = c->Calls("text");
        ASSERT_EQ(texts.size(), 1u);
        ASSERT_EQ(texts[0].compare(0, 14, "text 3 3 tick "), 0) << texts[0];
    }
    stop = true;
    worker.join();
    // Painting leaves the lock free.
    EXPECT_TRUE(l.label.lock.TryLock());
    l.label.lock.Unlock();
    {
        std::lock_guard<std::mutex> g(l.root.window.lock);
        EXPECT_FALSE(l.root.window.invalidated.empty());
    }
}

TEST(Link, ReleaseOfTheLeftButtonPostsTheClick)
{
    sFakeRoot r;
    cLinkElement link;
    r.root.AttachChild(&link, 10, 10, 60, 16, 0);
    link.SetText("home", 0, false);
    EXPECT_EQ(link.cursorKind, 3u);
    EXPECT_EQ(link.textColour, cUXTheme::Current()->GetColour(7));
    r.root.DispatchMouseButton(20, 15, 1, true, false, false);
    EXPECT_EQ(link.posted.first, nullptr);
    r.root.DispatchMouseButton(20, 15, 2, true, false, false);
    r.root.DispatchMouseButton(20, 15, 2, false, false, false);
    // The right click posts only the element base's context request.
    ASSERT_NE(link.posted.first, nullptr);
    EXPECT_EQ(static_cast<cChildElement::cChildAction*>(link.posted.first)->code, (u32)kActionContextRequest);
    r.Pump();
    r.root.DispatchMouseButton(20, 15, 1, false, false, false);
    r.log.clear();
    r.Pump();
    EXPECT_EQ(r.log, (std::vector<std::string>{"root action 0 from ?"}));
}
