/*
 * Looks for a program that can run a command as root and builds the argument list that does so.
 * FindPrivilegeTool fills an sPrivilegeTool from the search path; BuildPrivilegedArgv then puts
 * that tool's path, and gksudo's options, before the caller's words. The list holds pointers only,
 * so it owns none of the text.
 */
#include "privilegetool.h"

#include "base/desktopopen.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The description gksudo shows in its password window.
const char* const kGksudoDescription = "VRK Software Manager";

} // namespace

bool FindOnSearchPath(const char* name, _guardchar<char>& out)
{
    out.Free();
    char path[PATH_MAX];
    if (!FindProgramIn(getenv("PATH"), name, path, sizeof path))
        return false;
    out.Assign(path);
    return out.Get() != 0;
}

void FindPrivilegeTool(sPrivilegeTool& out)
{
    out.kind = kPrivilegeNone;
    out.path.Free();
    out.xhost.Free();
    static const char* const names[] = {"gksudo", "kdesudo", "sudo"};
    // kind is also the index into names, so the two must keep one order.
    for (i32 kind = kPrivilegeGksudo; kind <= kPrivilegeSudo; ++kind)
        if (FindOnSearchPath(names[kind], out.path)) {
            out.kind = kind;
            break;
        }
    if (out.kind == kPrivilegeSudo)
        FindOnSearchPath("xhost", out.xhost);
}

bool BuildPrivilegedArgv(const sPrivilegeTool& tool, char* const command[], _growbuf<char*, 16>& out)
{
    out.count = 0;
    if (tool.kind < kPrivilegeGksudo || tool.kind > kPrivilegeSudo || !tool.path.Get() || tool.path.Get()[0] != '/' ||
        !command || !command[0] || command[0][0] != '/')
        return false;
    char* word = (char*)tool.path.Get();
    bool ok = out.Append(&word, 1);
    if (tool.kind == kPrivilegeGksudo) {
        char* options[] = {(char*)"-D", (char*)kGksudoDescription};
        ok = out.Append(options, 2) && ok;
    }
    // The call stands before ok, so appending goes on after a failure and the count is cleared
    // once, below.
    for (char* const* c = command; *c; ++c)
        ok = out.Append(c, 1) && ok;
    char* end = 0;
    ok = out.Append(&end, 1) && ok;
    if (!ok)
        out.count = 0;
    return ok;
}
