// The advance table every outline provider shares, with the choices a
// provider makes explicit: the scale of font units, a glyph number's
// record, a character code's mapping and whether a NaN counts as unset.
#include "fonts/glyphprovider.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Four glyphs; characters 'a'.. map to glyphs 1.., anything else to 0.
class cTableProvider : public cGlyphDataProvider {
public:
    _classbuf<GlyphEntry> records;
    float scale = 0.5f;
    bool remapRecords = false; // glyph numbers 2 and 3 name each other's records
    bool remapChars = false;   // codes 'A'.. stand for 'a'..

    explicit cTableProvider(bool nanIsUnset)
    {
        records.Alloc(4);
        advanceRecords = &records;
        nanAdvanceIsUnset = nanIsUnset;
    }
    u32 GetFormatType() override { return 0; }
    bool Load(cFileIOTarget*, bool, u32) override { return true; }
    bool AllowsOutlines() override { return false; }
    GlyphEntry* GetGlyph(u16 glyph) override { return glyph < records.count ? &records.data[glyph] : 0; }
    bool MapString(const u16*, i64, _typebuf<u16>&) override { return false; }
    u16 MapChar(u16 code) override { return code >= 'a' && code < 'a' + 3 ? (u16)(code - 'a' + 1) : 0; }
    i64 GetGlyphCount() override { return records.count; }
    bool IsLoaded() override { return true; }
    void Reset() override {}

protected:
    float AdvanceUnitScale() override { return scale; }
    u16 AdvanceRecord(u16 glyph) override { return remapRecords && (glyph == 2 || glyph == 3) ? 5 - glyph : glyph; }
    u16 AdvanceChar(u16 code) override
    {
        return remapChars && code >= 'A' && code <= 'Z' ? (u16)(code - 'A' + 'a') : code;
    }
};

float Advance(cTableProvider& p, u16 glyph)
{
    return p.records.data[glyph].setAdvance;
}

TEST(AdvanceTable, SetByGlyphAndByCharacter)
{
    cTableProvider p(false);
    // Font units by the provider's scale; the missing glyph takes a scaled
    // advance but none by number or by character.
    EXPECT_TRUE(p.SetAdvanceScaled(0, 100));
    EXPECT_FLOAT_EQ(Advance(p, 0), 50);
    EXPECT_TRUE(p.SetAdvanceScaled(3, 10));
    EXPECT_FLOAT_EQ(Advance(p, 3), 5);
    EXPECT_FALSE(p.SetAdvanceScaled(4, 10));
    EXPECT_FALSE(p.SetAdvance(0, 7));
    EXPECT_FALSE(p.SetAdvance(4, 7));
    EXPECT_TRUE(p.SetAdvance(1, 7));
    EXPECT_FLOAT_EQ(Advance(p, 1), 7);
    EXPECT_TRUE(p.SetAdvanceByChar('b', 8));
    EXPECT_FLOAT_EQ(Advance(p, 2), 8);
    EXPECT_FALSE(p.SetAdvanceByChar('z', 9));
    EXPECT_FLOAT_EQ(p.GetAdvanceByChar('b'), 8);
    EXPECT_FLOAT_EQ(p.GetAdvanceByChar('z'), -1);

    // A glyph number's record: SetAdvance goes through it, reading by
    // character does not.
    p.remapRecords = true;
    EXPECT_TRUE(p.SetAdvance(2, 11));
    EXPECT_FLOAT_EQ(Advance(p, 3), 11);
    EXPECT_FLOAT_EQ(p.GetAdvanceByChar('b'), 8);
    EXPECT_TRUE(p.SetAdvanceByChar('b', 12)); // glyph 2, record 3
    EXPECT_FLOAT_EQ(Advance(p, 3), 12);

    // A character code's mapping applies both ways.
    p.remapChars = true;
    EXPECT_TRUE(p.SetAdvanceByChar('A', 13));
    EXPECT_FLOAT_EQ(Advance(p, 1), 13);
    EXPECT_FLOAT_EQ(p.GetAdvanceByChar('A'), 13);
}

TEST(AdvanceTable, DefaultFillsTheUnset)
{
    for (bool nanIsUnset : {false, true}) {
        cTableProvider p(nanIsUnset);
        p.records.data[0].setAdvance = -1;
        p.records.data[1].setAdvance = 0;
        p.records.data[2].setAdvance = std::nanf("");
        p.records.data[3].setAdvance = 4;
        p.SetDefaultAdvance(9);
        EXPECT_FLOAT_EQ(Advance(p, 0), 9);
        EXPECT_FLOAT_EQ(Advance(p, 1), 9);
        EXPECT_EQ(Advance(p, 2) == 9, nanIsUnset);
        EXPECT_EQ(std::isnan(Advance(p, 2)), !nanIsUnset);
        EXPECT_FLOAT_EQ(Advance(p, 3), 4);
    }
}

} // namespace
