// Helpers of the file, configuration and process tests: another process
// that holds a record lock, and running a check as an unprivileged user.
#ifndef KV_TESTS_BASE_PROCESSHELPERS_H
#define KV_TESTS_BASE_PROCESSHELPERS_H

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <grp.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace kvtest {

const char* const kPython = "/usr/bin/python3";

// A python3 process holding fcntl.lockf on bytes [start, start + length)
// of a file until the object goes away. Python's lock is the system's
// record lock taken by a program that is not ours.
class LockHolder {
public:
    LockHolder(const std::string& path, int start, int length)
    {
        // The holder may have ended already when it is told to let go.
        signal(SIGPIPE, SIG_IGN);
        int toChild[2], fromChild[2];
        if (pipe(toChild) != 0 || pipe(fromChild) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(toChild[0], 0);
            dup2(fromChild[1], 1);
            close(toChild[1]);
            close(fromChild[0]);
            std::string script =
                "import fcntl, sys\n"
                "f = open(sys.argv[1], 'r+b')\n"
                "try:\n"
                "    fcntl.lockf(f, fcntl.LOCK_EX | fcntl.LOCK_NB, int(sys.argv[3]), int(sys.argv[2]), 0)\n"
                "except OSError:\n"
                "    sys.stdout.write('busy\\n'); sys.exit(0)\n"
                "sys.stdout.write('locked\\n'); sys.stdout.flush()\n"
                "sys.stdin.readline()\n";
            std::string s = std::to_string(start), l = std::to_string(length);
            execl(kPython, kPython, "-c", script.c_str(), path.c_str(), s.c_str(), l.c_str(), (char*)nullptr);
            _exit(127);
        }
        close(toChild[0]);
        close(fromChild[1]);
        toChild_ = toChild[1];
        char line[16] = {0};
        ssize_t n = read(fromChild[0], line, sizeof line - 1);
        close(fromChild[0]);
        locked_ = n > 0 && std::string(line) == "locked\n";
    }
    ~LockHolder() { Release(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    bool locked() const { return locked_; }

    void Release()
    {
        if (toChild_ >= 0) {
            ssize_t ignored = write(toChild_, "\n", 1);
            (void)ignored;
            close(toChild_);
            toChild_ = -1;
        }
        if (pid_ > 0) {
            int status;
            while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            pid_ = -1;
        }
    }

private:
    pid_t pid_ = -1;
    int toChild_ = -1;
    bool locked_ = false;
};

const uid_t kNobody = 65534;

// Runs the check in a child process as uid and gid 65534; answers true
// when it ran there without a failed expectation.
inline bool RunAsNobody(const std::function<void()>& check)
{
    fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0)
            _exit(3);
        // Only failures of this check count, not earlier ones of the test.
        const ::testing::TestResult* result = ::testing::UnitTest::GetInstance()->current_test_info()->result();
        int before = result->total_part_count();
        check();
        fflush(stdout);
        for (int i = before; i < result->total_part_count(); ++i)
            if (result->GetTestPartResult(i).failed())
                _exit(1);
        _exit(0);
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace kvtest

#endif
