// A screen in an X11 window: the one X11 view (x11/View.h), embedded in the
// caller's window or top-level. A build without Xlib has none: these calls
// say so.
#include "tovractl/ScreenImpl.h"

#ifdef TOVRA_HAVE_X11
#include <X11/Xlib.h>

#include "x11/View.h"
#endif

namespace tovra {

#ifdef TOVRA_HAVE_X11

namespace {
// The cast is unchecked: the view held must be an x11::View or null. Null stays null, which
// callers such as window() test for.
x11::View* x11View(const std::unique_ptr<form::View>& view) { return static_cast<x11::View*>(view.get()); }
}  // namespace

// The members are set only once the view is open, so a throw on the way leaves view, fd and shown
// as they were.
void Screen::Impl::openWindow(unsigned long parent, const char* display)
{
    if (shown != Shown::No) throw Error(core->title() + ": the screen is shown already");
    Display* d = XOpenDisplay(display);
    if (!d) throw Error("cannot open the X display \"" + std::string(XDisplayName(display)) + "\"");
    // Read before View::open takes the display over, since d is not to be used here afterwards.
    const int connection = ConnectionNumber(d);
    std::string why;
    std::unique_ptr<x11::View> made = x11::View::open(*core, d, ::Window(parent), why);  // it takes the display
    // A refusal has closed the display already and left its reason in why.
    if (!made) throw Error(why);
    view = std::move(made);
    fd = connection;
    shown = Shown::Window;
}

void Screen::embed(unsigned long parent, const char* display)
{
    // To openWindow a parent of 0 means a top-level window, so it is refused here.
    if (!parent) throw Error(title() + ": no parent window to embed in");
    impl_->openWindow(parent, display);
}

unsigned long Screen::window() const
{
    const x11::View* v = x11View(impl_->view);
    return v ? v->window() : 0;
}

void Screen::askHostForSize(std::function<void(int width, int height)> resize)
{
    if (x11::View* v = x11View(impl_->view)) v->askHost(std::move(resize));
}

void Screen::hostSized(int width, int height)
{
    if (x11::View* v = x11View(impl_->view)) v->hostSized(width, height);
}

int Screen::fd() const
{
    const x11::View* v = x11View(impl_->view);
    // A lost connection gives -1 as well, though the view still exists, so that a caller's poll
    // leaves the dead descriptor out.
    return v && !v->lost() ? impl_->fd : -1;
}

bool Screen::idle()
{
    x11::View* v = x11View(impl_->view);
    return v && v->idle();
}

void Screen::run(const char* display)
{
    // A parent of 0 makes the window top-level. The view's run() returns once the window closes or
    // its connection is lost; destroying the view then closes the display, so the descriptor is
    // forgotten with it.
    impl_->openWindow(0, display);
    x11View(impl_->view)->run();
    impl_->view.reset();
    impl_->fd = -1;
}

#else

void Screen::Impl::openWindow(unsigned long, const char*)
{
    throw Error(core->title() + ": this build of TovraCtl has no X11 window (Xlib was not found)");
}

void Screen::embed(unsigned long parent, const char* display) { impl_->openWindow(parent, display); }
unsigned long Screen::window() const { return 0; }
void Screen::askHostForSize(std::function<void(int, int)>) {}
void Screen::hostSized(int, int) {}
int Screen::fd() const { return -1; }
bool Screen::idle() { return false; }
void Screen::run(const char* display) { impl_->openWindow(0, display); }

#endif

}  // namespace tovra
