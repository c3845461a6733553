#include "host/runtime/Desktop.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "host/runtime/Compose.h"
#include "host/runtime/Runtime.h"
#include "host/runtime/UserControl.h"

namespace host {

HWND Desktop::add(UserControl& window, bool topLevel)
{
    const HWND h = next_++;
    windows_[h] = &window;
    created_.push_back(h);
    if (topLevel) topLevels_.push_back(h);
    return h;
}

void Desktop::remove(UserControl& window)
{
    const HWND h = window.hWnd();
    if (windows_.erase(h) == 0) return;
    places_.erase(h);
    runtime_.released(window);
    if (++removed_ > windows_.size()) dropRemoved();
    for (HWND* held : {&capture_, &focus_, &pressed_, &lastClick_})
        if (*held == h) *held = 0;
}

void Desktop::dropRemoved() const
{
    const auto gone = [this](HWND h) { return !windows_.contains(h); };
    std::erase_if(created_, gone);
    std::erase_if(topLevels_, gone);
    removed_ = 0;
}

void Desktop::advance(int64_t ms)
{
    // Saturates: 292 million years in, no later time can be told from it, and
    // no wait a script may ask for is refused for the sum of those before it.
    constexpr int64_t last = std::numeric_limits<int64_t>::max();
    if (ms > 0) clock_ = ms > last - clock_ ? last : clock_ + ms;
}

UserControl* Desktop::window(HWND hwnd) const
{
    const auto it = windows_.find(hwnd);
    return it == windows_.end() ? nullptr : it->second;
}

void Desktop::bringToFront(HWND hwnd)
{
    if (std::find(topLevels_.begin(), topLevels_.end(), hwnd) == topLevels_.end()) return;
    std::erase(topLevels_, hwnd);
    topLevels_.push_back(hwnd);
}

void Desktop::setCapture(HWND hwnd)
{
    if (window(hwnd)) capture_ = hwnd;
}

namespace {
// A composite whose constituent children can take the focus is no stop of its
// own: it passes the focus on to them (a labelled slider to its slider), so
// stopping at it would move the focus back to a child it has just left.
bool tabStop(const UserControl& w)
{
    if (!w.canGetFocus() || !Desktop::acceptsInput(w)) return false;
    for (const auto& child : w.children())
        if (child->canGetFocus()) return false;
    return true;
}

// w is `within` or a window placed in it, at any depth.
bool inTree(const UserControl& w, const UserControl* within)
{
    if (!within) return true;
    for (const UserControl* c = &w; c; c = c->container())
        if (c == within) return true;
    return false;
}

const UserControl& topOf(const UserControl& w)
{
    const UserControl* c = &w;
    while (c->container()) c = c->container();
    return *c;
}
}  // namespace

void Desktop::tab(bool backwards, const UserControl* within)
{
    if (created_.empty()) return;
    const auto at = std::find(created_.begin(), created_.end(), focus_);
    const size_t n = created_.size();
    size_t i = at == created_.end() ? (backwards ? 0 : n - 1) : size_t(at - created_.begin());
    for (size_t step = 0; step < n; ++step) {
        i = backwards ? (i + n - 1) % n : (i + 1) % n;
        UserControl* w = window(created_[i]);
        if (w && inTree(*w, within) && tabStop(*w)) return runtime_.setFocus(w);
    }
}

void Desktop::key(int16_t keyAscii, bool shift, const UserControl* within)
{
    if (keyAscii == 9) return tab(shift, within);
    UserControl* w = focus();
    if (w && inTree(*w, within) && acceptsInput(*w)) runtime_.keyPress(*w, keyAscii);
}

// ---- Geometry -------------------------------------------------------------------

void Desktop::origin(const UserControl& w, int& x, int& y)
{
    x = y = 0;
    for (const UserControl* c = &w; c->container(); c = c->container()) {
        x += c->left();
        y += c->top();
    }
}

void Desktop::place(HWND topLevel, int x, int y)
{
    if (std::find(topLevels_.begin(), topLevels_.end(), topLevel) == topLevels_.end()) return;
    if (x == 0 && y == 0)
        places_.erase(topLevel);
    else
        places_[topLevel] = {x, y};
}

void Desktop::placeOf(const UserControl& w, int64_t& x, int64_t& y) const
{
    const auto it = places_.find(topOf(w).hWnd());
    x = it == places_.end() ? 0 : it->second.x;
    y = it == places_.end() ? 0 : it->second.y;
}

UserControl* Desktop::hitIn(UserControl& w, int64_t x, int64_t y)
{
    // (x, y) in pixels of w's image; windows placed in it take precedence,
    // front to back, within its client area. In 64 bits: a pointer far off
    // the screen is no overflow.
    const Rect& r = w.image().bounds();
    if (x < r.left || x >= r.right || y < r.top || y >= r.bottom) return nullptr;
    if (w.clientRect().contains(int(x), int(y)))
        for (auto it = w.windows().rbegin(); it != w.windows().rend(); ++it)
            if (UserControl* hit = hitIn(**it, x - (*it)->left(), y - (*it)->top())) return hit;
    return &w;
}

UserControl* Desktop::hitTest(UserControl& root, int x, int y) const { return hitIn(root, x, y); }

UserControl* Desktop::hitTest(int64_t x, int64_t y) const { return under(x, y, nullptr); }

UserControl* Desktop::under(int64_t x, int64_t y, UserControl* within) const
{
    int64_t px, py;
    if (within) {
        int ox, oy;
        origin(*within, ox, oy);
        placeOf(*within, px, py);
        return hitIn(*within, x - px - ox, y - py - oy);
    }
    for (auto it = topLevels_.rbegin(); it != topLevels_.rend(); ++it) {
        UserControl* top = window(*it);
        if (!top) continue;
        placeOf(*top, px, py);
        if (UserControl* hit = hitIn(*top, x - px, y - py)) return hit;
    }
    return nullptr;
}

// ---- Composition (host/Compose does the drawing) -------------------------------

void Desktop::composeInto(const UserControl& w, Bitmap& target, int x, int y, const Rect& clip)
{
    composeWindow(PixelView::of(target), w, x, y, clip);
}

Bitmap Desktop::compose(const UserControl& w)
{
    if (!w.image().opaque()) {
        // Transparent where the window's own image is; everything else is drawn over.
        Bitmap out(w.image().width(), w.image().height(), 0);
        composeInto(w, out, 0, 0, out.bounds());
        return out;
    }
    // An opaque window's image is the bottom of the picture as it is: a copy,
    // with the windows placed in it drawn over it.
    Bitmap out = w.image();
    const Rect inner = w.clientRect().intersected(out.bounds());
    for (const UserControl* child : w.windows())
        composeWindow(PixelView::of(out), *child, child->left(), child->top(), inner);
    return out;
}

bool Desktop::takesDoubleClicks(const ClassInfo& cls)
{
    for (const EventInfo& e : cls.events)
        if (e.name == "DblClick") return true;
    return false;
}

// A window takes input while it and every window it is placed in are enabled.
bool Desktop::acceptsInput(const UserControl& w)
{
    for (const UserControl* c = &w; c; c = c->container())
        if (!c->Enabled()) return false;
    return true;
}

// ---- Pointer input ---------------------------------------------------------------

void Desktop::pointer(PointerAction action, int16_t button, int x, int y) { route(action, button, x, y, nullptr); }

void Desktop::pointer(UserControl& over, PointerAction action, int16_t button, int x, int y)
{
    int ox, oy;
    int64_t px, py;
    origin(over, ox, oy);
    placeOf(over, px, py);
    route(action, button, px + ox + x, py + oy + y, &over);
}

void Desktop::route(PointerAction action, int16_t button, int64_t x, int64_t y, UserControl* within)
{
    // The buttons held, wherever they went down: a button pressed outside
    // every window or on a disabled one is still held when the pointer
    // enters a window.
    if (action == PointerAction::Down) buttons_ = static_cast<int16_t>(buttons_ | button);
    if (action == PointerAction::Up) buttons_ = static_cast<int16_t>(buttons_ & ~button);

    // A window that no longer takes input loses the capture, as a disabled
    // window does on a desktop: else it would hold every pointer event, and
    // drop it, for good.
    if (const UserControl* held = capture(); held && !acceptsInput(*held)) capture_ = 0;
    const bool captured = capture_ != 0;
    UserControl* target = capture();
    if (!target) target = under(x, y, within);
    const HWND h = target ? target->hWnd() : 0;
    if (target) deliver(*target, action, button, x, y);

    // The hover hand-off: the window now under the pointer hears of it at
    // once, not at the next move. A window that has just had this very move
    // gets no second one.
    if (!captured || capture_ != 0) return;
    UserControl* now = under(x, y, within);
    if (now && !(action == PointerAction::Move && now->hWnd() == h)) deliver(*now, PointerAction::Move, 0, x, y);
}

void Desktop::loseButtons()
{
    if (buttons_ == 0) return;
    UserControl* target = capture() ? capture() : window(pressed_);
    constexpr int64_t far = std::numeric_limits<int32_t>::min();
    for (const int16_t button : {int16_t(1), int16_t(2), int16_t(4)}) {
        if (!(buttons_ & button)) continue;
        buttons_ = static_cast<int16_t>(buttons_ & ~button);
        if (target && window(target->hWnd()))
            deliver(*target, PointerAction::Up, button, far, far);
        else if (buttons_ == 0)
            pressed_ = 0, doublePress_ = false;
    }
    lastClick_ = 0;
}

void Desktop::deliver(UserControl& target, PointerAction action, int16_t button, int64_t x, int64_t y)
{
    int ox, oy;
    int64_t rx, ry;
    origin(target, ox, oy);
    placeOf(target, rx, ry);
    const Rect& client = target.clientRect();
    const int64_t px = x - rx - ox - client.left, py = y - ry - oy - client.top;
    const float scale = target.ScaleMode() == ScaleTwips ? float(TwipsPerPixel) : 1.0f;
    const float X = static_cast<float>(px) * scale, Y = static_cast<float>(py) * scale;
    const bool inside = px >= 0 && px < client.width() && py >= 0 && py < client.height();
    const HWND h = target.hWnd();

    switch (action) {
    case PointerAction::Down: {
        if (!acceptsInput(target)) return;
        if (target.canGetFocus() && focus_ != h) runtime_.setFocus(&target);
        if (!window(h)) return;  // a focus handler may have removed it
        pressed_ = h;
        // Double: within 500 ms of the press that began the last click, for
        // a window whose class asks for double clicks; any other window gets
        // each press as a press, and a click of its own.
        doublePress_ =
            lastClick_ == h && clock_ - lastClickAt_ <= DoubleClickMs && takesDoubleClicks(target.classInfo());
        if (doublePress_) {
            lastClick_ = 0;
            runtime_.dblClick(target);
        } else {
            pressedAt_ = clock_;
            runtime_.mouseDown(target, button, 0, X, Y);
        }
        break;
    }
    case PointerAction::Move:
        if (acceptsInput(target)) runtime_.mouseMove(target, buttons_, 0, X, Y);
        break;
    case PointerAction::Up: {
        // A click: pressed and released on this window, wherever the pointer went between.
        const bool clicked = pressed_ == h && inside && !doublePress_;
        if (buttons_ == 0) {
            pressed_ = 0;
            doublePress_ = false;
        }
        if (!acceptsInput(target)) return;
        runtime_.mouseUp(target, button, 0, X, Y);
        if (clicked && window(h)) {
            lastClick_ = h;
            lastClickAt_ = pressedAt_;
            runtime_.click(target);
        }
        break;
    }
    }
}

}  // namespace host
