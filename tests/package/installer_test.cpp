// The self-extracting installer: the 32-byte block layout and the five
// fields, make's texts and answers, and the script itself run by dash
// with stand-in builds and stand-in privilege tools.
#include "base/fileio.h"
#include "base/job.h"
#include "package/installer.h"
#include "package/scenario.h"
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
    // The digest fields hold what sha256sum says of the blocks the script
    // extracts for each build (its bytes and its padding).
    const std::pair<const char*, std::string> digests[2] = {{KV_INSTALLER_DIGEST_X64, file.substr(32 * S, 32 * 5)},
                                                            {KV_INSTALLER_DIGEST_I386, file.substr(32 * (S + 5), 128)}};
    for (const auto& d : digests) {
        std::string sum;
        ASSERT_EQ(kvtest::Run({"sha256sum"}, d.second, &sum), 0);
        const size_t at = script.find(d.first);
        ASSERT_NE(at, std::string::npos);
        script.replace(at, 64, sum.substr(0, 64));
    }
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
    EXPECT_EQ(Make(pkg, missing, rc),
              "(e) Creating target failed: " + missing + "\n" + missing + ": No such file or directory\n");
    EXPECT_EQ(rc, kMakeFailed);

    // Each failure leaves an earlier target as it was.
    const std::string target = dir.file("inst");
    kvtest::WriteFile(target, "the earlier installer");
    const std::string keep64 = x64;
    x64 = dir.file("nothing64");
    EXPECT_EQ(Make(pkg, target, rc), "(e) Invalid path for 64bit binary: " + x64 + "\n" + x64 + ": no such file\n");
    EXPECT_EQ(rc, kMakeFailed);
    x64 = keep64;
    i386 = dir.path();
    EXPECT_EQ(Make(pkg, target, rc),
              "(e) Invalid path for 32bit binary: " + i386 + "\n" + i386 + ": is a folder, not the program file\n");
    EXPECT_EQ(rc, kMakeFailed);
    SetUp();

    // A script without its five fields: answer 2, nothing more printed.
    std::string out = Make(pkg, target, rc, "#!/bin/sh\nexit 0\n");
    EXPECT_EQ(rc, kMakeNoFields);
    EXPECT_EQ(out.find("(e)"), std::string::npos);

    // Builds too large for the fields are refused before anything is
    // written.
    ASSERT_EQ(truncate(x64.c_str(), 1000000000), 0);
    out = Make(pkg, target, rc);
    EXPECT_EQ(rc, kMakeFailed);
    EXPECT_NE(out.find("(e) Builds too large"), std::string::npos) << out;

    // A package that cannot be written.
    SetUp();
    pkgtest::BuildRich(pkg);
    pkg.supportUrl.Assign(std::string(70000, 'u').c_str());
    out = Make(pkg, target, rc);
    EXPECT_EQ(rc, kMakeFailed);
    EXPECT_NE(out.find("(e) Save failed\n" + target + ": "), std::string::npos) << out;

    EXPECT_EQ(kvtest::ReadFile(target), "the earlier installer");
    // No temporary file is left beside the target.
    std::string listing;
    kvtest::Run({"/bin/ls", "-A", dir.path()}, "", &listing);
    EXPECT_EQ(listing.find(".inst."), std::string::npos) << listing;
}

// The target is never a file make reads: not a build, not the scenario,
// not a source. Refused before anything is written, the file untouched.
TEST_F(InstallerFile, TargetThatIsAnInputIsRefused)
{
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    const std::string before64 = kvtest::ReadFile(x64), before32 = kvtest::ReadFile(i386);
    i32 rc = -1;
    EXPECT_EQ(Make(pkg, i386, rc), "(e) Creating target failed: " + i386 + "\n" + i386 +
                                       ": is the same file as the i386 build (" + i386 + "); choose another target\n");
    EXPECT_EQ(rc, kMakeFailed);
    // Another name for the same file is the same file.
    ASSERT_EQ(link(x64.c_str(), dir.file("hard").c_str()), 0);
    ASSERT_EQ(symlink(x64.c_str(), dir.file("soft").c_str()), 0);
    for (const char* name : {"hard", "soft"}) {
        const std::string out = Make(pkg, dir.file(name), rc);
        EXPECT_NE(out.find("is the same file as the x86-64 build"), std::string::npos) << out;
        EXPECT_EQ(rc, kMakeFailed);
    }
    EXPECT_EQ(kvtest::ReadFile(x64), before64);
    EXPECT_EQ(kvtest::ReadFile(i386), before32);
}

// The installer is a program: 0755 less the umask.
TEST_F(InstallerFile, InstallerIsExecutable)
{
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    for (mode_t mask : {022, 027, 077}) {
        const mode_t old = umask(mask);
        i32 rc = -1;
        Make(pkg, dir.file("inst"), rc);
        umask(old);
        ASSERT_EQ(rc, kMakeDone);
        struct stat st;
        ASSERT_EQ(stat(dir.file("inst").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0755u & ~mask) << mask;
    }
}

// A minimal ELF header of the architecture, which is all make looks at.
std::string ElfHeader(bool x64)
{
    std::string h(x64 ? 64 : 52, '\0');
    h.replace(0, 4, "\177ELF");
    h[4] = x64 ? 2 : 1;
    h[5] = 1;
    h[6] = 1;
    h[16] = 2;
    h[18] = x64 ? 62 : 3;
    return h;
}

TEST(InstallerBuilds, ArchitectureIsChecked)
{
    kvtest::TempDir dir;
    std::string big = ElfHeader(false);
    big[5] = 2;
    big[18] = 0;
    big[19] = 3;
    std::string arm = ElfHeader(true);
    arm[18] = (char)183;
    struct {
        std::string bytes;
        bool x64;
        bool ok;
        const char* why;
    } cases[] = {
        {ElfHeader(true), true, true, ""},
        {ElfHeader(false), false, true, ""},
        {ElfHeader(true), false, false,
         "is an x86-64 program (ELF class 2, machine 62): the build must be an i386 program (ELF32, little-endian, "
         "machine i386)"},
        {ElfHeader(false), true, false,
         "is an i386 program (ELF class 1, machine 3): the build must be an x86-64 program (ELF64, little-endian, "
         "machine x86-64)"},
        {big, false, false, "is an i386 program (ELF class 1, machine 3)"},
        {arm, true, false, "is a program of another architecture (ELF class 2, machine 183)"},
        {"#!/bin/sh\necho not a program\n", false, false, "is not a program: the build must be an i386 program"},
        {"\177EL", true, false, "is not a program"},
    };
    for (auto& c : cases) {
        kvtest::WriteFile(dir.file("b"), c.bytes);
        _guardchar<char> why;
        EXPECT_EQ(CheckBuildArchitecture(dir.file("b").c_str(), c.x64, why), c.ok) << c.why;
        if (!c.ok) {
            EXPECT_EQ(std::string(why.Get()).rfind(c.why, 0), 0u) << why.Get();
        }
    }
    _guardchar<char> why;
    if (kvtest::HavePeer("/bin/ls") && Is64BitBuild()) {
        EXPECT_FALSE(CheckBuildArchitecture("/bin/ls", false, why));
    }
}

// make from a scenario: the builds are checked by architecture, and the
// target may be neither the scenario nor one of its sources.
class MakeFromScenario : public ::testing::Test {
protected:
    kvtest::TempDir dir;
    std::string own, other, scenario, source;

    void SetUp() override
    {
        own = dir.file("own");
        other = dir.file("other");
        kvtest::WriteFile(own, ElfHeader(Is64BitBuild()));
        kvtest::WriteFile(other, ElfHeader(!Is64BitBuild()));
        mkdir(dir.file("eula").c_str(), 0755);
        kvtest::WriteFile(dir.file("eula/en"), "Licence <img src=./p.png>\n");
        kvtest::WriteFile(dir.file("eula/p.png"),
                          kvtest::ReadFile(kvtest::SourceDir() + "/tests/data/documents/rows.png"));
        kvtest::WriteFile(dir.file("eula/index"), "ENG = \"./en\"\n");
        source = dir.file("data.txt");
        kvtest::WriteFile(source, "data\n");
        scenario = dir.file("s.scn");
        kvtest::WriteFile(scenario, "[General]\nlangs = ENG\n[Software]\ncodename = \"c\"\neula = \"" +
                                        dir.file("eula/index") + "\"\n[Install]\n\"" + source +
                                        "\" = $pgm \"data.txt\"\n");
    }

    std::string Make(const std::string& target, i32& rc, const std::string& otherBuild)
    {
        return pkgtest::CaptureStdout(
            [&] { rc = MakeVerb(own.c_str(), scenario.c_str(), target.c_str(), otherBuild.c_str()); });
    }
};

TEST_F(MakeFromScenario, BuildsOfTheWrongArchitectureAreRefused)
{
    i32 rc = -1;
    std::string out = Make(dir.file("inst"), rc, other);
    EXPECT_EQ(rc, kMakeDone) << out;
    const std::string i386 = Is64BitBuild() ? other : own;
    const std::string x64 = Is64BitBuild() ? own : other;
    // The own build given again as the other one.
    out = Make(dir.file("inst2"), rc, own);
    EXPECT_EQ(rc, kMakeFailed);
    const std::string wrong = Is64BitBuild() ? "(e) Invalid 32bit binary: " + own + "\n" + own + ": is an x86-64"
                                             : "(e) Invalid 64bit binary: " + own + "\n" + own + ": is an i386";
    EXPECT_NE(out.find(wrong), std::string::npos) << out;
    // Any other file.
    kvtest::WriteFile(dir.file("text"), "#!/bin/sh\n");
    out = Make(dir.file("inst2"), rc, dir.file("text"));
    EXPECT_EQ(rc, kMakeFailed);
    EXPECT_NE(out.find(dir.file("text") + ": is not a program"), std::string::npos) << out;
    // A missing build.
    out = Make(dir.file("inst2"), rc, dir.file("gone"));
    EXPECT_EQ(rc, kMakeFailed);
    EXPECT_NE(out.find(dir.file("gone") + ": no such file\n"), std::string::npos) << out;
    EXPECT_EQ(GetPathType(dir.file("inst2").c_str()), (u32)kPathMissing);
}

// The same inputs give the same installer, byte for byte: nothing of the
// time or the place of the build goes into it.
TEST_F(MakeFromScenario, SameInputsGiveTheSameBytes)
{
    i32 rc = -1;
    Make(dir.file("first"), rc, other);
    ASSERT_EQ(rc, kMakeDone);
    sleep(1);
    Make(dir.file("second"), rc, other);
    ASSERT_EQ(rc, kMakeDone);
    const std::string first = kvtest::ReadFile(dir.file("first"));
    EXPECT_GT(first.size(), 0u);
    EXPECT_TRUE(first == kvtest::ReadFile(dir.file("second")));
}

// A document that does not compile is told in one line after make's
// fixed text, at the first byte of the fault in its own file, with words on
// what it is about; a page that is missing names the index file and the
// language.
TEST_F(MakeFromScenario, DocumentErrorsInOneLine)
{
    const std::string scn = kvtest::ReadFile(scenario);
    const std::string en = dir.file("eula/en"), index = dir.file("eula/index");
    struct {
        std::string en;
        std::string index;
        std::string scenarioEnd; // appended to the scenario
        std::string words;
    } cases[] = {
        {"Licence\n<b>bold</i>\n", "", "",
         "error code 21!\n" + en +
             ":2:8: close tag mismatch: </i> where </b> is expected, to close the <b> of line 2, column 1\n"},
        {"<text a=j\n  f=courier,12>x</text>", "", "",
         "error code 21!\n" + en +
             ":2:5: bad font face name: f=courier,12: \"courier\" is no face (the faces are std, fixed, kor, verd, "
             "luci, chi and twn)\n"},
        {"x <img src=./gone.png>", "", "",
         "error code 21!\n" + en + ":1:12: unable to open IMG: " + dir.file("eula/gone.png") +
             ": No such file or directory\n"},
        {"", "ENG = \"./en\"\nFR = \"./fr\"\n", "",
         "error code 21!\n" + index +
             ":2:1: invalid lang code: \"FR\" is no language code (the codes are ENG, DEU, JPN, KOR, FRA, UKR, ESP, "
             "CHN, TWN, TUR, POR, POL and INV, in any case)\n"},
        {"", "", "[General]\nlangs = DEU\n",
         "error code 12!\n" + scenario +
             ":5: the licence agreement has no page for DEU: add a line DEU = \"PATH\" to its index file " + index +
             "\n"},
    };
    for (auto& c : cases) {
        kvtest::WriteFile(en, c.en.empty() ? "Licence\n" : c.en);
        kvtest::WriteFile(index, c.index.empty() ? "ENG = \"./en\"\n" : c.index);
        kvtest::WriteFile(scenario, scn + c.scenarioEnd);
        i32 rc = -1;
        const std::string out = Make(dir.file("inst"), rc, other);
        EXPECT_EQ(rc, kMakeFailed);
        const std::string head = "(i) Loading scenario... ERROR:\n - at line ";
        ASSERT_EQ(out.rfind(head, 0), 0u) << out;
        EXPECT_EQ(out.substr(out.find(": ", head.size()) + 2), c.words) << out;
    }
    kvtest::WriteFile(scenario, scn);
}

// A warning does not stop the build: it follows "OK!" and the installer
// is made.
TEST_F(MakeFromScenario, WarningsFollowTheScenarioLine)
{
    const std::string scn = kvtest::ReadFile(scenario);
    kvtest::WriteFile(scenario, scn + "[Run]\n\"go\" = $pgm \"bin/tool\"\n");
    i32 rc = -1;
    const std::string out = Make(dir.file("inst"), rc, other);
    kvtest::WriteFile(scenario, scn);
    EXPECT_EQ(rc, kMakeDone) << out;
    EXPECT_EQ(out.rfind("(i) Loading scenario... OK!\n" + scenario +
                            ":9: warning: the run item's command $pgm \"bin/tool\" is installed by no [Install] line: "
                            "nothing will be there after an installation\n(i) Using [",
                        0),
              0u)
        << out;
}

// No file the build reads may be the target, whatever name the target
// gives it: the scenario, a document's index, markup or picture, an
// install source or a build. The reason names which input it is.
TEST_F(MakeFromScenario, TargetMayNotBeAnInput)
{
    const std::string i386 = Is64BitBuild() ? other : own;
    const std::string x64 = Is64BitBuild() ? own : other;
    struct {
        std::string target;
        std::string what;
    } cases[] = {
        {scenario, "the scenario"},
        {dir.file("eula/index"), "the index file of the licence agreement"},
        {dir.file("eula/en"), "the ENG markup file of the licence agreement"},
        {dir.file("eula/p.png"), "a picture of the ENG page of the licence agreement"},
        {source, "an install source of " + scenario + ":7"},
        {i386, "the i386 build"},
        {x64, "the x86-64 build"},
    };
    for (auto& c : cases) {
        unlink(dir.file("via-link").c_str());
        ASSERT_EQ(symlink(c.target.c_str(), dir.file("via-link").c_str()), 0);
        const std::string before = kvtest::ReadFile(c.target);
        for (const std::string& target : {c.target, dir.file("via-link")}) {
            i32 rc = -1;
            const std::string out = Make(target, rc, other);
            EXPECT_EQ(rc, kMakeFailed);
            EXPECT_NE(out.find("(e) Creating target failed: " + target + "\n" + target + ": is the same file as " +
                               c.what + " (" + c.target + "); choose another target\n"),
                      std::string::npos)
                << out;
            EXPECT_EQ(kvtest::ReadFile(c.target), before) << target;
        }
    }
}

// The sources are read as the installer is written: one that is gone or
// changed since the scenario was read fails the build, naming the file, and
// no installer is left behind.
TEST_F(MakeFromScenario, SourceChangedAfterTheScenarioWasReadFails)
{
    const std::string i386 = Is64BitBuild() ? other : own;
    const std::string x64 = Is64BitBuild() ? own : other;
    const struct {
        const char* name;
        bool remove;
        const char* why;
    } cases[] = {
        {"removed", true, ": No such file or directory\n"},
        {"rewritten", false, ": the file changed while it was packed\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        kvtest::WriteFile(source, "data\n");
        sSoftPackage pkg;
        i32 line = 0;
        ASSERT_EQ(ParseScenario(pkg, scenario.c_str(), line), kScnOk);
        if (c.remove)
            unlink(source.c_str());
        else
            kvtest::WriteFile(source, "other data\n");
        i32 rc = -1;
        const std::string target = dir.file("inst");
        const std::string out = pkgtest::CaptureStdout(
            [&] { rc = WriteInstaller(pkg, target.c_str(), x64.c_str(), i386.c_str(), kInstallerScript); });
        EXPECT_EQ(rc, kMakeFailed);
        EXPECT_NE(out.find("(e) Reading " + source + " failed\n" + source + c.why), std::string::npos) << out;
        EXPECT_EQ(GetPathType(target.c_str()), (u32)kPathMissing);
    }
}

TEST_F(InstallerFile, MakeTexts)
{
    struct {
        std::string scenario;
        std::string text;
    } cases[] = {
        {"", "(i) Loading scenario... FAIL (No source file)\n$S: the scenario cannot be opened: No such file or "
             "directory\n"},
        {"[General]\nlangs = ENG\n[Generale]\n",
         "(i) Loading scenario... ERROR:\n - at line 2: Unknown section!\n$S:3: unknown section [Generale] (the "
         "sections are [General], [Software], [Strings], [Install], [Menu], [Settings], [Run] and [Deprecates], "
         "written with this case)\n"},
        {"[General]\nlangs = ENG\nlangs ENG\n", "(i) Loading scenario... ERROR:\n - at line 2: error code 6!\n"
                                                "$S:3: langs must be followed by \"=\" and language codes\n"},
        {"[General]\nlangs = ENG\n", "(i) Loading scenario... ERROR:\n - at line -1: error code 10!\n"
                                     "$S: the package has no codename: add codename = \"...\" under [Software]\n"},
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
        std::string text = c.text;
        text.replace(text.find("$S"), 2, path);
        EXPECT_EQ(out, text);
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
        for (const char* tool : {"readlink", "mktemp", "dd", "sha256sum", "chmod", "which", "rm"}) {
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

// Ctrl-C while the manager runs under sudo: root's X access is taken back
// and the extracted program removed all the same.
TEST_F(InstallerRun, InterruptTakesBackXAccess)
{
    Tool("sudo", "echo \"sudo $*\" >> \"$LOG\"\n[ \"$2\" = version ] && exit 0\nkill -INT $PPID\nsleep 1\nexit 130");
    std::string out;
    EXPECT_EQ(Run("x86_64", out), 130) << out;
    const std::string l = kvtest::ReadFile(log);
    EXPECT_EQ(l.find("xhost +SI:localuser:root\n"), 0u) << l;
    EXPECT_EQ(l.substr(l.size() - 25), "xhost -SI:localuser:root\n") << l;
    EXPECT_EQ(out.find("Software Manager is exited"), std::string::npos) << out;
    EXPECT_TRUE(TempIsEmpty());
}

// A failed extraction stops before anything is started.
TEST_F(InstallerRun, FailedExtractionStops)
{
    Tool("sudo", "echo \"sudo $*\" >> \"$LOG\"\nexec \"$@\"");
    unlink((bin + "/dd").c_str());
    Tool("dd", "exit 1");
    std::string out;
    EXPECT_EQ(Run("x86_64", out), 1);
    EXPECT_NE(out.find("Unpacking software manager...\nFailed unpacking Software Manager\n"
                       "Re-download package from the vendor!\n"),
              std::string::npos)
        << out;
    EXPECT_EQ(kvtest::ReadFile(log), "");
    EXPECT_TRUE(TempIsEmpty());
}

// A build damaged in the installer (a byte changed, or the installer cut
// short inside it) is never started: the script compares the extracted
// program's SHA-256 with the one make wrote and stops.
TEST_F(InstallerRun, DamagedBuildIsNotStarted)
{
    Tool("sudo", "echo \"sudo $*\" >> \"$LOG\"\nexec \"$@\"");
    const std::string good = kvtest::ReadFile(installer);
    const size_t S = (strlen(kInstallerScript) + 31) / 32;
    struct {
        const char* what;
        const char* arch;
        std::string bytes;
    } cases[] = {
        {"x86-64 build byte", "x86_64", good},
        {"i386 build byte", "i686", good},
        {"cut in the x86-64 build", "x86_64", good.substr(0, 32 * S + 100)},
    };
    cases[0].bytes[32 * S + 40] ^= 0x01;
    cases[1].bytes[32 * (S + 5) + 60] ^= 0x20;
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        kvtest::WriteFile(installer, c.bytes);
        unlink(log.c_str());
        std::string out;
        EXPECT_EQ(Run(c.arch, out), 1);
        EXPECT_NE(out.find("Unpacking software manager...\nThe unpacked Software Manager is damaged\n"
                           "Re-download package from the vendor!\n"),
                  std::string::npos)
            << out;
        EXPECT_EQ(out.find(" build: "), std::string::npos) << "a damaged build ran: " << out;
        EXPECT_EQ(kvtest::ReadFile(log).find("sudo"), std::string::npos);
        EXPECT_TRUE(TempIsEmpty());
    }
    // The same installer whole runs.
    kvtest::WriteFile(installer, good);
    std::string out;
    EXPECT_EQ(Run("i686", out), 5) << out;
}

// The digest a script holds for each build is read back from the
// installer's first bytes; files that are no installer, or whose script
// has no digest, hold none.
TEST_F(InstallerFile, DigestReadBack)
{
    sSoftPackage pkg;
    pkgtest::BuildRich(pkg);
    i32 rc = -1;
    Make(pkg, dir.file("inst"), rc);
    ASSERT_EQ(rc, kMakeDone);
    i64 f[5];
    ASSERT_TRUE(ComputeInstallerFields((i64)strlen(kInstallerScript), 150, 128, f));
    for (bool is64 : {true, false}) {
        cFileIO file;
        ASSERT_TRUE(file.OpenRegular(dir.file("inst").c_str()));
        u8 wanted[kInstallerDigestSize], have[kInstallerDigestSize];
        EXPECT_EQ(ReadInstallerBuildDigest(&file, f[0], is64, wanted), kBuildDigestFound);
        cFileIO build;
        ASSERT_TRUE(build.OpenRegular((is64 ? x64 : i386).c_str()));
        ASSERT_TRUE(HashEmbeddedBuild(&build, have));
        EXPECT_EQ(memcmp(wanted, have, sizeof have), 0) << is64;
        // A package at offset 0 has no script.
        EXPECT_EQ(ReadInstallerBuildDigest(&file, 0, is64, wanted), kBuildDigestNone);
    }
    struct {
        const char* what;
        std::string head;
        i32 result;
    } cases[] = {
        {"a package", "VRKSOPKG...", kBuildDigestNone},
        {"a script without digests", "#!/bin/sh\nexport src_pos=\"000000046\";\n", kBuildDigestNone},
        {"an unfilled digest", std::string("#!/bin/sh\nexport src_sha256=\"") + KV_INSTALLER_DIGEST_X64 + "\";\n",
         kBuildDigestMalformed},
        {"a digest cut short", "#!/bin/sh\nexport src_sha256=\"0123abcd\";\n", kBuildDigestMalformed},
    };
    for (auto& c : cases) {
        kvtest::WriteFile(dir.file("other"), c.head + std::string(200, '#'));
        cFileIO file;
        ASSERT_TRUE(file.OpenRegular(dir.file("other").c_str()));
        u8 digest[kInstallerDigestSize];
        EXPECT_EQ(ReadInstallerBuildDigest(&file, 150, true, digest), c.result) << c.what;
    }
}

} // namespace
