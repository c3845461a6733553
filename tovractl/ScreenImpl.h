// What a tovra::Screen holds, for the sources that run it (tovractl/Screen.cpp
// in pixels, tovractl/X11.cpp in a window). Not installed.
#pragma once

#include <memory>
#include <vector>

#include "form/Screen.h"
#include "form/View.h"
#include "tovractl/Screen.h"

namespace tovra {

struct Screen::Impl {
    enum class Shown { No, Pixels, Window };

    std::unique_ptr<form::Screen> core;
    std::vector<host::Connection> connections;  // to the core's signals: they go before it
    std::vector<Parameter> parameters;          // the bindings', at the rate
    Shown shown = Shown::No;
    double asked = 0;  // the scale asked for
    std::vector<host::Rect> pushed;
    std::vector<Rect> drawn;
    std::unique_ptr<form::View> view;  // the X11 view (x11/View.h) of embed() and run(): it goes first
    int fd = -1;

    void refreshParameters();
    // Shows the screen in pixels of the caller's own, unless it is shown.
    void inPixels();
    // Shows it in an X11 window in `parent` (0: top-level) on a connection
    // of its own (tovractl/X11.cpp); throws Error.
    void openWindow(unsigned long parent, const char* display);
};

}  // namespace tovra
