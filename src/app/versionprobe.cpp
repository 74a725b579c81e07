/*
 * Starts the program at a path as a child and turns the first line it answers into a packed
 * version. One deadline covers both the reading and the wait for the child's end. Each failure
 * comes back as the same all-ones value.
 */
#include "versionprobe.h"

#include "base/bitutil.h"
#include "base/desktopopen.h"
#include "base/fileio.h"

#include <errno.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

namespace {

const u64 kNoAnswer = ~(u64)0;

i64 NowMs()
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (i64)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

// A root process runs only what no other user could have changed.
bool SafeToRun(const char* path)
{
    if (!RunsWithRaisedPrivileges())
        return true;
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == 0 && !(st.st_mode & (S_IWGRP | S_IWOTH));
}

// Reads one line (up to and including its line feed, at most max bytes)
// before the deadline; answers its length, 0 for none.
u32 ReadLine(int fd, char* line, u32 max, i64 deadline)
{
    u32 n = 0;
    while (n < max) {
        // Worked out anew each round, so that interrupted polls or bytes that trickle in cannot
        // stretch the deadline.
        i64 left = deadline - NowMs();
        if (left <= 0)
            break;
        struct pollfd p = {fd, POLLIN, 0};
        int r = poll(&p, 1, (int)left);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        ssize_t got = read(fd, line + n, 1);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        if (line[n++] == '\n')
            break;
    }
    // n can equal max here, so the caller's buffer needs max + 1 bytes.
    line[n] = 0;
    return n;
}

} // namespace

u64 ProbeInstalledManagerVersion(const char* path)
{
    if (!path || GetPathType(path) != kPathFile || !SafeToRun(path))
        return kNoAnswer;
    char* argv[3] = {(char*)path, (char*)"version", 0};
    int fd = -1;
    pid_t pid = RunProgramArgv(argv, 0, &fd);
    if (pid < 0)
        return kNoAnswer;
    const i64 deadline = NowMs() + kVersionProbeTimeoutMs;
    char line[kVersionProbeLineMax + 1];
    const u32 length = ReadLine(fd, line, kVersionProbeLineMax, deadline);
    close(fd);
    i64 left = deadline - NowMs();
    WaitForProgram(pid, left > 0 ? (i32)left : 0);
    // The line feed counts towards the length: 15 digits and a line feed get through here and are
    // left to the pair check below.
    if (length < 16)
        return kNoAnswer;
    u64 v = 0;
    for (int i = 0; i < 8; ++i) {
        int b = HexPairToByte(line + 2 * i);
        if (b < 0)
            return kNoAnswer;
        // Two digits a round, the first pair ending on top: 0001000800000000 is version 1.8.
        v = v << 8 | (u64)b;
    }
    return v;
}
