/*
 * Checks the path filler against FreeType glyph by glyph. A Python script writes each glyph's
 * outline and coverage to a text file, ReadPeer parses it, and CompareAtSize fills the same
 * outlines with FillPath8 and compares pixels. The test repeats this at several sizes with the
 * non-zero rule, then once with even-odd.
 */
#include "raster/drawtarget.h"
#include "raster/path/scanfill.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct PeerGlyph {
    int code = 0, w = 0, h = 0;
    std::vector<PathPoint> points;
    std::vector<u8> coverage;
};

// Malformed input gives an empty list, dropping glyphs already read, so the caller's count check
// fails instead of comparing part of the set.
std::vector<PeerGlyph> ReadPeer(const std::string& path)
{
    std::vector<PeerGlyph> glyphs;
    std::istringstream in(kvtest::ReadFile(path));
    std::string word;
    while (in >> word) {
        if (word != "glyph")
            return {};
        PeerGlyph g;
        int n = 0;
        in >> g.code >> g.w >> g.h >> n;
        for (int i = 0; i < n; ++i) {
            double x, y;
            int t;
            in >> x >> y >> t;
            g.points.push_back({(float)x, (float)y, (u8)t});
        }
        std::string hex;
        in >> hex;
        // Two hex digits make one pixel, row by row: "ff00" becomes 255, 0.
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            g.coverage.push_back((u8)strtol(hex.substr(i, 2).c_str(), nullptr, 16));
        if ((int)g.coverage.size() != g.w * g.h)
            return {};
        glyphs.push_back(g);
    }
    return glyphs;
}

// Pixels that FreeType covers fully must be filled by the path filler too,
// and pixels that FreeType leaves empty together with their eight
// neighbours must stay empty; the anti-aliased rims differ in between.
void CompareAtSize(int size, i32 rule)
{
    kvtest::TempDir dir;
    std::string out, err;
    int rc = kvtest::Run({"/usr/bin/python3", kvtest::SourceDir() + "/tests/raster/peer_ftfill.py",
                          kvtest::SourceDir() + "/tests/data/raster/dejavu-sans-ascii.txt", std::to_string(size),
                          dir.file("peer.txt")},
                         "", &out, &err);
    if (rc == 77)
        GTEST_SKIP() << "libfreetype is not installed";
    ASSERT_EQ(0, rc) << err;
    std::vector<PeerGlyph> glyphs = ReadPeer(dir.file("peer.txt"));
    ASSERT_EQ(94u, glyphs.size());
    int inside = 0, outside = 0, wrong = 0;
    for (const PeerGlyph& g : glyphs) {
        std::vector<u8> mine((size_t)g.w * g.h, 0);
        cRasterDrawTarget8 t(mine.data(), g.w, g.h, nullptr);
        ASSERT_TRUE(FillPath8(g.points.data(), (i32)g.points.size(), &t, rule, 255, nullptr)) << g.code;
        // The outermost pixels are skipped so that all eight neighbours lie inside the bitmap: a
        // width of 5 tests x from 1 to 3.
        for (int y = 1; y + 1 < g.h; ++y)
            for (int x = 1; x + 1 < g.w; ++x) {
                int empty = 0;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        empty += g.coverage[(size_t)(y + dy) * g.w + x + dx] == 0;
                const u8 m = mine[(size_t)y * g.w + x];
                if (g.coverage[(size_t)y * g.w + x] == 255) {
                    ++inside;
                    if (m != 255) {
                        ++wrong;
                        ADD_FAILURE() << "'" << (char)g.code << "' at " << size << " px: (" << x << "," << y
                                      << ") is inside but " << (int)m;
                    }
                } else if (empty == 9) {
                    ++outside;
                    if (m != 0) {
                        ++wrong;
                        ADD_FAILURE() << "'" << (char)g.code << "' at " << size << " px: (" << x << "," << y
                                      << ") is outside but " << (int)m;
                    }
                }
            }
    }
    // Guards against passing with hardly anything compared: size 12 needs more than 120 fully
    // covered pixels.
    EXPECT_GT(inside, 10 * size);
    EXPECT_GT(outside, inside);
    EXPECT_EQ(0, wrong);
}

TEST(GlyphFill, AgreesWithFreeTypeAwayFromEdges)
{
    KV_REQUIRE_PEER("/usr/bin/python3");
    for (int size : {12, 16, 24, 48}) {
        CompareAtSize(size, kFillNonZero);
        // A fatal assertion or skip inside CompareAtSize returns only from that function, so the
        // test must stop here itself.
        if (HasFailure() || IsSkipped())
            return;
    }
    // The script is not told the fill rule, so even-odd is held to the same kind of reference as
    // non-zero.
    CompareAtSize(24, kFillEvenOdd);
}

} // namespace
