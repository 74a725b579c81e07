// Glyph names to Unicode values.
#include "fonts/glyphnames/glyphnamemap.h"

#include <gtest/gtest.h>

TEST(GlyphNames, Lookups)
{
    struct Case {
        const char* name;
        // With -1 the name runs to its terminator; otherwise only that many characters count:
        // "Aacutexyz" with 6 is read as "Aacute" and gives 0xC1. Of "uni00410042" only the first
        // four digits give the result, 0x41.
        i64 length;
        i32 code;
    } cases[] = {
        {"A", -1, 0x41},
        {"Euro", -1, 0x20AC},
        {"a1", -1, 0x2701},
        {"a206", -1, 0x2770},
        {"Asmall", -1, 0xF761},
        {".notdef", -1, 0},
        {"", -1, 0},
        {"uni00e9", -1, 0xE9},
        {"uni20AC", -1, 0x20AC},
        {"uni00410042", -1, 0x41},
        {"uni12", -1, 0},
        {"uniXY12", -1, 0},
        {"u20AC", -1, 0},
        {"Aacutexyz", 6, 0xC1},
        {"nosuchglyph", -1, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(GlyphNameToUnicode(c.name, c.length), c.code) << c.name;
    // A null name gives 0, as an unknown one does.
    EXPECT_EQ(GlyphNameToUnicode(nullptr, -1), 0);
}
