/*
 * Gathers what was drawn on or added since the last take and turns it into pixel rectangles. The
 * runtime's signal reaches drawn, which hands a window to note or marks the whole area; note keeps
 * handles, and their places are worked out in take, so a window counts where it lies at that
 * moment. Once all_ is set, add and note store nothing more, because the whole area covers
 * whatever they would hold.
 */
#include "form/Damage.h"

#include <algorithm>

#include "host/runtime/Runtime.h"

namespace form {

void addRect(std::vector<host::Rect>& list, const host::Rect& r)
{
    if (r.empty()) return;
    const auto holds = [](const host::Rect& outer, const host::Rect& inner) {
        const host::Rect i = outer.intersected(inner);
        return i.width() == inner.width() && i.height() == inner.height();
    };
    if (std::any_of(list.begin(), list.end(), [&](const host::Rect& o) { return holds(o, r); })) return;
    std::erase_if(list, [&](const host::Rect& o) { return holds(r, o); });
    list.push_back(r);
    if (list.size() > 32) {
        host::Rect all = list.front();
        for (const host::Rect& o : list)
            all = {std::min(all.left, o.left), std::min(all.top, o.top), std::max(all.right, o.right),
                   std::max(all.bottom, o.bottom)};
        list.assign(1, all);
    }
}

Damage::Damage(host::Runtime& runtime) : Damage(runtime, Locate{}) {}

Damage::Damage(host::Runtime& runtime, Locate locate)
    : runtime_(runtime), locate_(std::move(locate)),
      drawing_(runtime.drawn.connect([this](host::UserControl& w, bool moved) { drawn(w, moved); }))
{
}

void Damage::setArea(int width, int height)
{
    // Negative sizes give an empty area; left and top stay 0, so comparing right and bottom finds
    // every change.
    const host::Rect area{0, 0, std::max(0, width), std::max(0, height)};
    if (area.right == area_.right && area.bottom == area_.bottom) return;
    area_ = area;
    all_ = true;
}

void Damage::add(const host::Rect& pixels)
{
    if (!all_) addRect(rects_, pixels.intersected(area_));
}

void Damage::note(const host::UserControl& w)
{
    // A control draws many times in a row.
    const host::HWND h = w.hWnd();
    if (all_ || (!windows_.empty() && windows_.back() == h)) return;
    if (std::find(windows_.begin(), windows_.end(), h) == windows_.end()) windows_.push_back(h);
}

void Damage::drawn(const host::UserControl& w, bool moved)
{
    if (!moved) return note(w);
    if (w.container()) {
        // Its old place lies within its top-level window.
        const host::UserControl* top = &w;
        while (top->container()) top = top->container();
        return note(*top);
    }
    if (locate_) return note(w);  // its owner adds where it was
    // A top-level window's old place is not known here, so nothing smaller than the whole area
    // surely covers it.
    all_ = true;
}

void Damage::take(std::vector<host::Rect>& out)
{
    out.clear();
    if (all_) {
        if (!area_.empty()) out.push_back(area_);
    } else {
        out = std::move(rects_);
        const host::Desktop& desktop = runtime_.desktop();
        for (const host::HWND h : windows_) {
            const host::UserControl* w = desktop.window(h);
            // A window may be gone since it was drawn on; its handle then finds nothing.
            if (!w) continue;
            int x = 0, y = 0;
            int64_t px = 0, py = 0;
            host::Desktop::origin(*w, x, y);
            if (!locate_) {
                desktop.placeOf(*w, px, py);
            } else {
                const host::UserControl* top = w;
                while (top->container()) top = top->container();
                int tx = 0, ty = 0;
                if (!locate_(*top, tx, ty)) continue;
                px = tx, py = ty;
            }
            // Far off the form (a place of 64 bits) it damages nothing.
            const int64_t left = px + x, top = py + y;
            // The test is made in 64 bits before the casts: on an area 200 wide, left 200 is
            // skipped and so is left -50 with width 50, so a place that reaches the casts fits an
            // int.
            if (left >= area_.right || top >= area_.bottom || left + w->image().width() <= 0 ||
                top + w->image().height() <= 0)
                continue;
            const host::Rect r{int(left), int(top), int(left) + w->image().width(), int(top) + w->image().height()};
            addRect(out, r.intersected(area_));
        }
    }
    rects_.clear();
    windows_.clear();
    all_ = false;
}

}  // namespace form
