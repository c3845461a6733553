// The boundary between `tovra show` and its window, a module of its own
// (tovra-window.so: the X11 view of x11/View.h with a thin shell) that the
// program loads only when it opens a window: commands that open none never
// load the windowing library.
//
// The program hands the module its screen through the interface of
// form/View.h, virtual calls only, so that the module needs no symbol of
// the program.
#pragma once

#include <iosfwd>
#include <string>

#include "form/View.h"

namespace app {

// What the module exports, under the name below, as a C function returning it.
struct WindowBackend {
    int version;
    // Shows the screen in a window of its own and runs it until the window
    // closes: true then. False, with the reason in `noDisplay`, when no
    // window can be opened (nothing was shown then). Problems that do not
    // stop the window go to `err`.
    bool (*run)(form::ViewedScreen& screen, std::string& noDisplay, std::ostream& err);
};
constexpr int WindowBackendVersion = 6;
constexpr const char* WindowBackendSymbol = "tovra_window_backend";
constexpr const char* WindowBackendFile = "tovra-window.so";

}  // namespace app
