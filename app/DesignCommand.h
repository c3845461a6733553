// `tovra design [FORM]`: the form designer in a window.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace app {

// Opens FORM (default "Form1.form" in the working folder) in the designer
// (the program tovra-design, which takes this process's place) and runs it
// until the window closes. Without a display, or without the designer's
// program: a message and 1.
int designCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// Why no display server is reached through DISPLAY and WAYLAND_DISPLAY (as
// given; null for unset), or empty when one answers. A local X display
// (":N", "unix:N") and a Wayland socket are tried for a listener; an X
// display on another host is taken as it is.
std::string displayProblem(const char* display, const char* wayland, const char* runtimeDir);

}  // namespace app
