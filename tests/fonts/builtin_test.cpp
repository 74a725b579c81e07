// The built-in fonts: inflated once, registered under "vrkcf::uni" (the
// bold face borrowing from the regular one) and "vrkcf::zd"; the blobs
// are what the generator makes from the machine's fonts.
#include "fonttest.h"

#include "fonts/builtin/builtinfonts.h"
#include "fonts/sfnt/truetype.h"
#include "fonts/vrkf/customglyphs.h"

#include <gtest/gtest.h>

#include <zlib.h>

using namespace kvtest;

// Loads the built-in fonts into a cFontRegistry and checks what ends up in its family map,
// fetching providers by packed key and comparing their glyph records. One test measures outlines
// against DejaVu Sans as the TrueType provider reads it, one feeds zlib streams made on the spot
// to InflateBuiltinBlob, and the last runs kvfontgen as a child process to check the stored blobs.
// Tests that need outside fonts require their files first.
TEST(BuiltinFonts, RegisterOnceWithFallback)
{
    cFontRegistry reg;
    ASSERT_TRUE(LoadBuiltinUnicodeFont(reg));
    // A repeated load, with the family already registered, must still report success.
    ASSERT_TRUE(LoadBuiltinUnicodeFont(reg));
    sFontFamily* fam = *reg.families.Find(cPackedKey("vrkcf::uni"));
    auto* regular = dynamic_cast<cCustomGlyphsProvider*>(fam->styles[0].provider);
    auto* bold = dynamic_cast<cCustomGlyphsProvider*>(fam->styles[2].provider);
    ASSERT_TRUE(regular && bold);
    // Slot 0 holds the regular face and slot 2 the bold one; slot 1 stays null, so code walking
    // the styles must allow for a missing provider.
    EXPECT_EQ(fam->styles[1].provider, nullptr);
    EXPECT_TRUE(fam->styles[0].mask.IsEmpty());
    EXPECT_STREQ(regular->GetName(), "vrkcf::uni");
    EXPECT_EQ(bold->header[kVrkfStyleOffset] & kVrkfStyleBold, kVrkfStyleBold);
    // A CJK character only the regular face has: bold text draws the
    // regular outline, and the bold face's own count stays.
    const i64 boldCount = bold->GetGlyphCount();
    const u16 han = 0x6C34;
    EXPECT_NE(regular->MapChar(han), 0);
    u16 borrowed = bold->MapChar(han);
    EXPECT_GE(borrowed, boldCount);
    // The same pointer, not an equal copy: a change to this record shows in both faces.
    EXPECT_EQ(bold->GetGlyph(borrowed), regular->GetGlyph(regular->MapChar(han)));
    EXPECT_GT(bold->GetGlyph(borrowed)->pointCount, 0);
    EXPECT_EQ(bold->GetGlyphCount(), boldCount);
    EXPECT_NE(bold->GetGlyph(bold->MapChar('A')), regular->GetGlyph(regular->MapChar('A')));
    EXPECT_TRUE(reg.GetFont("VRKCF::UNI", true, false, false, 12, 12));

    ASSERT_TRUE(LoadBuiltinDingbatsFont(reg));
    ASSERT_TRUE(LoadBuiltinDingbatsFont(reg));
    sFontFamily* zd = *reg.families.Find(cPackedKey("vrkcf::zd"));
    ASSERT_TRUE(zd->styles[0].provider);
    EXPECT_EQ(zd->styles[0].provider->GetFormatType(), (u32)kFontFormatTrueType);
}

TEST(BuiltinFonts, OutlinesFollowDejaVuSansOnTheGrid)
{
    KV_REQUIRE_FILE(kDejaVuSans);
    cFontRegistry reg;
    ASSERT_TRUE(LoadBuiltinUnicodeFont(reg));
    cGlyphDataProvider* uni = (*reg.families.Find(cPackedKey("vrkcf::uni")))->styles[0].provider;
    auto* v = (cCustomGlyphsProvider*)uni;
    // One grid step in em units is the reciprocal of the header's scale; a scale of 256 would give
    // 1/256, about 0.004 em. It serves as the tolerance below.
    float stepX = 1.0f / v->HeaderFloat(kVrkfScaleXOffset), stepY = 1.0f / v->HeaderFloat(kVrkfScaleYOffset);
    Loaded<cTTFOpenTypeGlyphsProvider> dv(kDejaVuSans);
    ASSERT_TRUE(dv.ok);
    for (u16 c : {u16('A'), u16('g'), u16('@'), u16(0x0416), u16(0x03A9)}) {
        GlyphEntry* ours = uni->GetGlyph(uni->MapChar(c));
        GlyphEntry* theirs = dv.font.GetGlyph(dv.font.MapChar(c));
        Box a = PointBox(ours), b = PointBox(theirs);
        EXPECT_NEAR(a.x0, b.x0, stepX) << c;
        EXPECT_NEAR(a.x1, b.x1, stepX) << c;
        EXPECT_NEAR(a.y0, b.y0, stepY) << c;
        EXPECT_NEAR(a.y1, b.y1, stepY) << c;
        EXPECT_NEAR(ours->advance, theirs->advance, stepX) << c;
    }
}

TEST(BuiltinFonts, InflateTakesTheStatedSize)
{
    std::string plain(1000, 'x');
    plain += std::string(8, '\0');
    // compressBound gives the worst case for the buffer; compress2 then stores the real length in
    // n, and the resize drops the slack.
    uLongf n = compressBound(plain.size());
    std::string packed(n, '\0');
    ASSERT_EQ(compress2((Bytef*)&packed[0], &n, (const Bytef*)plain.data(), plain.size(), 9), Z_OK);
    packed.resize(n);
    std::string out(1000, '\0');
    // The stream holds 8 bytes beyond the stated size.
    EXPECT_TRUE(InflateBuiltinBlob((const u8*)packed.data(), (u32)packed.size(), (u8*)&out[0], 1000));
    EXPECT_EQ(out, std::string(1000, 'x'));
    std::string more(1100, '\0');
    // The stream inflates to 1008 bytes, so 1100 cannot be filled and a short result must count as
    // failure.
    EXPECT_FALSE(InflateBuiltinBlob((const u8*)packed.data(), (u32)packed.size(), (u8*)&more[0], 1100));
    EXPECT_FALSE(InflateBuiltinBlob((const u8*)"garbage", 7, (u8*)&out[0], 1000));
}

TEST(BuiltinFonts, BlobsAreWhatTheGeneratorMakes)
{
#if defined(__SANITIZE_ADDRESS__) || !defined(__x86_64__)
    GTEST_SKIP() << "the blobs are checked in the x86-64 tree";
#endif
    KV_REQUIRE_FILE(kDejaVuSans);
    KV_REQUIRE_FILE(kDroidFallback);
    KV_REQUIRE_FILE("/usr/share/fonts/truetype/libreoffice/opens___.ttf");
    std::string out, err;
    int rc = kvtest::Run({BuildDir() + "/tools/kvfontgen", "--check", SourceDir() + "/resources/fonts"}, "", &out,
                         &err);
    EXPECT_EQ(rc, 0) << err;
}
