// The privilege tool: found on the search path in the order gksudo,
// kdesudo, sudo (absolute folders only, executable regular files only),
// and the words that run a command through it, each word passed on as it
// is.
#include "package/privilegetool.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class PrivilegeTool : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    std::string savedPath;

    void SetUp() override
    {
        savedPath = getenv("PATH") ? getenv("PATH") : "";
        mkdir(dir.file("a").c_str(), 0755);
        mkdir(dir.file("b").c_str(), 0755);
    }
    void TearDown() override { setenv("PATH", savedPath.c_str(), 1); }
    void Put(const std::string& name, mode_t mode = 0755)
    {
        kvtest::WriteFile(dir.file(name), "#!/bin/sh\n");
        chmod(dir.file(name).c_str(), mode);
    }
};

std::vector<std::string> Words(const _growbuf<char*, 16>& argv)
{
    std::vector<std::string> out;
    for (i64 i = 0; i < argv.count && argv.data[i]; ++i)
        out.push_back(argv.data[i]);
    // The list ends with its null.
    EXPECT_TRUE(argv.count > 0 && argv.data[argv.count - 1] == 0);
    return out;
}

TEST_F(PrivilegeTool, FoundInOrderOnTheSearchPath)
{
    struct Case {
        std::vector<std::string> files; // under a/ and b/
        int kind;
        const char* found; // relative to the folder, or null
        const char* xhost; // found for the sudo form, or null
    } cases[] = {
        {{}, kPrivilegeNone, 0, 0},
        {{"b/sudo"}, kPrivilegeSudo, "b/sudo", 0},
        {{"b/sudo", "a/xhost"}, kPrivilegeSudo, "b/sudo", "a/xhost"},
        {{"b/sudo", "b/kdesudo"}, kPrivilegeKdesudo, "b/kdesudo", 0},
        // gksudo comes first, in whichever folder.
        {{"a/sudo", "a/kdesudo", "b/gksudo", "a/xhost"}, kPrivilegeGksudo, "b/gksudo", 0},
        // The earlier folder wins for the same name.
        {{"a/sudo", "b/sudo"}, kPrivilegeSudo, "a/sudo", 0},
    };
    for (const Case& c : cases) {
        for (const char* f : {"a/gksudo", "a/kdesudo", "a/sudo", "a/xhost", "b/gksudo", "b/kdesudo", "b/sudo"})
            unlink(dir.file(f).c_str());
        for (const std::string& f : c.files)
            Put(f);
        setenv("PATH", (dir.file("a") + ":" + dir.file("b")).c_str(), 1);
        sPrivilegeTool tool;
        FindPrivilegeTool(tool);
        EXPECT_EQ(tool.kind, c.kind) << c.files.size();
        EXPECT_EQ(tool.path.Get() ? std::string(tool.path.Get()) : "", c.found ? dir.file(c.found) : "");
        EXPECT_EQ(tool.xhost.Get() ? std::string(tool.xhost.Get()) : "", c.xhost ? dir.file(c.xhost) : "");
    }
}

TEST_F(PrivilegeTool, OnlyExecutableFilesInAbsoluteFolders)
{
    // Not executable, a folder of that name, and a relative entry that
    // names the working folder: none of them counts.
    Put("a/gksudo", 0644);
    mkdir(dir.file("a/kdesudo").c_str(), 0755);
    Put("b/sudo");
    ASSERT_EQ(chdir(dir.file("b").c_str()), 0);
    setenv("PATH", (std::string(":.:b:") + dir.file("a")).c_str(), 1);
    sPrivilegeTool tool;
    FindPrivilegeTool(tool);
    EXPECT_EQ(tool.kind, kPrivilegeNone);
    setenv("PATH", (dir.file("a") + "::" + dir.file("b")).c_str(), 1);
    FindPrivilegeTool(tool);
    EXPECT_EQ(tool.kind, kPrivilegeSudo);
    EXPECT_EQ(std::string(tool.path.Get()), dir.file("b/sudo"));
    unsetenv("PATH");
    _guardchar<char> out;
    EXPECT_FALSE(FindOnSearchPath("sudo", out));
    setenv("PATH", dir.file("b").c_str(), 1);
    EXPECT_FALSE(FindOnSearchPath("b/sudo", out)) << "a name with a folder is no program name";
    EXPECT_TRUE(FindOnSearchPath("sudo", out));
    ASSERT_EQ(chdir("/"), 0);
}

TEST(PrivilegeArgv, EachWordAsItIs)
{
    // Codenames with blanks, quotes and shell characters reach the tool
    // as one word each, untouched.
    const char* odd[] = {"demo", "my demo", "it's \"quoted\"", "$(touch x); `id` | rm -rf ~", "-x"};
    struct Tool {
        int kind;
        const char* path;
        std::vector<std::string> before; // words between the tool and the command
    } tools[] = {
        {kPrivilegeGksudo, "/usr/bin/gksudo", {"-D", "VRK Software Manager"}},
        {kPrivilegeKdesudo, "/usr/bin/kdesudo", {}},
        {kPrivilegeSudo, "/usr/bin/sudo", {}},
    };
    for (const Tool& t : tools)
        for (const char* name : odd) {
            sPrivilegeTool tool;
            tool.kind = t.kind;
            tool.path.Assign(t.path);
            char* command[] = {(char*)"/usr/bin/kavrin", (char*)"uninstall", (char*)name, 0};
            _growbuf<char*, 16> argv;
            ASSERT_TRUE(BuildPrivilegedArgv(tool, command, argv));
            std::vector<std::string> want = {t.path};
            want.insert(want.end(), t.before.begin(), t.before.end());
            want.insert(want.end(), {"/usr/bin/kavrin", "uninstall", name});
            EXPECT_EQ(Words(argv), want);
        }
}

TEST(PrivilegeArgv, Refused)
{
    char* command[] = {(char*)"/usr/bin/kavrin", (char*)"uninstall", (char*)"demo", 0};
    char* relative[] = {(char*)"kavrin", (char*)"uninstall", (char*)"demo", 0};
    char* empty[] = {0};
    sPrivilegeTool none;
    sPrivilegeTool sudo;
    sudo.kind = kPrivilegeSudo;
    sudo.path.Assign("/usr/bin/sudo");
    sPrivilegeTool noPath;
    noPath.kind = kPrivilegeGksudo;
    sPrivilegeTool relativeTool;
    relativeTool.kind = kPrivilegeSudo;
    relativeTool.path.Assign("sudo");
    struct Case {
        const sPrivilegeTool* tool;
        char* const* command;
        const char* why;
    } cases[] = {
        {&none, command, "no tool was found"},
        {&noPath, command, "a tool without its path"},
        {&relativeTool, command, "a tool by a relative path"},
        {&sudo, relative, "a command by a relative path"},
        {&sudo, empty, "no command"},
        {&sudo, 0, "a null command"},
    };
    for (const Case& c : cases) {
        _growbuf<char*, 16> argv;
        EXPECT_FALSE(BuildPrivilegedArgv(*c.tool, c.command, argv)) << c.why;
        EXPECT_EQ(argv.count, 0) << c.why;
    }
}

} // namespace
