#include "base/desktopopen.h"
#include "base/fileio.h"

#include "processhelpers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using kvtest::TempDir;

// A folder of stand-in openers that write their name and arguments to a
// log and end with $KV_OPEN_STATUS.
struct FakeDesktop {
    TempDir dir;
    std::string bin, log;

    FakeDesktop()
    {
        bin = dir.file("bin");
        log = dir.file("log");
        mkdir(bin.c_str(), 0755);
        chown(dir.path().c_str(), kvtest::kNobody, kvtest::kNobody);
    }
    void Install(const std::string& name, const std::string& folder = "")
    {
        std::string p = (folder.empty() ? bin : folder) + "/" + name;
        kvtest::WriteFile(p, "#!/bin/sh\necho \"${0##*/} $*\" >> \"$KV_OPEN_LOG\"\nexit ${KV_OPEN_STATUS:-0}\n");
        chmod(p.c_str(), 0755);
    }
    std::string Log() const { return kvtest::ReadFile(log); }
    // Runs the check as an ordinary user with only the stand-ins on PATH.
    bool Run(const char* session, const std::function<void()>& check)
    {
        std::string b = bin, l = log;
        return kvtest::RunAsNobody([&] {
            setenv("PATH", b.c_str(), 1);
            setenv("KV_OPEN_LOG", l.c_str(), 1);
            if (session)
                setenv("DESKTOP_SESSION", session, 1);
            else
                unsetenv("DESKTOP_SESSION");
            check();
        });
    }
};

bool NeedRoot()
{
    return geteuid() == 0;
}

TEST(DesktopOpen, DesktopKinds)
{
    EXPECT_EQ(DesktopKindOf("kde"), kDesktopKde);
    EXPECT_EQ(DesktopKindOf("gnome"), kDesktopGnome);
    EXPECT_EQ(DesktopKindOf("kde-plasma"), kDesktopOther);
    EXPECT_EQ(DesktopKindOf("KDE"), kDesktopOther);
    EXPECT_EQ(DesktopKindOf(nullptr), kDesktopOther);
}

TEST(DesktopOpen, OpenerOrderByDesktop)
{
    if (!NeedRoot())
        GTEST_SKIP() << "needs root to run as an ordinary user";
    FakeDesktop d;
    for (const char* n : {"xdg-open", "gnome-open", "kfmclient"})
        d.Install(n);
    std::string page = d.dir.file("page.html");
    kvtest::WriteFile(page, "<p>");
    chmod(page.c_str(), 0644);

    EXPECT_TRUE(d.Run("gnome", [&] {
        EXPECT_EQ(GetDesktopKind(), kDesktopGnome);
        EXPECT_TRUE(OpenWithDesktop(page.c_str()));
    }));
    EXPECT_EQ(d.Log(), "gnome-open " + page + "\n");
    unlink(d.log.c_str());
    EXPECT_TRUE(d.Run("kde", [&] { EXPECT_TRUE(OpenWithDesktop("https://example.org/a b")); }));
    EXPECT_EQ(d.Log(), "xdg-open https://example.org/a b\n");
    unlink(d.log.c_str());

    unlink((d.bin + "/xdg-open").c_str());
    unlink((d.bin + "/gnome-open").c_str());
    EXPECT_TRUE(d.Run(nullptr, [&] { EXPECT_TRUE(OpenWithDesktop("mailto:someone@example.org")); }));
    EXPECT_EQ(d.Log(), "kfmclient exec mailto:someone@example.org\n");
    unlink(d.log.c_str());

    // The opener's failure is the answer; with no opener the answer is
    // false and nothing is started.
    EXPECT_TRUE(d.Run("kde", [&] {
        setenv("KV_OPEN_STATUS", "4", 1);
        EXPECT_FALSE(OpenWithDesktop(page.c_str()));
    }));
    unlink((d.bin + "/kfmclient").c_str());
    unlink(d.log.c_str());
    EXPECT_TRUE(d.Run("gnome", [&] { EXPECT_FALSE(OpenWithDesktop(page.c_str())); }));
    EXPECT_EQ(d.Log(), "");
}

TEST(DesktopOpen, NamesNeverReachAShell)
{
    if (!NeedRoot())
        GTEST_SKIP() << "needs root to run as an ordinary user";
    FakeDesktop d;
    d.Install("xdg-open");
    std::string marker = d.dir.file("marker");
    std::string dash = d.dir.file("-dashed");
    kvtest::WriteFile(dash, "x");
    chmod(dash.c_str(), 0644);
    EXPECT_TRUE(d.Run("kde", [&] {
        EXPECT_FALSE(OpenWithDesktop(nullptr));
        EXPECT_FALSE(OpenWithDesktop(""));
        // Not a path: command lines are not run.
        EXPECT_FALSE(OpenWithDesktop(("touch " + marker).c_str()));
        EXPECT_FALSE(OpenWithDesktop(("\"touch " + marker).c_str()));
        EXPECT_FALSE(OpenWithDesktop(("$(touch " + marker + ")").c_str()));
        // Web addresses of other schemes are not handed on.
        EXPECT_FALSE(OpenWithDesktop("javascript:alert(1)"));
        EXPECT_FALSE(OpenWithDesktop("ftp://example.org/x"));
        EXPECT_FALSE(OpenWithDesktop("/no/such/file"));
        EXPECT_TRUE(OpenWithDesktop("HTTP://example.org/?q=$(id)"));
        EXPECT_TRUE(OpenWithDesktop("file:///etc/hostname"));
        // A relative name that begins with "-" is no option of the opener.
        ASSERT_EQ(chdir(d.dir.path().c_str()), 0);
        EXPECT_TRUE(OpenWithDesktop("-dashed"));
    }));
    EXPECT_EQ(GetPathType(marker.c_str()), (u32)kPathMissing);
    EXPECT_EQ(d.Log(), "xdg-open HTTP://example.org/?q=$(id)\nxdg-open file:///etc/hostname\nxdg-open ./-dashed\n");
}

TEST(DesktopOpen, ExecutablesAreStarted)
{
    if (!NeedRoot())
        GTEST_SKIP() << "needs root to run as an ordinary user";
    FakeDesktop d;
    d.Install("gnome-open");
    std::string slow = d.dir.file("slow.sh"), failing = d.dir.file("failing.sh"), ran = d.dir.file("ran");
    kvtest::WriteFile(slow, "#!/bin/sh\nPATH=/usr/bin:/bin\n: > \"" + ran + "\"\nsleep 0.3\n");
    kvtest::WriteFile(failing, "#!/bin/sh\nexit 3\n");
    chmod(slow.c_str(), 0755);
    chmod(failing.c_str(), 0755);
    std::string l = d.log, m = d.dir.file("missing");
    EXPECT_TRUE(d.Run("gnome", [&] {
        EXPECT_TRUE(OpenWithDesktop(slow.c_str())); // still running after 10 ms
        EXPECT_TRUE(RunExecutable(slow.c_str()));
        // Ended within 10 ms with a non-zero status: handed to the opener.
        // On a loaded machine the child may need longer than 10 ms and
        // count as running, so a few attempts are allowed.
        bool handedOn = false, refused = false;
        for (int i = 0; i < 10 && !handedOn; ++i) {
            EXPECT_TRUE(OpenWithDesktop(failing.c_str()));
            handedOn = kvtest::ReadFile(l).find("gnome-open " + failing + "\n") != std::string::npos;
        }
        for (int i = 0; i < 10 && !refused; ++i)
            refused = !RunExecutable(m.c_str());
        EXPECT_TRUE(handedOn);
        EXPECT_TRUE(refused);
        usleep(400 * 1000);
    }));
    EXPECT_EQ(GetPathType(ran.c_str()), (u32)kPathFile);
    EXPECT_EQ(d.Log().find(slow), std::string::npos); // a running program is not handed on
}

TEST(DesktopOpen, SearchPathAndShellCommands)
{
    FakeDesktop d;
    d.Install("kvtest-fake-opener");
    std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    setenv("PATH", (std::string("relative:") + d.bin).c_str(), 1);
    char found[4096];
    if (RunsWithRaisedPrivileges()) {
        // The environment does not steer what a privileged process runs.
        EXPECT_FALSE(FindProgram("kvtest-fake-opener", found, sizeof found));
        EXPECT_TRUE(FindProgram("sh", found, sizeof found));
    } else {
        EXPECT_TRUE(FindProgram("kvtest-fake-opener", found, sizeof found));
    }
    EXPECT_FALSE(FindProgram("/bin/sh", found, sizeof found));
    setenv("PATH", savedPath.c_str(), 1);
    if (NeedRoot()) {
        std::string b = d.bin;
        EXPECT_TRUE(kvtest::RunAsNobody([&] {
            setenv("PATH", ("relative:" + b).c_str(), 1);
            char f[4096];
            ASSERT_TRUE(FindProgram("kvtest-fake-opener", f, sizeof f));
            EXPECT_EQ(std::string(f), b + "/kvtest-fake-opener");
        }));
    }
    EXPECT_TRUE(RunShellCommand("exit 0"));
    EXPECT_FALSE(RunShellCommand("exit 3"));
    EXPECT_FALSE(RunShellCommand(nullptr));
    EXPECT_TRUE(WaitForChild(fork() ?: (_exit(0), 0)));
}

// Under raised privileges the openers come from the system's program
// folders: a stand-in in the sandbox's private /usr/bin.
TEST(DesktopOpen, PrivilegedOpenerInSandbox)
{
    if (!getenv("KV_IN_SANDBOX"))
        GTEST_SKIP() << "runs inside tools/sandbox-root (see tests/e2e/base_sandbox.sh)";
    FakeDesktop d;
    d.Install("xdg-open", "/usr/bin");
    std::string file = d.dir.file("doc.txt");
    kvtest::WriteFile(file, "x");
    int status = 0;
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DESKTOP_SESSION", "kde", 1);
        setenv("KV_OPEN_LOG", d.log.c_str(), 1);
        setenv("PATH", "/nonexistent", 1);
        _exit(OpenWithDesktop(file.c_str()) ? 0 : 1);
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(d.Log(), "xdg-open " + file + "\n");
}

} // namespace
