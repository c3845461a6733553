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
// The screen's core is form/Screen.h; the window is the X11 view of
// x11/View.h, in a module of its own (app/WindowBackend.h) loaded here, so
// that commands without a window never load the windowing library.
#pragma once

#include <iosfwd>
#include <string>

#include "form/Screen.h"

namespace app {

struct WindowOptions {
    int scale = 0;  // 1 to form::MaxScale; 0: the desktop's own setting
};

// Shows the screen (Show, first paint) in a window and runs it until the
// window closes: Closed then. NoDisplay, with the reason in `why`, when there
// is no display to open a window on: DISPLAY is not set, or this tovra has no
// window module. CannotOpen, with the reason, when DISPLAY names a display
// that cannot be opened (no X server answers there, or it cannot show our
// pixels). Nothing was shown in either case. Problems that do not stop the
// window go to `err`. While the window is open the screen is on the
// accessibility bus.
enum class WindowResult { Closed, NoDisplay, CannotOpen };
WindowResult runWindow(form::Screen& screen, const WindowOptions& options, std::string& why, std::ostream& err);

}  // namespace app
