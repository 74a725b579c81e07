#include "zerevarapp.h"

#include "package/installer.h"
#include "version.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

const char kUsage[] = "usage: kavrin version\n"
                      "       kavrin make SCENARIO TARGET OTHER_BUILD\n"
                      "  (OTHER_BUILD: the i386 build when this is the x86-64 one, and the other way round)\n";

} // namespace

cZereVarApp::cZereVarApp() : verb(kVerbNone), arguments(0), argumentCount(0), ran(0) {}

cZereVarApp::~cZereVarApp()
{
    // A command line that was accepted but never ran: the run sequence
    // could not open the display.
    if (verb != kVerbNone && !ran) {
        const char* name = getenv("DISPLAY");
        fprintf(stderr, "kavrin: cannot open the X display %s%s\n", name && *name ? name : "(DISPLAY is not set)",
                "; kavrin needs an X server for every verb");
    }
}

bool cZereVarApp::Init(i32 argc, char** argv, i32* exitCode)
{
    arguments = argv;
    argumentCount = argc;
    verb = kVerbNone;
    if (argc == 2 && argv[1] && strcmp(argv[1], "version") == 0)
        verb = kVerbVersion;
    else if (argc == 5 && argv[1] && strcmp(argv[1], "make") == 0)
        verb = kVerbMake;
    else if (argc < 2 || !argv[1])
        fputs(kUsage, stderr);
    else if (strcmp(argv[1], "make") == 0 || strcmp(argv[1], "version") == 0)
        fprintf(stderr, "kavrin: %s takes %s arguments\n%s", argv[1], argv[1][0] == 'm' ? "three" : "no", kUsage);
    else
        fprintf(stderr, "kavrin: unknown verb \"%s\"\n%s", argv[1], kUsage);
    if (verb == kVerbNone) {
        if (exitCode)
            *exitCode = 1;
        return false;
    }
    return true;
}

i32 cZereVarApp::Run()
{
    ran = 1;
    switch (verb) {
    case kVerbVersion:
        return RunVersionVerb();
    case kVerbMake:
        return MakeVerb(arguments[0], arguments[2], arguments[3], arguments[4]);
    default:
        return 1;
    }
}
