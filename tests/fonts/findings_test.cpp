// Fonts a fuzzer found, kept as they were found: each is read through the
// sniff chain, loaded, measured and drawn as a window would draw it. The
// damaged CFF DICT and Type 1 charstring turned out-of-range reals into
// integers (undefined, which the sanitizer tree reports); the faces with
// absurd scales drew their far outlines for minutes, and are refused.
#include "fonttest.h"

#include "base/fileio.h"
#include "fonts/cff/cffloader.h"
#include "fonts/cnvfont.h"
#include "fonts/sfnt/opentype.h"
#include "fonts/type1/type1loader.h"
#include "fonts/vrkf/customglyphs.h"
#include "raster/drawtarget.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

struct sFinding {
    const char* file;
    bool sniffed; // the sniff chain takes the file
    bool loads;   // and its faces load (the damage lies in one glyph)
    i32 refusal;  // else the code of the sniffer's or the loader's refusal
};

const sFinding kFindings[] = {
    {"cff-weight-4e9.cff", false, false, kCffRefusedBadTopDict},
    {"otf-cff-weight-4e9.otf", true, false, kCffRefusedBadTopDict},
    {"type1-width-2e31.pfb", true, true, 0},
    {"vrkf-grid-far.vrkf", true, false, kVrkfRefusedAbsurdGrid},
    {"ttc-units-per-em-1.ttc", true, false, kSfntRefusedAbsurdScale},
    {"type1-matrix-far.pfb", true, false, kType1RefusedAbsurdMatrix},
};

// Text measured and drawn small and large into a 64 x 32 target, as the
// fuzz target does.
void DrawLikeAWindow(cGlyphDataProvider* p)
{
    static const u16 kText[] = {'A', 'g', '1', 0xE9, 0x416, ' ', '.', 0};
    std::vector<u8> pixels(64 * 32, 255);
    cRasterDrawTarget8 target(pixels.data(), 64, 32, nullptr);
    cCnvFontObject font(p);
    const float flip[6] = {1, 0, 0, -1, 0, 0};
    for (float size : {12.0f, 60.0f}) {
        ASSERT_TRUE(font.SetSize(size, size));
        float w, asc, desc;
        font.TextExtent(kText, -1, w, asc, desc, nullptr);
        font.DrawText(&target, kText, -1, 0, 0, 2.0f, -24.0f, 0, 255, kPixelFormat8, true, true, flip);
    }
}

TEST(FontFindings, RefusedOrReadSafely)
{
    for (const sFinding& f : kFindings) {
        SCOPED_TRACE(f.file);
        cFileIO file;
        ASSERT_TRUE(file.Open(kvtest::FontFixture(std::string("findings/") + f.file).c_str(), kFileRead));
        tFontFaceList faces;
        cGlyphDataProvider* sniffed = SniffFontFormat(&file, &faces);
        ASSERT_EQ(sniffed != nullptr, f.sniffed) << ThreadRefusal().Text();
        if (!sniffed) {
            EXPECT_EQ(ThreadRefusal().code, f.refusal) << ThreadRefusal().Text();
            continue;
        }
        for (i64 i = 0; i < faces.count; ++i) {
            cGlyphDataProvider* p = faces.data[i].provider;
            ASSERT_NE(p, nullptr);
            const bool loaded = p->Load(&file, false, (u32)i);
            if (loaded != f.loads) {
                // A face that should have been refused is not drawn: its
                // outlines lie hundreds of em away.
                ADD_FAILURE() << "face " << i << (loaded ? " loads" : " is refused: ") << p->GetRefusal().Text();
                continue;
            }
            if (!loaded) {
                EXPECT_EQ(p->GetRefusal().code, f.refusal) << "face " << i << ": " << p->GetRefusal().Text();
                continue;
            }
            // Every glyph's metrics and outline stay within what a font
            // can have.
            for (i64 g = 0; g < p->GetGlyphCount() && g <= 0xFFFF; ++g) {
                const GlyphEntry* e = p->GetGlyph((u16)g);
                EXPECT_TRUE(std::isfinite(e->advance) && fabsf(e->advance) <= kGlyphMaxEm)
                    << "glyph " << g << " advance " << e->advance;
                EXPECT_TRUE(GlyphPointsPlausible(e->points, e->pointCount)) << "glyph " << g;
            }
            DrawLikeAWindow(p);
        }
    }
}

} // namespace
