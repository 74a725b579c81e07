// Helpers of the font tests: fixtures, loading a face from a file, the
// bounds of an outline.
#ifndef KV_TESTS_FONTS_FONTTEST_H
#define KV_TESTS_FONTS_FONTTEST_H

#include "base/fileio.h"
#include "fonts/glyphprovider.h"
#include "testsupport.h"

#include <memory>
#include <string>

namespace kvtest {

inline std::string FontFixture(const std::string& name)
{
    return SourceDir() + "/tests/data/fonts/" + name;
}

const char* const kDejaVuSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const char* const kDejaVuSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const char* const kDroidFallback = "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

inline bool HaveFile(const char* path)
{
    return GetPathType(path) == kPathFile;
}

// A provider loaded from a file (kept open as its stream).
template <class P>
struct Loaded {
    // Declared before the provider, so it is destroyed after it: the stream outlives the font that
    // reads from it.
    cFileIO file;
    P font;
    bool ok = false;
    explicit Loaded(const std::string& path, u32 face = 0)
    {
        // Load runs only when the file opened; either failure leaves ok false, so a test checks ok
        // before it uses font.
        ok = file.Open(path.c_str(), kFileRead) && font.Load(&file, false, face);
    }
};

struct Box {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

inline Box PointBox(const GlyphEntry* e)
{
    Box b;
    for (i64 i = 0; i < e->pointCount; ++i) {
        const PathPoint& p = e->points[i];
        // The first point sets all four bounds, so an outline with x from 3 to 5 gives x0 = 3, not
        // the initial 0. An outline without points keeps the all-zero box.
        if (i == 0 || p.x < b.x0)
            b.x0 = p.x;
        if (i == 0 || p.y < b.y0)
            b.y0 = p.y;
        if (i == 0 || p.x > b.x1)
            b.x1 = p.x;
        if (i == 0 || p.y > b.y1)
            b.y1 = p.y;
    }
    return b;
}

inline std::string Types(const GlyphEntry* e)
{
    std::string s;
    // One character per point, readable as a digit while the type is below 10.
    for (i64 i = 0; i < e->pointCount; ++i)
        s += (char)('0' + e->points[i].type);
    return s;
}

} // namespace kvtest

// GTEST_SKIP returns from the function it stands in, so this belongs directly in a test body.
#define KV_REQUIRE_FILE(path) \
    do { \
        if (!kvtest::HaveFile(path)) \
            GTEST_SKIP() << (path) << " is not installed"; \
    } while (0)

#endif
