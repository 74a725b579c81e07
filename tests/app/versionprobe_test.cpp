// The version probe against small stub programs.
#include "app/versionprobe.h"
#include "../base/processhelpers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kvtest::TempDir;

// What the probe returns when it has no version to give: all 64 bits set.
const u64 kNone = ~(u64)0;

// Writes a shell script that can be started directly. The mode is set by chmod afterwards, so the
// umask cannot take bits away, which the tests of single permission bits depend on.
std::string Stub(TempDir& dir, const std::string& name, const std::string& body, mode_t mode = 0755)
{
    const std::string path = dir.file(name);
    kvtest::WriteFile(path, "#!/bin/sh\n" + body);
    chmod(path.c_str(), mode);
    return path;
}

TEST(VersionProbe, ReadsTheFirstLine)
{
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    struct Case {
        const char* body;
        u64 want;
    };
    // The first stub answers only when called with the single argument "version", so it checks the
    // command line as well. The others fix the format: sixteen hexadecimal digits of either case
    // at the very start of the first line, with later text, a missing line feed and the exit
    // status all ignored.
    const Case cases[] = {
        {"[ \"$1\" = version ] && [ $# = 1 ] && echo 0001000800000000\n", 0x0001000800000000ull},
        {"echo 00010008000000aB; echo FFFFFFFFFFFFFFFF\n", 0x00010008000000ABull},
        {"printf 0002000000000001\n", 0x0002000000000001ull}, // no line feed
        {"echo 0001000800000000trailing words; exit 3\n", 0x0001000800000000ull},
        {"echo 000100080000000\n", kNone},  // 15 digits
        {"echo 00010008000X0000\n", kNone}, // not hexadecimal
        {"echo ' 001000800000000'\n", kNone},
        {"echo\necho 0001000800000000\n", kNone}, // the first line counts
        {"exit 0\n", kNone},                      // silent
        {"echo 0001000800000000 >&2\n", kNone},   // not on its output
    };
    int n = 0;
    for (const Case& c : cases)
        EXPECT_EQ(ProbeInstalledManagerVersion(Stub(dir, "stub" + std::to_string(n++), c.body).c_str()), c.want)
            << c.body;
    // A folder of mode 0755 has execute bits too, so testing for those alone would let it through.
    EXPECT_EQ(ProbeInstalledManagerVersion(dir.path().c_str()), kNone) << "a folder";
    EXPECT_EQ(ProbeInstalledManagerVersion(dir.file("missing").c_str()), kNone);
    EXPECT_EQ(ProbeInstalledManagerVersion(Stub(dir, "plain", "echo 0001000800000000\n", 0644).c_str()), kNone)
        << "not executable";
    EXPECT_EQ(ProbeInstalledManagerVersion(nullptr), kNone);
}

// A program that never answers is killed once the time is up.
TEST(VersionProbe, GivesUpOnSilence)
{
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    const std::string pidFile = dir.file("pid");
    // exec keeps the process number, so the number written by $$ is that of the sleeping process
    // itself. Without it, sleep would be a child of the shell and could outlive it.
    const std::string stub = Stub(dir, "hang", "echo $$ > " + pidFile + "\nexec sleep 60\n");
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ProbeInstalledManagerVersion(stub.c_str()), kNone);
    auto s = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    // The lower bound shows that the probe really waited for an answer, with 100 ms allowed for
    // timing differences.
    EXPECT_GE(s, kVersionProbeTimeoutMs - 100);
    EXPECT_LT(s, kVersionProbeTimeoutMs + 3000);
    const pid_t pid = (pid_t)std::stoi(kvtest::ReadFile(pidFile));
    // Signal 0 sends nothing and just asks whether the process exists. A killed child that nobody
    // has waited for still exists in this sense, so the check also requires the probe to have
    // collected it.
    EXPECT_NE(kill(pid, 0), 0) << "the stub still runs";
}

// Under raised privileges only a root-owned file that nobody else can
// change is run.
TEST(VersionProbe, RootRunsOnlyRootsFiles)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempDir dir;
    // Others need search permission on the folder, because the last check reaches its stub as
    // another user.
    chmod(dir.path().c_str(), 0755);
    const std::string body = "echo 0001000800000000\n";
    EXPECT_EQ(ProbeInstalledManagerVersion(Stub(dir, "ok", body, 0755).c_str()), 0x0001000800000000ull);
    // This mode and the next each differ from the accepted 0755 by one bit, write permission for
    // the group (0775) and for others (0757).
    EXPECT_EQ(ProbeInstalledManagerVersion(Stub(dir, "group", body, 0775).c_str()), kNone);
    EXPECT_EQ(ProbeInstalledManagerVersion(Stub(dir, "others", body, 0757).c_str()), kNone);
    const std::string foreign = Stub(dir, "foreign", body, 0755);
    // Now only the owner differs from the accepted stub. The same file is refused to root and then
    // run for its owner below, so the refusal depends on who calls.
    ASSERT_EQ(chown(foreign.c_str(), kvtest::kNobody, kvtest::kNobody), 0);
    EXPECT_EQ(ProbeInstalledManagerVersion(foreign.c_str()), kNone);
    // An ordinary user runs its own files.
    EXPECT_TRUE(
        kvtest::RunAsNobody([&] { EXPECT_EQ(ProbeInstalledManagerVersion(foreign.c_str()), 0x0001000800000000ull); }));
}

} // namespace
