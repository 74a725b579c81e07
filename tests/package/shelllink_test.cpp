// Windows shell links: the refusals, and the written file as lnkinfo (an
// independent reader of the format) sees it.
#include "package/shelllink.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Paths with a drive letter are relative paths here: the test works in a
// folder that holds "C:".
class ShellLink : public ::testing::Test {
protected:
    // gtest destroys the fixture, and with it this folder, after TearDown has run, so the process
    // has already moved back out by then.
    kvtest::TempDir dir;
    char saved[4096];

    // The order counts: the old directory is saved before chdir, and the folder "C:" has to exist
    // before anything is made inside it. On a POSIX file system a colon is an ordinary character
    // in a name.
    void SetUp() override
    {
        ASSERT_TRUE(getcwd(saved, sizeof saved));
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        mkdir("C:", 0755);
        mkdir("C:/Program Files", 0755);
        // Layout looks for this size, 1234 bytes, in the written link.
        kvtest::WriteFile("C:/Program Files/tool.exe", std::string(1234, 'x'));
        kvtest::WriteFile("C:/icon.ico", "ico");
    }
    void TearDown() override { ASSERT_EQ(chdir(saved), 0); }
};

// Each call breaks one condition: no drive letter, a digit as the drive, a missing target, a
// missing working folder, a folder given as the icon, an overlong description and a null output
// path.
TEST_F(ShellLink, Refusals)
{
    EXPECT_FALSE(CreateShellLink("a.lnk", "/usr/bin/tool", 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(CreateShellLink("a.lnk", "1:/x", 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(CreateShellLink("a.lnk", "C:/missing.exe", 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(CreateShellLink("a.lnk", "C:/Program Files/tool.exe", "C:/nofolder", 0, 0, 0, 0, 0));
    EXPECT_FALSE(CreateShellLink("a.lnk", "C:/Program Files/tool.exe", 0, "C:/Program Files", 0, 0, 0, 0));
    // 70000 characters cannot be counted in 16 bits, where the largest value is 65535.
    EXPECT_FALSE(CreateShellLink("a.lnk", "C:/Program Files/tool.exe", 0, 0, 0, std::string(70000, 'd').c_str(), 0, 0));
    EXPECT_FALSE(CreateShellLink(0, "C:/Program Files/tool.exe", 0, 0, 0, 0, 0, 0));
    // A refused call must not leave a link file behind, not even a partial one.
    EXPECT_NE(access("a.lnk", F_OK), 0);
}

TEST_F(ShellLink, Layout)
{
    ASSERT_TRUE(CreateShellLink("t.lnk", "C:/Program Files/tool.exe", "C:/Program Files", "C:/icon.ico", 2, "The tool",
                                1, "-a -b"));
    const std::string f = kvtest::ReadFile("t.lnk");
    ASSERT_GT(f.size(), 76u);
    EXPECT_EQ((unsigned char)f[0], 0x4C);
    EXPECT_EQ(pkgtest::Hex((const unsigned char*)f.data() + 4, 16), "0114020000000000c000000000000046");
    // The flags are read low byte first, and the comparison is exact, so an extra bit fails just
    // as a missing one does.
    const unsigned flags = (unsigned char)f[20] | (unsigned char)f[21] << 8 | (unsigned char)f[22] << 16;
    EXPECT_EQ(flags, 0x1u | 0x2u | 0x4u | 0x10u | 0x20u | 0x40u | 0x80u | 0x2000u | 0x80000u);
    EXPECT_EQ((unsigned char)f[24], 0x20); // archive
    // Also low byte first: 1234 is 0x04D2, so byte 52 holds 0xD2 and byte 53 holds 0x04.
    EXPECT_EQ((unsigned char)f[52] | (unsigned char)f[53] << 8, 1234);
    EXPECT_EQ((unsigned char)f[56], 2);
    EXPECT_EQ((unsigned char)f[60], 1);
    // The skip returns from the test here, so the byte checks above still run on a machine without
    // lnkinfo.
    if (!kvtest::HavePeer("lnkinfo"))
        GTEST_SKIP() << "peer program lnkinfo is not installed";
    std::string out, err;
    ASSERT_EQ(kvtest::Run({"lnkinfo", "t.lnk"}, "", &out, &err), 0) << out << err;
    auto has = [&](const std::string& s) { return out.find(s) != std::string::npos; };
    EXPECT_TRUE(has("File size\t\t\t: 1234 bytes")) << out;
    EXPECT_TRUE(has("Icon index\t\t\t: 2")) << out;
    // The paths went in with forward slashes and must be stored with backslashes.
    EXPECT_TRUE(has("Local path\t\t\t: C:\\Program Files\\tool.exe")) << out;
    EXPECT_TRUE(has("Drive type\t\t\t: Fixed")) << out;
    EXPECT_TRUE(has("Description\t\t\t: The tool")) << out;
    EXPECT_TRUE(has("Working directory\t\t: C:\\Program Files")) << out;
    EXPECT_TRUE(has("Command line arguments\t\t: -a -b")) << out;
    EXPECT_TRUE(has("Icon location\t\t\t: C:\\icon.ico")) << out;
    // The ID list names the drive and each component.
    ASSERT_EQ(kvtest::Run({"lnkinfo", "-v", "t.lnk"}, "", &out, &err), 0) << err;
    EXPECT_EQ(err, "");
    // Leaving off the first letter matches both "Unable to" and "unable to".
    EXPECT_FALSE(has("nable to")) << out;
    EXPECT_TRUE(has("C:\\")) << out;
    EXPECT_TRUE(has("Program Files")) << out;
    EXPECT_TRUE(has("tool.exe")) << out;
}

TEST_F(ShellLink, FolderTarget)
{
    ASSERT_TRUE(CreateShellLink("f.lnk", "C:/Program Files", 0, 0, 0, 0, 0, 0));
    const std::string f = kvtest::ReadFile("f.lnk");
    // For a folder, this byte is 0x10, where Layout expects 0x20 for a file.
    EXPECT_EQ((unsigned char)f[24], 0x10);
    if (!kvtest::HavePeer("lnkinfo"))
        GTEST_SKIP() << "peer program lnkinfo is not installed";
    std::string out;
    ASSERT_EQ(kvtest::Run({"lnkinfo", "f.lnk"}, "", &out), 0) << out;
    EXPECT_NE(out.find("Local path\t\t\t: C:\\Program Files"), std::string::npos) << out;
}

} // namespace
