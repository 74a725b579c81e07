// The canvas base with the interface font: the memory canvas measures and
// draws through the font adaptor, as the X canvas does; the test records
// the text calls on top.
#include "gui/canvas/memcanvas.h"
#include "gui/fonts/fontadaptor.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// One recorded text call: its position and the UTF-16 units drawn, copied so that a test can
// measure and compare them after the caller's buffer has changed.
struct sText {
    int x, y;
    std::u16string text;
};

class cFontCanvas : public cMemCanvas {
public:
    std::vector<sText> texts;

    // The font is dereferenced unchecked, so tests assert it first. The white fill lets a test
    // tell ink from background by pixel value alone.
    cFontCanvas(int w, int h, cCnvUXFontObject* f) : cMemCanvas(w, h)
    {
        picture.CreateFilled(0xFFFFFFFFu, w, h);
        f->SelectInto(this);
    }

    // Records the call, then draws through the base, so one run can be checked both by its calls
    // and by its pixels. A negative length means the text ends at a zero unit, which is counted
    // here for the copy; the base still gets the length as passed.
    bool DrawText(i32 x, i32 y, bool transparent, const wchar16* text, i64 length) override
    {
        i64 n = length;
        if (n < 0)
            for (n = 0; text[n]; ++n) {
            }
        texts.push_back({x, y, std::u16string((const char16_t*)text, (size_t)n)});
        return cMemCanvas::DrawText(x, y, transparent, text, length);
    }
};

// The cast gives null when the font found is of another class, which the tests turn into a failed
// assertion before using it.
cCnvUXFontObject* UIFont()
{
    return dynamic_cast<cCnvUXFontObject*>(FindOrCreateFont(5, 13, GetDefaultFontFamily(), false, false, false));
}

} // namespace

TEST(FontCanvas, WrappedLinesStayInTheColumn)
{
    cCnvUXFontObject* font = UIFont();
    ASSERT_TRUE(font);
    cFontCanvas c(400, 400, font);
    const std::u16string text =
        u"The software is provided as is, without warranty of any kind, express or implied, including but not "
        u"limited to the warranties of merchantability, fitness for a particular purpose and noninfringement.";
    i32 size[2];
    ASSERT_TRUE(c.DrawTextWrapped(10, 5, 200, 300, kCanvasAlignLeft, (const wchar16*)text.c_str(), size, true, 1.0));
    // More than ten calls for a few lines shows that the text arrives in pieces, which the
    // grouping by y below relies on.
    ASSERT_GT(c.texts.size(), 10u);
    // Lines by their top: the words of each line with the spaces between
    // them measure at most the column.
    std::map<int, std::pair<int, int>> lines; // y -> first x, end x
    std::u16string words;
    for (auto& t : c.texts) {
        i32 w[2];
        ASSERT_TRUE(c.MeasureText((const wchar16*)t.text.c_str(), (i64)t.text.size(), w));
        // emplace leaves an existing entry alone, so first keeps the x of the line's first piece,
        // while second is overwritten by the end of the latest one.
        auto& l = lines.emplace(t.y, std::make_pair(t.x, t.x)).first->second;
        l.second = t.x + w[0];
        words += t.text;
    }
    EXPECT_GT(lines.size(), 2u);
    for (auto& l : lines) {
        EXPECT_EQ(l.second.first, 10) << "left aligned at the column's x";
        EXPECT_LE(l.second.second, 10 + 200) << "line at y " << l.first;
    }
    // The pieces carry no spaces, so joined in call order they must equal the text stripped of its
    // spaces; a lost, repeated or reordered word shows up here.
    std::u16string expect;
    for (char16_t u : text)
        if (u != ' ')
            expect += u;
    EXPECT_EQ(words, expect);
    EXPECT_LE(size[0], 200);
    // The ink is in the column.
    int outside = 0, inside = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x)
            if ((c.Pixel(x, y) & 0xFF) < 0x80)
                ++(x < 10 || x >= 212 ? outside : inside);
    EXPECT_GT(inside, 100);
    EXPECT_EQ(outside, 0);
}

TEST(FontCanvas, ShortenedLineFits)
{
    cCnvUXFontObject* font = UIFont();
    ASSERT_TRUE(font);
    cFontCanvas c(300, 40, font);
    const std::u16string text = u"A rather long caption that cannot fit into a small box";
    i32 drawn = 0;
    const i32 x = c.DrawTextInRect(0, 0, 120, 20, kCanvasAlignLeft, true, 4, 4, (const wchar16*)text.c_str(), -1,
                                   &drawn, false);
    // The line starts at the left inset of 4, and the box leaves 120 - 4 - 4 = 112 for the text,
    // the limit checked below.
    ASSERT_EQ(x, 4);
    ASSERT_EQ(c.texts.size(), 1u);
    const std::u16string& shown = c.texts[0].text;
    ASSERT_GT(shown.size(), 3u);
    EXPECT_EQ(shown.substr(shown.size() - 3), u"...");
    // Without its three dots, the shown text must be an unchanged beginning of the caption.
    EXPECT_EQ(text.compare(0, shown.size() - 3, shown, 0, shown.size() - 3), 0);
    EXPECT_LE(drawn, 112);
    i32 size[2];
    ASSERT_TRUE(c.MeasureText((const wchar16*)shown.c_str(), -1, size));
    EXPECT_LE(size[0], 112 + 2);
}
