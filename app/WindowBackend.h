// The boundary between `tovra show` and its window backend, a module of its
// own (tovra-window.so, built on Xlib) that the program loads only when it
// opens a window: commands that open none never load the windowing library.
//
// The program keeps every part of the form's world (composition, routing,
// the message box's look); the backend keeps the platform's (windows, the
// framebuffer, events, the pointer capture). They meet through the two
// interfaces below, virtual calls only, so that the module needs no symbol
// of the program. Pictures are 0xAARRGGBB rows in the form's own pixels; the
// backend shows each pixel as a scale × scale block.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/Compose.h"
#include "host/runtime/Desktop.h"

namespace app {

// A message box in the form's look, drawn by the program.
class BoxView {
public:
    virtual ~BoxView() = default;
    virtual const std::string& title() const = 0;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // The box as it looks now, all of it.
    virtual void draw(const host::PixelView& target) = 0;
    // The button at (x, y), pixels of the box, or -1.
    virtual int buttonAt(int x, int y) const = 0;
    // The button shown pressed (-1: none); the one with the focus.
    virtual void setPressed(int button) = 0;
    virtual void moveFocus(bool backwards) = 0;
    virtual int focused() const = 0;
    // What a button answers; Enter and Escape choose these buttons.
    virtual int answer(int button) const = 0;
    virtual int enterButton() const = 0;
    virtual int escapeButton() const = 0;
};

// The running form as the backend sees it.
class Screen {
public:
    virtual ~Screen() = default;
    virtual const std::string& title() const = 0;
    virtual int width() const = 0;  // pixels of the form
    virtual int height() const = 0;
    virtual uint32_t backColor() const = 0;  // the form's, an opaque pixel
    // The window's icon (empty: none).
    virtual std::vector<uint32_t> icon(int& width, int& height) const = 0;

    // The first showing.
    virtual void show() = 0;
    // Repaints what asked for it, then hands over the rectangles of the form
    // that changed since the last call (none while nothing did).
    virtual void update(std::vector<host::Rect>& changed) = 0;
    // Composes rectangle `r` of the form into `target`, the form's area.
    virtual void compose(const host::PixelView& target, const host::Rect& r) = 0;

    // Input, in pixels of the form.
    virtual void pointer(host::PointerAction action, int16_t button, int x, int y) = 0;
    virtual void key(int16_t keyAscii) = 0;
    virtual void tab(bool backwards) = 0;
    virtual void advanceClock(int64_t ms) = 0;

    // The program's own work between batches of input (the accessibility
    // bus): a descriptor that has work for it when readable (-1: none), and
    // idle itself, after each batch (`input` true) and when the descriptor
    // has something; true when the form may look different now.
    virtual int idleFd() const { return -1; }
    virtual bool idle(bool /*input*/) { return false; }

    // Set by the backend while the window is open: the form's top left on
    // the screen, in pixels, and the scale it shows the form at.
    std::function<void(int& x, int& y)> screenOrigin;
    int screenScale = 1;

    // The backend's way of running a modal box over the window: the program
    // calls it when a control raises a message box; it returns the button
    // chosen, or -1 when the box cannot be shown.
    std::function<int(BoxView&)> runBox;
};

struct WindowOptions {
    int scale = 0;  // 1 to 4; 0: the desktop's own setting
};

// What the module exports, under the name below, as a C function returning it.
struct WindowBackend {
    int version;
    // As runWindow (app/Window.h) describes it.
    bool (*run)(Screen& screen, const WindowOptions& options, std::string& noDisplay, std::ostream& err);
};
constexpr int WindowBackendVersion = 5;
constexpr const char* WindowBackendSymbol = "tovra_window_backend";
constexpr const char* WindowBackendFile = "tovra-window.so";

}  // namespace app
