#include "base/desktopopen.h"
#include "base/fileio.h"

#include "processhelpers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <thread>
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
        // The scripts run as this user and must be able to create the log in the folder. The bin
        // folder keeps its owner and mode 0755, which is enough to run what is in it.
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
            // A null session means the variable is absent, which is not the same as an empty
            // value.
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
    // True when the process is root; the callers skip their test or a part of it otherwise.
    return geteuid() == 0;
}

TEST(DesktopOpen, DesktopKinds)
{
    EXPECT_EQ(DesktopKindOf("kde"), kDesktopKde);
    EXPECT_EQ(DesktopKindOf("gnome"), kDesktopGnome);
    // The name has to match as a whole and in lower case; everything else, null included, is the
    // "other" kind.
    EXPECT_EQ(DesktopKindOf("kde-plasma"), kDesktopOther);
    EXPECT_EQ(DesktopKindOf("KDE"), kDesktopOther);
    EXPECT_EQ(DesktopKindOf(nullptr), kDesktopOther);
}

TEST(DesktopOpen, OpenerOrderByDesktop)
{
    if (!NeedRoot())
        GTEST_SKIP() << "needs root to run as an ordinary user";
    FakeDesktop d;
    // All three are present at first, so the log shows which one is preferred and not merely which
    // one exists.
    for (const char* n : {"xdg-open", "gnome-open", "kfmclient"})
        d.Install(n);
    std::string page = d.dir.file("page.html");
    kvtest::WriteFile(page, "<p>");
    // Readable for the ordinary user but not executable, so the page goes to an opener and is not
    // started as a program.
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

    // With the first two gone the search falls through to kfmclient, which takes the word "exec"
    // before the address.
    unlink((d.bin + "/xdg-open").c_str());
    unlink((d.bin + "/gnome-open").c_str());
    EXPECT_TRUE(d.Run(nullptr, [&] { EXPECT_TRUE(OpenWithDesktop("mailto:someone@example.org")); }));
    EXPECT_EQ(d.Log(), "kfmclient exec mailto:someone@example.org\n");
    unlink(d.log.c_str());

    // The opener's failure is the answer; with no opener the answer is
    // false and nothing is started.
    EXPECT_TRUE(d.Run("kde", [&] {
        // Only kfmclient is left here. Its status 4 can become the answer only if OpenWithDesktop
        // waits for the opener to end.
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
    // This file would appear if one of the command lines below were carried out.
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
        // The scheme is recognised in any letter case, and "$(id)" must show up unexpanded in the
        // log.
        EXPECT_TRUE(OpenWithDesktop("HTTP://example.org/?q=$(id)"));
        // Accepted by OpenWithDesktop, whereas OpenUrl refuses file addresses.
        EXPECT_TRUE(OpenWithDesktop("file:///etc/hostname"));
        // A relative name that begins with "-" is no option of the opener.
        ASSERT_EQ(chdir(d.dir.path().c_str()), 0);
        // Passed on as "./-dashed", which names the same file but cannot be read as an option.
        EXPECT_TRUE(OpenWithDesktop("-dashed"));
    }));
    EXPECT_EQ(GetPathType(marker.c_str()), (u32)kPathMissing);
    // Exactly three lines, so none of the refused names reached the opener.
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
        // Stops at the first attempt that reaches the opener; the log may hold several lines by
        // then, so the line is searched for and not compared.
        for (int i = 0; i < 10 && !handedOn; ++i) {
            EXPECT_TRUE(OpenWithDesktop(failing.c_str()));
            handedOn = kvtest::ReadFile(l).find("gnome-open " + failing + "\n") != std::string::npos;
        }
        // A missing program is noticed only if the child fails within the short wait, hence the
        // same repeated attempts.
        for (int i = 0; i < 10 && !refused; ++i)
            refused = !RunExecutable(m.c_str());
        EXPECT_TRUE(handedOn);
        EXPECT_TRUE(refused);
        // Outlasts the 0.3 seconds the slow scripts sleep, so they are finished before the folder
        // is checked and removed.
        usleep(400 * 1000);
    }));
    EXPECT_EQ(GetPathType(ran.c_str()), (u32)kPathFile);
    EXPECT_EQ(d.Log().find(slow), std::string::npos); // a running program is not handed on
}

TEST(DesktopOpen, SearchPathAndShellCommands)
{
    FakeDesktop d;
    d.Install("kvtest-fake-opener");
    // Kept as a copy, since the setenv below replaces the value. The null check is needed because
    // a std::string cannot be built from a null pointer.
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
    // Only bare names are searched for; a name with a slash is refused even though the file
    // exists.
    EXPECT_FALSE(FindProgram("/bin/sh", found, sizeof found));
    setenv("PATH", savedPath.c_str(), 1);
    if (NeedRoot()) {
        std::string b = d.bin;
        EXPECT_TRUE(kvtest::RunAsNobody([&] {
            setenv("PATH", ("relative:" + b).c_str(), 1);
            char f[4096];
            ASSERT_TRUE(FindProgram("kvtest-fake-opener", f, sizeof f));
            // The match comes from the second PATH entry, and the full path is returned.
            EXPECT_EQ(std::string(f), b + "/kvtest-fake-opener");
        }));
    }
    EXPECT_TRUE(RunShellCommand("exit 0"));
    EXPECT_FALSE(RunShellCommand("exit 3"));
    EXPECT_FALSE(RunShellCommand(nullptr));
    // The parent gets the child's id from fork and passes it on. The child gets 0, takes the
    // right-hand side and leaves at once through _exit, without running the test program's exit
    // handlers; the ", 0" only gives the expression a value.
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
    // The child keeps the changed environment to itself. A failed expectation in it would not
    // reach the parent's test result, so the answer travels as exit status.
    pid_t pid = fork();
    if (pid == 0) {
        setenv("DESKTOP_SESSION", "kde", 1);
        setenv("KV_OPEN_LOG", d.log.c_str(), 1);
        // A PATH without the opener shows that a privileged process does not look there.
        setenv("PATH", "/nonexistent", 1);
        _exit(OpenWithDesktop(file.c_str()) ? 0 : 1);
    }
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(d.Log(), "xdg-open " + file + "\n");
}

TEST(DesktopOpen, OpenableUrlRules)
{
    const std::string longest = "https://example.org/" + std::string(kMaxOpenUrlLength - 20, 'a');
    struct Case {
        std::string url;
        bool ok;
    };
    const Case cases[] = {
        {"http://example.org", true},
        {"https://example.org/a/b?c=d&e=%20#f", true},
        {"HTTPS://Example.org/", true},
        {"http://user:pw@example.org:8080/x", true},
        {"http://[::1]:8080/", true},
        {"http://example.org?q", true},
        {"mailto:someone@example.org", true},
        {"MailTo:a@b?subject=Hello%20there", true},
        {"https://x/$(id);`id`|&*", true}, // never reaches a shell
        {longest, true},
        {longest + "a", false},
        {"", false},
        {"file:///etc/passwd", false},
        {"javascript:alert(1)", false},
        {"data:text/html,x", false},
        {"ftp://example.org/", false},
        {"/usr/bin/xterm", false},
        {"xterm", false},
        {"./http://x", false},
        {"-http://x", false},
        {"http:example.org", false},
        {"http:/example.org", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"http://?q", false},
        {"http://#f", false},
        {"http://user@/x", false},
        {"http://:80/", false},
        {"http://[]/", false},
        {"http://[::1/", false},
        {"http://[::1]x/", false},
        {"mailto:", false},
        {"https://example.org/a b", false},
        {" https://example.org/", false},
        {"https://example.org/\n", false},
        {"https://example.org/\t", false},
        {"https://example.org/\x7f", false},
        {"https://example.org/\xc3\xa9", false},
        {"https://example.org/\"", false},
        {"https://example.org/'", false},
        {"https://example.org/\\", false},
        {"https://example.org/<", false},
        {"https://example.org/>", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsOpenableUrl(c.url.c_str()), c.ok) << c.url;
    EXPECT_FALSE(IsOpenableUrl(nullptr));
    EXPECT_FALSE(OpenUrl(nullptr));
}

// The opener gets the address as one argument; refused addresses start
// nothing; an ordinary user's opener runs as that user whatever SUDO_UID
// says.
TEST(DesktopOpen, OpenUrlStartsTheOpener)
{
    if (!NeedRoot())
        GTEST_SKIP() << "needs root to run as an ordinary user";
    FakeDesktop d;
    d.Install("xdg-open");
    d.Install("kfmclient");
    // The opener may still be writing when OpenUrl returns, so the log is polled for up to 500 *
    // 10 ms = 5 seconds. After that the text is returned as it is, and the comparison reports what
    // is missing.
    auto waitLog = [&](size_t lines) {
        std::string got = d.Log();
        for (int i = 0; i < 500 && (size_t)std::count(got.begin(), got.end(), '\n') < lines; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            got = d.Log();
        }
        return got;
    };
    EXPECT_TRUE(d.Run("kde", [&] {
        setenv("SUDO_UID", "0", 1);
        setenv("SUDO_GID", "0", 1);
        EXPECT_FALSE(OpenUrl("file:///etc/passwd"));
        EXPECT_FALSE(OpenUrl("javascript:alert(1)"));
        EXPECT_FALSE(OpenUrl("/bin/sh"));
        EXPECT_TRUE(OpenUrl("https://example.org/?q=$(id)&r=`id`"));
    }));
    EXPECT_EQ(waitLog(1), "xdg-open https://example.org/?q=$(id)&r=`id`\n");
    unlink((d.bin + "/xdg-open").c_str());
    EXPECT_TRUE(d.Run("kde", [&] { EXPECT_TRUE(OpenUrl("mailto:someone@example.org")); }));
    // The log was not removed after the first run, so both lines are expected.
    EXPECT_EQ(waitLog(2), "xdg-open https://example.org/?q=$(id)&r=`id`\nkfmclient exec mailto:someone@example.org\n");
    // Without an opener nothing starts.
    unlink((d.bin + "/kfmclient").c_str());
    EXPECT_TRUE(d.Run("kde", [&] { EXPECT_FALSE(OpenUrl("https://example.org/")); }));
}

// A root process hands addresses to an opener running as the user who
// invoked it (sudo, pkexec), or to none when that user is unknown; the
// opener keeps DISPLAY, gets the user's HOME, USER and LOGNAME, the user's
// groups and none of the program's descriptors. The stand-in opener lives
// in the sandbox's private /usr/bin, where a root process looks.
TEST(DesktopOpen, OpenUrlAsInvokingUserInSandbox)
{
    if (!getenv("KV_IN_SANDBOX"))
        GTEST_SKIP() << "runs inside tools/sandbox-root (see tests/e2e/base_sandbox.sh)";
    FakeDesktop d;
    // The opener runs as root in some cases and as another user in others, and each must be able
    // to create the log here.
    chmod(d.dir.path().c_str(), 0777);
    const std::string recorder = "/usr/bin/xdg-open";
    kvtest::WriteFile(
        recorder,
        "#!/bin/sh\n"
        "fd=no; [ -e /dev/fd/9 ] && fd=yes\n"
        "echo \"$(id -u) $(id -g) [$(id -G)] $HOME $USER $LOGNAME $DISPLAY fd9=$fd $*\" >> \"$KV_OPEN_LOG\"\n");
    chmod(recorder.c_str(), 0755);
    // A null pointer leaves that variable unset; an empty log text goes with the cases that start
    // nothing.
    struct Case {
        const char* sudoUid;
        const char* sudoGid;
        const char* pkexecUid;
        bool started;
        std::string logged; // before the address
    };
    const std::string nobody = "65534 65534 [65534] /nonexistent nobody nobody :77 fd9=no";
    // Without any of the variables the opener runs as root itself. SUDO_UID counts only together
    // with SUDO_GID and must be a plain number; 4294967295 is (uid_t)-1, which system calls
    // reserve to mean "no id".
    const Case cases[] = {
        {nullptr, nullptr, nullptr, true, "0 0 [0] /root root root :77 fd9=no"},
        {"65534", "65534", nullptr, true, nobody},
        {nullptr, nullptr, "65534", true, nobody},
        {"65534", "65534", "0", true, nobody}, // sudo's word first
        {"0", "0", nullptr, true, "0 0 [0] /root root root :77 fd9=no"},
        {"65534", nullptr, nullptr, false, ""},
        {"65534x", "65534", nullptr, false, ""},
        {"-1", "65534", nullptr, false, ""},
        {"4294967295", "65534", nullptr, false, ""},
        {nullptr, nullptr, "3999999", false, ""}, // no such user
    };
    int n = 0;
    for (const Case& c : cases) {
        // Each opener creates its own log, because one left by root could not be written by the
        // next user.
        unlink(d.log.c_str());
        std::string url = "https://example.org/case" + std::to_string(n++);
        int status = 0;
        pid_t pid = fork();
        if (pid == 0) {
            // The test run may itself have been started through sudo, and its variables would
            // change the outcome.
            clearenv();
            setenv("DESKTOP_SESSION", "kde", 1);
            setenv("KV_OPEN_LOG", d.log.c_str(), 1);
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("HOME", "/root", 1);
            setenv("USER", "root", 1);
            setenv("LOGNAME", "root", 1);
            setenv("DISPLAY", ":77", 1);
            if (c.sudoUid)
                setenv("SUDO_UID", c.sudoUid, 1);
            if (c.sudoGid)
                setenv("SUDO_GID", c.sudoGid, 1);
            if (c.pkexecUid)
                setenv("PKEXEC_UID", c.pkexecUid, 1);
            int fd = open("/dev/null", O_RDONLY);
            // dup2 leaves the copy open across exec, so it stays out of the opener only if OpenUrl
            // closes it. Status 3 keeps a failed setup apart from the answers 0 and 1.
            if (fd < 0 || dup2(fd, 9) != 9)
                _exit(3);
            _exit(OpenUrl(url.c_str()) ? 0 : 1);
        }
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.started ? 0 : 1) << url;
        std::string got;
        for (int i = 0; i < 500 && got.empty() && c.started; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            got = d.Log();
        }
        // Nothing is expected here, so there is no line to wait for; the pause gives an opener
        // started by mistake time to write one.
        if (!c.started)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        EXPECT_EQ(d.Log(), c.started ? c.logged + " " + url + "\n" : "") << url;
    }
}

} // namespace
