/*
 * Stores, clips and blends 32-bit pixels in a row-major buffer. Each primitive cuts its
 * coordinates to the clip rectangle and the buffer before it takes a row pointer, since row()
 * checks nothing. Lines and outlines end up in hline and vline when axis-aligned, while the draw
 * overloads copy opaque pixels and send translucent ones through blendPixel. The opaque_ flag ties
 * these together: storing a translucent colour drops it, only resize and clear can raise it again,
 * and draw reads it to choose plain row copies.
 */
#include "host/gfx/Bitmap.h"

#include <cstdlib>
#include <cstring>

namespace host {

Bitmap::Bitmap(int width, int height, uint32_t argb) { resize(width, height, argb); }

void Bitmap::resize(int width, int height, uint32_t argb)
{
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    // Zeroed (a vectorised store), then filled a row at a time as clear()
    // does: assign() would store one pixel at a time.
    const size_t n = static_cast<size_t>(width_) * height_;
    // Emptied first, so that reserve() has no old pixels to carry over. The pages must be asked
    // for before resize() below writes its zeros, or those stores would fault them in singly.
    pixels_.clear();
    if (n > pixels_.capacity()) {
        pixels_.reserve(n);
        populate(pixels_.data(), n * sizeof(uint32_t));
    }
    pixels_.resize(n);
    for (int y = 0; y < height_; ++y) fillRow(row(y), width_, argb);
    opaque_ = (argb >> 24) == 255;
}

void Bitmap::clear(uint32_t argb)
{
    fillRow(pixels_.data(), static_cast<int>(pixels_.size()), argb);
    opaque_ = (argb >> 24) == 255;
}

// Stores the colour as it is, without blending. The flag drops for a translucent colour even when
// the pixel is clipped away, which costs draw speed but never correctness.
void Bitmap::setPixel(int x, int y, uint32_t argb, const Rect& clip)
{
    note(argb);
    if (clip.intersected(bounds()).contains(x, y)) pixels_[static_cast<size_t>(y) * width_ + x] = argb;
}

void Bitmap::hline(int x0, int x1, int y, uint32_t argb, const Rect& clip)
{
    note(argb);
    // From x0 up to, not including, x1, in either direction.
    if (x1 < x0) {
        std::swap(x0, x1);
        ++x0, ++x1;  // leftwards: covers x1+1 .. x0
    }
    const Rect c = clip.intersected(bounds());
    if (y < c.top || y >= c.bottom) return;
    x0 = std::max(x0, c.left);
    x1 = std::min(x1, c.right);
    if (x0 >= x1) return;  // nothing left, maybe of a window 0 pixels wide
    fillRow(row(y) + x0, x1 - x0, argb);
}

void Bitmap::vline(int x, int y0, int y1, uint32_t argb, const Rect& clip)
{
    note(argb);
    // Upwards the start stays included and the end excluded: y0 = 5, y1 = 2 becomes 3 up to 6,
    // rows 3, 4 and 5.
    if (y1 < y0) {
        std::swap(y0, y1);
        ++y0, ++y1;
    }
    const Rect c = clip.intersected(bounds());
    if (x < c.left || x >= c.right) return;
    y0 = std::max(y0, c.top);
    y1 = std::min(y1, c.bottom);
    for (int y = y0; y < y1; ++y) row(y)[x] = argb;
}

void Bitmap::line(int x0, int y0, int x1, int y1, uint32_t argb, const Rect& clip)
{
    note(argb);
    if (y0 == y1) return hline(x0, x1, y0, argb, clip);
    if (x0 == x1) return vline(x0, y0, y1, argb, clip);
    // Bresenham, leaving out the end point. Lines far outside are clipped per
    // pixel; the controls draw only axis-aligned lines.
    const Rect c = clip.intersected(bounds());
    const int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
    const int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
    int e = dx + dy;
    // One step for each pixel of the longer axis, so the end point is reached but not stored:
    // (0,0) to (4,2) stores (0,0), (1,1), (2,1) and (3,2).
    long steps = std::max(dx, -dy);
    for (long i = 0; i < steps; ++i) {
        if (c.contains(x0, y0)) row(y0)[x0] = argb;
        const int e2 = 2 * e;
        if (e2 >= dy) e += dy, x0 += sx;
        if (e2 <= dx) e += dx, y0 += sy;
    }
}

void Bitmap::box(int x0, int y0, int x1, int y1, uint32_t argb, const Rect& clip)
{
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    // The + 1 takes in the right corner, as hline leaves out its end. The sides then run strictly
    // between the two rows, so no pixel is stored twice and a box one pixel wide or high still
    // works.
    hline(x0, x1 + 1, y0, argb, clip);
    if (y1 != y0) hline(x0, x1 + 1, y1, argb, clip);
    if (y1 - y0 > 1) {
        vline(x0, y0 + 1, y1, argb, clip);
        if (x1 != x0) vline(x1, y0 + 1, y1, argb, clip);
    }
}

void Bitmap::fill(int x0, int y0, int x1, int y1, uint32_t argb, const Rect& clip)
{
    note(argb);
    if (x1 < x0) std::swap(x0, x1);
    if (y1 < y0) std::swap(y0, y1);
    const Rect c = clip.intersected(bounds());
    x0 = std::max(x0, c.left);
    // The inclusive corner becomes an exclusive bound before it meets the clip's exclusive edge.
    x1 = std::min(x1 + 1, c.right);
    y0 = std::max(y0, c.top);
    y1 = std::min(y1 + 1, c.bottom);
    if (x0 >= x1) return;
    for (int y = y0; y < y1; ++y) fillRow(row(y) + x0, x1 - x0, argb);
}

uint32_t Bitmap::blendPixel(uint32_t dst, uint32_t argb, unsigned coverage)
{
    // Source over destination, neither premultiplied.
    const unsigned a = ((argb >> 24) * coverage + 127) / 255;
    if (a == 0) return dst;
    if (a == 255) return argb;
    const unsigned ia = 255 - a;
    const unsigned da = dst >> 24;
    // An opaque destination stays opaque, which is why draw need not touch the flag. White of
    // alpha 128 over opaque black gives 0xFF808080.
    if (da == 255) {
        auto mix = [&](int shift) {
            const unsigned sc = (argb >> shift) & 0xFF, dc = (dst >> shift) & 0xFF;
            return ((sc * a + dc * ia + 127) / 255) << shift;
        };
        return 0xFF000000u | mix(16) | mix(8) | mix(0);
    }
    const unsigned dw = (da * ia + 127) / 255;  // what shows of the destination
    // At least 1, since a is not zero here, so the division below is sound. Two alphas of 128 give
    // 128 + 64 = 192.
    const unsigned outA = a + dw;
    auto mix = [&](int shift) {
        const unsigned sc = (argb >> shift) & 0xFF, dc = (dst >> shift) & 0xFF;
        return ((sc * a + dc * dw + outA / 2) / outA) << shift;
    };
    return (outA << 24) | mix(16) | mix(8) | mix(0);
}

void Bitmap::draw(const Bitmap& src, int x, int y, const Rect& clip)
{
    if (!src.opaque()) return draw(src.pixels().data(), src.width(), src.height(), x, y, clip);
    const Rect c = clip.intersected(bounds()).intersected({x, y, x + src.width(), y + src.height()});
    if (c.empty()) return;
    for (int py = c.top; py < c.bottom; ++py)
        std::memcpy(row(py) + c.left, src.row(py - y) + (c.left - x),
                    static_cast<size_t>(c.width()) * sizeof(uint32_t));
}

void Bitmap::draw(const uint32_t* src, int srcWidth, int srcHeight, int x, int y, const Rect& clip)
{
    const Rect c = clip.intersected(bounds()).intersected({x, y, x + srcWidth, y + srcHeight});
    if (c.empty()) return;
    for (int py = c.top; py < c.bottom; ++py) {
        // Source rows are packed without padding. With x = -3 and the clip starting at 0, reading
        // starts at source column 3.
        const uint32_t* s = src + static_cast<size_t>(py - y) * srcWidth + (c.left - x);
        uint32_t* d = row(py) + c.left;
        const int n = c.right - c.left;
        for (int i = 0; i < n;) {
            // Runs of opaque pixels are copied whole; others are blended.
            int run = i;
            while (run < n && (s[run] >> 24) == 255) ++run;
            if (run > i) {
                std::memcpy(d + i, s + i, static_cast<size_t>(run - i) * sizeof(uint32_t));
                i = run;
                continue;
            }
            if (s[i] >> 24) d[i] = blendPixel(d[i], s[i], 255);
            ++i;
        }
    }
}

}  // namespace host
