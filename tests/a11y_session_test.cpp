// A session on a bus daemon of the test's own: the message box it announces
// (an alert with its text and its OK button, OK focused) and the tree it
// serves while the box is up, when the box's loop pumps it as the window's
// own loop does; and the focus it gives back when the box closes. The frame
// active while the window has the keyboard, with its events before the
// focus's. The keys it hands to the registry's device event controller (a
// registry of the test's own on a thread) while listeners are registered.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "a11y/Session.h"
#include "a11y/Tree.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "form/Screen.h"
#include "host/runtime/Runtime.h"
#include "host/value/Signal.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// A bus daemon of the test's own, stopped by its pid.
class PrivateBus {
public:
    PrivateBus()
    {
        const char* daemon = "/usr/bin/dbus-daemon";
        if (!std::filesystem::exists(daemon)) return;
        int fds[2];
        if (pipe(fds) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);  // its notes on fd limits
        std::string print = "--print-address=" + std::to_string(fds[1]);
        char* argv[] = {const_cast<char*>(daemon),
                        const_cast<char*>("--session"),
                        const_cast<char*>("--nofork"),
                        const_cast<char*>("--nopidfile"),
                        print.data(),
                        nullptr};
        if (posix_spawn(&pid_, daemon, &actions, nullptr, argv, environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // The daemon writes its address once it listens.
        const auto end = Clock::now() + std::chrono::seconds(20);
        char c = 0;
        while (pid_ > 0 && Clock::now() < end) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            if (read(fds[0], &c, 1) != 1 || c == '\n') break;
            address_ += c;
        }
        close(fds[0]);
        if (c != '\n') address_.clear();
    }
    ~PrivateBus()
    {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;

    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

struct Event {
    std::string sender, path, member, detail, any;
    int detail1 = 0;
};

// A client of the bus: it hears every signal and makes calls, pumping the
// session while it waits for the answer (the session answers only when pumped).
class Client {
public:
    explicit Client(const std::string& address)
    {
        conn_ = dbus_connection_open_private(address.c_str(), nullptr);
        if (!conn_) return;
        dbus_connection_set_exit_on_disconnect(conn_, FALSE);
        if (!dbus_bus_register(conn_, nullptr)) return;
        dbus_bus_add_match(conn_, "type='signal'", nullptr);
        dbus_connection_flush(conn_);
    }
    ~Client()
    {
        if (!conn_) return;
        dbus_connection_close(conn_);
        dbus_connection_unref(conn_);
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    bool ok() const { return conn_ && dbus_connection_get_is_connected(conn_); }
    std::vector<Event> events;

    // Reads what has come until `done` holds (true) or 10 s pass (false).
    bool until(const std::function<bool()>& done, const std::function<void()>& pump = {})
    {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (!done()) {
            if (Clock::now() > end) return false;
            if (pump) pump();
            dbus_connection_read_write(conn_, 20);
            while (DBusMessage* m = dbus_connection_pop_message(conn_)) take(m);
        }
        return true;
    }

    // A call to the session's object; its answer's first value as text
    // (a string, a variant's string, a number, the paths of a list of
    // references, the state bits), or the error's name.
    std::string call(a11y::Session& session, const std::string& dest, const std::string& path, const char* iface,
                     const char* member, const std::vector<std::string>& args = {})
    {
        DBusMessage* m = dbus_message_new_method_call(dest.c_str(), path.c_str(), iface, member);
        for (const std::string& a : args) {
            const char* p = a.c_str();
            dbus_message_append_args(m, DBUS_TYPE_STRING, &p, DBUS_TYPE_INVALID);
        }
        dbus_uint32_t serial = 0;
        dbus_connection_send(conn_, m, &serial);
        dbus_connection_flush(conn_);
        dbus_message_unref(m);
        reply_.clear();
        replied_ = false;
        waitingFor_ = serial;
        if (!until([this] { return replied_; }, [&session] { session.pump(false); })) return "no answer";
        return reply_;
    }

private:
    static std::string text(DBusMessageIter* it)
    {
        switch (dbus_message_iter_get_arg_type(it)) {
        case DBUS_TYPE_STRING:
        case DBUS_TYPE_OBJECT_PATH: {
            const char* s = nullptr;
            dbus_message_iter_get_basic(it, &s);
            return s;
        }
        case DBUS_TYPE_UINT32: {
            dbus_uint32_t v = 0;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_INT32: {
            dbus_int32_t v = 0;
            dbus_message_iter_get_basic(it, &v);
            return std::to_string(v);
        }
        case DBUS_TYPE_VARIANT:
        case DBUS_TYPE_STRUCT: {
            DBusMessageIter sub;
            dbus_message_iter_recurse(it, &sub);
            std::string out;
            for (; dbus_message_iter_get_arg_type(&sub) != DBUS_TYPE_INVALID; dbus_message_iter_next(&sub))
                out = text(&sub);  // a reference (so): its path, the last
            return out;
        }
        case DBUS_TYPE_ARRAY: {
            DBusMessageIter sub;
            dbus_message_iter_recurse(it, &sub);
            std::string out;
            for (; dbus_message_iter_get_arg_type(&sub) != DBUS_TYPE_INVALID; dbus_message_iter_next(&sub)) {
                if (!out.empty()) out += ' ';
                out += text(&sub);
            }
            return out;
        }
        default: return "?";
        }
    }

    void take(DBusMessage* m)
    {
        const int type = dbus_message_get_type(m);
        if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
            Event e;
            e.sender = dbus_message_get_sender(m) ? dbus_message_get_sender(m) : "";
            e.path = dbus_message_get_path(m) ? dbus_message_get_path(m) : "";
            e.member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
            DBusMessageIter it;
            if (dbus_message_iter_init(m, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_STRING) {
                e.detail = text(&it);
                dbus_message_iter_next(&it);
                e.detail1 = std::atoi(text(&it).c_str());
                dbus_message_iter_next(&it);
                dbus_message_iter_next(&it);
                e.any = text(&it);
            }
            if (e.path.starts_with("/org/a11y/atspi/accessible")) events.push_back(std::move(e));
        } else if ((type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) &&
                   dbus_message_get_reply_serial(m) == waitingFor_) {
            if (type == DBUS_MESSAGE_TYPE_ERROR) {
                reply_ = dbus_message_get_error_name(m);
            } else {
                DBusMessageIter it;
                if (dbus_message_iter_init(m, &it)) reply_ = text(&it);
            }
            replied_ = true;
        }
        dbus_message_unref(m);
    }

    DBusConnection* conn_ = nullptr;
    dbus_uint32_t waitingFor_ = 0;
    std::string reply_;
    bool replied_ = false;
};

// The environment a session reads, set for one test and put back after it.
class Environment {
public:
    void set(const char* name, const char* value)
    {
        const char* old = std::getenv(name);
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~Environment()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                setenv(it->first.c_str(), it->second->c_str(), 1);
            else
                unsetenv(it->first.c_str());
        }
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

constexpr const char* Accessible = "org.a11y.atspi.Accessible";
constexpr const char* Properties = "org.freedesktop.DBus.Properties";

TEST(SessionOnABus, TheMessageBoxIsAnAlertWithItsTextAndItsOkFocusedAndTheFocusComesBack)
{
    PrivateBus daemon;
    if (daemon.address().empty()) GTEST_SKIP() << "no dbus-daemon to start";
    Environment env;
    env.set("AT_SPI_BUS_ADDRESS", daemon.address().c_str());
    env.set("NO_AT_BRIDGE", nullptr);
    Client client(daemon.address());
    ASSERT_TRUE(client.ok());

    form::Screen screen(*TovraCtl::findClass("TovraCtl.TovraPanel"));
    screen.show();
    host::Runtime& runtime = screen.runtime();
    const a11y::Tree shown = a11y::buildTree(screen.form(), "TovraCtl");
    const auto pathOf = [&](std::string_view id) {
        for (size_t i = 0; i < shown.nodes.size(); ++i)
            if (shown.nodes[i].id == id) return "/org/a11y/atspi/accessible/" + std::to_string(i);
        ADD_FAILURE() << "no node " << id;
        return std::string();
    };
    const std::string volume = pathOf("TovraPanel1.DSPSlider11.Slider11");
    // The alert comes after the form's nodes, then its label and its button.
    const auto after = [&](size_t i) { return "/org/a11y/atspi/accessible/" + std::to_string(shown.nodes.size() + i); };
    const std::string alert = after(0), label = after(1), ok = after(2);

    std::string sender;
    const auto has = [&](const std::string& path, const std::string& member, const std::string& detail, int on) {
        for (const Event& e : client.events)
            if (e.path == path && e.member == member && e.detail == detail && e.detail1 == on) {
                sender = e.sender;
                return true;
            }
        return false;
    };
    struct Seen {
        std::string name, children, label, ok, okStates, root;
    } seen;
    std::optional<a11y::Session> session;
    std::ostringstream err;
    session.emplace(screen, "TovraCtl", err);
    ASSERT_TRUE(session->active()) << err.str();
    // After the session hears of the box (the screen has no view: the box
    // opens and closes at once).
    const host::Connection inBox = screen.boxShown.connect([&](const form::Screen::Box&) {
        // While the box is up: it was announced, and the tree answers when pumped.
        EXPECT_TRUE(client.until([&] { return has(alert, "Create", "", 0) && has(ok, "Focus", "", 0); }));
        EXPECT_TRUE(has(ok, "StateChanged", "focused", 1));
        EXPECT_TRUE(has(volume, "StateChanged", "focused", 0));
        EXPECT_TRUE(has("/org/a11y/atspi/accessible/0", "StateChanged", "active", 0));
        const auto ask = [&](const std::string& path, const char* iface, const char* member,
                             const std::vector<std::string>& args = {}) {
            return client.call(*session, sender, path, iface, member, args);
        };
        seen.root = ask("/org/a11y/atspi/accessible/root", Accessible, "GetChildren");
        seen.name = ask(alert, Properties, "Get", {Accessible, "Name"});
        seen.children = ask(alert, Accessible, "GetChildren");
        seen.label = ask(label, Properties, "Get", {Accessible, "Name"});
        seen.ok = ask(ok, Properties, "Get", {Accessible, "Name"});
        seen.okStates = ask(ok, Accessible, "GetState");
    });

    // The window gets the keyboard: the Volume slider, first in tab order,
    // has the focus; Enter at Button12 shows the box "Click2".
    screen.keyboardFocus(true);
    session->pump(true);
    ASSERT_TRUE(client.until([&] { return has(volume, "Focus", "", 0); }, [&] { session->pump(false); }));
    host::UserControl& button = *screen.form().find("TovraPanel1")->child("Button12");
    int16_t enter = 13;
    runtime.keyPress(button, enter);

    EXPECT_EQ(seen.root, "/org/a11y/atspi/accessible/0 " + alert);
    EXPECT_EQ(seen.name, "TovraCtl");
    EXPECT_EQ(seen.children, label + " " + ok);
    EXPECT_EQ(seen.label, "Click2");
    EXPECT_EQ(seen.ok, "OK");
    EXPECT_EQ(seen.okStates,
              std::to_string(1u << uint32_t(a11y::State::Enabled) | 1u << uint32_t(a11y::State::Focusable) |
                             1u << uint32_t(a11y::State::Focused) | 1u << uint32_t(a11y::State::Sensitive) |
                             1u << uint32_t(a11y::State::Showing) | 1u << uint32_t(a11y::State::Visible)) +
                  " 0");

    // Closed: the alert goes, the frame is active again and the focus is back on Volume.
    EXPECT_TRUE(client.until([&] { return has(alert, "Destroy", "", 0); }, [&] { session->pump(false); }));
    EXPECT_TRUE(client.until([&] { return has("/org/a11y/atspi/accessible/0", "StateChanged", "active", 1); }));
    EXPECT_TRUE(client.until([&] { return has(volume, "Focus", "", 0); }));
}

// Where an event is among those heard, or -1.
int indexOf(const std::vector<Event>& events, const std::string& path, const std::string& member,
            const std::string& detail = "", int detail1 = 0)
{
    for (size_t i = 0; i < events.size(); ++i)
        if (events[i].path == path && events[i].member == member && events[i].detail == detail &&
            events[i].detail1 == detail1)
            return int(i);
    return -1;
}

TEST(SessionOnABus, TheFrameIsActiveWhileTheWindowHasTheKeyboardAndTheFocusIsToldAfterIt)
{
    PrivateBus daemon;
    if (daemon.address().empty()) GTEST_SKIP() << "no dbus-daemon to start";
    Environment env;
    env.set("AT_SPI_BUS_ADDRESS", daemon.address().c_str());
    env.set("NO_AT_BRIDGE", nullptr);
    Client client(daemon.address());
    ASSERT_TRUE(client.ok());
    form::Screen screen(*TovraCtl::findClass("TovraCtl.TovraPanel"));
    screen.show();
    std::ostringstream err;
    a11y::Session session(screen, "TovraCtl", err);
    ASSERT_TRUE(session.active()) << err.str();
    const std::string frame = "/org/a11y/atspi/accessible/0";
    const a11y::Tree tree = a11y::buildTree(screen.form(), "TovraCtl");
    std::string volume;
    for (size_t i = 0; i < tree.nodes.size(); ++i)
        if (tree.nodes[i].id == "TovraPanel1.DSPSlider11.Slider11")
            volume = "/org/a11y/atspi/accessible/" + std::to_string(i);
    const auto pump = [&] { session.pump(false); };
    const auto heard = [&](const std::string& path, const std::string& member, const std::string& detail = "",
                           int on = 0) { return indexOf(client.events, path, member, detail, on) >= 0; };

    // Opened without the keyboard: created, neither activated nor focused
    // (a call answered after the events sent before it).
    ASSERT_TRUE(client.until([&] { return heard(frame, "Create"); }, pump));
    const std::string sender = client.events.front().sender;
    EXPECT_EQ(client.call(session, sender, frame, Properties, "Get", {Accessible, "Name"}), "TovraCtl");
    EXPECT_FALSE(heard(frame, "Activate"));
    EXPECT_FALSE(heard(volume, "Focus"));

    // The keyboard: the frame active, then the first control focused.
    screen.keyboardFocus(true);
    session.pump(true);
    ASSERT_TRUE(client.until([&] { return heard(volume, "Focus"); }, pump));
    const std::vector<int> order = {
        indexOf(client.events, frame, "StateChanged", "active", 1), indexOf(client.events, frame, "Activate"),
        indexOf(client.events, volume, "StateChanged", "focused", 1), indexOf(client.events, volume, "Focus")};
    EXPECT_TRUE(order[0] >= 0 && std::is_sorted(order.begin(), order.end())) << order[0] << order[1] << order[2];

    // The keyboard elsewhere: the focus lost, the frame not active.
    client.events.clear();
    screen.keyboardFocus(false);
    session.pump(true);
    ASSERT_TRUE(client.until([&] { return heard(frame, "Deactivate"); }, pump));
    EXPECT_TRUE(heard(volume, "StateChanged", "focused", 0));
    EXPECT_TRUE(heard(frame, "StateChanged", "active", 0));
    EXPECT_FALSE(heard(volume, "Focus"));

    // Back: the window and its focus told again, so that a screen reader speaks them.
    client.events.clear();
    screen.keyboardFocus(true);
    session.pump(true);
    ASSERT_TRUE(client.until([&] { return heard(volume, "Focus"); }, pump));
    EXPECT_LT(indexOf(client.events, frame, "Activate"), indexOf(client.events, volume, "Focus"));
    EXPECT_GE(indexOf(client.events, frame, "Activate"), 0);
}

// A keystroke listener as the registry lists it: its bus name and path, and
// whether it is global (served by the registry itself).
struct Listener {
    std::string bus, path;
    bool global = false;
};

// The registry's device event controller, on a thread and a connection of
// its own: it lists its listeners (GetKeystrokeListeners), tells of those
// that come and go, and takes each key handed to it (NotifyListenersSync),
// recording it; before it answers, it asks the window for its frame's
// name, as a screen reader asks about the form while it decides. It takes
// the presses of the texts in take(), and while it is told not to answer,
// it answers none.
class FakeRegistry {
public:
    struct Key {
        dbus_uint32_t type = 0;
        dbus_int32_t symbol = 0, code = 0, state = 0, time = 0;
        std::string text;
        bool isText = false;
        std::string frameName;  // what the window answered meanwhile
    };

    FakeRegistry(const std::string& address, std::vector<Listener> listeners) : listeners_(std::move(listeners))
    {
        conn_ = dbus_connection_open_private(address.c_str(), nullptr);
        if (!conn_) return;
        dbus_connection_set_exit_on_disconnect(conn_, FALSE);
        if (!dbus_bus_register(conn_, nullptr) ||
            dbus_bus_request_name(conn_, "org.a11y.atspi.Registry", DBUS_NAME_FLAG_DO_NOT_QUEUE, nullptr) !=
                DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER)
            return;
        dbus_connection_add_filter(conn_, &FakeRegistry::filter, this, nullptr);
        thread_ = std::thread([this] {
            while (!stop_) {
                dbus_connection_read_write(conn_, 10);
                while (dbus_connection_dispatch(conn_) == DBUS_DISPATCH_DATA_REMAINS) {}
                tellQueued();
            }
        });
    }
    ~FakeRegistry()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (!conn_) return;
        dbus_connection_close(conn_);
        dbus_connection_unref(conn_);
    }
    FakeRegistry(const FakeRegistry&) = delete;
    FakeRegistry& operator=(const FakeRegistry&) = delete;

    bool ok() const { return thread_.joinable(); }
    void tell(bool registered, const Listener& l)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        told_.emplace_back(registered, l);
    }
    void take(const std::string& text)
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        take_.insert(text);
    }
    std::vector<Key> keys() const
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        return keys_;
    }
    std::atomic<bool> answers{true};

private:
    static void append(DBusMessageIter* it, const Listener& l)
    {
        DBusMessageIter st, keys, mode;
        const char* bus = l.bus.c_str();
        const char* path = l.path.c_str();
        const dbus_uint32_t type = 1, types = 3, mask = 0;
        const dbus_bool_t flags[3] = {TRUE, TRUE, dbus_bool_t(l.global)};
        dbus_message_iter_open_container(it, DBUS_TYPE_STRUCT, nullptr, &st);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_STRING, &bus);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_OBJECT_PATH, &path);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_UINT32, &type);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_UINT32, &types);
        dbus_message_iter_open_container(&st, DBUS_TYPE_ARRAY, "(iisi)", &keys);
        dbus_message_iter_close_container(&st, &keys);
        dbus_message_iter_append_basic(&st, DBUS_TYPE_UINT32, &mask);
        dbus_message_iter_open_container(&st, DBUS_TYPE_STRUCT, nullptr, &mode);
        for (const dbus_bool_t& f : flags) dbus_message_iter_append_basic(&mode, DBUS_TYPE_BOOLEAN, &f);
        dbus_message_iter_close_container(&st, &mode);
        dbus_message_iter_close_container(it, &st);
    }

    void tellQueued()
    {
        std::vector<std::pair<bool, Listener>> told;
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            told.swap(told_);
        }
        for (const auto& [registered, l] : told) {
            DBusMessage* m = dbus_message_new_signal(
                "/org/a11y/atspi/registry/deviceeventcontroller", "org.a11y.atspi.DeviceEventListener",
                registered ? "KeystrokeListenerRegistered" : "KeystrokeListenerDeregistered");
            DBusMessageIter it;
            dbus_message_iter_init_append(m, &it);
            append(&it, l);
            dbus_connection_send(conn_, m, nullptr);
            dbus_message_unref(m);
        }
        dbus_connection_flush(conn_);
    }

    // The frame's name, asked of the window that sent `m`.
    std::string frameName(DBusMessage* m)
    {
        DBusMessage* q = dbus_message_new_method_call(dbus_message_get_sender(m), "/org/a11y/atspi/accessible/0",
                                                      "org.freedesktop.DBus.Properties", "Get");
        const char* iface = "org.a11y.atspi.Accessible";
        const char* name = "Name";
        dbus_message_append_args(q, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* r = dbus_connection_send_with_reply_and_block(conn_, q, 5000, nullptr);
        dbus_message_unref(q);
        std::string out = "no answer";
        DBusMessageIter it, var;
        if (r && dbus_message_iter_init(r, &it) && dbus_message_iter_get_arg_type(&it) == DBUS_TYPE_VARIANT) {
            dbus_message_iter_recurse(&it, &var);
            const char* v = nullptr;
            if (dbus_message_iter_get_arg_type(&var) == DBUS_TYPE_STRING) dbus_message_iter_get_basic(&var, &v);
            out = v ? v : "";
        }
        if (r) dbus_message_unref(r);
        return out;
    }

    static DBusHandlerResult filter(DBusConnection*, DBusMessage* m, void* self)
    {
        auto& r = *static_cast<FakeRegistry*>(self);
        if (dbus_message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        const std::string member = dbus_message_get_member(m) ? dbus_message_get_member(m) : "";
        DBusMessage* reply = nullptr;
        if (member == "GetKeystrokeListeners") {
            reply = dbus_message_new_method_return(m);
            DBusMessageIter it, list;
            dbus_message_iter_init_append(reply, &it);
            dbus_message_iter_open_container(&it, DBUS_TYPE_ARRAY, "(souua(iisi)u(bbb))", &list);
            for (const Listener& l : r.listeners_) append(&list, l);
            dbus_message_iter_close_container(&it, &list);
        } else if (member == "NotifyListenersSync") {
            Key k;
            DBusMessageIter it, st;
            if (!dbus_message_iter_init(m, &it) || dbus_message_iter_get_arg_type(&it) != DBUS_TYPE_STRUCT)
                return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
            dbus_message_iter_recurse(&it, &st);
            const char* text = nullptr;
            dbus_bool_t isText = FALSE;
            void* fields[] = {&k.type, &k.symbol, &k.code, &k.state, &k.time, &text, &isText};
            for (void* f : fields) {
                dbus_message_iter_get_basic(&st, f);
                dbus_message_iter_next(&st);
            }
            k.text = text ? text : "";
            k.isText = isText;
            if (!r.answers) {
                const std::lock_guard<std::mutex> lock(r.mutex_);
                r.keys_.push_back(k);
                return DBUS_HANDLER_RESULT_HANDLED;  // never answered
            }
            k.frameName = r.frameName(m);
            dbus_bool_t taken = FALSE;
            {
                const std::lock_guard<std::mutex> lock(r.mutex_);
                taken = k.type == 0 && r.take_.count(k.text) ? TRUE : FALSE;
                r.keys_.push_back(k);
            }
            reply = dbus_message_new_method_return(m);
            dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &taken, DBUS_TYPE_INVALID);
        } else {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;  // the embedding goes unanswered: not needed here
        }
        dbus_connection_send(r.conn_, reply, nullptr);
        dbus_connection_flush(r.conn_);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    DBusConnection* conn_ = nullptr;
    const std::vector<Listener> listeners_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<std::pair<bool, Listener>> told_;
    std::set<std::string> take_;
    std::vector<Key> keys_;
};

form::DeviceKey deviceKey(const char* text, uint32_t symbol, bool pressed = true)
{
    form::DeviceKey k;
    k.pressed = pressed;
    k.symbol = symbol;
    k.code = 53;
    k.state = 0x10;  // NumLock
    k.time = 1234;
    k.text = text;
    k.typesText = std::string_view(text).size() == 1;
    return k;
}

TEST(SessionOnABus, KeysGoToTheRegistryFirstWhileListenersAreRegisteredAndNotAfterOneIsNotAnswered)
{
    PrivateBus daemon;
    if (daemon.address().empty()) GTEST_SKIP() << "no dbus-daemon to start";
    Environment env;
    env.set("AT_SPI_BUS_ADDRESS", daemon.address().c_str());
    env.set("NO_AT_BRIDGE", nullptr);
    const Listener a{":1.50", "/listener/a"}, global{":1.51", "/listener/global", true}, b{":1.52", "/listener/b"};
    FakeRegistry registry(daemon.address(), {a, global});
    ASSERT_TRUE(registry.ok());
    registry.take("x");
    form::Screen screen(*TovraCtl::findClass("TovraCtl.TovraPanel"));
    screen.show();
    std::ostringstream err;
    a11y::Session session(screen, "TovraCtl", err);
    ASSERT_TRUE(session.active()) << err.str();

    // A key reaches the registry (it records it) or not, the session pumped
    // before it, as the window's loop pumps it between keys.
    const form::DeviceKey shift = deviceKey("Shift_L", 0xFFE1);
    const auto reaches = [&](const form::DeviceKey& k) {
        session.pump(false);
        const size_t before = registry.keys().size();
        screen.interceptKey(k);
        return registry.keys().size() > before;
    };
    // Until the session has heard of what the registry told it: a key reaches it, or does not.
    const auto until = [&](bool reach) {
        const auto end = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < end)
            if (reaches(shift) == reach) return true;
        return false;
    };

    // The listener listed when the session opened: keys go to the registry,
    // with their symbol, code, modifiers, time and text; the press it takes
    // is taken from the screen, and the session answers a call meanwhile.
    ASSERT_TRUE(until(true));
    EXPECT_TRUE(screen.interceptKey(deviceKey("x", 'x')));
    EXPECT_FALSE(screen.interceptKey(deviceKey("x", 'x', false)));
    EXPECT_FALSE(screen.interceptKey(deviceKey("Tab", 0xFF09)));
    std::vector<FakeRegistry::Key> keys = registry.keys();
    ASSERT_GE(keys.size(), 3u);
    const FakeRegistry::Key& x = keys[keys.size() - 3];
    EXPECT_EQ(x.type, 0u);
    EXPECT_EQ(x.symbol, 'x');
    EXPECT_EQ(x.code, 53);
    EXPECT_EQ(x.state, 0x10);
    EXPECT_EQ(x.time, 1234);
    EXPECT_EQ(x.text, "x");
    EXPECT_TRUE(x.isText);
    EXPECT_EQ(x.frameName, "TovraCtl");
    EXPECT_EQ(keys[keys.size() - 2].type, 1u) << "a release";
    EXPECT_EQ(keys.back().text, "Tab");
    EXPECT_FALSE(keys.back().isText);

    // That one gone, the global one left is served by the registry itself: no key goes.
    registry.tell(false, a);
    ASSERT_TRUE(until(false));
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(reaches(shift));

    // A listener registered: keys go again. One not answered: that key is the
    // screen's after the wait, the session says so once, and no key goes after it.
    registry.tell(true, b);
    ASSERT_TRUE(until(true));
    registry.answers = false;
    EXPECT_FALSE(screen.interceptKey(deviceKey("x", 'x')));
    EXPECT_NE(err.str().find("did not answer for a key within 1000 ms"), std::string::npos) << err.str();
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(reaches(deviceKey("x", 'x')));
    EXPECT_EQ(err.str().find("did not answer", err.str().find("did not answer") + 1), std::string::npos);
}

}  // namespace
