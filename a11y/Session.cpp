#include "a11y/Session.h"

#include <cstdlib>
#include <ostream>

#include "form/Form.h"
#include "form/Screen.h"
#include "host/runtime/Desktop.h"

namespace a11y {

namespace {

bool disabledByEnvironment()
{
    const char* v = std::getenv("NO_AT_BRIDGE");
    return v && std::string_view(v) == "1";
}

}  // namespace

Session::Session(form::Screen& screen, std::string title, std::ostream& err)
    : screen_(screen), form_(screen.form()), runtime_(screen.runtime()), title_(std::move(title)), err_(err)
{
    tree_ = buildTree(form_, title_, std::nullopt, screen_.scale(), screen_.active());
    if (disabledByEnvironment()) return;
    std::string why;
    if (!bus_.open(why)) {
        // No session bus means no screen reader can be listening: nothing to say then.
        if (why.find("no session bus") == std::string::npos)
            err << "tovra show: no accessibility (" << why << "); the window runs without it\n";
        return;
    }
    connections_.push_back(screen.waitOn(bus_.fd()));
    connections_.push_back(screen.idled.connect([this](bool input) { pump(input); }));
    connections_.push_back(
        screen.boxShown.connect([this](const form::Screen::Box& b) { boxShown(b.prompt, b.title, b.style); }));
    connections_.push_back(screen.boxClosed.connect([this] { boxClosed(); }));
    connections_.push_back(
        screen.propertyChanged.connect([this](host::UserControl&, std::string_view) { stale_ = true; }));
    connections_.push_back(screen.focusChanged.connect([this](host::UserControl*) { stale_ = true; }));
    connections_.push_back(screen.activated.connect([this](bool) { stale_ = true; }));
    connections_.push_back(screen.keyListener.connect([this](const form::DeviceKey& k) { return keyHeard(k); }));
    bus_.windowEvent(0, "Create", tree_.nodes[0].name);
    // A window that has the keyboard already: it and its focus are announced.
    if (tree_.nodes[0].has(State::Active)) {
        bus_.windowEvent(0, "Activate", tree_.nodes[0].name);
        for (size_t i = 0; i < tree_.nodes.size(); ++i)
            if (tree_.nodes[i].has(State::Focused)) {
                bus_.stateChanged(int(i), State::Focused, true);
                bus_.focused(int(i));
            }
    }
    bus_.flush();
}

void Session::screenOrigin(int& x, int& y) { screen_.origin(x, y); }

Session::~Session()
{
    if (tree_.nodes[0].has(State::Active)) bus_.windowEvent(0, "Deactivate", tree_.nodes[0].name);
    bus_.windowEvent(0, "Destroy", tree_.nodes[0].name);
}

int Session::fd() const { return bus_.fd(); }

bool Session::pump(bool input)
{
    if (!active()) return false;
    if (input || stale_) refresh();  // what input or the controls changed, before anyone asks
    const uint64_t handled = bus_.handled();
    bool changed = bus_.pump();
    const bool busy = bus_.handled() != handled || !presses_.empty();
    // A press runs here, after its caller has had its answer: a message box
    // its Click shows holds the loop, and the caller must not wait for that.
    std::vector<std::pair<host::UserControl*, Action>> presses;
    presses.swap(presses_);
    for (const auto& [c, action] : presses) {
        if (!host::Desktop::acceptsInput(*c)) continue;
        perform(runtime_, *c, action);
        changed = true;
    }
    if (busy) refresh();
    bus_.flush();
    return changed;
}

void Session::setValue(int node, double v)
{
    a11y::setValue(tree_.nodes[size_t(node)], v);
    refresh();
}

bool Session::press(int node)
{
    const Node& n = tree_.nodes[size_t(node)];
    if (!n.control || n.action == Action::None || !host::Desktop::acceptsInput(*n.control)) return false;
    presses_.emplace_back(n.control, n.action);
    return true;
}

bool Session::grabFocus(int node)
{
    const Node& n = tree_.nodes[size_t(node)];
    if (!n.control || !n.has(State::Focusable) || !n.has(State::Enabled)) return false;
    runtime_.setFocus(n.control);
    refresh();
    return true;
}

bool Session::keyHeard(const form::DeviceKey& key)
{
    if (!active()) return false;
    bool timedOut = false;
    const bool taken = bus_.keyToListeners(key, timedOut);
    if (timedOut)
        err_ << "tovra show: a screen reader did not answer for a key within " << Bus::KeyWaitMs
             << " ms; keys no longer go to it first\n";
    return taken;
}

void Session::boxShown(std::string_view prompt, std::string_view title, int style)
{
    if (!active()) return;
    // The box holds the window's loop until it is closed, so the alert and
    // its text go out before it opens.
    alert_ = Alert{std::string(prompt), title.empty() ? title_ : std::string(title), style};
    refresh();
    bus_.flush();
}

void Session::boxClosed()
{
    if (!active() || !alert_) return;
    alert_.reset();
    refresh();
    bus_.flush();
}

// Builds the tree again and tells what differs from the last one.
void Session::refresh()
{
    stale_ = false;
    Tree next = buildTree(form_, title_, alert_, screen_.scale(), screen_.active());
    const size_t common = std::min(next.nodes.size(), tree_.nodes.size());
    int gained = -1;
    for (size_t i = 0; i < common; ++i) {
        const Node& a = tree_.nodes[i];
        const Node& b = next.nodes[i];
        if (a.role != b.role) continue;  // the alert of one box and the next: told below
        if (a.name != b.name) bus_.nameChanged(int(i), b.name);
        // A slider's description follows its read-out, and the value's event
        // tells of that, as GTK's scale does: Orca presents every change of the
        // focused object's description, and would say the read-out twice.
        if (a.value && b.value && (a.value->current != b.value->current || a.value->text != b.value->text))
            bus_.valueChanged(int(i), b.value->current);
        else if (a.description != b.description)
            bus_.descriptionChanged(int(i), b.description);
        for (uint32_t s = 0; s < 64; ++s) {
            const bool was = (a.states >> s) & 1, is = (b.states >> s) & 1;
            if (was == is) continue;
            if (State(s) == State::Focused && is) {
                gained = int(i);
                continue;
            }
            bus_.stateChanged(int(i), State(s), is);
        }
    }
    // A node that is new and focused (the default button of a box) gains it.
    for (size_t i = common; i < next.nodes.size(); ++i)
        if (next.nodes[i].has(State::Focused)) gained = int(i);
    const bool alertBefore = tree_.top.size() > 1, alertNow = next.top.size() > 1;
    const bool activeBefore = tree_.nodes[0].has(State::Active), activeNow = next.nodes[0].has(State::Active);
    if (activeBefore && !activeNow) bus_.windowEvent(0, "Deactivate", next.nodes[0].name);
    if (alertBefore && !alertNow) {
        const int a = tree_.top[1];
        bus_.windowEvent(a, "Deactivate", tree_.nodes[size_t(a)].name);
        bus_.windowEvent(a, "Destroy", tree_.nodes[size_t(a)].name);
        bus_.childRemoved(-1, 1, a);
    }
    tree_ = std::move(next);
    if (!alertBefore && alertNow) {
        const int a = tree_.top[1];
        bus_.childAdded(-1, 1, a);
        bus_.windowEvent(a, "Create", tree_.nodes[size_t(a)].name);
        bus_.windowEvent(a, "Activate", tree_.nodes[size_t(a)].name);
        bus_.stateChanged(a, State::Showing, true);
    }
    if (!activeBefore && activeNow) bus_.windowEvent(0, "Activate", tree_.nodes[0].name);
    // A focus lost is told before the one gained, and a window's activation before its focus.
    if (gained >= 0) {
        bus_.stateChanged(gained, State::Focused, true);
        bus_.focused(gained);
    }
}

}  // namespace a11y
