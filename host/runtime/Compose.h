// Composition: the images of windows drawn back to front into a block of
// pixels (a bitmap, a window's framebuffer), each clipped to its container's
// client area and to a clip rectangle, so that a part of the screen can be
// composed again alone. Opaque parts of a window hide what lies beneath
// them: those pixels are not drawn first only to be drawn over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "host/gfx/Bitmap.h"

namespace host {

class UserControl;

// Pixels 0xAARRGGBB (the alpha of a framebuffer is ignored), `pitch` pixels
// from one row to the next.
struct PixelView {
    uint32_t* pixels = nullptr;
    int pitch = 0;
    int width = 0, height = 0;

    static PixelView of(Bitmap& b) { return {b.width() ? b.row(0) : nullptr, b.width(), b.width(), b.height()}; }
    Rect bounds() const { return {0, 0, width, height}; }
    uint32_t* row(int y) const { return pixels + static_cast<std::ptrdiff_t>(y) * pitch; }
};

// One colour into a rectangle (clipped to the view).
void fillRect(const PixelView& target, const Rect& r, uint32_t argb);

// A bitmap with its top left at (x, y), within `clip`: opaque runs copied,
// translucent pixels blended, fully transparent ones left out.
void drawImage(const PixelView& target, const Bitmap& src, int x, int y, const Rect& clip);

// Window `w` with the windows placed in it, with its top left at (x, y),
// within `clip`.
void composeWindow(const PixelView& target, const UserControl& w, int x, int y, const Rect& clip);

// Rectangle `r` of `src` into `dst` with every pixel an n × n block: source
// pixel (x, y) fills dst pixels n·x .. n·x+n-1 of rows n·y .. n·y+n-1. Inline,
// for the window backend, which links nothing of the platform.
inline void enlarge(const PixelView& src, const Rect& r, int n, const PixelView& dst)
{
    const Rect c = r.intersected(src.bounds()).intersected({0, 0, dst.width / n, dst.height / n});
    if (c.empty()) return;
    const size_t bytes = static_cast<size_t>(c.width()) * static_cast<size_t>(n) * sizeof(uint32_t);
    for (int y = c.top; y < c.bottom; ++y) {
        const uint32_t* s = src.row(y) + c.left;
        uint32_t* first = dst.row(y * n) + c.left * n;
        uint32_t* d = first;
        for (int x = 0; x < c.width(); ++x, d += n)
            for (int k = 0; k < n; ++k) d[k] = s[x];
        for (int k = 1; k < n; ++k) std::memcpy(dst.row(y * n + k) + c.left * n, first, bytes);
    }
}

}  // namespace host
