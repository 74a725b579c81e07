#include "desktopopen.h"

#include "casemap.h"
#include "conprocess.h"
#include "fileio.h"
#include "job.h"
#include "strutil.h"

#include "growbuf.h"

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

extern char** environ;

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

struct sOpener {
    const char* program;
    const char* option; // before the name, or null
    bool (*open)(const char*);
};

// The first opener of the desktop's order that is installed, with its
// path in out; null when there is none.
const sOpener* FindDesktopOpener(char* out, u32 size)
{
    static const sOpener kKdeOrder[] = {{"xdg-open", 0, OpenWithXdgOpen},
                                        {"kfmclient", "exec", OpenWithKfmclient},
                                        {"gnome-open", 0, OpenWithGnomeOpen}};
    static const sOpener kOtherOrder[] = {{"gnome-open", 0, OpenWithGnomeOpen},
                                          {"xdg-open", 0, OpenWithXdgOpen},
                                          {"kfmclient", "exec", OpenWithKfmclient}};
    const sOpener* order = GetDesktopKind() == kDesktopKde ? kKdeOrder : kOtherOrder;
    for (int i = 0; i < 3; ++i)
        if (FindProgram(order[i].program, out, size))
            return &order[i];
    return 0;
}

// A user id or group id written in decimal, nothing else.
bool ParseId(const char* text, u32* out)
{
    if (!text || !*text)
        return false;
    u64 v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || p - text >= 10)
            return false;
        v = v * 10 + (u64)(*p - '0');
    }
    if (v >= 0xFFFFFFFFu) // (uid_t)-1 means "no change" to setuid
        return false;
    *out = (u32)v;
    return true;
}

// Who an opener started by a root process runs as, made ready before the
// fork so that the child only makes system calls.
struct sOpenerUser {
    bool drop = false; // switch to uid and gid before starting
    uid_t uid = 0;
    gid_t gid = 0;
    _growbuf<gid_t, 32> groups; // the user's supplementary groups
    _growbuf<char, 256> text;   // "HOME=..." "USER=..." "LOGNAME=..."
    _growbuf<char*, 64> env;    // the child's environment
};

// Fills who the opener runs as; false when it must not run: the process
// runs as root for an invoking user that cannot be resolved.
bool PrepareOpenerUser(sOpenerUser& user)
{
    if (geteuid() != 0)
        return true;
    const char* sudoUid = getenv("SUDO_UID");
    const char* sudoGid = getenv("SUDO_GID");
    const char* pkexecUid = getenv("PKEXEC_UID");
    bool haveSudo = (sudoUid && *sudoUid) || (sudoGid && *sudoGid);
    bool havePkexec = pkexecUid && *pkexecUid;
    if (!haveSudo && !havePkexec)
        return true; // nobody to hand the address back to: root opens it
    u32 uid = 0, gid = 0;
    if (haveSudo ? !ParseId(sudoUid, &uid) || !ParseId(sudoGid, &gid) : !ParseId(pkexecUid, &uid))
        return false;
    struct passwd entry, *found = 0;
    char buffer[4096];
    if (getpwuid_r((uid_t)uid, &entry, buffer, sizeof buffer, &found) != 0 || !found)
        return false;
    if (!haveSudo)
        gid = (u32)entry.pw_gid;
    if (uid == 0)
        return true; // root invoked it: nothing to give up
    user.drop = true;
    user.uid = (uid_t)uid;
    user.gid = (gid_t)gid;
    // The supplementary groups that initgroups would set, asked for here.
    int n = 32;
    for (int attempt = 0; attempt < 4; ++attempt) {
        user.groups.Clear();
        if (!user.groups.Extend(n))
            return false;
        int got = n;
        if (getgrouplist(entry.pw_name, (gid_t)gid, user.groups.data, &got) >= 0) {
            user.groups.Truncate(got);
            break;
        }
        if (attempt == 3 || got <= n || got > 65536)
            return false;
        n = got;
    }
    // The environment with the user's HOME, USER and LOGNAME; the rest,
    // DISPLAY among it, is kept.
    const char* names[3] = {"HOME=", "USER=", "LOGNAME="};
    const char* values[3] = {entry.pw_dir ? entry.pw_dir : "/", entry.pw_name, entry.pw_name};
    i64 offsets[3];
    for (int i = 0; i < 3; ++i) {
        offsets[i] = user.text.count;
        if (!user.text.Append(names[i], (i64)strlen(names[i])) ||
            !user.text.Append(values[i], (i64)strlen(values[i]) + 1))
            return false;
    }
    for (char** e = environ; e && *e; ++e) {
        bool replaced = false;
        for (const char* name : names)
            replaced = replaced || !strncmp(*e, name, strlen(name));
        if (!replaced && !user.env.Push(*e))
            return false;
    }
    for (i64 offset : offsets)
        if (!user.env.Push(user.text.data + offset))
            return false;
    return user.env.Push(0);
}

// In the opener's child: becomes the user for good, or fails.
bool BecomeUser(const sOpenerUser& user)
{
    if (setgroups((size_t)user.groups.count, user.groups.data) != 0 || setgid(user.gid) != 0 || setuid(user.uid) != 0)
        return false;
    // Root must not be regainable: a saved id of 0 would allow it.
    if (setuid(0) == 0 || seteuid(0) == 0 || (user.gid != 0 && (setgid(0) == 0 || setegid(0) == 0)))
        return false;
    return getuid() == user.uid && geteuid() == user.uid && getgid() == user.gid && getegid() == user.gid;
}

// Closes every descriptor from 3 up except keep: the opener gets none of
// the program's files, sockets or display connection.
void CloseDescriptorsFrom3(int keep)
{
#ifdef SYS_close_range
    if (keep > 3 && syscall(SYS_close_range, 3u, (unsigned)keep - 1, 0u) == 0 &&
        syscall(SYS_close_range, (unsigned)keep + 1, ~0u, 0u) == 0)
        return;
    if (keep == 3 && syscall(SYS_close_range, 4u, ~0u, 0u) == 0)
        return;
#endif
    long top = sysconf(_SC_OPEN_MAX);
    if (top < 0 || top > 65536)
        top = 65536;
    for (int fd = 3; fd < top; ++fd)
        if (fd != keep)
            close(fd);
}

} // namespace

bool IsOpenableUrl(const char* url)
{
    if (!url)
        return false;
    u64 length = strlen(url);
    if (length == 0 || length > kMaxOpenUrlLength)
        return false;
    for (const char* p = url; *p; ++p) {
        unsigned char c = (unsigned char)*p;
        if (c <= 0x20 || c >= 0x7F || c == '"' || c == '\'' || c == '\\' || c == '<' || c == '>')
            return false;
    }
    char scheme[8];
    if (!UrlScheme(url, scheme, sizeof scheme))
        return false;
    const char* rest = url + strlen(scheme) + 1;
    if (!strcmp(scheme, "mailto"))
        return *rest != 0;
    if (strcmp(scheme, "http") && strcmp(scheme, "https"))
        return false;
    if (rest[0] != '/' || rest[1] != '/')
        return false;
    // The host: the authority up to "/", "?" or "#", after any user part,
    // before any port.
    const char* host = rest + 2;
    const char* end = host + strcspn(host, "/?#");
    for (const char* p = host; p < end; ++p)
        if (*p == '@')
            host = p + 1;
    if (host < end && *host == '[') {
        const char* close = (const char*)memchr(host, ']', (size_t)(end - host));
        return close && close > host + 1 && (close + 1 == end || close[1] == ':');
    }
    return host < end && *host != ':';
}

bool OpenUrl(const char* url)
{
    if (!IsOpenableUrl(url))
        return false;
    sOpenerUser user;
    if (!PrepareOpenerUser(user))
        return false;
    char path[4096];
    const sOpener* opener = FindDesktopOpener(path, sizeof path);
    if (!opener)
        return false;
    char* argv[4];
    int n = 0;
    argv[n++] = (char*)opener->program;
    if (opener->option)
        argv[n++] = (char*)opener->option;
    argv[n++] = (char*)url;
    argv[n] = 0;
    char** envp = user.drop ? user.env.data : environ;
    // The opener's failure to start comes back through a pipe that its
    // successful exec closes; a middle child that ends at once leaves the
    // opener to init, so it is neither waited for nor left a zombie.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0)
        return false;
    pid_t middle = fork();
    if (middle == 0) {
        close(status[0]);
        pid_t opened = fork();
        if (opened == 0) {
            CloseDescriptorsFrom3(status[1]);
            char why = 0;
            if (user.drop && !BecomeUser(user))
                why = 1;
            else
                execve(path, argv, envp);
            if (!why)
                why = 2;
            ssize_t ignored = write(status[1], &why, 1);
            (void)ignored;
            _exit(kExitCannotRun);
        }
        if (opened < 0) {
            char why = 3;
            ssize_t ignored = write(status[1], &why, 1);
            (void)ignored;
        }
        _exit(0);
    }
    close(status[1]);
    bool started = false;
    if (middle > 0) {
        WaitForChild(middle);
        char why = 0;
        ssize_t got;
        do
            got = read(status[0], &why, 1);
        while (got < 0 && errno == EINTR);
        started = got == 0;
    }
    close(status[0]);
    return started;
}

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

bool FindProgramIn(const char* search, const char* program, char* out, u32 size)
{
    if (!search || !program || !*program || !out || size == 0 || strchr(program, '/'))
        return false;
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

bool FindProgram(const char* program, char* out, u32 size)
{
    const char* search = RunsWithRaisedPrivileges() ? 0 : getenv("PATH");
    if (!search || !*search)
        search = kSystemSearchPath;
    return FindProgramIn(search, program, out, size);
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
    char found[4096];
    const sOpener* opener = FindDesktopOpener(found, sizeof found);
    return opener && opener->open(name);
}

bool SplitCommandLine(const char* line, sCommandWords& out)
{
    out.text.Clear();
    out.argv.Clear();
    if (!line)
        return false;
    // The words go into text first; the pointers are taken once it no
    // longer grows.
    i64 words = 0;
    const char* p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            ++p;
        if (!*p)
            break;
        while (*p && *p != ' ' && *p != '\t') {
            if (*p != '"') {
                if (!out.text.Push(*p++))
                    return false;
                continue;
            }
            for (++p; *p != '"'; ++p) {
                if (!*p || (*p == '\\' && !p[1]))
                    return false; // the quote is never closed
                if (*p == '\\')
                    ++p;
                if (!out.text.Push(*p))
                    return false;
            }
            ++p;
        }
        if (!out.text.Push(0))
            return false;
        ++words;
    }
    if (words == 0)
        return false;
    char* word = out.text.data;
    for (i64 i = 0; i < words; ++i) {
        if (!out.argv.Push(word))
            return false;
        word += strlen(word) + 1;
    }
    return out.argv.Push(0);
}

pid_t RunProgram(const char* commandLine, u32 flags, int* output)
{
    if (output)
        *output = -1;
    sCommandWords words;
    if (!SplitCommandLine(commandLine, words))
        return -1;
    return RunProgramArgv(words.argv.data, flags, output);
}

pid_t RunProgramArgv(char* const argv[], u32 flags, int* output)
{
    if (output)
        *output = -1;
    if (!argv || !argv[0] || !argv[0][0])
        return -1;
    const char* path = argv[0];
    // A relative path would let the working folder choose what runs.
    if (path[0] != '/' && RunsWithRaisedPrivileges())
        return -1;
    sOpenerUser user;
    if ((flags & kRunAsInvokingUser) && !PrepareOpenerUser(user))
        return -1;
    char** envp = user.drop ? user.env.data : environ;
    int out[2] = {-1, -1};
    if (output && pipe2(out, O_CLOEXEC) != 0)
        return -1;
    // A failure to start comes back through a pipe that a successful exec
    // closes.
    int status[2];
    if (pipe2(status, O_CLOEXEC) != 0) {
        if (output) {
            close(out[0]);
            close(out[1]);
        }
        return -1;
    }
    pid_t pid = fork();
    if (pid == 0) {
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, 0);
        signal(SIGPIPE, SIG_DFL);
        int why = 0;
        if (output && (dup2(out[1], 1) != 1))
            why = 1;
        if (!why) {
            CloseDescriptorsFrom3(status[1]);
            if (user.drop && !BecomeUser(user))
                why = 2;
            else
                execve(path, argv, envp);
        }
        if (!why)
            why = 3;
        ssize_t ignored = write(status[1], &why, sizeof why);
        (void)ignored;
        _exit(kExitCannotRun);
    }
    close(status[1]);
    if (output)
        close(out[1]);
    bool started = false;
    if (pid > 0) {
        int why = 0;
        ssize_t got;
        do
            got = read(status[0], &why, sizeof why);
        while (got < 0 && errno == EINTR);
        started = got == 0;
        if (!started)
            WaitForChild(pid);
    }
    close(status[0]);
    if (!started) {
        if (output)
            close(out[0]);
        return -1;
    }
    if (output)
        *output = out[0];
    return pid;
}

int WaitForProgram(pid_t pid, i32 timeoutMs)
{
    if (pid <= 0)
        return -1;
    int status = 0;
    if (timeoutMs < 0) {
        pid_t r;
        do
            r = waitpid(pid, &status, 0);
        while (r < 0 && errno == EINTR);
        return r == pid && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    for (i32 waited = 0;; waited += 5) {
        pid_t r = waitpid(pid, &status, WNOHANG);
        if (r < 0 && errno == EINTR)
            continue;
        if (r == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (r < 0)
            return -1;
        if (waited >= timeoutMs)
            break;
        SleepMs(5);
    }
    kill(pid, SIGKILL);
    pid_t r;
    do
        r = waitpid(pid, &status, 0);
    while (r < 0 && errno == EINTR);
    return -1;
}
