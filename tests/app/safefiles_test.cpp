// Path forms of the install road: what counts as a normal absolute path,
// its normal form, and what lies inside a folder.
#include "app/safefiles.h"

#include <gtest/gtest.h>

namespace {

TEST(SafeFiles, PathForms)
{
    struct Case {
        const char* path;
        bool normal;
        const char* normalised; // null: refused
    } cases[] = {
        {"/usr/lib/demo", true, "/usr/lib/demo"},
        {"/usr//lib/./demo/", false, "/usr/lib/demo"},
        {"/usr/lib/../etc", false, nullptr},
        {"/usr/lib/..x", true, "/usr/lib/..x"},
        {"relative/path", false, nullptr},
        {"", false, nullptr},
        {"/", false, nullptr},
        {"//", false, nullptr},
        {"/a/.", false, "/a"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(IsNormalisedAbsolute(c.path), c.normal);
        _guardchar<char> out;
        EXPECT_EQ(NormaliseAbsolute(c.path, out), c.normalised != nullptr);
        if (c.normalised) {
            EXPECT_STREQ(out.Get(), c.normalised);
        }
    }
    EXPECT_TRUE(IsInsideFolder("/opt/demo/bin/tool", "/opt/demo"));
    EXPECT_FALSE(IsInsideFolder("/opt/demo", "/opt/demo"));
    EXPECT_FALSE(IsInsideFolder("/opt/demo2/tool", "/opt/demo"));
    EXPECT_FALSE(IsInsideFolder("/opt/demo/../etc/passwd", "/opt/demo"));
    EXPECT_FALSE(IsInsideFolder("/opt/demo//tool", "/opt/demo"));
}

} // namespace
