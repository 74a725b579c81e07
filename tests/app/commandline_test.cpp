// The install verb's command line: the package path and the offset word,
// which must parse whole or in part as a number that fits 32 bits below
// 0xFFFFFFFF; any other offset leaves the package at the file's start.
#include "app/zerevarapp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(CommandLine, InstallOffsets)
{
    struct Case {
        std::vector<std::string> words;
        u32 offset;
    } cases[] = {
        {{"install", "pkg.vrk"}, 0},
        {{"install", "pkg.vrk", "0x1000"}, 4096},
        {{"install", "pkg.vrk", "4096", "extra", "words"}, 4096},
        {{"install", "pkg.vrk", "4294967294"}, 4294967294u},
        {{"install", "pkg.vrk", "4294967295"}, 0},
        {{"install", "pkg.vrk", "0x100000000"}, 0},
        {{"install", "pkg.vrk", "-5"}, 0},
        {{"install", "pkg.vrk", "12abc"}, 12},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv = {(char*)"kavrin"};
        for (const std::string& w : c.words)
            argv.push_back((char*)w.c_str());
        argv.push_back(nullptr);
        cZereVarApp app;
        ASSERT_TRUE(app.ParseCommandLine((i32)argv.size() - 1, argv.data())) << c.words.size();
        EXPECT_EQ(app.mode, (u32)cZereVarApp::kModeInstall);
        EXPECT_STREQ(app.firstArgument.Get(), "pkg.vrk");
        EXPECT_EQ(app.packageOffset, c.offset) << (c.words.size() > 2 ? c.words[2] : "");
    }
}

} // namespace
