// The accessibility of one running form: what the window backend calls.
//
//   a11y::Session accessibility(form, title, origin, err, scale);   // when the window opens
//   ... poll(display and accessibility.fd()) ...
//   if (accessibility.pump(input)) repaint;                   // each turn of the loop
//
// The session serves the form's tree on the accessibility bus while it lives
// and tells screen readers what changes: the focus, values, names, states,
// and a message box while one is shown (as an alert with its text and its
// buttons, the default one focused; the runtime's message box is wrapped
// for that while the session lives). A press action types Enter at a push
// button; a latching button's click action hands it a press and a release
// at its centre, as a click of the mouse does.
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

namespace form {
class Form;
}

namespace a11y {

class Session final : private Provider {
public:
    // The form's top left on the screen, in pixels.
    using Origin = std::function<void(int& x, int& y)>;

    // `scale`: the window shows each pixel of the form as scale × scale pixels.
    Session(form::Form& form, std::string title, Origin origin, std::ostream& err, int scale = 1);
    ~Session() override;
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    bool active() const { return bus_.connected(); }
    // The bus connection's descriptor, which the window waits on beside its
    // display: readable when a call or an answer has come (-1: no bus).
    int fd() const;
    // Serves the bus, runs the presses asked for and tells what changed
    // (`input`: the window handled input since the last pump); true when the
    // form may look different now.
    bool pump(bool input);

private:
    const Tree& tree() override { return tree_; }
    void screenOrigin(int& x, int& y) override { origin_(x, y); }
    void setValue(int node, double v) override;
    bool press(int node) override;
    bool grabFocus(int node) override;

    int messageBox(host::UserControl& c, std::string_view prompt, int style, std::string_view title);
    void refresh();

    form::Form& form_;
    host::Runtime& runtime_;
    std::string title_;
    Origin origin_;
    Bus bus_{*this};
    Tree tree_;
    int scale_;
    std::optional<Alert> alert_;
    std::vector<std::pair<host::UserControl*, Action>> presses_;
    decltype(host::Runtime::messageBox) innerBox_;
    bool wrapped_ = false;  // the runtime's message box is wrapped
};

}  // namespace a11y
