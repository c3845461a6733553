// The designer's window: Dear ImGui chrome (menus, toolbox, property
// browser, dialogs) around the form in design mode, drawn by the runtime
// into a texture. The window can be resized (its size is remembered,
// design/Settings.h); the toolbox keeps the left edge and the browser the
// right one, each at a fixed width, and the form takes what lies between, so
// that a test can click at known places of a window of the default size.
//
// It draws only when something changed (an event, the form's image) and at
// most once a refresh of the screen, and otherwise waits for events, with a
// timer only for the recovery copy.
#pragma once

#include <iosfwd>
#include <memory>
#include <string>

#include "design/Session.h"

namespace design {

// The layout, in pixels of the window.
namespace layout {
constexpr int MenuHeight = 19;
constexpr int ToolboxLeft = 0, ToolboxWidth = 150;
constexpr int FormLeft = 150, FormTop = MenuHeight;
constexpr int BrowserWidth = 430;
constexpr int FormOrigin = 8;      // the form's top left inside its panel
constexpr int ToolRowHeight = 30;  // one class a row, from the toolbox's top
constexpr int ToolTop = MenuHeight + 30;
constexpr int browserLeft(int windowWidth) { return windowWidth - BrowserWidth; }
constexpr int formWidth(int windowWidth) { return browserLeft(windowWidth) - FormLeft; }
}  // namespace layout

// Runs the designer on a session until the window closes; false with the
// reason in `noDisplay` when no window can be opened.
bool runDesigner(std::unique_ptr<Session> session, const std::string& program, std::string& noDisplay,
                 std::ostream& err);

}  // namespace design
