// The desktop: every window the runtime has made, the mouse capture, the
// keyboard focus and the desktop's clock.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace host {

class UserControl;
using HWND = int32_t;

class Desktop {
public:
    HWND add(UserControl& window);
    void remove(UserControl& window);
    UserControl* window(HWND hwnd) const;

    // Windows back to front, in the order made unless brought to the front.
    const std::vector<HWND>& zOrder() const { return order_; }
    void bringToFront(HWND hwnd);

    // SetCapture routes every mouse event to that window until ReleaseCapture.
    void setCapture(HWND hwnd);
    void releaseCapture() { capture_ = 0; }
    UserControl* capture() const { return window(capture_); }

    UserControl* focus() const { return window(focus_); }
    void setFocusWindow(HWND hwnd) { focus_ = hwnd; }

    // Milliseconds since the desktop started; advanced by the container.
    int64_t clock() const { return clock_; }
    void advance(int64_t ms) { clock_ += ms; }

private:
    std::unordered_map<HWND, UserControl*> windows_;
    std::vector<HWND> order_;
    HWND next_ = 0x1000;
    HWND capture_ = 0;
    HWND focus_ = 0;
    int64_t clock_ = 0;
};

}  // namespace host
