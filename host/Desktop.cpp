/*
 * Maps handles to windows the caller owns and keeps a parallel stacking order, last entry
 * frontmost; removing a window also clears any focus or capture it held.
 */
#include "host/Desktop.h"

#include <algorithm>

namespace host {

HWND Desktop::add(UserControl& window)
{
    const HWND h = next_++;
    windows_[h] = &window;
    order_.push_back(h);
    return h;
}

void Desktop::remove(UserControl& window)
{
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second != &window) continue;
        if (capture_ == it->first) capture_ = 0;
        if (focus_ == it->first) focus_ = 0;
        std::erase(order_, it->first);
        // Erased last because the steps above still read the handle through the iterator, which
        // this invalidates.
        windows_.erase(it);
        return;
    }
}

UserControl* Desktop::window(HWND hwnd) const
{
    const auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
}

void Desktop::setCapture(HWND hwnd)
{
    // An unknown handle leaves the current capture unchanged.
    if (window(hwnd)) capture_ = hwnd;
}

}  // namespace host

namespace host {

void Desktop::bringToFront(HWND hwnd)
{
    if (!window(hwnd)) return;
    // Erasing first keeps each handle listed once: raising 1 in 1, 2, 3 gives 2, 3, 1.
    std::erase(order_, hwnd);
    order_.push_back(hwnd);
}

}  // namespace host
