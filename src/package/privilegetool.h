// The tool that runs a command with root's rights: the first of gksudo and
// kdesudo found on the search path, else sudo (in a terminal for menu
// entries, with X access for root granted around it). Menu entries, the
// installer script and the installed-software form all ask in this order.
#ifndef KV_PACKAGE_PRIVILEGETOOL_H
#define KV_PACKAGE_PRIVILEGETOOL_H

#include "base/buffers"
#include "base/growbuf.h"

enum {
    kPrivilegeGksudo = 0,
    kPrivilegeKdesudo = 1,
    kPrivilegeSudo = 2,
    // Not even sudo was found.
    kPrivilegeNone = 3,
};

struct sPrivilegeTool {
    i32 kind;
    _guardchar<char> path;  // the tool's absolute path; empty for kPrivilegeNone
    _guardchar<char> xhost; // the sudo form's xhost, when found
    sPrivilegeTool() : kind(kPrivilegeNone) {}
};

// The first executable regular file called name in the absolute folders of
// the search path (PATH), as which finds it; false when there is none.
bool FindOnSearchPath(const char* name, _guardchar<char>& out);

// Looks the tools up on the search path, in the order above.
void FindPrivilegeTool(sPrivilegeTool& out);

// The words that run command (a null-ended argument list, command[0] an
// absolute path) through the tool, each word as it is (no shell parses
// them): gksudo -D "VRK Software Manager" COMMAND..., kdesudo COMMAND...,
// sudo COMMAND.... The words point into tool and command, which outlive
// them; out ends with a null. False for kPrivilegeNone or a bad command.
bool BuildPrivilegedArgv(const sPrivilegeTool& tool, char* const command[], _growbuf<char*, 16>& out);

#endif
