#include "base/conprocess.h"
#include "base/fatalsignal.h"
#include "base/job.h"

#include "testsupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

std::string Str(const _typebuf<unsigned char>& b)
{
    return std::string((const char*)b.data, (size_t)b.count);
}

// Reads until the text has come or two seconds have passed.
std::string ReadUntil(cConProcess& p, const std::string& want)
{
    std::string got;
    _typebuf<unsigned char> buf;
    for (int i = 0; i < 200 && got.find(want) == std::string::npos; ++i) {
        if (p.Read(buf))
            got += Str(buf);
        else
            usleep(10 * 1000);
    }
    return got;
}

bool WaitEnded(cConProcess& p)
{
    for (int i = 0; i < 200; ++i) {
        if (!p.IsRunning())
            return true;
        usleep(10 * 1000);
    }
    return false;
}

// A store into a page that is mapped without access: a real SIGSEGV that
// the undefined-behaviour checks of the sanitizer tree do not stop first.
__attribute__((noinline)) void TouchForbiddenPage()
{
    static volatile int* page = (volatile int*)mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    *page = 1;
}

volatile int quotient;

__attribute__((noinline, no_sanitize("undefined"))) void Divide(volatile int a, volatile int b)
{
    quotient = a / b;
}

// Runs fn in a child process; answers its wait status.
int InChild(const std::function<int()>& fn)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0)
        _exit(fn());
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

TEST(ConProcess, RunFeedAndRead)
{
    cConProcess p;
    EXPECT_FALSE(p.IsRunning());
    EXPECT_FALSE(p.Interrupt());
    EXPECT_TRUE(p.Terminate());
    _typebuf<unsigned char> buf;
    EXPECT_FALSE(p.Read(buf));

    ASSERT_TRUE(p.Start("cat"));
    EXPECT_TRUE(p.IsRunning());
    EXPECT_EQ(ReadUntil(p, "CMD>"), "CMD>");
    EXPECT_FALSE(p.Read(buf)); // nothing more waiting: no blocking
    // The pipes are not handed to other programs the process starts.
    EXPECT_TRUE(fcntl(p.readEnd, F_GETFD) & FD_CLOEXEC);
    EXPECT_TRUE(fcntl(p.writeEnd, F_GETFD) & FD_CLOEXEC);
    ASSERT_TRUE(p.Write("hello\n", 6));
    EXPECT_EQ(ReadUntil(p, "hello\n"), "hello\n");
    close(p.writeEnd); // end of its input: cat ends with 0
    p.writeEnd = -1;
    ASSERT_TRUE(WaitEnded(p));
    EXPECT_TRUE(WIFEXITED(p.exitStatus));
    EXPECT_EQ(WEXITSTATUS(p.exitStatus), 0);
    EXPECT_EQ(p.child, 0);

    ASSERT_TRUE(p.Start("cat"));
    EXPECT_TRUE(p.Interrupt());
    ASSERT_TRUE(WaitEnded(p));
    EXPECT_TRUE(WIFSIGNALED(p.exitStatus));
    ASSERT_TRUE(p.Start("cat"));
    EXPECT_TRUE(p.Terminate());
    EXPECT_EQ(p.child, 0);
    EXPECT_FALSE(p.IsRunning());
}

TEST(ConProcess, CommandsThatCannotRun)
{
    // A missing command, and a command line: nothing interprets it, so
    // "echo hi" is a program name that does not exist. Shells' 127.
    for (const char* command : {"no-such-command-kvtest", "echo hi"}) {
        cConProcess p;
        ASSERT_TRUE(p.Start(command)) << command;
        EXPECT_EQ(ReadUntil(p, "CMD>"), "CMD>");
        ASSERT_TRUE(WaitEnded(p));
        ASSERT_TRUE(WIFEXITED(p.exitStatus));
        EXPECT_EQ(WEXITSTATUS(p.exitStatus), kExitCannotRun) << command;
    }
    cConProcess p;
    EXPECT_FALSE(p.Start(nullptr));
    EXPECT_FALSE(p.Start(""));
}

TEST(FatalSignals, FaultsBecomeThrownSignalNumbers)
{
    int status = InChild([] {
        InstallFatalSignalHandlers();
        int caught = 0;
        for (int i = 0; i < 2; ++i) { // delivered again after the first
            try {
                TouchForbiddenPage();
            } catch (int s) {
                caught += s == SIGSEGV;
            }
        }
        try {
            Divide(7, 0);
        } catch (int s) {
            caught += s == SIGFPE;
        }
        return caught == 3 ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "the process did not survive the faults";
    EXPECT_EQ(WEXITSTATUS(status), 0);

    // On a thread that does not catch it the thrown number ends the
    // process, like any uncaught exception.
    status = InChild([] {
        InstallFatalSignalHandlers();
        std::thread t([] { TouchForbiddenPage(); });
        t.join();
        return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGABRT) << status;
}

// The handler reports the fault to the trace sink before it throws.
TEST(FatalSignals, FaultIsTraced)
{
    int status = InChild([] {
        struct Sink : cTraceSink {
            u32 level = 0, kind = 0, source = 0;
            uintptr_t value = 0;
            const void* object = nullptr;
            void Trace(u32 l, u32 k, const void* o, u32 s, uintptr_t, uintptr_t v) override
            {
                level = l, kind = k, object = o, source = s, value = v;
            }
        };
        Sink* sink = new Sink;
        SetTraceSink(sink, true);
        InstallFatalSignalHandlers();
        try {
            TouchForbiddenPage();
        } catch (int) {
        }
        bool ok = sink->level == 3 && sink->kind == 1 && sink->source == 3 && sink->value == (uintptr_t)SIGSEGV &&
                  sink->object != nullptr;
        SetTraceSink(nullptr, false);
        return ok ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(FatalSignals, ClosedPipeGivesAWriteError)
{
    int status = InChild([] {
        InstallFatalSignalHandlers();
        int fds[2];
        if (pipe(fds) != 0)
            return 2;
        close(fds[0]);
        ssize_t n = write(fds[1], "x", 1);
        return n == -1 && errno == EPIPE ? 0 : 1;
    });
    ASSERT_TRUE(WIFEXITED(status)) << "SIGPIPE ended the process";
    EXPECT_EQ(WEXITSTATUS(status), 0);
    struct sigaction old;
    ASSERT_EQ(sigaction(SIGHUP, nullptr, &old), 0);
    status = InChild([] {
        InstallFatalSignalHandlers();
        raise(SIGHUP);
        return 0;
    });
    EXPECT_TRUE(WIFEXITED(status));
}

} // namespace
