// A 32-bit pixel buffer (0xAARRGGBB) and the drawing primitives of a surface,
// in whole pixels. Everything is clipped to the buffer, and to a clip
// rectangle where one is given.
//
//   hline / vline   a span from the first coordinate up to, not including, the second
//   line            from the first point up to, not including, the second (Bresenham)
//   box             the outline of a rectangle, both corners included
//   fill            every pixel of a rectangle, both corners included
//
// Fills and spans write whole rows at a time; no primitive loops pixel by pixel
// where a row store will do.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cwchar>
#include <vector>

namespace host {

struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom exclusive
    int width() const { return right - left; }
    int height() const { return bottom - top; }
    bool empty() const { return right <= left || bottom <= top; }
    bool contains(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    Rect intersected(const Rect& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
};

constexpr uint32_t Opaque = 0xFF000000u;

// Stores one value into n pixels of a row. wmemset is the C library's
// vectorised store of 32-bit units, so rows are written whole.
inline void fillRow(uint32_t* p, int n, uint32_t argb)
{
    static_assert(sizeof(wchar_t) == sizeof(uint32_t));
    if (n > 0) std::wmemset(reinterpret_cast<wchar_t*>(p), static_cast<wchar_t>(argb), static_cast<size_t>(n));
}

// The pages of a new buffer of many pages, asked of the kernel in one call
// rather than faulted in one at a time by the first stores: a fault costs
// microseconds, more in a virtual machine, and a window's buffer is hundreds
// of pages. A kernel without MADV_POPULATE_WRITE (before Linux 5.14)
// refuses the call, and the stores fault the pages in as before. Inline, for
// the window backend, which links nothing of the platform.
inline void populate(void* p, size_t bytes)
{
#ifdef MADV_POPULATE_WRITE
    static const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(p) + page - 1) & ~(page - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(p) + bytes) & ~(page - 1);
    if (end >= begin + 8 * page) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_POPULATE_WRITE);
#else
    (void)p, (void)bytes;
#endif
}

class Bitmap {
public:
    Bitmap() = default;
    Bitmap(int width, int height, uint32_t argb = Opaque);

    int width() const { return width_; }
    int height() const { return height_; }
    Rect bounds() const { return {0, 0, width_, height_}; }
    uint32_t* row(int y) { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const uint32_t* row(int y) const { return pixels_.data() + static_cast<size_t>(y) * width_; }
    const std::vector<uint32_t>& pixels() const { return pixels_; }
    uint32_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    // A new size; the pixels are all `argb` afterwards.
    void resize(int width, int height, uint32_t argb);
    void clear(uint32_t argb);

    void setPixel(int x, int y, uint32_t argb, const Rect& clip);
    void hline(int x0, int x1, int y, uint32_t argb, const Rect& clip);
    void vline(int x, int y0, int y1, uint32_t argb, const Rect& clip);
    void line(int x0, int y0, int x1, int y1, uint32_t argb, const Rect& clip);
    void box(int x0, int y0, int x1, int y1, uint32_t argb, const Rect& clip);
    void fill(int x0, int y0, int x1, int y1, uint32_t argb, const Rect& clip);

    // Copies `src` with its top left at (x, y); pixels whose alpha is zero are
    // left out, others are blended by their alpha.
    void draw(const uint32_t* src, int srcWidth, int srcHeight, int x, int y, const Rect& clip);
    // The same for a bitmap; an opaque one is copied a row at a time.
    void draw(const Bitmap& src, int x, int y, const Rect& clip);

    // True while every pixel is opaque: the bitmap was last cleared with an
    // opaque colour and nothing translucent was stored since.
    bool opaque() const { return opaque_; }
    // Blends `argb` over one pixel with a coverage of 0..255.
    void blend(int x, int y, uint32_t argb, unsigned coverage)
    {
        uint32_t& d = pixels_[static_cast<size_t>(y) * width_ + x];
        d = blendPixel(d, argb, coverage);
    }
    static uint32_t blendPixel(uint32_t dst, uint32_t argb, unsigned coverage);

private:
    void note(uint32_t argb)
    {
        if ((argb >> 24) != 255) opaque_ = false;
    }

    int width_ = 0;
    int height_ = 0;
    bool opaque_ = true;
    std::vector<uint32_t> pixels_;
};

}  // namespace host
