// Twips, the unit of sizes and places in property sets and form files, and
// the pixels they stand for on the 96-per-inch surface.
#pragma once

#include "host/value/Variant.h"

namespace host {

constexpr int TwipsPerPixel = 15;

// Twips as whole pixels: twips ÷ 15 rounded half to even (7 gives 0, 8 gives
// 1, 22 gives 1, 23 gives 2), as windows, places and form sizes are laid out.
inline int twipsToPixels(int twips) { return static_cast<int>(roundHalfEven(twips / double(TwipsPerPixel))); }

}  // namespace host
