// Colour filters: patterns of 2, 4 and 8 rows repeat with their period,
// the factory refuses what the packed form cannot hold, and the fixed
// layouts answer their tables.
#include "pictures/raw/bayerfilter.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// Checks that the pattern itself could be set, then hands over the factory's result, which the
// caller owns. It is null when the factory refuses, so callers test it first.
std::unique_ptr<cBayerFilter> Make(u16 rows, u16 columns, const std::vector<u8>& cells)
{
    CfaPattern p;
    EXPECT_TRUE(CfaPatternSet(&p, rows, columns, cells.data()));
    return std::unique_ptr<cBayerFilter>(CreateBayerFilter(p));
}

// Cells are listed row by row, two to a row, and the tables of 4 and 8 rows differ between their
// row pairs, so a filter that repeated after two rows would fail.
TEST(BayerFilter, PatternsRepeatWithTheirRowCount)
{
    struct Case {
        u16 rows;
        std::vector<u8> cells;
    } cases[] = {
        {2, {0, 1, 1, 2}},
        {4, {0, 1, 1, 2, 3, 1, 1, 0}},
        {8, {0, 1, 1, 2, 2, 1, 1, 0, 3, 3, 1, 0, 2, 2, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rows);
        auto f = Make(c.rows, 2, c.cells);
        ASSERT_TRUE(f);
        // 24 rows are three periods of the 8-row pattern, and six columns are three of the column
        // pair.
        for (i32 y = 0; y < 24; ++y)
            for (i32 x = 0; x < 6; ++x) {
                // For 4 rows, position (1, 5) falls in row 5 % 4 = 1, cell 1 + 2 = 3, whose colour
                // is 2.
                const i32 cell = (x & 1) + 2 * (y % c.rows);
                EXPECT_EQ(f->CellIndex(x, y), cell) << x << "," << y;
                EXPECT_EQ(f->ColorAt(x, y), c.cells[cell]) << x << "," << y;
            }
    }
}

TEST(BayerFilter, FactoryRefusesPatternsItCannotHold)
{
    struct Case {
        const char* name;
        u16 rows, columns;
        std::vector<u8> cells;
    } cases[] = {
        {"a cell value above 3", 2, 2, {0, 1, 4, 2}},
        {"three columns", 2, 3, {0, 1, 1, 2, 1, 0}},
        {"six rows", 6, 2, {0, 1, 1, 2, 0, 1, 1, 2, 0, 1, 1, 2}},
        {"one row", 1, 2, {0, 1}},
        {"no cells", 0, 2, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CfaPattern p;
        // The result is not checked, because what matters here is the factory's answer to whatever
        // the pattern then holds.
        CfaPatternSet(&p, c.rows, c.columns, c.cells.data());
        std::unique_ptr<cBayerFilter> f(CreateBayerFilter(p));
        EXPECT_FALSE(f);
    }
    // A cell count that is not rows x columns.
    CfaPattern p;
    const u8 six[6] = {0, 1, 1, 2, 0, 1};
    ASSERT_TRUE(CfaPatternSet(&p, 3, 2, six));
    // Now six cells stand against 2 x 2 = 4. The pattern was valid when set, so the factory has to
    // check the count itself.
    p.rows = 2;
    std::unique_ptr<cBayerFilter> f(CreateBayerFilter(p));
    EXPECT_FALSE(f);
    // Init keeps a filter as it was when it refuses.
    cStdCFAFilter std;
    // The 5 in the second cell is above 3, the largest colour that a cell may hold.
    const u8 bad[4] = {0, 5, 1, 2};
    ASSERT_TRUE(CfaPatternSet(&p, 2, 2, bad));
    EXPECT_FALSE(std.Init(p));
    EXPECT_EQ(std.ColorAt(1, 1), kCfaBlue);
}

TEST(BayerFilter, FixedLayouts)
{
    cStdCFAFilter rggb;
    cStdCFAFilterSH bggr;
    const i32 kRggb[4] = {kCfaRed, kCfaGreen, kCfaGreen, kCfaBlue};
    const i32 kBggr[4] = {kCfaBlue, kCfaGreen, kCfaGreen, kCfaRed};
    for (i32 y = 0; y < 8; ++y)
        for (i32 x = 0; x < 8; ++x) {
            EXPECT_EQ(rggb.ColorAt(x, y), kRggb[(x & 1) + 2 * (y & 1)]);
            EXPECT_EQ(bggr.ColorAt(x, y), kBggr[(x & 1) + 2 * (y & 1)]);
        }
    EXPECT_EQ(rggb.Rows(), 2);
    EXPECT_EQ(rggb.Columns(), 2);

    std::unique_ptr<cBayerFilter> xt(CreateXTransFilter());
    ASSERT_TRUE(xt);
    CfaPattern none;
    // An empty pattern is accepted because this layout is fixed and takes nothing from the file.
    EXPECT_TRUE(xt->Init(none));
    // One digit for each cell, the colour number; subtracting '0' turns it back.
    const char* kRows[6] = {"121101", "010212", "121101", "101121", "212010", "101121"};
    i32 counts[3] = {0, 0, 0};
    for (i32 y = 0; y < 12; ++y)
        for (i32 x = 0; x < 12; ++x) {
            EXPECT_EQ(xt->ColorAt(x, y), kRows[y % 6][x % 6] - '0') << x << "," << y;
            EXPECT_EQ(xt->CellIndex(x, y), (y % 6) * 6 + x % 6);
            // Counts only the first of the four 6 x 6 blocks walked, so the totals below are those
            // of one period.
            if (y < 6 && x < 6)
                ++counts[xt->ColorAt(x, y)];
        }
    // 8 red, 20 green and 8 blue cells in each 6 x 6 block.
    EXPECT_EQ(counts[0], 8);
    EXPECT_EQ(counts[1], 20);
    EXPECT_EQ(counts[2], 8);
}

} // namespace
