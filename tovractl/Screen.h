// A screen: a form (<tovractl/Form.h>) running, with its controls bound to
// the form's parameters, shown in a window or in pixels of your own.
//
//   tovra::Screen screen(tovra::Form::read("ui.form"));
//   tovra::Connection sent = screen.valueSet.connect([&](size_t p, double v) { plugin.write(p, v); });
//   tovra::Connection held = screen.gesture.connect([&](size_t p, bool begins) { plugin.touch(p, begins); });
//   screen.set("time", 0.25);        // from the host: the controls follow, nothing is sent back
//   screen.embed(parentWindow);      // an X11 child of the host's window
//   ... screen.idle() from the host's idle calls, or poll screen.fd() ...
//
// Values: set() puts a value from outside (the host, automation, a preset)
// into the bound controls; it is made valid (clamped, snapped to the
// parameter's grid) and never reported back. A value the user sets at a
// control (a drag, a key, the reset button) comes out of `valueSet`, once
// per new value, never for an output parameter; while a pointer button is
// held, the first change of each parameter is preceded by gesture(p, true),
// and the release ends the gesture of each parameter it touched with
// gesture(p, false).
//
// Showing it, one way or the other, chosen before it is first shown:
// - embed(parent) or run(): an X11 window of the screen's own, on a
//   connection of its own to the X server, inside the caller's parent
//   window (a plugin UI) or a top-level one. The screen sizes it (width(),
//   height()); idle() handles what came and shows what changed, never
//   waiting; fd() is the connection to poll.
// - present() and input(): pixels the caller owns (any other toolkit, a
//   test). present() composes what changed into the caller's frame and says
//   where; input() hands in the pointer and keys in pixels of the frame.
//
// The scale: every pixel of the form as scale × scale pixels of the frame,
// 1 to MaxScale: the one asked for with setScale(), else in a window the
// desktop's (GDK_SCALE, else Xft.dpi), else 1. Lowered (with a warning)
// where the frame would not fit the screen's memory bound.
//
// Threads: a screen and everything it hands out belong to one thread at a
// time: call it, and have its signals call you, on one thread (it may move
// to another between calls). Several screens may run on several threads at
// once: what they share in a process (the text engine and its glyph cache,
// the class tables, the libraries added with tovra::addLibrary, the X
// error trap of their windows) is safe to share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tovractl/Form.h"
#include "tovractl/Signal.h"

namespace form {
class Screen;
}
namespace host {
class UserControl;
}

namespace tovra {

using host::UserControl;  // a control (<tovractl/Control.h>)

class Screen;
namespace core {
form::Screen& of(Screen& screen);
}

// The largest scale.
constexpr int MaxScale = 4;

// ---- Pixels of your own ---------------------------------------------------------------

// A rectangle of the frame, in pixels: left and top inside, right and
// bottom just outside.
struct Rect {
    int left = 0, top = 0, right = 0, bottom = 0;
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};

// The caller's pixels: width × height 32-bit pixels 0xAARRGGBB (alpha
// opaque), `stride` pixels from one row to the next.
struct Frame {
    uint32_t* pixels = nullptr;
    int width = 0, height = 0, stride = 0;
};

// Keys a screen tells apart, whatever the caller's toolkit calls them.
enum class Key : uint8_t {
    Char,  // a key known by the text it types (Input::text)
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

// One piece of input, in pixels of the frame. Lost: the caller lost the
// pointer (a grab broken, the keyboard gone, the window closing): every
// button held is up, without a click, and a gesture under way ends.
struct Input {
    enum class Kind : uint8_t { Press, Release, Move, Leave, Wheel, Key, Lost };
    Kind kind = Kind::Move;
    int16_t button = 0;     // Press, Release: 1 left, 2 right, 4 middle
    int x = 0, y = 0;       // the pointer, pixels of the frame (outside it too)
    uint8_t modifiers = 0;  // mod:: bits held
    int steps = 0;          // Wheel: notches, away from the user positive
    tovra::Key key = tovra::Key::Char;
    int16_t text = 0;  // Key: what it types, as a character code (Return 13, BackSpace 8, Escape 27, Tab 9); 0 nothing

    static Input press(int16_t b, int x, int y, uint8_t m = 0) { return {Kind::Press, b, x, y, m, 0, {}, 0}; }
    static Input release(int16_t b, int x, int y, uint8_t m = 0) { return {Kind::Release, b, x, y, m, 0, {}, 0}; }
    static Input move(int x, int y, uint8_t m = 0) { return {Kind::Move, 0, x, y, m, 0, {}, 0}; }
    static Input leave() { return {Kind::Leave, 0, -1, -1, 0, 0, {}, 0}; }
    static Input lost() { return {Kind::Lost, 0, -1, -1, 0, 0, {}, 0}; }
    static Input wheel(int steps, int x, int y, uint8_t m = 0) { return {Kind::Wheel, 0, x, y, m, steps, {}, 0}; }
    static Input typed(tovra::Key k, int16_t text, uint8_t m = 0) { return {Kind::Key, 0, 0, 0, m, 0, k, text}; }
};

// ---- The screen -----------------------------------------------------------------------

class Screen {
public:
    // Runs a form: its controls made (Initialize, then ReadProperties from
    // their stored sets) and bound to its parameters. Throws Error when the
    // form cannot run (its controls refuse their properties, the surfaces
    // pass the memory bound): the message names the form and the control.
    explicit Screen(const Form& form);
    ~Screen();
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    const std::string& title() const;  // the form's, else "TovraCtl"

    // ---- Parameters -------------------------------------------------------------------
    // The form's parameters in its order; one given in fractions of the
    // sample rate in Hz at the screen's rate.
    const std::vector<Parameter>& parameters() const;
    std::optional<size_t> find(std::string_view symbol) const;
    double value(size_t parameter) const;
    // The read-out of its value ("1.8 s", a label), as its controls show it.
    std::string readout(size_t parameter) const;
    // A value from outside, into the bound controls; false (nothing
    // changes) for NaN, an infinity or no such parameter. Throws Error
    // ("error N MESSAGE") when a control fails in it.
    bool set(size_t parameter, double value);
    bool set(std::string_view symbol, double value);
    // The host's sample rate (1 Hz to 10 MHz) for the parameters given in
    // fractions of it; false for any other rate. Nothing is reported.
    bool setSampleRate(double hz);

    // The control of that name in the form (without regard to case), or
    // null: for a control of one's own class that the program drives itself
    // (a meter it feeds); it lives as long as the screen. Controls of
    // TovraCtl are reached through their member rows (tovra::invoke by the
    // ids of <ctl/TovraCtl.h>), as every container reaches them.
    UserControl* control(std::string_view name) const;

    // ---- What the user does --------------------------------------------------------------
    // A value the user set at a control: the parameter's index and value.
    Signal<size_t, double> valueSet;
    // The start (true) and end (false) of a gesture on a parameter.
    Signal<size_t, bool> gesture;
    // A message for the user or the host's log (the scale lowered, a box that
    // cannot be shown, a control's error in an input), one line.
    Signal<const std::string&> warned;

    // ---- The frame ----------------------------------------------------------------------
    // Asks for a scale before the screen is first shown: a factor such as a
    // host gives, rounded to a whole one up to MaxScale; below 1, the
    // desktop's.
    void setScale(double factor);
    int scale() const;
    // The frame's size: the form's in pixels times the scale. The first of
    // these calls, or of present() and input(), shows the screen in pixels.
    int width() const;
    int height() const;

    // ---- In pixels of your own ------------------------------------------------------------
    // The screen looks different from the frame presented last.
    bool changed() const;
    // Composes into `frame` (width() × height(), or the part of the screen
    // that fits) what changed since the last present, everything with
    // `all`; returns the rectangles drawn, which stay valid until the next
    // call.
    const std::vector<Rect>& present(const Frame& frame, bool all = false);
    // Input in pixels of the frame; true when the screen used it (a key
    // that neither the screen nor the focused control takes, and the wheel
    // away from a bound slider, are unused: hand them back to your host).
    // Around each bound slider the screen gives the gestures of audio
    // software: two clicks put its default, the wheel, the arrows, Page
    // Up/Down and Home/End step it, Enter on it or a right press opens an
    // edit field for a typed value, Shift slows a drag, and a tooltip tells
    // its name and value; each is one gesture.
    bool input(const Input& in);
    // The clock the screen tells double clicks by: `ms` milliseconds went by.
    void advance(int ms);

    // ---- In an X11 window -------------------------------------------------------------------
    // Shows the screen in a window of its own inside `parent` (an X11 window
    // id, such as an LV2 host's ui:parent), on a connection of its own to the
    // display (null: $DISPLAY). Throws Error when the display cannot be
    // opened, the parent names no window of it, or the screen is shown
    // already.
    void embed(unsigned long parent, const char* display = nullptr);
    // The window embed() made (a plugin UI's widget), or 0.
    unsigned long window() const;
    // An embedded screen's host takes sizes for its window (an LV2 host's
    // ui:resize): the screen asks it for the frame's size, now and whenever
    // the frame changes, in the host's units. Those it finds from what the
    // host makes of the first size asked: a window k times as large both
    // ways is a host counting k pixels a unit (a toolkit's own scale, as
    // GDK_SCALE or QT_SCALE_FACTOR set it), and the screen is shown at
    // least at scale k. Whatever size the host gives its window, the
    // screen's window fills it (the form at its top left, its back colour
    // beyond). Nothing happens without a window.
    void askHostForSize(std::function<void(int width, int height)> resize);
    // The host says its window is now width × height of its units (an LV2
    // host's call of the UI's ui:resize): the screen's window fills it.
    void hostSized(int width, int height);
    // The window's connection to the X server, to poll beside the caller's
    // own; -1 without a window.
    int fd() const;
    // One round that never waits: the events that came, a picture when one
    // is due. False once the window is gone (destroyed with its parent, or
    // the display lost), or when there is none.
    bool idle();
    // Shows the screen in a top-level window of its own and runs it until
    // it is closed (the window manager's close, Escape, Ctrl+W, SIGINT or
    // SIGTERM). Throws Error when there is no display or the screen is
    // shown already.
    void run(const char* display = nullptr);

private:
    friend form::Screen& core::of(Screen& screen);
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace tovra
