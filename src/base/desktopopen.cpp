#include "desktopopen.h"

#include "casemap.h"
#include "conprocess.h"
#include "fileio.h"
#include "job.h"
#include "strutil.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

namespace {

// The program folders searched under raised privileges.
const char kSystemSearchPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// Web addresses that may be handed to an opener.
const char* const kOpenableSchemes[] = {"http", "https", "mailto", "file"};

// Starts path with the argument vector; the child ends with 127 when the
// program cannot be run. Answers the child or -1.
pid_t Spawn(const char* path, char* const argv[])
{
    pid_t pid = fork();
    if (pid == 0) {
        execv(path, argv);
        _exit(kExitCannotRun);
    }
    return pid;
}

bool RunOpener(const char* program, const char* option, const char* name)
{
    if (!name || !*name)
        return false;
    char path[4096];
    if (!FindProgram(program, path, sizeof path))
        return false;
    // A local name that begins with "-" is not taken for an option.
    char safe[4096];
    if (name[0] == '-') {
        if (StrPrintf(safe, sizeof safe, "./%s", name) >= (int)sizeof safe)
            return false;
        name = safe;
    }
    char* argv[4];
    int n = 0;
    argv[n++] = (char*)program;
    if (option)
        argv[n++] = (char*)option;
    argv[n++] = (char*)name;
    argv[n] = 0;
    pid_t pid = Spawn(path, argv);
    return pid > 0 && WaitForChild(pid);
}

// The scheme of a web address ("http" of "http://..."): letters, digits,
// "+", "-" and "." before a ":" that does not start the name. False for
// names without one.
bool UrlScheme(const char* name, char* scheme, u32 size)
{
    u32 i = 0;
    for (; name[i] && name[i] != ':'; ++i) {
        char c = name[i];
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                  (i > 0 && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'));
        if (!ok || i + 1 >= size)
            return false;
        scheme[i] = (char)ToLowerChar(c);
    }
    if (i == 0 || name[i] != ':')
        return false;
    scheme[i] = 0;
    return true;
}

bool IsOpenableName(const char* name)
{
    char scheme[32];
    if (UrlScheme(name, scheme, sizeof scheme))
        for (const char* s : kOpenableSchemes)
            if (!strcmp(scheme, s))
                return true;
    return GetPathType(name) != kPathMissing;
}

} // namespace

int DesktopKindOf(const char* session)
{
    if (session && !strcmp(session, "kde"))
        return kDesktopKde;
    if (session && !strcmp(session, "gnome"))
        return kDesktopGnome;
    return kDesktopOther;
}

int GetDesktopKind()
{
    static volatile int kind = 0;
    if (!kind)
        kind = DesktopKindOf(getenv("DESKTOP_SESSION"));
    return kind;
}

bool FindProgram(const char* program, char* out, u32 size)
{
    if (!program || !*program || !out || size == 0 || strchr(program, '/'))
        return false;
    const char* search = RunsWithRaisedPrivileges() ? 0 : getenv("PATH");
    if (!search || !*search)
        search = kSystemSearchPath;
    for (const char* p = search; *p;) {
        const char* end = strchr(p, ':');
        u64 len = end ? (u64)(end - p) : strlen(p);
        // An empty or relative entry would search the working folder.
        if (len > 0 && p[0] == '/') {
            int n = StrPrintf(out, size, "%.*s/%s", (int)len, p, program);
            if (n > 0 && (u32)n < size && GetPathType(out) == kPathFile && access(out, X_OK) == 0)
                return true;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

bool WaitForChild(pid_t pid)
{
    int status = 0;
    pid_t r;
    do
        r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    return r == pid && status == 0;
}

bool RunShellCommand(const char* command)
{
    if (!command)
        return false;
    int status = system(command);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool RunExecutable(const char* path)
{
    if (!path || !*path)
        return false;
    char* argv[2] = {(char*)path, 0};
    pid_t pid = Spawn(path, argv);
    if (pid < 0)
        return false;
    SleepMs(10);
    int status = 0;
    pid_t r = waitpid(pid, &status, WNOHANG);
    if (r == 0)
        return true; // still running
    return r == pid && status == 0;
}

bool OpenWithXdgOpen(const char* name)
{
    return RunOpener("xdg-open", 0, name);
}

bool OpenWithGnomeOpen(const char* name)
{
    return RunOpener("gnome-open", 0, name);
}

bool OpenWithKfmclient(const char* name)
{
    return RunOpener("kfmclient", "exec", name);
}

bool OpenWithOpenCommand(const char* name)
{
    return RunOpener("open", 0, name);
}

bool OpenWithDesktop(const char* name)
{
    if (!name || !*name || !IsOpenableName(name))
        return false;
    if (GetPathType(name) == kPathFile && access(name, X_OK) == 0) {
        // A relative name is started from the working folder, never
        // searched for in the search path.
        char path[4096];
        const char* run = name;
        if (!strchr(name, '/')) {
            if (StrPrintf(path, sizeof path, "./%s", name) >= (int)sizeof path)
                return false;
            run = path;
        }
        if (RunExecutable(run))
            return true;
    }
    struct sOpener {
        const char* program;
        bool (*open)(const char*);
    };
    static const sOpener kKdeOrder[] = {
        {"xdg-open", OpenWithXdgOpen}, {"kfmclient", OpenWithKfmclient}, {"gnome-open", OpenWithGnomeOpen}};
    static const sOpener kOtherOrder[] = {
        {"gnome-open", OpenWithGnomeOpen}, {"xdg-open", OpenWithXdgOpen}, {"kfmclient", OpenWithKfmclient}};
    const sOpener* order = GetDesktopKind() == kDesktopKde ? kKdeOrder : kOtherOrder;
    char found[4096];
    for (int i = 0; i < 3; ++i)
        if (FindProgram(order[i].program, found, sizeof found))
            return order[i].open(name);
    return false;
}
