// The command line: every verb takes exactly its words, and the install
// offset is digits (decimal, or hexadecimal after "0x") of a value below
// 0xFFFFFFFF that lies inside an existing package file; anything else is
// refused with the reason.
#include "app/zerevarapp.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Parsed {
    bool ok;
    cZereVarApp app;
};

// Builds the argument array as main would receive it: program name, words, closing null. The null
// is not counted, so "install pkg.vrk" makes four pointers and a count of 3.
void Parse(const std::vector<std::string>& words, Parsed& out)
{
    std::vector<char*> argv = {(char*)"kavrin"};
    // The loop variable must be a reference: the array keeps pointers into these strings, and a
    // copy would be gone before ParseCommandLine reads them.
    for (const std::string& w : words)
        argv.push_back((char*)w.c_str());
    argv.push_back(nullptr);
    out.ok = out.app.ParseCommandLine((i32)argv.size() - 1, argv.data());
}

// 4294967294 is the largest offset accepted, one below 0xFFFFFFFF. The test creates no pkg.vrk, so
// these rows are about reading the number, not comparing it with a file size.
TEST(CommandLine, InstallOffsets)
{
    struct Case {
        std::vector<std::string> words;
        u32 offset;
    } cases[] = {
        {{"install", "pkg.vrk"}, 0},
        {{"install", "pkg.vrk", "0x1000"}, 4096},
        {{"install", "pkg.vrk", "0x1f"}, 31},
        {{"install", "pkg.vrk", "4096"}, 4096},
        {{"install", "pkg.vrk", "4294967294"}, 4294967294u},
        {{"install", "pkg.vrk", "0"}, 0},
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(c.words, p);
        // On failure the refusal text is printed, which tells which rule turned the words down.
        ASSERT_TRUE(p.ok) << p.app.refusal.Get();
        EXPECT_EQ(p.app.mode, (u32)cZereVarApp::kModeInstall);
        EXPECT_STREQ(p.app.firstArgument.Get(), "pkg.vrk");
        EXPECT_EQ(p.app.packageOffset, c.offset) << (c.words.size() > 2 ? c.words[2] : "");
    }
}

TEST(CommandLine, RefusalsSayWhy)
{
    kvtest::TempDir dir;
    const std::string pkg = dir.file("pkg.vrk");
    // With 100 bytes the valid offsets are 0 to 99, so 100 is refused in the table and 99 is
    // accepted further down.
    kvtest::WriteFile(pkg, std::string(100, 'p'));
    const std::string offsetWords =
        "is not a number of bytes from 0 to 4294967294 (decimal digits, or hexadecimal digits after 0x)";
    // The counts in the messages leave out the verb. 18446744073709551616 is 2 to the power 64 and
    // 0x100000000 is 2 to the power 32; both would wrap to 0 in an integer of that many bits, so
    // they must be refused rather than read as offset 0. Verbs match in full and by case.
    struct Case {
        std::vector<std::string> words;
        std::string why;
    } cases[] = {
        {{"install"}, "install takes a package file and an optional offset (0 given)"},
        {{"install", "pkg.vrk", "4096", "extra"}, "install takes a package file and an optional offset (3 given)"},
        {{"install", "pkg.vrk", "zz"}, "the offset \"zz\" " + offsetWords},
        {{"install", "pkg.vrk", "-1"}, "the offset \"-1\" " + offsetWords},
        {{"install", "pkg.vrk", "12abc"}, "the offset \"12abc\" " + offsetWords},
        {{"install", "pkg.vrk", ""}, "the offset \"\" " + offsetWords},
        {{"install", "pkg.vrk", "0x"}, "the offset \"0x\" " + offsetWords},
        {{"install", "pkg.vrk", " 5"}, "the offset \" 5\" " + offsetWords},
        {{"install", "pkg.vrk", "4294967295"}, "the offset \"4294967295\" " + offsetWords},
        {{"install", "pkg.vrk", "18446744073709551616"}, "the offset \"18446744073709551616\" " + offsetWords},
        {{"install", "pkg.vrk", "0x100000000"}, "the offset \"0x100000000\" " + offsetWords},
        {{"install", pkg, "100"}, "the offset 100 lies past the end of " + pkg + " (100 bytes)"},
        {{"uninstall"}, "uninstall takes one codename (0 given)"},
        {{"uninstall", "a", "b"}, "uninstall takes one codename (2 given)"},
        {{"update"}, "update takes a codename and optionally the word quite (0 given)"},
        {{"update", "demo", "loud"}, "update takes a codename and optionally the word quite, not \"loud\""},
        {{"update", "demo", "quite", "x"}, "update takes a codename and optionally the word quite (3 given)"},
        {{"make", "a", "b"}, "make takes a scenario, a target file and the other architecture's build (2 given)"},
        {{"remove", "now"}, "remove takes no arguments (1 given)"},
        {{"version", "extra"}, "version takes no arguments (1 given)"},
        {{"INSTALL", "pkg.vrk"}, "the command line fits no verb (\"INSTALL\")"},
        {{"installx", "pkg.vrk"}, "the command line fits no verb (\"installx\")"},
        {{"--help"}, "the command line fits no verb (\"--help\")"},
    };
    for (const Case& c : cases) {
        Parsed p;
        Parse(c.words, p);
        EXPECT_FALSE(p.ok) << c.why;
        // This must stop the test, because building a std::string from a null pointer on the next
        // line is undefined.
        ASSERT_NE(p.app.refusal.Get(), nullptr) << c.why;
        EXPECT_EQ(std::string(p.app.refusal.Get()), c.why);
    }
    // Inside the file, and an offset for a package that is not there yet
    // (looked for beside the program later).
    Parsed inside;
    Parse({"install", pkg, "99"}, inside);
    EXPECT_TRUE(inside.ok);
    EXPECT_EQ(inside.app.packageOffset, 99u);
    Parsed quiet;
    // The word is matched in exactly this spelling, and it sets the quiet flag.
    Parse({"update", "demo", "quite"}, quiet);
    EXPECT_TRUE(quiet.ok);
    EXPECT_EQ(quiet.app.quiet, 1);
    Parsed bare;
    // No words at all is a valid command line: it parses and leaves the mode at kModeNone, unlike
    // an unknown verb, which is refused.
    Parse({}, bare);
    EXPECT_TRUE(bare.ok);
    EXPECT_EQ(bare.app.mode, (u32)cZereVarApp::kModeNone);
}

} // namespace
