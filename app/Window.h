// `tovra show`: a running form in a real window.
//
// The window shows the form's composed image, each pixel of the form a
// scale × scale block, and recomposes after every batch of input only the
// parts of the form that were drawn on, no more often than a screen shows
// frames (while the mouse reports faster than that, the form gets the
// pointer's latest place once a frame; presses, releases and keys are never
// held back). Mouse buttons (1 left, 2 right,
// 4 middle) and moves go through the form's pointer routing, in pixels of
// the form; moves outside the window still arrive while a button is held, and
// when the pointer leaves the window a control holding the capture hears a
// move outside it (the window takes no pointer grab). Typed characters
// reach the focused control as KeyAscii, with Enter 13, Backspace 8 and
// Escape 27; Tab and Shift+Tab move the focus. The desktop's clock follows
// real time, so double clicks work. A window made larger than the form shows
// the form's back colour around it. The window has the form's title and the
// toolbox bitmap of its main control as its icon.
//
// The runtime's message box is drawn in the form's look (button face, the
// form's font, the program's title), centred over the window and modal to
// it: while it is up the window keeps repainting and its input is dropped;
// afterwards the focus is back on the control that had it.
//
// The window closes on the window manager's close, on Escape (after the
// focused control has seen it), on Ctrl+W, and on SIGINT or SIGTERM.
//
// The windowing library lives in a module of its own (app/WindowBackend.h),
// loaded here, so that commands without a window never load it.
#pragma once

#include <iosfwd>
#include <span>
#include <string>

#include "app/WindowBackend.h"
#include "form/Form.h"

namespace app {

// Shows the form (Show, first paint) in a window and runs it until the
// window closes: Closed then. NoDisplay, with the reason in `why`, when there
// is no display to open a window on: DISPLAY is not set, or this tovra has no
// window module. CannotOpen, with the reason, when DISPLAY names a display
// that cannot be opened (no X server answers there, or it cannot show our
// pixels). Nothing was shown in either case. Problems that do not stop the
// window go to `err`.
enum class WindowResult { Closed, NoDisplay, CannotOpen };
WindowResult runWindow(form::Form& form, const std::string& title, const WindowOptions& options, std::string& why,
                       std::ostream& err);

// A device-independent bitmap (a toolbox bitmap: header, palette, rows) as
// opaque pixels, top row first; empty when it cannot be read.
std::vector<uint32_t> decodeDib(std::span<const uint8_t> dib, int& width, int& height);

// A message box in the form's look: the prompt in the form's font on the
// button face, its buttons (by the style's button set and default button)
// along the bottom.
class MessageBoxView : public BoxView {
public:
    MessageBoxView(const host::StdFont& font, std::string_view prompt, int style, std::string title);

    const std::string& title() const override { return title_; }
    int width() const override { return image_.width(); }
    int height() const override { return image_.height(); }
    void draw(const host::PixelView& target) override;
    int buttonAt(int x, int y) const override;
    void setPressed(int button) override { pressed_ = button; }
    void moveFocus(bool backwards) override;
    int focused() const override { return focus_; }
    int answer(int button) const override;
    int enterButton() const override { return focus_; }
    int escapeButton() const override;

private:
    struct Button {
        const char* caption;
        int answer;
        host::Rect place;
    };

    const host::StdFont& font_;
    std::string title_;
    std::vector<std::string> lines_;
    std::vector<Button> buttons_;
    int escape_ = -1;
    int focus_ = 0;
    int pressed_ = -1;
    int pad_ = 12;
    int lineHeight_ = 0;
    host::Bitmap image_;
};

}  // namespace app
