// The boundary between a screen (form/Screen.h: the form and everything that
// runs it) and the view that shows it on a display (x11/View.h: a window of
// its own, or one embedded in a host's window). They meet through the
// interfaces below, virtual calls and inline code only, so that a view built
// as a module of its own (tovra-window.so) needs no symbol of the program.
//
// The screen keeps the form's world (composition, input routing, the scale,
// the message box's look and behaviour); the view keeps the platform's
// (windows, the pixels on the display, events, pacing, the box's window).
// A frame is the screen's picture as the view shows it: the form's pixels,
// each as scale × scale pixels, 0xAARRGGBB rows in memory the view owns.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/runtime/Compose.h"

namespace form {

// Keys a view tells apart, whatever its display calls them.
enum class Key : uint8_t {
    Char,
    Tab,
    Return,
    Escape,
    BackSpace,
    Space,
    Left,
    Right,
    Up,
    Down,
    PageUp,
    PageDown,
    Home,
    End
};

// The modifiers held with an input, as bits.
namespace mod {
constexpr uint8_t Shift = 1, Control = 2, Alt = 4;
}

// One piece of input, in pixels of the frame. Lost: the view lost the
// pointer (a grab broken, the keyboard gone, the window closing): every
// button held is up, without a click, and a gesture under way ends.
struct Input {
    enum class Kind : uint8_t { Press, Release, Move, Leave, Wheel, Key, Lost };
    Kind kind = Kind::Move;
    int16_t button = 0;               // Press, Release: 1 left, 2 right, 4 middle
    int x = 0, y = 0;                 // the pointer, pixels of the frame (outside it too)
    uint8_t modifiers = 0;            // mod:: bits held
    int steps = 0;                    // Wheel: notches, away from the user positive
    form::Key key = form::Key::Char;  // Char: a key known by the text it types
    int16_t text = 0;  // Key: what it types, as KeyAscii (Return 13, BackSpace 8, Escape 27, Tab 9); 0: nothing

    static Input press(int16_t b, int x, int y, uint8_t m = 0) { return {Kind::Press, b, x, y, m, 0, {}, 0}; }
    static Input release(int16_t b, int x, int y, uint8_t m = 0) { return {Kind::Release, b, x, y, m, 0, {}, 0}; }
    static Input move(int x, int y, uint8_t m = 0) { return {Kind::Move, 0, x, y, m, 0, {}, 0}; }
    static Input leave() { return {Kind::Leave, 0, -1, -1, 0, 0, {}, 0}; }
    static Input lost() { return {Kind::Lost, 0, -1, -1, 0, 0, {}, 0}; }
    static Input wheel(int steps, int x, int y, uint8_t m = 0) { return {Kind::Wheel, 0, x, y, m, steps, {}, 0}; }
    static Input typed(form::Key k, int16_t text, uint8_t m = 0) { return {Kind::Key, 0, 0, 0, m, 0, k, text}; }
};

// A key pressed or released as the display tells it, for those who listen
// to the whole keyboard before the screen takes a key (a screen reader's own
// commands): the display's symbol and code of the key, its modifier state
// and its time in milliseconds as the display gives them, and its text:
// what it types (UTF-8) where that is printable, else the symbol's name.
struct DeviceKey {
    bool pressed = true;
    uint32_t symbol = 0, code = 0, state = 0, time = 0;
    std::string text;
    bool typesText = false;
};

// A message box as its view shows it: in a window of its own, modal over
// the screen.
class ViewedBox {
public:
    virtual ~ViewedBox() = default;
    virtual const std::string& title() const = 0;
    virtual int width() const = 0;  // of its frame
    virtual int height() const = 0;
    // All of the box, into its frame.
    virtual void present(const host::PixelView& frame) = 0;
    // Input at the box; true when it looks different now.
    virtual bool input(const Input& in) = 0;
    // The window manager's close: as Escape.
    virtual void close() = 0;
    // The answer of the button chosen (1 OK, 2 Cancel, ...), or 0 while none is.
    virtual int answer() const = 0;
};

// What a screen asks of the view that shows it.
class View {
public:
    virtual ~View() = default;
    // The frame's top left on the display, in pixels of the display.
    virtual void origin(int& x, int& y) = 0;
    // Shows the box over the screen until it is answered or the view
    // closes, keeping the screen shown and dropping its input; false when no
    // box can be shown.
    virtual bool runBox(ViewedBox& box) = 0;
};

// What a view's display and host say of the scale.
struct DisplayScale {
    std::string resources;  // the X resource database's text (Xft.dpi)
    int settings = 0;       // the desktop's settings (XSETTINGS Gdk/WindowScalingFactor); 0: none
    int hostUnit = 0;       // pixels of the display in a unit of the sizes the host takes; 0: not known
};

// The screen as its view sees it.
class ViewedScreen {
public:
    virtual ~ViewedScreen() = default;
    virtual const std::string& title() const = 0;
    // The window's icon, opaque pixels top row first (empty: none).
    virtual std::vector<uint32_t> icon(int& width, int& height) const = 0;
    virtual uint32_t backColor() const = 0;  // the form's, an opaque pixel

    // The scale, chosen before the first showing: the one asked for
    // (--scale, a host's factor), else the desktop's (GDK_SCALE, else the
    // desktop's settings, else Xft.dpi), and at least the host's unit,
    // within the limit and the surface budget. Chosen again when the host's
    // unit becomes known, the frame is of the new size.
    virtual void chooseScale(const DisplayScale& display) = 0;
    virtual int scale() const = 0;
    // The frame: the form's size in pixels times the scale.
    virtual int width() const = 0;
    virtual int height() const = 0;

    // The first showing, in `view`; null when the view goes.
    virtual void show(View* view) = 0;
    // The screen looks different from the frame last presented.
    virtual bool changed() const = 0;
    // Composes what changed since the last call (everything with `all`)
    // into `frame`, width() × height() pixels; `pushed` gets those
    // rectangles, pixels of the frame.
    virtual void present(const host::PixelView& frame, bool all, std::vector<host::Rect>& pushed) = 0;
    // How many pixels of `frame` differ from the screen composed afresh.
    virtual long differences(const host::PixelView& frame) = 0;

    // Input in pixels of the frame; true when the screen used it (a key
    // that neither it nor the focused control takes is unused).
    virtual bool input(const Input& in) = 0;
    // Each key pressed or released at the view's windows, before it is
    // input: true when a listener to the keyboard took it, and then the
    // view drops it (it is neither input nor handed back to a host).
    virtual bool interceptKey(const DeviceKey&) { return false; }
    // The view's window got (true) or lost the keyboard focus.
    virtual void keyboardFocus(bool) {}
    // The clock (double clicks, a tooltip's delay): milliseconds since the
    // last call.
    virtual void advance(int64_t ms) = 0;
    // Milliseconds of the clock until the screen changes by itself (a
    // tooltip due), for a view that waits; -1: nothing is due.
    virtual int64_t dueInMs() const = 0;

    // Work of the program's own beside the display (the accessibility bus):
    // descriptors to wait on, and the work, after each batch of input
    // (`input` true) and when a descriptor has something.
    virtual std::vector<int> waitFds() const = 0;
    virtual void idle(bool input) = 0;
};

}  // namespace form
