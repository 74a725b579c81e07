// Hands a file, folder or web address to the desktop: an executable file
// is started, everything else goes to the desktop's opener program
// ("xdg-open", "gnome-open" or "kfmclient"), chosen by the kind of desktop
// session. Names never pass through a shell: programs are started with
// argument lists, a web address is handed on only for http, https,
// mailto and file, and any other name must be an existing path.
#ifndef KV_BASE_DESKTOPOPEN_H
#define KV_BASE_DESKTOPOPEN_H

#include "growbuf.h"
#include "types.h"

#include <sys/types.h>

// Kinds of desktop session, from DESKTOP_SESSION.
enum {
    kDesktopKde = 1,
    kDesktopGnome = 2,
    kDesktopOther = 3,
};

// The kind for a DESKTOP_SESSION value (null: not set).
int DesktopKindOf(const char* session);
// Read from the environment on the first call and kept.
int GetDesktopKind();

bool OpenWithDesktop(const char* name);

// Runs a command line through the system shell; true for exit status 0.
// Only for text the program composed itself, never for outside text.
bool RunShellCommand(const char* command);

// Starts an existing executable file without arguments; false when it
// could not be started or ended within 10 ms with a non-zero status.
bool RunExecutable(const char* path);

// Start the opener with the name as its argument and wait for it; true
// when it ended with status 0.
bool OpenWithXdgOpen(const char* name);
bool OpenWithGnomeOpen(const char* name);
bool OpenWithKfmclient(const char* name);

bool WaitForChild(pid_t pid);

// The full path of a program in the search path; under raised privileges
// only the system's own program folders are searched, never PATH.
bool FindProgram(const char* program, char* out, u32 size);

// The first executable regular file named program in a colon-separated
// folder list; empty and relative entries are passed over, since they
// would let the working folder choose the program.
bool FindProgramIn(const char* search, const char* program, char* out, u32 size);

// Web addresses that come from outside (links in a package's documents)
// go through OpenUrl, which takes only http and https addresses with a
// host after "//" and mailto addresses, made of printable ASCII without
// spaces, quotes, backslashes or angle brackets, at most this long.
const u32 kMaxOpenUrlLength = 2048;
bool IsOpenableUrl(const char* url);

// Starts the desktop's opener for an address IsOpenableUrl accepts, with
// an argument list, and does not wait for it; true when it was started.
// Run as root by an invoking user (SUDO_UID and SUDO_GID, or PKEXEC_UID),
// the opener runs as that user, with HOME, USER and LOGNAME of the user's
// password entry, or not at all.
bool OpenUrl(const char* url);

// A command line as words: blanks (space, tab) separate words, double
// quotes group (inside them a backslash takes the next character as it
// is), quoted and unquoted parts next to each other make one word. No
// variables, globbing or other shell syntax. False for an unclosed quote
// or a line without words.
struct sCommandWords {
    _growbuf<char, 512> text; // the words, each zero-terminated
    _growbuf<char*, 16> argv; // pointers into text, then a null
};
bool SplitCommandLine(const char* line, sCommandWords& out);

// How RunProgram starts a program.
enum {
    // Run by root for an invoking user (SUDO_UID and SUDO_GID, or
    // PKEXEC_UID), the program runs as that user with the user's groups,
    // HOME, USER and LOGNAME, or not at all.
    kRunAsInvokingUser = 1,
};

// Starts the first word of a command line as a path (no search path, no
// shell; under raised privileges an absolute path only) with the words as
// its arguments and none of the program's descriptors from 3 up. When
// output is given, the child's standard output is a pipe whose read end
// (close-on-exec) is stored there. Answers the child's id, which the
// caller waits for, or -1 when it could not be started.
pid_t RunProgram(const char* commandLine, u32 flags, int* output);
// The same with the words given; argv ends with a null.
pid_t RunProgramArgv(char* const argv[], u32 flags, int* output);

// Waits at most timeoutMs for the child (a negative time: for as long as
// it runs); a child still running then is killed and reaped. Answers its
// exit status, or -1 when it was killed or did not end by exit.
int WaitForProgram(pid_t pid, i32 timeoutMs);

#endif
