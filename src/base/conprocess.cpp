#include "conprocess.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

void CloseEnd(i32& fd)
{
    if (fd >= 0)
        close(fd);
    fd = -1;
}

} // namespace

cConProcess::cConProcess() : readEnd(-1), writeEnd(-1), child(0), exitStatus(0) {}

cConProcess::~cConProcess()
{
    Close();
}

bool cConProcess::Start(const char* command)
{
    Close();
    exitStatus = 0;
    if (!command || !*command)
        return false;
    int in[2], out[2];
    // Close-on-exec keeps these pipes out of every other program the
    // process starts; the child's copies on 0, 1 and 2 stay open.
    if (pipe2(in, O_CLOEXEC) != 0)
        return false;
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(in[0]);
        close(in[1]);
        return false;
    }
    int flags = fcntl(out[0], F_GETFL);
    if (flags < 0 || fcntl(out[0], F_SETFL, flags | O_NONBLOCK) != 0) {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return false;
    }
    char* argv[2] = {(char*)command, 0};
    pid_t pid = vfork();
    if (pid < 0) {
        close(in[0]);
        close(in[1]);
        close(out[0]);
        close(out[1]);
        return false;
    }
    if (pid == 0) {
        dup2(in[0], 0);
        dup2(out[1], 1);
        dup2(out[1], 2);
        ssize_t ignored = write(1, kConProcessBanner, sizeof kConProcessBanner - 1);
        (void)ignored;
        execvp(command, argv);
        _exit(kExitCannotRun);
    }
    close(in[0]);
    close(out[1]);
    writeEnd = in[1];
    readEnd = out[0];
    child = pid;
    return true;
}

bool cConProcess::IsRunning()
{
    if (!child)
        return false;
    int status = 0;
    pid_t r;
    do
        r = waitpid(child, &status, WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == 0)
        return true;
    exitStatus = r > 0 ? status : 0;
    child = 0;
    return false;
}

bool cConProcess::Read(_typebuf<unsigned char>& out)
{
    if (readEnd < 0)
        return false;
    u8 buffer[4096];
    ssize_t n;
    do
        n = read(readEnd, buffer, sizeof buffer);
    while (n < 0 && errno == EINTR);
    if (n <= 0 || !out.ResizeByteBuffer(n))
        return false;
    for (ssize_t i = 0; i < n; ++i)
        out.data[i] = buffer[i];
    return true;
}

bool cConProcess::Write(const void* bytes, u32 length)
{
    if (writeEnd < 0 || !bytes)
        return false;
    ssize_t n;
    do
        n = write(writeEnd, bytes, length);
    while (n < 0 && errno == EINTR);
    return n >= 0 && (u64)n == length;
}

bool cConProcess::Terminate()
{
    if (!IsRunning())
        return true;
    if (kill(child, SIGTERM) != 0)
        return false;
    child = 0;
    return true;
}

bool cConProcess::Interrupt()
{
    if (!IsRunning())
        return false;
    return kill(child, SIGINT) == 0;
}

void cConProcess::Close()
{
    if (child)
        Terminate();
    CloseEnd(readEnd);
    CloseEnd(writeEnd);
}
