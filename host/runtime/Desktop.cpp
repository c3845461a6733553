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
    Entry e{&window, topLevel};
    if (topLevel) {
        e.z = ++front_;
        e.slot = grid_.add(h);
    }
    windows_.emplace(h, e);
    created_.push_back(h);
    return h;
}

void Desktop::remove(UserControl& window)
{
    const HWND h = window.hWnd();
    const auto it = windows_.find(h);
    if (it == windows_.end()) return;
    if (it->second.topLevel) grid_.erase(it->second.slot);
    windows_.erase(it);
    runtime_.released(window);
    if (++removed_ > windows_.size()) dropRemoved();
    for (HWND* held : {&capture_, &focus_, &pressed_, &lastClick_})
        if (*held == h) *held = 0;
}

void Desktop::dropRemoved()
{
    std::erase_if(created_, [this](HWND h) { return !windows_.contains(h); });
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
    const Entry* e = entry(hwnd);
    return e ? e->window : nullptr;
}

std::vector<HWND> Desktop::zOrder() const
{
    std::vector<std::pair<uint64_t, HWND>> ranked;
    for (const auto& [h, e] : windows_)
        if (e.topLevel) ranked.emplace_back(e.z, h);
    std::sort(ranked.begin(), ranked.end());
    std::vector<HWND> order;
    order.reserve(ranked.size());
    for (const auto& r : ranked) order.push_back(r.second);
    return order;
}

void Desktop::bringToFront(HWND hwnd)
{
    if (Entry* e = entry(hwnd); e && e->topLevel) e->z = ++front_;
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

// The windows of w's tree, w included.
void collect(const UserControl& w, std::vector<HWND>& out)
{
    out.push_back(w.hWnd());
    for (const UserControl* child : w.windows()) collect(*child, out);
}
}  // namespace

void Desktop::tab(bool backwards, const UserControl* within)
{
    // The stops in the order made, which is that of the handles: every
    // window, or those of within's tree.
    std::vector<HWND> tree;
    if (within) {
        collect(*within, tree);
        std::sort(tree.begin(), tree.end());
    }
    const std::vector<HWND>& order = within ? tree : created_;
    if (order.empty()) return;
    // From the focus, or from where it would lie in that order: the first
    // step goes to the next window made after it (or the last before it).
    const size_t n = order.size();
    const auto at = std::lower_bound(order.begin(), order.end(), focus_);
    const size_t p = size_t(at - order.begin());
    const bool onFocus = at != order.end() && *at == focus_;
    size_t i = onFocus || backwards ? p % n : (p + n - 1) % n;
    for (size_t step = 0; step < n; ++step) {
        i = backwards ? (i + n - 1) % n : (i + 1) % n;
        UserControl* w = window(order[i]);
        if (w && tabStop(*w)) return runtime_.setFocus(w);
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
    Entry* e = entry(topLevel);
    if (!e || !e->topLevel) return;
    e->x = x;
    e->y = y;
    list(*e);
}

void Desktop::resized(const UserControl& w)
{
    if (const Entry* e = entry(w.hWnd()); e && e->topLevel) list(*e);
}

void Desktop::list(const Entry& e)
{
    const Bitmap& image = e.window->image();
    grid_.set(e.slot, {e.x, e.y, int64_t{e.x} + image.width(), int64_t{e.y} + image.height()});
}

void Desktop::placeOf(const UserControl& w, int64_t& x, int64_t& y) const
{
    const Entry* e = entry(topOf(w).hWnd());
    x = e ? e->x : 0;
    y = e ? e->y : 0;
}

UserControl* Desktop::hitIn(UserControl& w, int64_t x, int64_t y)
{
    // (x, y) in pixels of w's image; windows placed in it take precedence,
    // front to back, within its client area. In 64 bits: a pointer far off
    // the screen is no overflow.
    const Rect& r = w.image().bounds();
    if (w.hidden()) return nullptr;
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
    if (within) {
        int ox, oy;
        int64_t px, py;
        origin(*within, ox, oy);
        placeOf(*within, px, py);
        return hitIn(*within, x - px - ox, y - py - oy);
    }
    // The frontmost top-level window shown whose box holds the point (a
    // hidden one, of a page not shown, lets it through).
    const Entry* front = nullptr;
    grid_.at(x, y, [&](HWND h) {
        const Entry* e = entry(h);
        if (e && !e->window->hidden() && (!front || e->z > front->z)) front = e;
    });
    return front ? hitIn(*front->window, x - front->x, y - front->y) : nullptr;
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

void Desktop::composeRows(const UserControl& w, const PixelView& target, int top)
{
    // Transparent where the window's own image is, as compose makes it.
    if (!w.image().opaque()) fillRect(target, target.bounds(), 0);
    composeWindow(target, w, 0, -top, target.bounds());
}

// A window takes input while it and every window it is placed in are
// enabled and not hidden.
bool Desktop::acceptsInput(const UserControl& w)
{
    for (const UserControl* c = &w; c; c = c->container())
        if (!c->Enabled() || c->hidden()) return false;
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
