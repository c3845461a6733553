/*
 * Composes windows in software over rows of 32-bit pixels. composeWindow walks the window tree
 * with a clip rectangle that can only shrink on the way down. For each window it works out which
 * rectangles of its own image stay visible, hands those to drawImage, then recurses into the
 * windows placed in it. Clipping is done on rectangles before a row is addressed, so the pixel
 * loops need no bounds checks.
 */
#include "host/runtime/Compose.h"

#include <cstring>
#include <vector>

#include "host/runtime/UserControl.h"

namespace host {

void fillRect(const PixelView& target, const Rect& r, uint32_t argb)
{
    const Rect c = r.intersected(target.bounds());
    if (c.empty()) return;
    for (int y = c.top; y < c.bottom; ++y) fillRow(target.row(y) + c.left, c.width(), argb);
}

void drawImage(const PixelView& target, const Bitmap& src, int x, int y, const Rect& clip)
{
    // Within c, py - y and c.left - x are valid source coordinates: with x = -5 and c.left = 0,
    // copying starts at source column 5.
    const Rect c = clip.intersected(target.bounds()).intersected({x, y, x + src.width(), y + src.height()});
    if (c.empty()) return;
    const size_t n = static_cast<size_t>(c.width());
    if (src.opaque()) {
        for (int py = c.top; py < c.bottom; ++py)
            std::memcpy(target.row(py) + c.left, src.row(py - y) + (c.left - x), n * sizeof(uint32_t));
        return;
    }
    for (int py = c.top; py < c.bottom; ++py) {
        const uint32_t* s = src.row(py - y) + (c.left - x);
        uint32_t* d = target.row(py) + c.left;
        for (size_t i = 0; i < n;) {
            // Runs of opaque pixels are copied whole; others are blended.
            size_t run = i;
            while (run < n && (s[run] >> 24) == 255) ++run;
            if (run > i) {
                std::memcpy(d + i, s + i, (run - i) * sizeof(uint32_t));
                i = run;
                continue;
            }
            // Alpha is below 255 here, since the run was empty; alpha 0 leaves the target pixel as
            // it is.
            if (s[i] >> 24) d[i] = Bitmap::blendPixel(d[i], s[i], 255);
            ++i;
        }
    }
}

namespace {

// `region` (disjoint rectangles) less `cut`.
void subtract(std::vector<Rect>& region, const Rect& cut, std::vector<Rect>& scratch)
{
    scratch.clear();
    for (const Rect& r : region) {
        const Rect i = r.intersected(cut);
        if (i.empty()) {
            scratch.push_back(r);
            continue;
        }
        // Strips above and below take the full width, those beside only the cut's rows, so the
        // pieces stay disjoint and no translucent pixel is blended twice. {0,0,10,10} less
        // {2,3,6,8} gives {0,0,10,3}, {0,8,10,10}, {0,3,2,8} and {6,3,10,8}.
        if (r.top < i.top) scratch.push_back({r.left, r.top, r.right, i.top});
        if (i.bottom < r.bottom) scratch.push_back({r.left, i.bottom, r.right, r.bottom});
        if (r.left < i.left) scratch.push_back({r.left, i.top, i.left, i.bottom});
        if (i.right < r.right) scratch.push_back({i.right, i.top, r.right, i.bottom});
    }
    region.swap(scratch);
}

}  // namespace

void composeWindow(const PixelView& target, const UserControl& w, int x, int y, const Rect& clip)
{
    if (w.hidden()) return;
    const Bitmap& image = w.image();
    const Rect area = clip.intersected(target.bounds()).intersected({x, y, x + image.width(), y + image.height()});
    if (area.empty()) return;
    if (w.windows().empty()) return drawImage(target, image, x, y, area);

    // 1. The window's own pixels, less those that opaque windows placed in it cover.
    const Rect& c = w.clientRect();
    const Rect inner = area.intersected({x + c.left, y + c.top, x + c.right, y + c.bottom});
    std::vector<Rect> visible{area}, scratch;
    if (!inner.empty())
        for (const UserControl* child : w.windows())
            if (child->image().opaque() && !child->hidden()) {
                // A child's position counts from the top left of this window's image, not of its
                // client area, which only clips it.
                const Rect cut =
                    inner.intersected({x + child->left(), y + child->top(), x + child->left() + child->image().width(),
                                       y + child->top() + child->image().height()});
                if (!cut.empty()) subtract(visible, cut, scratch);
            }
    for (const Rect& r : visible) drawImage(target, image, x, y, r);
    // 2. The windows placed in it, back to front, within its client area.
    if (inner.empty()) return;
    // Later windows in the list are drawn over earlier ones, so the order matters.
    for (const UserControl* child : w.windows())
        composeWindow(target, *child, x + child->left(), y + child->top(), inner);
}

}  // namespace host
