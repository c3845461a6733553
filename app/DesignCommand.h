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

}  // namespace app
