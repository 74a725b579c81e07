// The program's entry. The display is opened before any verb runs: without
// an X server every verb, version included, ends with exit code 1.
//
// Until the GUI platform's run sequence exists, main opens the display
// directly with Xlib and runs the verbs it knows itself.
#include "app/version.h"
#include "package/installer.h"

#include <X11/Xlib.h>
#include <string.h>

int main(int argc, char** argv)
{
    Display* display = XOpenDisplay(0);
    if (!display)
        return 1;
    int result = 1;
    if (argc == 2 && strcmp(argv[1], "version") == 0)
        result = RunVersionVerb();
    else if (argc == 5 && strcmp(argv[1], "make") == 0)
        result = MakeVerb(argv[0], argv[2], argv[3], argv[4]);
    XCloseDisplay(display);
    return result;
}
