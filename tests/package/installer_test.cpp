// The self-extracting installer: the 32-byte block layout and the five
// fields, make's texts and answers, and the script itself run by dash
// with stand-in builds and stand-in privilege tools.
#include "package/installer.h"
#include "pkgtest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(Installer, Fields)
{
    i64 f[5];
    ASSERT_TRUE(ComputeInstallerFields(1463, 100, 64, f));
    EXPECT_EQ(f[0], 32 * 52);
    EXPECT_EQ(f[1], 46);
    EXPECT_EQ(f[2], 4);
    EXPECT_EQ(f[3], 50);
    EXPECT_EQ(f[4], 2);
    char script[] = "a=000000000 b=000000000 c=000000000 d=000000000 e=000000000";
    ASSERT_TRUE(FillInstallerFields(script, (i64)strlen(script), f));
    EXPECT_STREQ(script, "a=000001664 b=000000046 c=000000004 d=000000050 e=000000002");
    char four[] = "000000000 000000000 000000000 000000000 00000000";
    EXPECT_FALSE(FillInstallerFields(four, (i64)strlen(four), f));
    EXPECT_STREQ(four, "000000000 000000000 000000000 000000000 00000000");
    // The package offset must fit nine digits.
    EXPECT_TRUE(ComputeInstallerFields(32, 999999968 - 32, 0, f));
    EXPECT_EQ(f[0], 999999968);
    EXPECT_FALSE(ComputeInstallerFields(32, 999999968, 0, f));
    EXPECT_FALSE(ComputeInstallerFields(1463, (i64)1 << 40, 64, f));
    // The script text holds exactly five fields.
    size_t count = 0;
    for (const char* p = kInstallerScript; (p = strstr(p, "000000000")); p += 9)
        ++count;
    EXPECT_EQ(count, 5u);
}

class InstallerFile : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    std::string x64, i386;

    void SetUp() override
    {
        // Stand-in builds: scripts that say which one ran and with what.
        x64 = dir.file("build64");
        i386 = dir.file("build32");
        kvtest::WriteFile(x64, Build("x64", 7, 150));
        kvtest::WriteFile(i386, Build("i386", 5, 128));
    }

    // A script of exactly size bytes that answers the version verb and
    // otherwise tells how it was started.
    static std::string Build(const char* name, int rc, size_t size)
    {
        std::string s = std::string("#!/bin/sh\n[ \"$1\" = version ] && exit 0\necho \"") + name +
                        " build: $*\"\nexit " + std::to_string(rc) + "\n";
        return s + std::string(size - s.size() - 1, '#') + "\n";
    }

    std::string Make(sSoftPackage& pkg, const std::string& target, i32& rc, const char* script = kInstallerScript)
    {
        return pkgtest::CaptureStdout(
            [&] { rc = WriteInstaller(pkg, target.c_str(), x64.c_str(), i386.c_str(), script); });
    }
};

TEST_F(InstallerFile, Layout)
{
    ASSERT_EQ(kvtest::ReadFile(x64).size(), 150u);
    ASSERT_EQ(kvtest::ReadFile(i386).size(), 128u);
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    i32 rc = -1;
    const std::string out = Make(pkg, dir.file("inst"), rc);
    EXPECT_EQ(rc, kMakeDone);
    EXPECT_EQ(out, "(i) Using [" + i386 + "] as 32 bit pkgmgr;\n          [" + x64 + "] as 64 bit pkgmgr.\n(i) DONE\n");
    const std::string file = kvtest::ReadFile(dir.file("inst"));
    const size_t L = strlen(kInstallerScript);
    const size_t S = (L + 31) / 32;
    i64 f[5];
    ASSERT_TRUE(ComputeInstallerFields((i64)L, 150, 128, f));
    std::string script(kInstallerScript);
    FillInstallerFields(&script[0], (i64)L, f);
    EXPECT_EQ(file.substr(0, L), script);
    if (L % 32) {
        EXPECT_EQ(file.substr(L, 32 - L % 32), "#" + std::string(32 - L % 32 - 1, '\0'));
    }
    EXPECT_EQ(file.substr(32 * S, 150), kvtest::ReadFile(x64));
    EXPECT_EQ(file.substr(32 * S + 150, 10), "#" + std::string(9, '\0'));
    EXPECT_EQ(file.substr(32 * (S + 5), 128), kvtest::ReadFile(i386));
    // The i386 build fills its blocks: the package follows at once.
    EXPECT_EQ((i64)(32 * (S + 5 + 4)), f[0]);
    EXPECT_EQ(file.substr((size_t)f[0], 8), "VRKSOPKG");
    char field[10];
    snprintf(field, sizeof field, "%09lld", (long long)f[0]);
    EXPECT_NE(script.find(std::string("scenario_pos=\"") + field + "\""), std::string::npos);
    sSoftPackage back;
    ASSERT_TRUE(pkgtest::Read(back, file.substr((size_t)f[0])));
    EXPECT_EQ(pkgtest::Describe(back), pkgtest::Describe(pkg));
}

TEST_F(InstallerFile, Failures)
{
    sSoftPackage pkg;
    i32 rc = -1;
    const std::string missing = dir.file("no/such/folder/inst");
    EXPECT_EQ(Make(pkg, missing, rc), "(e) Creating target failed: " + missing + "\n");
    EXPECT_EQ(rc, kMakeFailed);

    const std::string target = dir.file("inst");
    const std::string keep64 = x64;
    x64 = dir.file("nothing64");
    EXPECT_EQ(Make(pkg, target, rc), "(e) Invalid path for 64bit binary: " + x64 + "\n");
    EXPECT_EQ(rc, kMakeFailed);
    x64 = keep64;
    i386 = dir.path();
    EXPECT_EQ(Make(pkg, target, rc), "(e) Invalid path for 32bit binary: " + i386 + "\n");
    EXPECT_EQ(rc, kMakeFailed);
    SetUp();

    // A script without its five fields: answer 2, nothing more printed,
    // the target created and left empty.
    std::string out = Make(pkg, target, rc, "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(rc, kMakeNoFields);
    EXPECT_EQ(out.find("(e)"), std::string::npos);
    EXPECT_EQ(kvtest::ReadFile(target), "");

    // Builds too large for the fields are refused before anything is
    // written.
    ASSERT_EQ(truncate(x64.c_str(), 1000000000), 0);
    out = Make(pkg, target, rc);
    EXPECT_EQ(rc, kMakeFailed);
    EXPECT_NE(out.find("(e) Builds too large"), std::string::npos) << out;
    EXPECT_EQ(kvtest::ReadFile(target), "");

    // A package that cannot be written leaves the builds written.
    SetUp();
    pkgtest::BuildRich(pkg);
    pkg.supportUrl.Assign(std::string(70000, 'u').c_str());
    out = Make(pkg, target, rc);
    EXPECT_EQ(rc, kMakeFailed);
    EXPECT_NE(out.find("(e) Save failed\n"), std::string::npos);
    EXPECT_GT(kvtest::ReadFile(target).size(), 278u);
}

TEST_F(InstallerFile, MakeTexts)
{
    struct {
        std::string scenario;
        std::string text;
    } cases[] = {
        {"", "(i) Loading scenario... FAIL (No source file)\n"},
        {"[General]\nlangs = ENG\n[Generale]\n", "(i) Loading scenario... ERROR:\n - at line 2: Unknown section!\n"},
        {"[General]\nlangs = ENG\nlangs ENG\n", "(i) Loading scenario... ERROR:\n - at line 2: error code 6!\n"},
        {"[General]\nlangs = ENG\n", "(i) Loading scenario... ERROR:\n - at line -1: error code 10!\n"},
    };
    for (auto& c : cases) {
        std::string path = dir.file("missing.scn");
        if (!c.scenario.empty()) {
            path = dir.file("s.scn");
            kvtest::WriteFile(path, c.scenario);
        }
        i32 rc = -1;
        std::string out = pkgtest::CaptureStdout(
            [&] { rc = MakeVerb(x64.c_str(), path.c_str(), dir.file("inst").c_str(), i386.c_str()); });
        EXPECT_EQ(out, c.text);
        EXPECT_EQ(rc, kMakeFailed);
    }
}

// The assembled installer run by dash: it extracts the build for the
// machine into a private temporary file and starts it with install, its
// own absolute path and the package offset.
class InstallerRun : public InstallerFile {
protected:
    std::string bin, log, tmp, installer;
    i64 offset = 0;

    void SetUp() override
    {
        InstallerFile::SetUp();
        if (!kvtest::HavePeer("/usr/bin/dash"))
            GTEST_SKIP() << "peer program dash is not installed";
        bin = dir.file("bin");
        tmp = dir.file("tmp");
        log = dir.file("log");
        mkdir(bin.c_str(), 0755);
        mkdir(tmp.c_str(), 0700);
        mkdir(dir.file("my installers").c_str(), 0755);
        for (const char* tool : {"readlink", "mktemp", "dd", "chmod", "which", "rm"}) {
            std::string real = std::string("/usr/bin/") + tool;
            if (access(real.c_str(), X_OK) != 0)
                real = std::string("/bin/") + tool;
            ASSERT_EQ(symlink(real.c_str(), (bin + "/" + tool).c_str()), 0) << tool;
        }
        Tool("uname", "echo \"$FAKE_ARCH\"");
        Tool("xhost", "echo \"xhost $*\" >> \"$LOG\"");
        installer = dir.file("my installers/setup.sh");
        sSoftPackage pkg;
        pkgtest::BuildRich(pkg);
        i32 rc = -1;
        Make(pkg, installer, rc);
        ASSERT_EQ(rc, kMakeDone);
        i64 f[5];
        ASSERT_TRUE(ComputeInstallerFields((i64)strlen(kInstallerScript), 150, 128, f));
        offset = f[0];
    }

    void Tool(const std::string& name, const std::string& body)
    {
        kvtest::WriteFile(bin + "/" + name, "#!/bin/sh\n" + body + "\n");
        chmod((bin + "/" + name).c_str(), 0755);
    }

    int Run(const char* arch, std::string& out, const char* extra = "X=1")
    {
        return kvtest::Run({"/usr/bin/env", "-i", "PATH=" + bin, "LOG=" + log, std::string("FAKE_ARCH=") + arch,
                            "TMPDIR=" + tmp, extra, "/usr/bin/dash", installer},
                           "", &out);
    }

    std::string Started(const char* build) const
    {
        char field[10];
        snprintf(field, sizeof field, "%09lld", (long long)offset);
        return std::string(build) + " build: install " + installer + " " + field + "\n";
    }

    bool TempIsEmpty() const
    {
        std::string out;
        kvtest::Run({"/bin/ls", "-A", tmp}, "", &out);
        return out.empty();
    }
};

TEST_F(InstallerRun, SudoFormOn64Bit)
{
    Tool("sudo", "echo \"sudo $*\" >> \"$LOG\"\nexec \"$@\"");
    std::string out;
    EXPECT_EQ(Run("x86_64", out), 7);
    EXPECT_NE(out.find("Starting software installation...\nAssuming 64bit Linux\nUnpacking software manager...\n"
                       "Trying to start Software Manager via sudo\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find(Started("x64")), std::string::npos) << out;
    EXPECT_NE(out.find("Software Manager is exited with code 7\n"), std::string::npos) << out;
    const std::string l = kvtest::ReadFile(log);
    // X access for root alone, taken back afterwards; sudo is tested with
    // the version verb first.
    EXPECT_EQ(l.find("xhost +SI:localuser:root\n"), 0u) << l;
    EXPECT_NE(l.find(" version\nsudo "), std::string::npos) << l;
    EXPECT_NE(l.find(" install " + installer), std::string::npos) << l;
    EXPECT_EQ(l.substr(l.size() - 25), "xhost -SI:localuser:root\n") << l;
    EXPECT_EQ(l.find("local:"), std::string::npos);
    EXPECT_NE(l.find("sudo " + tmp + "/kavrin."), std::string::npos) << l;
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(InstallerRun, SudoFailsOn32Bit)
{
    Tool("sudo", "echo \"sudo $*\" >> \"$LOG\"\nexit 1");
    std::string out;
    EXPECT_EQ(Run("i686", out), 5);
    EXPECT_NE(out.find("Assuming 32bit Linux\n"), std::string::npos) << out;
    EXPECT_NE(out.find("Failed. Starting software manager as it is...\n" + Started("i386")), std::string::npos) << out;
    EXPECT_NE(out.find("Software Manager is exited with code 5\n"), std::string::npos) << out;
    EXPECT_TRUE(TempIsEmpty());
}

TEST_F(InstallerRun, GksudoAndKdesudo)
{
    Tool("gksudo", "echo \"gksudo $1 $2\" >> \"$LOG\"\nshift 2\nexec \"$@\"");
    Tool("kdesudo", "echo kdesudo >> \"$LOG\"\nexec \"$@\"");
    std::string out;
    EXPECT_EQ(Run("x86_64", out), 7);
    EXPECT_NE(out.find("Stating Software Manager via gksudo\n" + Started("x64")), std::string::npos) << out;
    EXPECT_EQ(kvtest::ReadFile(log), "gksudo -D VRK Software Manager\n");
    unlink((bin + "/gksudo").c_str());
    unlink(log.c_str());
    EXPECT_EQ(Run("armv7l", out), 5);
    EXPECT_NE(out.find("Stating Software Manager via kdesudo\n" + Started("i386")), std::string::npos) << out;
    EXPECT_EQ(kvtest::ReadFile(log), "kdesudo\n");
    EXPECT_TRUE(TempIsEmpty());
}

} // namespace
