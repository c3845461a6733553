// The accessibility of one running form: what the window backend calls.
//
//   a11y::Session accessibility(form, title, origin, err);   // when the window opens
//   ... poll(display and accessibility.fd()) ...
//   if (accessibility.pump(input)) repaint;                   // each turn of the loop
//
// The session serves the form's tree on the accessibility bus while it lives
// and tells screen readers what changes: the focus, values, names, states,
// and a message box while one is shown (as an alert with its text; the
// runtime's message box is wrapped for that while the session lives).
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

    Session(form::Form& form, std::string title, Origin origin, std::ostream& err);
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
    // A message box is shown over the form (its loop holds the window's
    // until it closes), and closed.
    void boxShown(std::string_view prompt, std::string_view title);
    void boxClosed();

private:
    const Tree& tree() override { return tree_; }
    void screenOrigin(int& x, int& y) override { origin_(x, y); }
    void setValue(int node, double v) override;
    bool press(int node) override;
    bool grabFocus(int node) override;

    void refresh();

    form::Form& form_;
    host::Runtime& runtime_;
    std::string title_;
    Origin origin_;
    Bus bus_{*this};
    Tree tree_;
    std::optional<Alert> alert_;
    std::vector<host::UserControl*> presses_;
};

}  // namespace a11y
