// kvxmsg: sends one ClientMessage to a window, as a window manager or any
// other local client could.
//   kvxmsg WINDOW delete             WM_PROTOCOLS / WM_DELETE_WINDOW
//   kvxmsg WINDOW forge KIND L1 L2   message type None, format 32
#include <X11/Xlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: kvxmsg WINDOW delete | kvxmsg WINDOW forge KIND L1 L2\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "kvxmsg: no display\n");
        return 1;
    }
    Window w = (Window)strtoul(argv[1], nullptr, 0);
    XEvent e;
    memset(&e, 0, sizeof e);
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.format = 32;
    if (!strcmp(argv[2], "delete") && argc == 3) {
        e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        e.xclient.data.l[0] = (long)XInternAtom(d, "WM_DELETE_WINDOW", False);
        e.xclient.data.l[1] = CurrentTime;
    } else if (!strcmp(argv[2], "forge") && argc == 6) {
        e.xclient.message_type = None;
        for (int i = 0; i < 3; ++i)
            e.xclient.data.l[i] = (long)strtoul(argv[3 + i], nullptr, 0);
    } else {
        fprintf(stderr, "kvxmsg: bad arguments\n");
        return 2;
    }
    XSendEvent(d, w, False, 0, &e);
    XSync(d, False);
    XCloseDisplay(d);
    return 0;
}
