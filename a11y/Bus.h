// The accessibility tree on the desktop's accessibility bus (AT-SPI), spoken
// directly over libdbus: the application's root object embedded in the
// registry's desktop, every node an object with the Accessible and Component
// interfaces, sliders with Value, buttons with Action, and the events that
// screen readers follow.
//
// Nothing here blocks on the bus after the connection is made but a key
// handed to the listeners to the whole keyboard (below), and that for a
// short time only: pump() reads, answers and writes what is at hand and
// returns, so the window's own loop runs it. A client that goes away in the
// middle of a call costs its answer only; a bus that goes away ends the
// connection, not the window.
//
// Why not ATK and its bridge: the bridge needs a GObject class per object
// kind, a process-wide AtkUtil root and a GLib main context. Speaking the
// protocol here keeps every answer ours, with libdbus only and nothing but
// this loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>

#include "a11y/Tree.h"
#include "form/View.h"

struct DBusConnection;
struct DBusMessage;
struct DBusPendingCall;

namespace a11y {

// What the bus asks of the form.
class Provider {
public:
    virtual ~Provider() = default;
    virtual const Tree& tree() = 0;
    // The form's top left on the screen, in pixels.
    virtual void screenOrigin(int& x, int& y) = 0;
    // A new value for node i (clamped into its range, ignored when it is no
    // number); throws host::Error for a node without a value.
    virtual void setValue(int node, double v) = 0;
    // Asks for node i's press action; false when the node cannot take it now.
    virtual bool press(int node) = 0;
    // Moves the keyboard focus to node i; false when it cannot take it.
    virtual bool grabFocus(int node) = 0;
};

class Bus {
public:
    explicit Bus(Provider& provider) : provider_(provider) {}
    ~Bus();
    Bus(const Bus&) = delete;
    Bus& operator=(const Bus&) = delete;

    // Connects to the accessibility bus and embeds the application in the
    // desktop. False, with the reason, when there is no bus to reach.
    bool open(std::string& why);
    bool connected() const { return conn_ != nullptr; }
    // The connection's descriptor (-1: none).
    int fd() const;

    // Answers what has arrived and writes what is waiting; true when a call
    // was answered that may have changed the form.
    bool pump();
    // Writes every waiting message now (before the window's loop stops in a modal box).
    void flush();
    // How many calls have been answered and events sent since the bus was opened.
    uint64_t handled() const { return handled_; }
    uint64_t sent() const { return sent_; }

    // The answer to one method call (a return or an error), or null when the
    // call is not a method call; the caller releases it. pump() sends it.
    DBusMessage* answer(DBusMessage* call);

    // Events, from a node (index) or the application (-1).
    void stateChanged(int node, State s, bool on);
    void nameChanged(int node, const std::string& name);
    void descriptionChanged(int node, const std::string& description);
    void valueChanged(int node, double v);
    void focused(int node);
    void childAdded(int parent, int index, int child);
    void childRemoved(int parent, int index, int child);
    void windowEvent(int node, const char* member, const std::string& name);  // "Create", "Activate", "Destroy", ...

    // Listeners to the whole keyboard (a screen reader hears its commands
    // so), as the registry's device event controller tells of them. While
    // there are any, each key goes to the controller first
    // (NotifyListenersSync), as toolkits send theirs; true when a listener
    // took it. The wait for the answer serves the calls that come meanwhile
    // (the listener may ask about the form as it decides) and lasts at most
    // KeyWaitMs: after the first answer that does not come in time, keys go
    // to no listener any more (`timedOut` says so), so that a listener that
    // hangs costs one short wait, once.
    bool keyToListeners(const form::DeviceKey& key, bool& timedOut);
    bool hasKeyListeners() const { return !keyListeners_.empty() && !keysOff_; }
    static constexpr int KeyWaitMs = 1000;

private:
    friend struct Handlers;
    static int handleMessage(DBusConnection*, DBusMessage*, void*);
    static int filterMessage(DBusConnection*, DBusMessage*, void*);
    int handle(DBusMessage* m);
    void close();
    void embedDone();
    void listenersDone();
    void dispatchAll();
    std::string pathOf(int node) const;
    void emit(int node, const char* iface, const char* member, const std::string& detail, int d1, int d2,
              const std::function<void(void*)>& anyData);

    Provider& provider_;
    DBusConnection* conn_ = nullptr;
    DBusPendingCall* embed_ = nullptr;
    DBusPendingCall* listeners_ = nullptr;  // the controller's keystroke listeners, asked once
    // The listeners to the keyboard that keys from an application reach (not
    // the global ones, which the registry serves itself), by bus name and path.
    std::set<std::pair<std::string, std::string>> keyListeners_;
    bool keysOff_ = false;      // a listener did not answer in time
    bool dispatching_ = false;  // within a dispatch: no second one
    std::string uniqueName_;
    std::string desktopBus_;  // the registry's desktop, our root's parent
    std::string desktopPath_ = "/org/a11y/atspi/null";
    int id_ = 0;  // the application id the registry gives
    bool changed_ = false;
    uint64_t handled_ = 0, sent_ = 0;
};

}  // namespace a11y
