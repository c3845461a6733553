// The designer's window: Dear ImGui chrome (menus, toolbox, property
// browser, dialogs) around the form in design mode, drawn by the runtime
// into a texture. The layout is fixed (window size and panel places), so
// that a test can click at known places.
#pragma once

#include <iosfwd>
#include <string>

#include "design/Session.h"

namespace design {

// The fixed layout, in pixels of the window.
namespace layout {
constexpr int WindowWidth = 1200, WindowHeight = 720;
constexpr int MenuHeight = 19;
constexpr int ToolboxLeft = 0, ToolboxWidth = 150;
constexpr int FormLeft = 150, FormTop = MenuHeight, FormWidth = 620;
constexpr int BrowserLeft = 770, BrowserWidth = WindowWidth - BrowserLeft;
constexpr int FormOrigin = 8;      // the form's top left inside its panel
constexpr int ToolRowHeight = 30;  // one class a row, from the toolbox's top
constexpr int ToolTop = MenuHeight + 30;
}  // namespace layout

// Runs the designer on a session until the window closes; false with the
// reason in `noDisplay` when no window can be opened.
bool runDesigner(Session& session, const std::string& program, std::string& noDisplay, std::ostream& err);

}  // namespace design
