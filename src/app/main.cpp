// The program's entry. The display is opened before any verb runs: without
// an X server every verb, version included, ends with exit code 1.
//
// Until the GUI platform's run sequence exists, main opens the display
// directly with Xlib and runs the verbs it knows itself.
#include "app/version.h"
#include "package/installer.h"

#include <X11/Xlib.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static const char kUsage[] = "usage: kavrin version\n"
                             "       kavrin make SCENARIO TARGET OTHER_BUILD\n"
                             "  (OTHER_BUILD: the i386 build when this is the x86-64 one, and the other way round)\n";

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(0);
    if (!display) {
        const char* name = getenv("DISPLAY");
        fprintf(stderr, "kavrin: cannot open the X display %s%s\n", name && *name ? name : "(DISPLAY is not set)",
                "; kavrin needs an X server for every verb");
        return 1;
    }
    int result = 1;
    if (argc == 2 && strcmp(argv[1], "version") == 0)
        result = RunVersionVerb();
    else if (argc == 5 && strcmp(argv[1], "make") == 0)
        result = MakeVerb(argv[0], argv[2], argv[3], argv[4]);
    else if (argc < 2)
        fputs(kUsage, stderr);
    else if (strcmp(argv[1], "make") == 0 || strcmp(argv[1], "version") == 0)
        fprintf(stderr, "kavrin: %s takes %s arguments\n%s", argv[1], argv[1][0] == 'm' ? "three" : "no", kUsage);
    else
        fprintf(stderr, "kavrin: unknown verb \"%s\"\n%s", argv[1], kUsage);
    XCloseDisplay(display);
    return result;
}
