// The property display area: the content height it reports for each mix
// of texts, the spacing rule, a transparent area, the resize action only
// on a change, and the background covering the interior when scrolled.
#include "recordcanvas.h"
#include "widgets/views/propdisparea.h"
#include "widgettest.h"

#include "gui/theme/theme.h"

#include <gtest/gtest.h>

namespace {

// Answers the area's resize action as its owners do, and keeps the heights.
class cAreaOwner : public cChildElement {
public:
    cPropDispAreaChild* area = nullptr;
    std::vector<i32> heights;
    bool HandleAction(cChildElement* sender, cChildAction* a) override
    {
        if (sender == area && a->code == kPropDispActionResize) {
            const i32 h = static_cast<cPropDispAreaChild::cPropDispResizeAction*>(a)->height;
            heights.push_back(h);
            area->SetContentHeight(h);
            return true;
        }
        return cChildElement::HandleAction(sender, a);
    }
};

struct sArea {
    sFakeRoot r{400, 300};
    cAreaOwner owner;
    cPropDispAreaChild area;
    sArea()
    {
        owner.area = &area;
        r.root.AttachChild(&owner, 0, 0, 400, 300, 0);
        owner.AttachChild(&area, 10, 10, 200, 100, 0);
    }
    // One paint, then the posted actions; the heights reported.
    std::vector<i32> Paint(cRecordCanvas* keep = nullptr)
    {
        cRecordCanvas c(200, 100, 0x123456);
        area.PaintScrolled(keep ? keep : &c);
        owner.heights.clear();
        r.Pump();
        return owner.heights;
    }
};

// The height the canvas gives a wrapped text in the area's column.
i32 Wrapped(const char* text, i32 align)
{
    if (!text)
        return 0;
    cRecordCanvas c(200, 100);
    i32 size[2] = {0, 0};
    c.DrawTextWrappedUtf8(5, 5, 200 - 25, 0x7FFF, align, text, size, false, 0.0);
    return size[1];
}

i32 Lines(cRecordCanvas& c)
{
    return (i32)c.Calls("text ").size();
}

} // namespace

TEST(PropDispArea, ContentHeightsOfEachMix)
{
    const struct {
        const char* title;
        const char* description;
        i32 spacing;
    } cases[] = {
        {nullptr, nullptr, 10},
        {"Title", nullptr, 10},
        {nullptr, "Some words", 10},
        {"What is new in version 2.1 release:", "one two three four five six seven eight nine ten eleven", 4},
    };
    for (const auto& c : cases) {
        sArea a;
        a.area.SetTexts(c.title, c.description);
        a.area.SetTitleSpacing(c.spacing);
        const i32 want = 10 + (c.title ? Wrapped(c.title, 0) + c.spacing : 0) + Wrapped(c.description, 3);
        std::vector<i32> got = a.Paint();
        // The first paint of an empty area finds nothing to report.
        if (c.title || c.description) {
            ASSERT_EQ(got.size(), 1u) << (c.title ? c.title : "-");
            EXPECT_EQ(got[0], want) << (c.title ? c.title : "-");
        }
        EXPECT_EQ(a.area.GetContentHeight(), want);
    }
    EXPECT_GT(Wrapped(cases[3].description, 3), Wrapped("one", 3));
}

TEST(PropDispArea, ReportsOnlyChangesAndIgnoresNegativeSpacing)
{
    sArea a;
    a.area.SetTitleSpacing(6);
    a.area.SetTitleSpacing(-3);
    EXPECT_EQ(a.area.titleSpacing, 6u);
    a.area.SetTexts("T", "a long description that wraps onto more than one line of this area for sure");
    std::vector<i32> first = a.Paint();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_GT(first[0], 10 + 6 + 2 * Wrapped("T", 0));
    // Unchanged: nothing is posted.
    EXPECT_TRUE(a.Paint().empty());
    // A short description: one action with the smaller height.
    a.area.SetTexts("T", "short");
    EXPECT_EQ(a.Paint(), (std::vector<i32>{10 + Wrapped("T", 0) + 6 + Wrapped("short", 3)}));
    EXPECT_STREQ(a.area.GetText(), "short");
    // A length copies at most that many bytes.
    a.area.SetTextsN("Title here", 5, "abc", -1);
    EXPECT_STREQ(a.area.title.Get(), "Title");
    EXPECT_STREQ(a.area.description.Get(), "abc");
}

TEST(PropDispArea, TransparentAndScrolledPainting)
{
    sArea a;
    a.area.SetColours(0x0000FF, 0x00FF00, 0x000000);
    std::string text;
    for (int i = 0; i < 40; ++i)
        text += "word ";
    a.area.SetTexts("Title", text.c_str());
    a.Paint();
    ASSERT_GT(a.area.GetContentHeight(), 100);
    // Scrolled down: the whole interior still takes the background.
    a.area.scrollY = a.area.GetContentHeight() - 100;
    cRecordCanvas c(200, 100, 0x123456);
    a.area.PaintScrolled(&c);
    i32 local[4];
    a.area.GetLocalRect(local);
    EXPECT_EQ(c.Pixel(local[2] - 3, local[3] - 3), 0x00FF00u);
    EXPECT_EQ(c.Pixel(0, 0), 0x0000FFu);
    // Transparent: no background, no frame, the texts still drawn.
    a.area.SetTransparent(true);
    cRecordCanvas t(200, 100, 0x123456);
    a.area.PaintScrolled(&t);
    EXPECT_EQ(t.Pixel(0, 0), 0x123456u);
    EXPECT_EQ(t.Pixel(local[2] - 3, local[3] - 3), 0x123456u);
    EXPECT_GT(Lines(t), 0);
}
