// `tovra design [FORM]`: the form designer in a window.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

namespace design {

// Opens FORM (default "Form1.form" in the working folder) in the designer
// and runs it until the window closes. Without a display: a message and 1.
int designCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

}  // namespace design
