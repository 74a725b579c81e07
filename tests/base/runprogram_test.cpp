#include "base/desktopopen.h"

#include "processhelpers.h"
#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using kvtest::TempDir;

std::vector<std::string> Words(const sCommandWords& w)
{
    std::vector<std::string> out;
    for (i64 i = 0; i + 1 < w.argv.count; ++i)
        out.push_back(w.argv.data[i]);
    return out;
}

// Everything the child writes to its output until it ends.
std::string ReadAll(int fd)
{
    std::string out;
    char buf[512];
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        out.append(buf, (size_t)n);
    }
    close(fd);
    return out;
}

// Runs the line with its output read; the output, or "<not started>".
std::string Output(const std::string& line, int* exitStatus = nullptr)
{
    int fd = -1;
    pid_t pid = RunProgram(line.c_str(), 0, &fd);
    if (pid < 0)
        return "<not started>";
    std::string out = ReadAll(fd);
    int status = WaitForProgram(pid, 5000);
    if (exitStatus)
        *exitStatus = status;
    return out;
}

TEST(RunProgram, SplitsCommandLines)
{
    struct Case {
        const char* line;
        std::vector<std::string> words; // empty: refused
    };
    const Case cases[] = {
        {"/bin/prog -a b", {"/bin/prog", "-a", "b"}},
        {"  \t/bin/prog\t\tx  ", {"/bin/prog", "x"}},
        {"\"/opt/My App/run\" --go", {"/opt/My App/run", "--go"}},
        {"a\"b c\"d", {"ab cd"}},
        {"\"x\\\"y\" \"back\\\\slash\"", {"x\"y", "back\\slash"}},
        {"\"\" end", {"", "end"}},
        {"out\\side \"in\\side\"", {"out\\side", "inside"}},
        {"$HOME *.txt `id` $(id) a;b|c>d", {"$HOME", "*.txt", "`id`", "$(id)", "a;b|c>d"}},
        {"'single quotes' stay", {"'single", "quotes'", "stay"}},
        {"\"unclosed", {}},
        {"\"ends in escape\\", {}},
        {"a \"b\\\"", {}},
        {"", {}},
        {" \t ", {}},
    };
    for (const Case& c : cases) {
        sCommandWords w;
        bool ok = SplitCommandLine(c.line, w);
        EXPECT_EQ(ok, !c.words.empty()) << c.line;
        if (ok) {
            EXPECT_EQ(Words(w), c.words) << c.line;
            EXPECT_EQ(w.argv.data[w.argv.count - 1], nullptr);
        }
    }
    sCommandWords w;
    EXPECT_FALSE(SplitCommandLine(nullptr, w));
}

// The words reach the program as they are: nothing of the line is read by
// a shell.
TEST(RunProgram, PassesWordsWithoutShell)
{
    TempDir dir;
    std::string marker = dir.file("marker");
    std::string line = "/usr/bin/printf \"[%s]\" \"a  b\" '$HOME' \"$(touch " + marker + ")\" ;id";
    EXPECT_EQ(Output(line), "[a  b]['$HOME'][$(touch " + marker + ")][;id]");
    EXPECT_NE(access(marker.c_str(), F_OK), 0);
}

TEST(RunProgram, ReportsStartFailures)
{
    TempDir dir;
    std::string plain = dir.file("plain");
    kvtest::WriteFile(plain, "#!/bin/sh\necho ran\n");
    chmod(plain.c_str(), 0644);
    const char* const lines[] = {
        "printf x",             // no search path
        "/nonexistent/program", // missing
        "\"/usr/bin/printf",    // unclosed quote
        "",                     // no words
    };
    for (const char* line : lines) {
        int fd = 7;
        EXPECT_EQ(RunProgram(line, 0, &fd), -1) << line;
        EXPECT_EQ(fd, -1) << line;
    }
    EXPECT_EQ(RunProgram(plain.c_str(), 0, nullptr), -1) << "not executable";
    EXPECT_EQ(RunProgramArgv(nullptr, 0, nullptr), -1);
    // A failed start leaves no child behind (checked in a process of its
    // own, which has no other children).
    pid_t pid = fork();
    if (pid == 0) {
        bool none = RunProgram("/nonexistent/program", 0, nullptr) == -1 && RunProgram(plain.c_str(), 0, nullptr) == -1;
        errno = 0;
        _exit(none && waitpid(-1, nullptr, WNOHANG) == -1 && errno == ECHILD ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

// The child gets none of the program's descriptors from 3 up; without an
// output pipe it writes to the program's own standard output.
TEST(RunProgram, ClosesDescriptorsAndKeepsOutput)
{
    int fd = open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(dup2(fd, 9), 9);
    std::string probe = "/bin/sh -c \"for f in 3 4 5 9; do [ -e /dev/fd/$f ] && echo open $f; done; echo done\"";
    EXPECT_EQ(Output(probe), "done\n");
    close(9);
    close(fd);

    TempDir dir;
    std::string log = dir.file("log");
    int saved = dup(1);
    int logFd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(logFd, 0);
    dup2(logFd, 1);
    pid_t pid = RunProgram("/usr/bin/printf direct", 0, nullptr);
    dup2(saved, 1);
    close(saved);
    close(logFd);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForProgram(pid, 5000), 0);
    EXPECT_EQ(kvtest::ReadFile(log), "direct");
}

TEST(RunProgram, WaitsWithinTimeOut)
{
    int status = -2;
    EXPECT_EQ(Output("/bin/sh -c \"echo bye; exit 3\"", &status), "bye\n");
    EXPECT_EQ(status, 3);
    EXPECT_EQ(Output("/bin/sh -c \"kill -9 $$\"", &status), "");
    EXPECT_EQ(status, -1) << "killed by a signal";

    pid_t pid = RunProgram("/bin/sleep 30", 0, nullptr);
    ASSERT_GT(pid, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForProgram(pid, 200), -1);
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(ms, 190);
    EXPECT_LT(ms, 5000);
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "the child was reaped";
    EXPECT_EQ(errno, ECHILD);
    EXPECT_EQ(WaitForProgram(-1, 10), -1);
    // Without a time limit it waits for as long as the program runs.
    pid = RunProgram("/bin/sh -c \"sleep 0.3; exit 4\"", 0, nullptr);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForProgram(pid, -1), 4);
}

// Run by root for the user who invoked it, the program runs as that user
// (groups, HOME, USER, LOGNAME) or not at all; without the flag it runs as
// root. An ordinary user runs it as itself.
TEST(RunProgram, AsInvokingUserInSandbox)
{
    if (!getenv("KV_IN_SANDBOX"))
        GTEST_SKIP() << "runs inside tools/sandbox-root (see tests/e2e/base_sandbox.sh)";
    struct Case {
        const char* sudoUid;
        const char* pkexecUid;
        u32 flags;
        const char* seen; // null: not started
    };
    const Case cases[] = {
        {"65534", nullptr, kRunAsInvokingUser, "65534 65534 [65534] /nonexistent nobody nobody"},
        {nullptr, "65534", kRunAsInvokingUser, "65534 65534 [65534] /nonexistent nobody nobody"},
        {"65534", nullptr, 0, "0 0 [0] /root root root"},
        {nullptr, nullptr, kRunAsInvokingUser, "0 0 [0] /root root root"},
        {nullptr, "3999999", kRunAsInvokingUser, nullptr}, // no such user
        {"65534x", nullptr, kRunAsInvokingUser, nullptr},
    };
    for (const Case& c : cases) {
        int pipeFd[2];
        ASSERT_EQ(pipe(pipeFd), 0);
        pid_t pid = fork();
        if (pid == 0) {
            close(pipeFd[0]);
            clearenv();
            setenv("PATH", "/usr/bin:/bin", 1);
            setenv("HOME", "/root", 1);
            setenv("USER", "root", 1);
            setenv("LOGNAME", "root", 1);
            if (c.sudoUid) {
                setenv("SUDO_UID", c.sudoUid, 1);
                setenv("SUDO_GID", "65534", 1);
            }
            if (c.pkexecUid)
                setenv("PKEXEC_UID", c.pkexecUid, 1);
            int fd = -1;
            pid_t child = RunProgram("/bin/sh -c \"echo $(id -u) $(id -g) [$(id -G)] $HOME $USER $LOGNAME\"", c.flags,
                                     &fd);
            if (child < 0)
                _exit(1);
            std::string out = ReadAll(fd);
            ssize_t ignored = write(pipeFd[1], out.data(), out.size());
            (void)ignored;
            _exit(WaitForProgram(child, 5000) == 0 ? 0 : 2);
        }
        close(pipeFd[1]);
        std::string out = ReadAll(pipeFd[0]);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.seen ? 0 : 1)
            << (c.sudoUid ? c.sudoUid : "") << (c.pkexecUid ? c.pkexecUid : "");
        EXPECT_EQ(out, c.seen ? std::string(c.seen) + "\n" : "");
    }
    // An ordinary user is never switched.
    EXPECT_TRUE(kvtest::RunAsNobody([] {
        setenv("SUDO_UID", "0", 1);
        EXPECT_EQ(Output("/usr/bin/id -u"), "65534\n");
    }));
}

// Under raised privileges the working folder never chooses what runs: a
// relative path is refused for root and run for an ordinary user.
TEST(RunProgram, RelativePathOnlyWithoutPrivileges)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "needs root";
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    kvtest::WriteFile(dir.file("tool"), "#!/bin/sh\necho tool ran\n");
    chmod(dir.file("tool").c_str(), 0755);
    std::string folder = dir.path();
    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0)
            _exit(3);
        _exit(Output("./tool") == "<not started>" && Output("tool") == "<not started>" ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "root ran a relative path";
    EXPECT_TRUE(kvtest::RunAsNobody([folder] {
        ASSERT_EQ(chdir(folder.c_str()), 0);
        EXPECT_EQ(Output("./tool"), "tool ran\n");
    }));
}

} // namespace
