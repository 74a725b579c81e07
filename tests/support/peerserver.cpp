/*
 * Starts a child process with its stdout on a pipe and reads the first line as a port number. When
 * any step fails, port_ stays 0 and ok() is false, but a child that did start is still ended and
 * reaped by the destructor.
 */
#include "peerserver.h"

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace kvtest {

PeerServer::PeerServer(const std::vector<std::string>& argv)
{
    int fds[2];
    if (argv.empty() || pipe(fds) != 0)
        return;
    pid_ = fork();
    if (pid_ < 0) {
        close(fds[0]);
        close(fds[1]);
        return;
    }
    if (pid_ == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        std::vector<char*> args;
        for (auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit skips the exit handlers and buffered output inherited from the test process.
        _exit(127);
    }
    // With this copy of the write end open, a child that dies early would never show up as end of
    // file.
    close(fds[1]);
    std::string line;
    struct timespec start;
    clock_gettime(CLOCK_MONOTONIC, &start);
    for (;;) {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long elapsed = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
        // The limit covers the whole line, not each byte, and keeps the poll timeout from going
        // negative, which would wait forever.
        if (elapsed > 10000)
            break;
        struct pollfd p = {fds[0], POLLIN, 0};
        int r = poll(&p, 1, (int)(10000 - elapsed));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        char c;
        ssize_t n = read(fds[0], &c, 1);
        if (n <= 0)
            break;
        if (c == '\n') {
            // Text that is not a number gives 0, which counts as a failed start.
            port_ = atoi(line.c_str());
            break;
        }
        line += c;
    }
    close(fds[0]);
}

PeerServer::~PeerServer()
{
    // Without a child, pid_ is -1, and kill would then signal every process it may reach.
    if (pid_ <= 0)
        return;
    kill(pid_, SIGTERM);
    // Allows about two seconds, 200 waits of 10 ms, before SIGKILL.
    for (int i = 0; i < 200; ++i) {
        int status;
        pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_ || (r < 0 && errno != EINTR))
            return;
        usleep(10000);
    }
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
}

std::string PeerServer::url(const std::string& path) const
{
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

} // namespace kvtest
