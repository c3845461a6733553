// The window backend of `tovra show`: a running form in a real window (SDL2).
//
// The window has the form's size in pixels and shows its composed image,
// recomposed after every batch of input. Mouse buttons (1 left, 2 right,
// 4 middle) and moves go through the form's pointer routing; the mouse is
// captured while a button is held or a control holds the capture, so moves
// outside the window still arrive. Typed characters reach the focused
// control as KeyAscii, with Enter 13, Backspace 8 and Escape 27; Tab and
// Shift+Tab move the focus. The desktop's clock follows real time, so double
// clicks work. The runtime's message box is a real modal box over the window
// with the window's title.
//
// The window closes on the window manager's close, on Escape (after the
// focused control has seen it) and on Ctrl+W.
#pragma once

#include <iosfwd>
#include <string>

#include "app/Form.h"

namespace app {

// Shows the form (Show, first paint) in a window and runs it until the
// window closes; true then. False, with the reason in `noDisplay`, when no
// window can be opened: no DISPLAY or WAYLAND_DISPLAY, SDL cannot start, or
// this program was built without SDL2; nothing was shown then. Problems
// that do not stop the window (a message box SDL cannot show) go to `err`.
bool runWindow(Form& form, const std::string& title, std::string& noDisplay, std::ostream& err);

}  // namespace app
