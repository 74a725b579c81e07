#include "privilegetool.h"

#include <new>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The description gksudo shows in its password window.
const char* const kGksudoDescription = "VRK Software Manager";

bool IsExecutableFile(const char* path)
{
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode) && access(path, X_OK) == 0;
}

} // namespace

bool FindOnSearchPath(const char* name, _guardchar<char>& out)
{
    out.Free();
    const char* path = getenv("PATH");
    if (!name || !*name || strchr(name, '/') || !path)
        return false;
    const size_t nameLength = strlen(name);
    for (const char* p = path; *p;) {
        const char* end = strchr(p, ':');
        const size_t n = end ? (size_t)(end - p) : strlen(p);
        // Only absolute folders: an empty or relative entry would make the
        // working folder choose the program.
        if (n > 0 && p[0] == '/') {
            char* candidate = new (std::nothrow) char[n + nameLength + 2];
            if (!candidate)
                return false;
            memcpy(candidate, p, n);
            candidate[n] = '/';
            memcpy(candidate + n + 1, name, nameLength + 1);
            const bool found = IsExecutableFile(candidate);
            if (found)
                out.Assign(candidate);
            delete[] candidate;
            if (found)
                return out.Get() != 0;
        }
        if (!end)
            break;
        p = end + 1;
    }
    return false;
}

void FindPrivilegeTool(sPrivilegeTool& out)
{
    out.kind = kPrivilegeNone;
    out.path.Free();
    out.xhost.Free();
    static const char* const names[] = {"gksudo", "kdesudo", "sudo"};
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
    for (char* const* c = command; *c; ++c)
        ok = out.Append(c, 1) && ok;
    char* end = 0;
    ok = out.Append(&end, 1) && ok;
    if (!ok)
        out.count = 0;
    return ok;
}
