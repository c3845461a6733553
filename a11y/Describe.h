// `tovra describe --accessibility (FORM | PROGID)`: the accessibility tree of
// a form, or of one new instance of a class, right after it is shown, as text
// (a11y/Tree.h): what a screen reader finds on the bus when `tovra show` runs it.
#pragma once

#include <iosfwd>
#include <string>

namespace a11y {

// Prints the tree; 1 with the reason on `err` when the form cannot be made.
// Throws app::UsageError for a target that is neither a form nor a class.
int describeAccessibility(const std::string& target, std::ostream& out, std::ostream& err);

}  // namespace a11y
