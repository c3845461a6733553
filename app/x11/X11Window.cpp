// The window of `tovra show` (app/WindowBackend.h): the X11 view of
// x11/View.h as a top-level window of its own, on the display DISPLAY names.
// Built as the module tovra-window.so, which links libX11, libX11-xcb,
// libxcb and libXext and nothing of the program.
#include <X11/Xlib.h>

#include <cstdlib>
#include <memory>
#include <ostream>
#include <string>

#include "app/WindowBackend.h"
#include "x11/View.h"

namespace app {
namespace {

bool run(form::ViewedScreen& screen, std::string& noDisplay, std::ostream& err)
{
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        const char* name = std::getenv("DISPLAY");
        noDisplay = std::string("cannot open the X display ") + (name && *name ? name : "(DISPLAY is not set)");
        return false;
    }
    std::unique_ptr<x11::View> view = x11::View::open(screen, d, 0, noDisplay);
    if (!view) return false;
    view->run();
    const bool lost = view->lost();
    view.reset();
    if (lost) err << "tovra show: the connection to the X display was lost; the window is gone\n";
    return true;
}

constexpr WindowBackend backend{WindowBackendVersion, &run};

}  // namespace
}  // namespace app

extern "C" __attribute__((visibility("default"))) const app::WindowBackend* tovra_window_backend()
{
    return &app::backend;
}
