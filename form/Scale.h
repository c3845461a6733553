// The scale a screen is shown at: every pixel of the form an n × n block.
// One reader of what the desktop says, one limit, and the frame's pixels
// within the surface budget.
#pragma once

#include <cstdint>
#include <string_view>

namespace form {

constexpr int MaxScale = 4;

// a / n rounded down (n > 0): the pixel of the form under a pixel of its
// frame, left of and above the form too.
constexpr int floorDiv(int a, int n) { return a >= 0 ? a / n : -((-(a + 1)) / n) - 1; }

// The scale from, in turn: `asked` (--scale, a host's ui:scaleFactor),
// rounded, where it is a finite number of at least 1; GDK_SCALE, where it
// is a whole number of at least 1; the desktop's settings (`settings`, its
// window scaling factor, where it is at least 1); the Xft.dpi line of the X
// resource database's text (192 and up is 2, 288 and up 3, ...); else 1.
// Never above MaxScale.
int desktopScale(double asked, const char* gdkScale, std::string_view resources, int settings = 0);

// The pixels a screen holds for its frame at scale n beside the windows'
// surfaces: the frame itself, and at scales above 1 the form's picture at
// 1× that is enlarged into it.
uint64_t framePixels(int width, int height, int n);

// The largest scale up to n whose frame pixels fit within `room`; 1 when
// none does.
int fittingScale(int width, int height, int n, uint64_t room);

}  // namespace form
