// The accessibility of one screen (form/Screen.h): the program that shows
// the screen makes a session once it is shown, and the session follows the
// screen's events while it lives:
//
//   a11y::Session accessibility(screen, title, err);
//
// It serves the form's tree on the accessibility bus, waited on beside the
// display (Screen::waitOn) and pumped in the screen's idle work, and tells
// screen readers what changes: the focus, values, names, states (told after
// input, after a call from the bus, and whenever a control says a property
// changed), and a message box while one is shown (as an alert with its
// text and its buttons, the default one focused). The frame is active, with
// the events that say so, while the screen's window has the keyboard, and
// the control with the focus is focused only then, so that a screen reader
// speaks the window and the control when the user comes back to it. Its
// extents are those of the screen at its scale. A press action types Enter
// at a push button; a latching button's click action hands it a press and a
// release at its centre, as a click of the mouse does.
//
// Each key pressed and released at the window goes first to the listeners
// to the whole keyboard that the registry knows (Bus::keyToListeners), as a
// toolkit hands them its keys: a screen reader's own commands (Where Am I,
// its key echo, flat review) work in the window, and a key one of them takes
// is the screen's no more.
//
// With no accessibility bus to reach (no session bus, NO_AT_BRIDGE=1, an
// old desktop) the session does nothing and the window runs as before.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/Bus.h"
#include "a11y/Tree.h"
#include "host/runtime/Runtime.h"
#include "host/value/Signal.h"

namespace form {
class Form;
class Screen;
}  // namespace form

namespace a11y {

class Session final : private Provider {
public:
    Session(form::Screen& screen, std::string title, std::ostream& err);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool active() const { return bus_.connected(); }
    // The bus connection's descriptor, which the window waits on beside its
    // display: readable when a call or an answer has come (-1: no bus).
    int fd() const;
    // Serves the bus, runs the presses asked for and tells what changed
    // (`input`: the window handled input since the last pump); true when the
    // form may look different now. The screen's idle work calls it.
    bool pump(bool input);

private:
    const Tree& tree() override { return tree_; }
    void screenOrigin(int& x, int& y) override;
    void setValue(int node, double v) override;
    bool press(int node) override;
    bool grabFocus(int node) override;

    bool keyHeard(const form::DeviceKey& key);
    void boxShown(std::string_view prompt, std::string_view title, int style);
    void boxClosed();
    void refresh();

    form::Screen& screen_;
    form::Form& form_;
    host::Runtime& runtime_;
    std::string title_;
    std::ostream& err_;
    Bus bus_{*this};
    Tree tree_;
    std::optional<Alert> alert_;
    std::vector<std::pair<host::UserControl*, Action>> presses_;
    bool stale_ = false;                         // a control said something changed since the last refresh
    std::vector<host::Connection> connections_;  // last: they go first
};

}  // namespace a11y
