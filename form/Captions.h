// Captions in the room a control gives them. A text too wide is shortened
// with an ellipsis, keeping a unit in parentheses or brackets at its end
// ("Release ti… (ms)"), so that what goes is what says least; the whole text
// stays where the accessibility tree reads it (a bound control's parameter).
#pragma once

#include <string>
#include <string_view>

#include "host/gfx/Font.h"

namespace form {

inline constexpr std::string_view Ellipsis = "\u2026";

// `text` as it fits `room` pixels in `font`: the text itself where it fits,
// else as much of its start as fits with an ellipsis and its unit (whole
// characters, no blank before the ellipsis), else the ellipsis alone.
std::string fitCaption(const host::StdFont& font, std::string_view text, int room);

// `caption` is `full` shortened as fitCaption shortens: the part before its
// ellipsis starts `full` and the part after it ends `full`.
bool shortens(std::string_view caption, std::string_view full);

}  // namespace form
