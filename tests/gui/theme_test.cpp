// The theme: built-in tables, range checks, image slots, and replacing the
// theme while image lists borrow its pictures.
#include "gui/picture/picturelist.h"
#include "gui/theme/theme.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// The sizes of the 160 built-in images, in index order.
std::vector<std::pair<u32, u32>> BuiltinSizes()
{
    std::vector<std::pair<u32, u32>> s = {{5, 30}, {1, 30}, {5, 30}, {5, 1}, {5, 1}, {8, 40}, {1, 40}, {8, 40}};
    auto add = [&](u32 w, u32 h, int n) { s.insert(s.end(), n, {w, h}); };
    add(8, 8, 2), add(3, 24, 2), add(1, 18, 2), add(1, 3, 1), add(11, 17, 2), add(12, 14, 6);
    add(1, 20, 5), add(7, 7, 2), add(10, 10, 6), add(11, 11, 6), add(18, 18, 24), add(8, 9, 6);
    add(5, 10, 1), add(27, 27, 4), add(20, 16, 2), add(14, 14, 1), add(20, 16, 6), add(14, 14, 1);
    add(4, 14, 1), add(1, 14, 6), add(2, 14, 6), add(10, 14, 6), add(1, 14, 4), add(6, 14, 6);
    add(14, 4, 1), add(14, 1, 6), add(14, 2, 6), add(14, 10, 6), add(14, 1, 4), add(14, 6, 6);
    add(6, 6, 2), add(10, 10, 4), add(14, 14, 6), add(16, 16, 3);
    return s;
}

// Pixels of a row with some ink (alpha above half).
int Ink(const cPicture* p, u32 row)
{
    int n = 0;
    for (u32 x = 0; x < p->GetWidth(); ++x)
        n += (p->GetPixels()[row * p->GetWidth() + x] >> 24) > 0x80;
    return n;
}

} // namespace

TEST(Theme, BuiltinTables)
{
    cUXTheme t(&cUXTheme::BuiltinTables());
    EXPECT_EQ(t.GetMetric(0, 0), 30u);
    EXPECT_EQ(t.GetMetric(0, 2), 100u);
    EXPECT_EQ(t.GetMetric(5, 0), 22u) << "a value may lie outside its row's range";
    EXPECT_EQ(t.GetMetric(19, 0), 14u);
    EXPECT_EQ(t.GetMetric(24, 1), 18u);
    EXPECT_EQ(t.GetMetric(25, 0), 0u);
    EXPECT_EQ(t.GetMetric(0, 3), 0u);
    EXPECT_EQ(t.GetMetric(0, -1), 0u);
    EXPECT_EQ(t.GetColour(0), 0x00F3E5DFu);
    EXPECT_EQ(t.GetColour(7), 0x00FF4040u);
    EXPECT_EQ(t.GetColour(16), 0x00FF9933u);
    EXPECT_EQ(t.GetColour(53), 0x00EFD8CEu);
    EXPECT_EQ(t.GetColour(58), 0x00EFD8CEu);
    EXPECT_EQ(t.GetColour(59), 0x00E8DBD6u);
    EXPECT_EQ(t.GetColour(61), 0x00908280u);
    EXPECT_EQ(t.GetColour(75), 0x00F8F8F8u);
    // Past the table: 0, never a read beyond it.
    EXPECT_EQ(t.GetColour(76), 0u);
    EXPECT_EQ(t.GetColour(0xFFFFFFFFu), 0u);

    const auto sizes = BuiltinSizes();
    ASSERT_EQ(sizes.size(), 160u);
    for (u32 i = 0; i < 160; ++i) {
        cPicture* p = t.GetImage(i);
        ASSERT_TRUE(p) << i;
        EXPECT_EQ(p->GetWidth(), sizes[i].first) << i;
        EXPECT_EQ(p->GetHeight(), sizes[i].second) << i;
        u32 size[2];
        EXPECT_EQ(t.GetImagePixels(i, size), p->GetPixels());
        EXPECT_EQ(size[0], sizes[i].first);
        EXPECT_EQ(t.images[i].colour, 0u);
    }
    EXPECT_EQ(t.GetImage(160), nullptr);
    u32 size[2] = {9, 9};
    EXPECT_EQ(t.GetImagePixels(160, size), nullptr);
}

TEST(Theme, BuiltinImagesStandTheRightWayUp)
{
    // The stored blocks run bottom row first; the pictures top row first.
    // The warning triangle's apex is at the top, the vertical scroll bar's
    // first arrow points up.
    cUXTheme t(&cUXTheme::BuiltinTables());
    const cPicture* warning = t.GetImage(75);
    EXPECT_LT(Ink(warning, 4), Ink(warning, 22));
    // The arrow is dark on a light face: it widens downwards from its tip.
    const cPicture* up = t.GetImage(129);
    auto darkness = [&](u32 row) {
        int sum = 0;
        for (u32 x = 0; x < up->GetWidth(); ++x)
            sum += 255 - (int)(up->GetPixels()[row * up->GetWidth() + x] & 0xFF);
        return sum;
    };
    EXPECT_LT(darkness(3) + 200, darkness(5));
}

TEST(Theme, EmptyTheme)
{
    cUXTheme t(nullptr);
    EXPECT_EQ(t.GetMetric(0, 2), 0u);
    EXPECT_EQ(t.GetColour(3), 0u);
    EXPECT_EQ(t.GetImage(3), nullptr);
    EXPECT_EQ(t.images[3].colour, 0xFFFFFFFFu);
    u32 size[2] = {5, 5};
    EXPECT_EQ(t.GetImagePixels(3, size), nullptr);
    EXPECT_EQ(size[0], 0u);
}

TEST(Theme, Setters)
{
    cUXTheme t(&cUXTheme::BuiltinTables());
    EXPECT_FALSE(t.SetMetric(0, 15));
    EXPECT_TRUE(t.SetMetric(0, 16));
    EXPECT_EQ(t.GetMetric(0, 0), 16u);
    EXPECT_FALSE(t.SetMetric(0, 101));
    EXPECT_FALSE(t.SetMetric(25, 0));
    EXPECT_TRUE(t.SetColour(75, 0x123456u));
    EXPECT_EQ(t.GetColour(75), 0x123456u);
    EXPECT_FALSE(t.SetColour(76, 1));

    // A 1 x 1 block keeps only its colour and frees the picture.
    const u32 one = 0xFFAABBCCu;
    ASSERT_TRUE(t.SetImage(30, &one, 1, 1, true));
    EXPECT_EQ(t.GetImage(30), nullptr);
    u32 size[2];
    const u32* colour = t.GetImagePixels(30, size);
    ASSERT_TRUE(colour);
    EXPECT_EQ(*colour, 0xFFAABBCCu);
    EXPECT_EQ(size[0] * 10 + size[1], 11u);

    const u32 block[4] = {1, 2, 3, 4};
    ASSERT_TRUE(t.SetImage(30, block, 2, 2, true));
    ASSERT_TRUE(t.GetImage(30));
    EXPECT_EQ(t.GetImage(30)->GetPixels()[0], 3u);
    EXPECT_EQ(t.images[30].colour, 1u);
    ASSERT_TRUE(t.SetImage(31, block, 2, 2, false));
    EXPECT_EQ(t.GetImage(31)->GetPixels()[0], 1u);
    EXPECT_FALSE(t.SetImage(30, nullptr, 2, 2, true));
    EXPECT_FALSE(t.SetImage(30, block, 0, 2, true));
    EXPECT_FALSE(t.SetImage(160, block, 2, 2, true));
}

TEST(Theme, ColourOnlySlot)
{
    // A 1 x 1 source without pixels lives by its colour alone.
    std::vector<sThemeImageSource> images(kThemeImageCount, sThemeImageSource{0, 0, 0, nullptr});
    images[5] = {1, 1, 0x00FF00FFu, nullptr};
    const u32 px[2] = {0xFF000001u, 0xFF000002u};
    images[6] = {1, 2, 0, px};
    std::vector<sThemeMetricRow> metrics(kThemeMetricCount, sThemeMetricRow{1, 0, 2});
    std::vector<u32> colours(kThemeColourCount, 7);
    sThemeTables tables = {metrics.data(), colours.data(), images.data()};
    cUXTheme t(&tables);
    EXPECT_EQ(t.GetImage(5), nullptr);
    u32 size[2];
    const u32* c = t.GetImagePixels(5, size);
    ASSERT_TRUE(c);
    EXPECT_EQ(*c, 0x00FF00FFu);
    ASSERT_TRUE(t.GetImage(6));
    EXPECT_EQ(t.GetImage(6)->GetPixels()[0], 0xFF000002u);
    EXPECT_EQ(t.GetColour(75), 7u);
}

TEST(Theme, ReplaceKeepsBorrowedPicturesValid)
{
    cUXTheme* first = cUXTheme::Current();
    ASSERT_TRUE(first);
    EXPECT_EQ(cUXTheme::Current(), first);
    EXPECT_EQ(first->GetMetric(0, 2), 100u);

    // A shared image list borrows theme pictures, as the controls' lists do.
    cPictureList shared;
    ASSERT_TRUE(shared.SetBorrowed(0, first->GetImage(77)));
    ASSERT_TRUE(shared.SetBorrowed(1, first->GetImage(78)));
    cPictureRef slot;
    slot.SetBorrowed(first->GetImage(73));
    cPicture* held = shared.Find(0);

    std::vector<u32> red(20 * 16, 0xFFFF0000u);
    std::vector<sThemeImageSource> images(kThemeImageCount, sThemeImageSource{0, 0, 0, nullptr});
    images[77] = {20, 16, 0, red.data()};
    images[73] = {1, 1, 0x0000FF00u, nullptr};
    std::vector<sThemeMetricRow> metrics(kThemeMetricCount, sThemeMetricRow{3, 1, 9});
    std::vector<u32> colours(kThemeColourCount, 0x00112233u);
    sThemeTables tables = {metrics.data(), colours.data(), images.data()};
    ASSERT_TRUE(cUXTheme::Replace(tables));

    cUXTheme* now = cUXTheme::Current();
    EXPECT_EQ(now->GetMetric(0, 2), 9u);
    EXPECT_EQ(now->GetColour(0), 0x00112233u);
    // The borrowers still point at live pictures, which show the new look
    // (run under ASan: any use of freed pixels fails there).
    EXPECT_EQ(shared.Find(0), held);
    ASSERT_TRUE(held->GetPixels());
    EXPECT_EQ(held->GetWidth(), 20u);
    EXPECT_EQ(held->GetPixels()[319], 0xFFFF0000u);
    EXPECT_EQ(shared.Find(1)->GetPixels(), nullptr) << "an image the new theme lacks is empty, not freed";
    EXPECT_EQ(slot.Get()->GetPixels(), nullptr);
    EXPECT_EQ(now->GetImage(78), nullptr);

    // Back to the built-in look for the other tests.
    ASSERT_TRUE(cUXTheme::Replace(cUXTheme::BuiltinTables()));
    EXPECT_EQ(held->GetHeight(), 16u);
    EXPECT_EQ(shared.Find(1)->GetWidth(), 20u);
    shared.Clear();
    cUXTheme::ReleaseCurrent();
    EXPECT_NE(cUXTheme::Current(), nullptr);
    cUXTheme::ReleaseCurrent();
}
