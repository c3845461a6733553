// The desktop: every window the runtime has made, arranged in trees (a
// top-level window and the windows placed in it), with the mouse capture, the
// keyboard focus and the desktop's clock.
//
// Each top-level window has its place on the desktop (its top left, in
// desktop pixels). The desktop alone routes input across all windows and keeps
// the buttons held; the hosts (a form in a real window, the script container)
// feed it and ask it.
//
// Pointer input goes to the window holding the capture, else to the topmost
// window under the pointer: a press captures nothing by itself, only
// SetCapture does. Input for a disabled window, or for one inside a disabled
// window, is dropped; a hidden window is under no point and takes no input.
// When a capture ends during a pointer event, the window now under the
// pointer gets a move at the same position, so hover looks follow the
// pointer at once. X and Y reach the handler in that window's
// scale. A press and a release on one window raise its Click; a second press
// on it within 500 ms of the first press raises DblClick instead of a press
// where the window's class asks for double clicks (its catalogue lists a
// DblClick event: it passes the surface's on); any other window gets that
// press as a press, and a Click of its own, as windowing systems do for
// classes that do not ask for double clicks.
// Moves report the buttons held, wherever they were pressed. A press on a
// window that can take the focus gives it the focus.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <utility>
#include <vector>

#include "host/gfx/Bitmap.h"
#include "host/runtime/Compose.h"
#include "host/runtime/WindowGrid.h"

namespace host {

class Runtime;
class UserControl;
struct ClassInfo;

enum class PointerAction { Down, Move, Up };

class Desktop {
public:
    static constexpr int64_t DoubleClickMs = 500;

    explicit Desktop(Runtime& runtime) : runtime_(runtime) {}

    HWND add(UserControl& window, bool topLevel);
    void remove(UserControl& window);
    UserControl* window(HWND hwnd) const;

    // Top-level windows back to front, in the order made unless brought to the front.
    std::vector<HWND> zOrder() const;
    void bringToFront(HWND hwnd);

    // SetCapture routes every mouse event to that window until ReleaseCapture.
    // A window lets go only of a capture it holds itself, so that a control
    // releasing out of turn cannot end another control's drag.
    void setCapture(HWND hwnd);
    void releaseCapture(HWND caller)
    {
        if (capture_ == caller) capture_ = 0;
    }
    UserControl* capture() const { return window(capture_); }

    UserControl* focus() const { return window(focus_); }
    void setFocusWindow(HWND hwnd) { focus_ = hwnd; }
    // Moves the focus to the next (or previous) window that can take it, in
    // the order the windows were made: enabled, and not a composite whose
    // children take the focus in its place. With `within`, only the windows of
    // that window's tree are stops.
    void tab(bool backwards = false, const UserControl* within = nullptr);

    // Milliseconds since the desktop started; advanced by the container. The
    // clock never runs backwards (a negative span is ignored) and stops at
    // the largest count rather than wrapping to a negative time.
    int64_t clock() const { return clock_; }
    void advance(int64_t ms);

    // A top-level window's top left on the desktop, in desktop pixels; (0, 0)
    // until placed. Placing another window does nothing.
    void place(HWND topLevel, int x, int y);
    void placeOf(const UserControl& w, int64_t& x, int64_t& y) const;  // of w's top-level window

    // Pointer input at (x, y) in desktop pixels, over every top-level window.
    void pointer(PointerAction action, int16_t button, int x, int y);
    // Pointer input over one window, as from a host window of its own that
    // shows it alone: (x, y) in pixels of `over`, and only `over`'s tree is
    // under the pointer. The capture and the buttons are the desktop's.
    void pointer(UserControl& over, PointerAction action, int16_t button, int x, int y);
    // The buttons held down (1 left, 2 right, 4 middle), wherever they went down.
    int16_t buttons() const { return buttons_; }
    // The pointer is lost with buttons held (its grab broken, the host's
    // window closing): each is let go at the window holding the capture,
    // else the one pressed, as a release far outside it (no Click), and the
    // next press begins no double click.
    void loseButtons();

    // A key typed: Tab (9) moves the focus, backwards with Shift; any other
    // key goes to the window with the focus, while it takes input. With
    // `within`, keys typed into that window's host window: Tab moves among
    // its tree, and a focus outside it gets no key.
    void key(int16_t keyAscii, bool shift = false, const UserControl* within = nullptr);

    // The topmost window of root's tree under a point (pixels of root), or null.
    UserControl* hitTest(UserControl& root, int x, int y) const;
    // The topmost window under a point in desktop pixels, over every top-level window, or null.
    UserControl* hitTest(int64_t x, int64_t y) const;
    // Top left of a window in pixels of its top-level window.
    static void origin(const UserControl& w, int& x, int& y);
    // The image of a window with the windows placed in it drawn over it, back
    // to front, each clipped to its container's client area.
    static Bitmap compose(const UserControl& w);
    // Rows top .. top + target.height - 1 of that image, into a target as wide as the window.
    static void composeRows(const UserControl& w, const PixelView& target, int top);
    static void composeInto(const UserControl& w, Bitmap& target, int x, int y, const Rect& clip);

    // A window takes input while it and every window it is placed in are
    // enabled and not hidden.
    static bool acceptsInput(const UserControl& w);
    // A class asks for double clicks: its catalogue lists a DblClick event.
    static bool takesDoubleClicks(const ClassInfo& cls);

private:
    friend class UserControl;  // tells of its new size

    // Each step on one window finds it by its handle, so that none costs more
    // with the number of windows: a top-level window's entry holds its place
    // and its rank from back to front, and the grid the box it covers.
    struct Entry {
        UserControl* window;
        bool topLevel;
        uint64_t z = 0;             // a top-level window's rank: the greater, the nearer the front
        int x = 0, y = 0;           // a top-level window's place
        WindowGrid::Slot slot = 0;  // a top-level window's on the grid
    };

    const Entry* entry(HWND hwnd) const
    {
        const auto it = windows_.find(hwnd);
        return it == windows_.end() ? nullptr : &it->second;
    }
    Entry* entry(HWND hwnd) { return const_cast<Entry*>(std::as_const(*this).entry(hwnd)); }
    void resized(const UserControl& w);
    void list(const Entry& e);  // a top-level window's box on the grid

    static UserControl* hitIn(UserControl& w, int64_t x, int64_t y);
    // The window under (x, y), desktop pixels: in `within`'s tree, or anywhere.
    UserControl* under(int64_t x, int64_t y, UserControl* within) const;
    void route(PointerAction action, int16_t button, int64_t x, int64_t y, UserControl* within);
    // Fires one pointer event at `target`, (x, y) in desktop pixels.
    void deliver(UserControl& target, PointerAction action, int16_t button, int64_t x, int64_t y);

    Runtime& runtime_;
    std::unordered_map<HWND, Entry> windows_;
    mutable WindowGrid grid_;  // a look at it sweeps what it meets
    // Every window in the order made, which is the order of their handles. A
    // removed window stays in it until the removed outnumber the living, so
    // that closing a form of n windows costs n, not n squared; Tab skips
    // handles no longer in windows_.
    std::vector<HWND> created_;
    size_t removed_ = 0;  // handles removed since created_ was last swept
    void dropRemoved();
    uint64_t front_ = 0;  // the rank of the frontmost top-level window
    HWND next_ = 0x1000;
    HWND capture_ = 0;
    HWND focus_ = 0;
    int64_t clock_ = 0;

    // The press in progress and the last click, for clicks and double clicks.
    HWND pressed_ = 0;
    int16_t buttons_ = 0;
    int64_t pressedAt_ = 0;  // the clock at the press in progress
    HWND lastClick_ = 0;
    int64_t lastClickAt_ = 0;  // the clock at the press that began the last click
    bool doublePress_ = false;
};

}  // namespace host
