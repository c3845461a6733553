// Asks a top-level window to close as a window manager's close button does:
// a WM_DELETE_WINDOW message (ICCCM), which the program answers as it
// answers its user (jalv quits, Ardour closes its plugin window). The
// tests run with no window manager, and `xdotool windowclose` destroys
// the window behind its program's back instead.
//
//   tovra_wm_close WINDOW
//
// Status 1, with a message, when the window is not there or does not take
// WM_DELETE_WINDOW.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

namespace {

bool failed = false;
int noteError(Display*, XErrorEvent*)
{
    failed = true;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s WINDOW\n", argv[0]);
        return 2;
    }
    char* end = nullptr;
    const Window window = std::strtoul(argv[1], &end, 0);
    if (!window || !end || *end) {
        std::fprintf(stderr, "%s: \"%s\" is not a window id\n", argv[0], argv[1]);
        return 2;
    }
    Display* dpy = XOpenDisplay(nullptr);
    if (!dpy) {
        std::fprintf(stderr, "%s: cannot open the display \"%s\"\n", argv[0], XDisplayName(nullptr));
        return 1;
    }
    XSetErrorHandler(noteError);
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);
    Atom* taken = nullptr;
    int count = 0;
    bool takesDelete = false;
    if (XGetWMProtocols(dpy, window, &taken, &count)) {
        for (int i = 0; i < count; ++i) takesDelete = takesDelete || taken[i] == deleteWindow;
        XFree(taken);
    }
    if (failed || !takesDelete) {
        std::fprintf(stderr, "%s: window %s %s\n", argv[0], argv[1],
                     failed ? "is not there" : "does not take WM_DELETE_WINDOW");
        XCloseDisplay(dpy);
        return 1;
    }
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = long(deleteWindow);
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, window, False, NoEventMask, &e);
    XSync(dpy, False);
    XCloseDisplay(dpy);
    if (failed) {
        std::fprintf(stderr, "%s: window %s went before the message reached it\n", argv[0], argv[1]);
        return 1;
    }
    return 0;
}
