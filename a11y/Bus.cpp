/*
 * Puts a form's tree of nodes on the accessibility bus: it answers method calls about them, sends
 * signals when they change, and passes keystrokes to registered listeners. Calls arrive while
 * pump, or a wait in keyToListeners, dispatches messages; handle passes each to answer, which
 * turns the object path into a node index and lets a short-lived Handlers build the reply from the
 * provider's tree. Requests that act on the form go to the provider and set changed_, which pump
 * returns. Both ways of dispatching share dispatching_, so neither starts inside the other. The
 * connection lives from open to close, and Out and In do the packing and unpacking of messages
 * throughout.
 */
#include "a11y/Bus.h"

#include <charconv>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <string_view>

#include "a11y/LibDBus.h"
#include "host/value/Error.h"

namespace a11y {

namespace {

// Node n of the tree lives at this prefix, a slash and n, so node 12 is ".../accessible/12". The
// application itself has the fixed path below, and nodeOfPath and pathOf must stay each other's
// inverse.
constexpr const char* PathPrefix = "/org/a11y/atspi/accessible";
constexpr const char* RootPath = "/org/a11y/atspi/accessible/root";
constexpr const char* CachePath = "/org/a11y/atspi/cache";
// Goes out with an empty bus name when GetAccessibleAtPoint finds no node, since an object path on
// the bus may not be empty.
constexpr const char* NullPath = "/org/a11y/atspi/null";

constexpr const char* IAccessible = "org.a11y.atspi.Accessible";
constexpr const char* IApplication = "org.a11y.atspi.Application";
constexpr const char* IComponent = "org.a11y.atspi.Component";
constexpr const char* IValue = "org.a11y.atspi.Value";
constexpr const char* IAction = "org.a11y.atspi.Action";
constexpr const char* IProperties = "org.freedesktop.DBus.Properties";

// The registry's device event controller, which hands keys to the listeners
// to the whole keyboard, and tells of them as they come and go.
constexpr const char* Registry = "org.a11y.atspi.Registry";
constexpr const char* ControllerPath = "/org/a11y/atspi/registry/deviceeventcontroller";
constexpr const char* IController = "org.a11y.atspi.DeviceEventController";
constexpr const char* IListener = "org.a11y.atspi.DeviceEventListener";
constexpr const char* ListenerMatch = "type='signal',interface='org.a11y.atspi.DeviceEventListener',"
                                      "path='/org/a11y/atspi/registry/deviceeventcontroller'";
constexpr const char* IIntrospectable = "org.freedesktop.DBus.Introspectable";

constexpr uint32_t MaxCoordType = 2;  // 0 the screen, 1 the window, 2 the parent
constexpr int CallTimeoutMs = 3000;   // the session bus's answer to where the accessibility bus is

// The error a refused call answers with; the message is the one a container's
// put reports ("error 6 Overflow").
constexpr const char* ErrorInvalid = "org.freedesktop.DBus.Error.InvalidArgs";

// A number from a call as a message shows it ("1e+300", "nan").
std::string shortNumber(double v)
{
    // %g gives six significant digits, so the longest texts, such as "-1.79769e+308", fit well
    // within the 32 bytes.
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// Appends D-Bus values to a message.
class Out {
public:
    // An Out on a message has no parent and closes nothing when it ends, so the message may be
    // released while this Out is still in scope. The error paths of Handlers::call depend on that.
    explicit Out(DBusMessage* m) { dbus().message_iter_init_append(m, &it_); }
    explicit Out(DBusMessageIter* parent, int type, const char* sig) : parent_(parent)
    {
        // Opens a container that stays open until this object is destroyed. The parent must not be
        // appended to in the meantime; as locals are destroyed in reverse order, nested containers
        // declared one after the other close from the inside out.
        dbus().message_iter_open_container(parent, type, sig, &it_);
    }
    ~Out()
    {
        if (parent_) dbus().message_iter_close_container(parent_, &it_);
    }
    // A copy would close the same container a second time.
    Out(const Out&) = delete;
    Out& operator=(const Out&) = delete;

    void s(const std::string& v) { str(DBUS_TYPE_STRING, v); }
    void o(const std::string& v) { str(DBUS_TYPE_OBJECT_PATH, v); }
    void i(int32_t v) { dbus().message_iter_append_basic(&it_, DBUS_TYPE_INT32, &v); }
    void n(int16_t v) { dbus().message_iter_append_basic(&it_, DBUS_TYPE_INT16, &v); }
    void u(uint32_t v) { dbus().message_iter_append_basic(&it_, DBUS_TYPE_UINT32, &v); }
    void b(bool v)
    {
        // libdbus reads a boolean as a 32-bit dbus_bool_t through the pointer, so the address of a
        // one-byte bool would not do.
        dbus_bool_t x = v;
        dbus().message_iter_append_basic(&it_, DBUS_TYPE_BOOLEAN, &x);
    }
    void d(double v) { dbus().message_iter_append_basic(&it_, DBUS_TYPE_DOUBLE, &v); }
    void ref(const std::string& bus, const std::string& path)
    {
        // The struct is closed when this method returns, so a caller can append one reference
        // after another to an array of (so). Struct and dict entry containers take a null
        // signature in libdbus, unlike arrays and variants.
        Out st(&it_, DBUS_TYPE_STRUCT, nullptr);
        st.s(bus);
        st.o(path);
    }
    DBusMessageIter* iter() { return &it_; }

private:
    void str(int type, const std::string& v)
    {
        // libdbus ends the process on text that is not UTF-8: a caption
        // holding such bytes goes out with U+FFFD in their place.
        const std::string text = type == DBUS_TYPE_STRING ? validUtf8(v) : v;
        // libdbus wants the address of the pointer, not the text itself, and copies the text into
        // the message; the local string therefore only has to live through the call.
        const char* p = text.c_str();
        dbus().message_iter_append_basic(&it_, type, &p);
    }
    static std::string validUtf8(const std::string& v)
    {
        const std::string whole(v.c_str());  // up to a NUL, as the bus would see it
        if (dbus().validate_utf8(whole.c_str(), nullptr)) return whole;
        std::string out;
        // At each position the longest valid piece of 4 bytes down to 1 is kept, 4 being the
        // longest UTF-8 sequence. For "a", 0xE9, "b": "a" is kept at n = 1, 0xE9 fits no piece and
        // becomes U+FFFD, then "b" is kept. Only one byte is skipped on a failure, so good text
        // right after a bad byte survives.
        for (size_t i = 0; i < whole.size();) {
            size_t n = 4;
            for (; n > 0; --n)
                if (i + n <= whole.size() && dbus().validate_utf8(whole.substr(i, n).c_str(), nullptr)) break;
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(whole, i, n);
                i += n;
            }
        }
        return out;
    }
    DBusMessageIter* parent_ = nullptr;
    DBusMessageIter it_{};
};

// Reads the arguments of a call, one after the other; a wrong type stops it.
class In {
public:
    // A message without arguments starts out as not ok. Once ok_ is false it stays false and each
    // later read gives zero or an empty string, so a method can read all its arguments first and
    // test ok() once.
    explicit In(DBusMessage* m) { ok_ = dbus().message_iter_init(m, &it_); }
    bool ok() const { return ok_; }
    int32_t i() { return basic<int32_t>(DBUS_TYPE_INT32); }
    uint32_t u() { return basic<uint32_t>(DBUS_TYPE_UINT32); }
    std::string s()
    {
        // The pointer belongs to the message; the returned string is a copy that outlives it.
        const char* p = basic<const char*>(DBUS_TYPE_STRING);
        return p ? p : "";
    }
    // A variant holding a number: its value, or false.
    bool number(double& v)
    {
        // Both a double and an Int32 inside the variant are taken, so a client may set a value to
        // 5 as well as to 5.0. Other types make the reader not ok, and v is then left as it was.
        if (!ok_ || dbus().message_iter_get_arg_type(&it_) != DBUS_TYPE_VARIANT) return ok_ = false;
        DBusMessageIter sub;
        dbus().message_iter_recurse(&it_, &sub);
        switch (dbus().message_iter_get_arg_type(&sub)) {
        case DBUS_TYPE_DOUBLE: dbus().message_iter_get_basic(&sub, &v); break;
        case DBUS_TYPE_INT32: {
            int32_t x;
            dbus().message_iter_get_basic(&sub, &x);
            v = x;
            break;
        }
        default: return ok_ = false;
        }
        dbus().message_iter_next(&it_);
        return true;
    }

private:
    template <class T> T basic(int type)
    {
        // The type is compared before the value is fetched because libdbus writes as many bytes as
        // the argument's own type has, whatever the size of T.
        T v{};
        if (!ok_ || dbus().message_iter_get_arg_type(&it_) != type) {
            ok_ = false;
            return v;
        }
        dbus().message_iter_get_basic(&it_, &v);
        dbus().message_iter_next(&it_);
        return v;
    }
    DBusMessageIter it_{};
    bool ok_ = false;
};

// One keystroke listener as the controller describes it,
// (souua(iisi)u(bbb)): its bus name and path, and whether it is global (the
// registry serves those itself; keys from an application reach the others).
// False when `it` holds no such struct.
bool readListener(DBusMessageIter* it, std::pair<std::string, std::string>& who, bool& global)
{
    if (dbus().message_iter_get_arg_type(it) != DBUS_TYPE_STRUCT) return false;
    DBusMessageIter st;
    // Walks the struct with an iterator of its own, so `it` stays on the element and a caller
    // going through an array must advance it itself. The outputs are written only at the end, once
    // all fields have matched.
    dbus().message_iter_recurse(it, &st);
    // Checks the type of the current field, fetches it when v is given, and steps on. The array of
    // keys is passed with null: it is stepped over whole, as a container has no basic value to
    // fetch.
    const auto take = [&](int type, void* v) {
        if (dbus().message_iter_get_arg_type(&st) != type) return false;
        if (v) dbus().message_iter_get_basic(&st, v);
        dbus().message_iter_next(&st);
        return true;
    };
    const char* bus = nullptr;
    const char* path = nullptr;
    dbus_uint32_t number = 0;
    if (!take(DBUS_TYPE_STRING, &bus) || !take(DBUS_TYPE_OBJECT_PATH, &path) || !take(DBUS_TYPE_UINT32, &number) ||
        !take(DBUS_TYPE_UINT32, &number) || !take(DBUS_TYPE_ARRAY, nullptr) || !take(DBUS_TYPE_UINT32, &number) ||
        dbus().message_iter_get_arg_type(&st) != DBUS_TYPE_STRUCT)
        return false;
    DBusMessageIter mode;
    dbus().message_iter_recurse(&st, &mode);
    dbus_bool_t flags[3] = {FALSE, FALSE, FALSE};  // synchronous, preemptive, global
    for (dbus_bool_t& f : flags) {
        if (dbus().message_iter_get_arg_type(&mode) != DBUS_TYPE_BOOLEAN) return false;
        dbus().message_iter_get_basic(&mode, &f);
        dbus().message_iter_next(&mode);
    }
    // bus and path point into the message; the pair takes copies that remain after the message is
    // released.
    who = {bus, path};
    global = flags[2];
    return true;
}

// These three tests decide together what a node offers: call and property refuse an interface when
// its test fails, and GetInterfaces lists by the same tests. Index -1, the application, fails all
// of them, so code behind one may use n() without a null check.
bool hasValue(const Tree& t, int node) { return node >= 0 && t.nodes[size_t(node)].value.has_value(); }
bool hasAction(const Tree& t, int node) { return node >= 0 && t.nodes[size_t(node)].action != Action::None; }
bool hasComponent(const Tree& t, int node) { return node >= 0 && t.nodes[size_t(node)].placed; }

// The node a path names: -1 for the root, or an index; false for none.
bool nodeOfPath(const Tree& t, std::string_view path, int& node)
{
    if (path == RootPath) {
        node = -1;
        return true;
    }
    // Stands for the prefix when the path begins with it and is empty otherwise. The size test
    // that follows asks for at least a slash and one character more.
    const std::string_view prefix = std::string_view(PathPrefix) == path.substr(0, std::strlen(PathPrefix))
                                        ? std::string_view(PathPrefix)
                                        : std::string_view();
    if (prefix.empty() || path.size() < prefix.size() + 2 || path[prefix.size()] != '/') return false;
    const std::string_view digits = path.substr(prefix.size() + 1);
    unsigned v = 0;
    // The digits must be used up to the last one and name an existing node. With 10 nodes ".../9"
    // gives 9, while ".../10", ".../9x", ".../-1" and a number too large for unsigned are all
    // refused, so an index that comes out of here can be used on t.nodes directly.
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v >= t.nodes.size()) return false;
    node = int(v);
    return true;
}

// The session bus tells where the accessibility bus is (at-spi-bus-launcher
// answers for org.a11y.Bus, started by the bus when first asked).
std::string accessibilityBusAddress(std::string& why)
{
    // A non-empty address in the environment is taken as it is, and the session bus is then not
    // asked at all.
    if (const char* a = std::getenv("AT_SPI_BUS_ADDRESS"); a && *a) return a;
    std::string session;
    if (const char* s = std::getenv("DBUS_SESSION_BUS_ADDRESS"); s && *s)
        session = s;
    else if (const char* dir = std::getenv("XDG_RUNTIME_DIR");
             dir && *dir && std::filesystem::exists(std::filesystem::path(dir) / "bus"))
        session = std::string("unix:path=") + dir + "/bus";
    if (session.empty()) {
        why = "no session bus (DBUS_SESSION_BUS_ADDRESS is not set)";
        return {};
    }
    DBusError e;
    dbus().error_init(&e);
    // A private connection is used for this one question, so it can be closed below without
    // disturbing other users of libdbus in the process. Such a connection must be closed before
    // its last reference is released.
    DBusConnection* c = dbus().connection_open_private(session.c_str(), &e);
    std::string address;
    if (c) {
        dbus().connection_set_exit_on_disconnect(c, FALSE);
        if (dbus().bus_register(c, &e)) {
            DBusMessage* m =
                dbus().message_new_method_call("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress");
            // This blocks the caller until the answer comes or CallTimeoutMs has passed, so
            // opening the bus can take up to about three seconds here.
            DBusMessage* reply = m ? dbus().connection_send_with_reply_and_block(c, m, CallTimeoutMs, &e) : nullptr;
            const char* a = nullptr;
            // The text belongs to the reply, so it is copied into address before the reply is
            // released.
            if (reply && dbus().message_get_args(reply, &e, DBUS_TYPE_STRING, &a, DBUS_TYPE_INVALID) && a) address = a;
            if (reply) dbus().message_unref(reply);
            if (m) dbus().message_unref(m);
        }
        dbus().connection_close(c);
        dbus().connection_unref(c);
    }
    if (address.empty())
        why = std::string("the session bus gives no accessibility bus") +
              (dbus().error_is_set(&e) ? std::string(": ") + e.message : "");
    dbus().error_free(&e);
    return address;
}

// One fixed text answers Introspect for each object; which interfaces a particular object has is
// told by GetInterfaces.
const char* introspection =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\" "
    "\"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node><interface name=\"org.a11y.atspi.Accessible\"/><interface name=\"org.a11y.atspi.Component\"/>"
    "<interface name=\"org.a11y.atspi.Value\"/><interface name=\"org.a11y.atspi.Action\"/></node>\n";

}  // namespace

// The methods and properties of every interface, for one call.
struct Handlers {
    // Lives for a single call, made in Bus::answer. It holds references to the bus and the tree,
    // and `m` stays the property of the caller.
    Bus& bus;
    const Tree& t;
    int node;  // -1: the application
    DBusMessage* m;

    // Null for the application, which has no entry in t.nodes. Methods that serve the application
    // too must choose a substitute, as Name and GetRole do.
    const Node* n() const { return node >= 0 ? &t.nodes[size_t(node)] : nullptr; }
    std::string path(int i) const { return bus.pathOf(i); }
    const std::string& me() const { return bus.uniqueName_; }

    const std::vector<int>& children() const { return node < 0 ? t.top : t.nodes[size_t(node)].children; }

    void parentRef(Out& o) const
    {
        // The application's parent is the desktop that the registry named in its answer to Embed,
        // on another bus name. A top node has parent -1, which path() turns into the application's
        // root path.
        if (node < 0)
            o.ref(bus.desktopBus_, bus.desktopPath_);
        else
            o.ref(me(), path(t.nodes[size_t(node)].parent));
    }

    // Extents in the coordinates asked for: 0 the screen, 1 the window, 2 the parent.
    Rect extents(int i, uint32_t coords) const
    {
        // The tree keeps extents in pixels of the form, whatever the node's depth. For a node at
        // (10,20), a form at (300,200) on the screen and a parent at (4,5): type 0 gives
        // (310,220), type 1 gives (10,20), type 2 gives (6,15). A node without a parent node keeps
        // its form coordinates for type 2. Width and height never change.
        Rect r = t.nodes[size_t(i)].extents;
        if (coords == 0) {
            int x = 0, y = 0;
            bus.provider_.screenOrigin(x, y);
            r.x += x;
            r.y += y;
        } else if (coords == 2 && t.nodes[size_t(i)].parent >= 0) {
            const Rect& p = t.nodes[size_t(t.nodes[size_t(i)].parent)].extents;
            r.x -= p.x;
            r.y -= p.y;
        }
        return r;
    }

    // The deepest node under a point of the form, below node i.
    int at(int i, int x, int y) const
    {
        // Children are tried from last to first, so where two siblings overlap the later one wins.
        // The first hit is final: the search goes down into it and does not come back to its
        // siblings. The right and bottom edges are outside, so a child at x 10 with width 5 covers
        // 10 to 14.
        for (auto c = t.nodes[size_t(i)].children.rbegin(); c != t.nodes[size_t(i)].children.rend(); ++c) {
            const Rect& r = t.nodes[size_t(*c)].extents;
            if (x >= r.x && y >= r.y && x < r.x + r.width && y < r.y + r.height) return at(*c, x, y);
        }
        return i;
    }

    // Appends one property as a variant; false when there is none of that name.
    bool property(Out& out, std::string_view iface, std::string_view name) const
    {
        // The variant is closed when the lambda returns, so the caller can go on appending to
        // `out`. Where property returns false nothing has been appended, and the caller is still
        // free to answer with an error.
        const auto variant = [&](const char* sig, auto f) {
            Out v(out.iter(), DBUS_TYPE_VARIANT, sig);
            f(v);
            return true;
        };
        if (iface == IAccessible) {
            if (name == "Name") return variant("s", [&](Out& v) { v.s(n() ? n()->name : "tovra"); });
            if (name == "Description") return variant("s", [&](Out& v) { v.s(n() ? n()->description : ""); });
            if (name == "Parent") return variant("(so)", [&](Out& v) { parentRef(v); });
            if (name == "ChildCount") return variant("i", [&](Out& v) { v.i(int32_t(children().size())); });
            if (name == "Locale") return variant("s", [&](Out& v) { v.s("C"); });
            if (name == "AccessibleId") return variant("s", [&](Out& v) { v.s(n() ? n()->id : ""); });
            if (name == "HelpText") return variant("s", [&](Out& v) { v.s(""); });
            return false;
        }
        if (iface == IApplication && node < 0) {
            if (name == "ToolkitName") return variant("s", [&](Out& v) { v.s("TovraCtl"); });
            if (name == "Version") return variant("s", [&](Out& v) { v.s("23.0"); });
            if (name == "AtspiVersion") return variant("s", [&](Out& v) { v.s("2.1"); });
            if (name == "Id") return variant("i", [&](Out& v) { v.i(bus.id_); });
            return false;
        }
        if (iface == IValue && hasValue(t, node)) {
            const Value& val = *n()->value;
            if (name == "MinimumValue") return variant("d", [&](Out& v) { v.d(val.minimum); });
            if (name == "MaximumValue") return variant("d", [&](Out& v) { v.d(val.maximum); });
            if (name == "MinimumIncrement") return variant("d", [&](Out& v) { v.d(val.increment); });
            if (name == "CurrentValue") return variant("d", [&](Out& v) { v.d(val.current); });
            if (name == "Text") return variant("s", [&](Out& v) { v.s(val.text); });
            return false;
        }
        if (iface == IAction && hasAction(t, node)) {
            if (name == "NActions") return variant("i", [&](Out& v) { v.i(1); });
            return false;
        }
        return false;
    }

    // GetAll takes its names from these lists and its values from property(). Both must name the
    // same properties under the same conditions: a name that property() does not know would leave
    // a dict entry with a key and no value.
    static constexpr const char* AccessibleProps[] = {"Name",   "Description",  "Parent",  "ChildCount",
                                                      "Locale", "AccessibleId", "HelpText"};
    static constexpr const char* ApplicationProps[] = {"ToolkitName", "Version", "AtspiVersion", "Id"};
    static constexpr const char* ValueProps[] = {"MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue",
                                                 "Text"};
    static constexpr const char* ActionProps[] = {"NActions"};

    std::span<const char* const> propertyNames(std::string_view iface) const
    {
        if (iface == IAccessible) return AccessibleProps;
        if (iface == IApplication && node < 0) return ApplicationProps;
        if (iface == IValue && hasValue(t, node)) return ValueProps;
        if (iface == IAction && hasAction(t, node)) return ActionProps;
        return {};
    }

    DBusMessage* error(const char* name, const std::string& message) const
    {
        // Makes a separate message and does not touch the method return that call() has already
        // created; whoever answers with this must release that one.
        return dbus().message_new_error(m, name, message.c_str());
    }
    // Puts the node's CurrentValue, which clamps a number out of range and
    // ignores one that is none (a11y::setValue): libatspi 2.46 ends a client
    // that is answered a set with an error. Null when it was put; else the
    // answer that carries the error of a node without a value, `reply` released.
    DBusMessage* putValue(double v, DBusMessage* reply)
    {
        try {
            bus.provider_.setValue(node, v);
            // Set only after the provider has taken the value, so a refused put does not count as
            // a change in pump's result.
            bus.changed_ = true;
            return nullptr;
        } catch (const host::Error& e) {
            dbus().message_unref(reply);
            return error(ErrorInvalid, "error " + std::to_string(e.number()) + " " + e.what());
        }
    }
    DBusMessage* badArgs() const { return error(DBUS_ERROR_INVALID_ARGS, "wrong arguments for this method"); }
    DBusMessage* unknown(std::string_view iface, std::string_view member) const
    {
        return error(DBUS_ERROR_UNKNOWN_METHOD,
                     "no method " + std::string(member) + " of " + std::string(iface) + " on " + path(node));
    }

    // The answer to a call, or null for a call this object does not know.
    DBusMessage* call(std::string_view iface, std::string_view member)
    {
        // Each path from here hands exactly one message to the caller: either `r`, or an error
        // after `r` has been released. Refusals come before a container is opened in `r`, because
        // an open Out would otherwise close itself on a message already gone.
        In in(m);
        DBusMessage* r = dbus().message_new_method_return(m);
        Out out(r);
        const auto done = [&](bool ok) {
            if (ok) return r;
            dbus().message_unref(r);
            return badArgs();
        };

        if (iface == IProperties) {
            const std::string i = in.s();
            // GetAll carries only the interface name, so reading a second string for it would make
            // the reader not ok and refuse a good call.
            const std::string name = member == "GetAll" ? std::string() : in.s();
            if (member == "Get") {
                if (!in.ok()) return done(false);
                if (!property(out, i, name)) {
                    dbus().message_unref(r);
                    return error(DBUS_ERROR_UNKNOWN_PROPERTY, "no property " + name + " of " + i);
                }
                return r;
            }
            if (member == "GetAll") {
                if (!in.ok()) return done(false);
                Out dict(out.iter(), DBUS_TYPE_ARRAY, "{sv}");
                // An interface the object lacks gives no names, and the answer is then an empty
                // dictionary rather than an error.
                for (const char* p : propertyNames(i)) {
                    Out entry(dict.iter(), DBUS_TYPE_DICT_ENTRY, nullptr);
                    entry.s(p);
                    property(entry, i, p);
                }
                return r;
            }
            if (member == "Set") {
                // Tested before the new value is read, so a property that cannot be set is
                // answered as read-only whatever value came with it.
                const bool writable = (i == IApplication && name == "Id" && node < 0) ||
                                      (i == IValue && name == "CurrentValue" && hasValue(t, node));
                if (!writable) {
                    dbus().message_unref(r);
                    return error(DBUS_ERROR_PROPERTY_READ_ONLY, "property " + name + " of " + i + " cannot be set");
                }
                double v = 0;
                if (!in.number(v)) return done(false);
                if (i == IApplication && name == "Id" && node < 0) {
                    // An id is a whole Int32: 1e300, NaN or 2.5 is refused, not converted.
                    if (!(v >= INT32_MIN && v <= INT32_MAX) || v != std::trunc(v)) {
                        dbus().message_unref(r);
                        return error(DBUS_ERROR_INVALID_ARGS,
                                     "Id must be a whole number of 32 bits, not " + shortNumber(v));
                    }
                    bus.id_ = int(v);
                    return r;
                }
                if (i == IValue && name == "CurrentValue" && hasValue(t, node)) {
                    if (DBusMessage* refused = putValue(v, r)) return refused;
                    return r;
                }
                dbus().message_unref(r);
                return error(DBUS_ERROR_PROPERTY_READ_ONLY, "property " + name + " of " + i + " cannot be set");
            }
            dbus().message_unref(r);
            return unknown(iface, member);
        }

        if (iface == IIntrospectable && member == "Introspect") {
            out.s(introspection);
            return r;
        }

        if (iface == IAccessible) {
            if (member == "GetChildAtIndex") {
                const int32_t i = in.i();
                if (!in.ok()) return done(false);
                // The sign is tested first: cast to size_t, a negative index would turn into a
                // huge one and no longer say what the caller sent.
                if (i < 0 || size_t(i) >= children().size()) {
                    dbus().message_unref(r);
                    return error(DBUS_ERROR_INVALID_ARGS, "no child " + std::to_string(i) + " of " + path(node));
                }
                out.ref(me(), path(children()[size_t(i)]));
                return r;
            }
            if (member == "GetChildren") {
                Out list(out.iter(), DBUS_TYPE_ARRAY, "(so)");
                for (int c : children()) list.ref(me(), path(c));
                return r;
            }
            if (member == "GetIndexInParent") {
                // Stays -1 for the application, which is not in the tree. A node without a parent
                // node is counted among the top nodes, in the same order GetChildren gives.
                int32_t index = -1;
                if (node >= 0) {
                    const int p = n()->parent;
                    const std::vector<int>& siblings = p < 0 ? t.top : t.nodes[size_t(p)].children;
                    for (size_t k = 0; k < siblings.size(); ++k)
                        if (siblings[k] == node) index = int32_t(k);
                }
                out.i(index);
                return r;
            }
            if (member == "GetRelationSet") {
                Out list(out.iter(), DBUS_TYPE_ARRAY, "(ua(so))");
                if (node >= 0)
                    for (const auto& [relation, other] : n()->relations) {
                        // Each relation gets an entry of its own with a single target, so two
                        // relations of the same kind come out as two entries. `targets` is
                        // declared last and closes before `entry`, which closes before the next
                        // round.
                        Out entry(list.iter(), DBUS_TYPE_STRUCT, nullptr);
                        entry.u(uint32_t(relation));
                        Out targets(entry.iter(), DBUS_TYPE_ARRAY, "(so)");
                        targets.ref(me(), path(other));
                    }
                return r;
            }
            if (member == "GetRole") {
                out.u(uint32_t(n() ? n()->role : Role::Application));
                return r;
            }
            if (member == "GetRoleName" || member == "GetLocalizedRoleName") {
                out.s(std::string(roleName(n() ? n()->role : Role::Application)));
                return r;
            }
            if (member == "GetState") {
                // The 64 state bits travel as two 32-bit words, the low one first. State number 34
                // is bit 2 of the second word, so it alone goes out as 0 and 4. The application
                // answers with both words zero.
                const uint64_t s = n() ? n()->states : 0;
                Out list(out.iter(), DBUS_TYPE_ARRAY, "u");
                list.u(uint32_t(s));
                list.u(uint32_t(s >> 32));
                return r;
            }
            if (member == "GetAttributes") {
                Out dict(out.iter(), DBUS_TYPE_ARRAY, "{ss}");
                const auto attr = [&](const char* k, const std::string& v) {
                    Out entry(dict.iter(), DBUS_TYPE_DICT_ENTRY, nullptr);
                    entry.s(k);
                    entry.s(v);
                };
                attr("toolkit", "TovraCtl");
                if (n() && !n()->cls.empty()) attr("class", n()->cls);
                // What screen readers speak for a value, where the screen shows a read-out.
                if (n() && n()->value && n()->value->readout) attr("valuetext", n()->value->text);
                return r;
            }
            if (member == "GetApplication") {
                out.ref(me(), RootPath);
                return r;
            }
            if (member == "GetInterfaces") {
                Out list(out.iter(), DBUS_TYPE_ARRAY, "s");
                list.s(IAccessible);
                if (node < 0) list.s(IApplication);
                if (hasComponent(t, node)) list.s(IComponent);
                if (hasValue(t, node)) list.s(IValue);
                if (hasAction(t, node)) list.s(IAction);
                return r;
            }
        }

        if (iface == IApplication && node < 0) {
            if (member == "GetLocale") {
                out.s("C");
                return r;
            }
            if (member == "GetApplicationBusAddress") {
                out.s("");
                return r;
            }
        }

        if (iface == IComponent && hasComponent(t, node)) {
            if (member == "GetExtents") {
                const uint32_t coords = in.u();
                // Numbers above 2 are refused here, because extents() would quietly treat them
                // like window coordinates.
                if (!in.ok() || coords > MaxCoordType) return done(false);
                const Rect e = extents(node, coords);
                Out st(out.iter(), DBUS_TYPE_STRUCT, nullptr);
                st.i(e.x);
                st.i(e.y);
                st.i(e.width);
                st.i(e.height);
                return r;
            }
            if (member == "GetPosition") {
                const uint32_t coords = in.u();
                if (!in.ok() || coords > MaxCoordType) return done(false);
                const Rect e = extents(node, coords);
                out.i(e.x);
                out.i(e.y);
                return r;
            }
            if (member == "GetSize") {
                out.i(n()->extents.width);
                out.i(n()->extents.height);
                return r;
            }
            if (member == "Contains" || member == "GetAccessibleAtPoint") {
                // The declarators are evaluated from left to right, so x takes the first argument
                // and y the second.
                const int32_t x = in.i(), y = in.i();
                const uint32_t coords = in.u();
                if (!in.ok() || coords > MaxCoordType) return done(false);
                const Rect e = extents(node, coords), f = n()->extents;
                // The point in pixels of the form, in 64 bits: any point the
                // caller names (INT32_MIN, far off the screen) is a point.
                const int64_t fx = int64_t(x) - e.x + f.x, fy = int64_t(y) - e.y + f.y;
                const bool inside =
                    fx >= f.x && fy >= f.y && fx < int64_t(f.x) + f.width && fy < int64_t(f.y) + f.height;
                if (member == "Contains")
                    out.b(inside);
                else
                    out.ref(inside ? me() : "", inside ? path(at(node, int(fx), int(fy))) : NullPath);
                return r;
            }
            if (member == "GetLayer") {
                out.u(n()->role == Role::Frame ? 7 : 3);  // window, widget
                return r;
            }
            if (member == "GetMDIZOrder") {
                out.n(0);
                return r;
            }
            if (member == "GrabFocus") {
                // changed_ is set whether or not the provider moved the focus. As with press and
                // setValue, nothing reads the tree after the provider has been called, so the
                // answer does not depend on the tree staying as it was.
                out.b(bus.provider_.grabFocus(node));
                bus.changed_ = true;
                return r;
            }
            if (member == "GetAlpha") {
                out.d(1);
                return r;
            }
            if (member == "SetExtents" || member == "SetPosition" || member == "SetSize" || member == "ScrollTo" ||
                member == "ScrollToPoint") {
                // These requests are known but not carried out: the client gets a plain false, not
                // an unknown-method error.
                out.b(false);
                return r;
            }
        }

        // The older clients' way to set a value: the same put, the same errors.
        if (iface == IValue && hasValue(t, node) && member == "SetCurrentValue") {
            double v = 0;
            // Here the argument is a bare double and not a variant, so In::number cannot read it;
            // an Int32 is refused, unlike in Properties.Set.
            if (!dbus().message_get_args(m, nullptr, DBUS_TYPE_DOUBLE, &v, DBUS_TYPE_INVALID)) return done(false);
            if (DBusMessage* refused = putValue(v, r)) return refused;
            out.b(true);
            return r;
        }

        if (iface == IAction && hasAction(t, node)) {
            const ActionInfo& action = actionInfo(n()->action);
            // Comes before the index is read because it takes no argument; the methods below share
            // the one index check.
            if (member == "GetActions") {
                Out list(out.iter(), DBUS_TYPE_ARRAY, "(sss)");
                Out entry(list.iter(), DBUS_TYPE_STRUCT, nullptr);
                entry.s(std::string(action.name));
                entry.s(std::string(action.description));
                entry.s(std::string(action.keyBinding));
                return r;
            }
            const int32_t i = in.i();
            if (!in.ok()) return done(false);
            // A node has at most one action, so 0 is the only index there is, in line with
            // NActions.
            if (i != 0) {
                dbus().message_unref(r);
                return error(DBUS_ERROR_INVALID_ARGS, "no action " + std::to_string(i) + "; the one action is 0");
            }
            if (member == "GetName" || member == "GetLocalizedName")
                out.s(std::string(action.name));
            else if (member == "GetDescription")
                out.s(std::string(action.description));
            else if (member == "GetKeyBinding")
                out.s(std::string(action.keyBinding));
            else if (member == "DoAction") {
                out.b(bus.provider_.press(node));
                bus.changed_ = true;
            } else {
                dbus().message_unref(r);
                return unknown(iface, member);
            }
            return r;
        }

        dbus().message_unref(r);
        return unknown(iface, member);
    }
};

Bus::~Bus() { close(); }

int Bus::fd() const
{
    // A caller that waits on the descriptor must be ready for -1, which means there is no
    // connection or that it has no Unix descriptor.
    int fd = -1;
    if (!conn_ || !dbus().connection_get_unix_fd(conn_, &fd)) return -1;
    return fd;
}

bool Bus::open(std::string& why)
{
    if (!loadLibDBus(why)) return false;
    const std::string address = accessibilityBusAddress(why);
    if (address.empty()) return false;
    DBusError e;
    dbus().error_init(&e);
    conn_ = dbus().connection_open_private(address.c_str(), &e);
    if (conn_) {
        // Keeps the process alive when the bus goes away; pump then notices the lost connection
        // and closes it.
        dbus().connection_set_exit_on_disconnect(conn_, FALSE);
        // A failed registration ends in close(), which sets conn_ to null, so the block below
        // reports it in the same way as a failed connection. The text in `e` is still there, as
        // close() does not use it.
        if (!dbus().bus_register(conn_, &e)) close();
    }
    if (!conn_) {
        why =
            std::string("cannot connect to the accessibility bus: ") + (dbus().error_is_set(&e) ? e.message : address);
        dbus().error_free(&e);
        return false;
    }
    dbus().error_free(&e);
    uniqueName_ = dbus().bus_get_unique_name(conn_);

    static const DBusObjectPathVTable vtable = {nullptr,
                                                [](DBusConnection* c, DBusMessage* m, void* self) {
                                                    return static_cast<DBusHandlerResult>(handleMessage(c, m, self));
                                                },
                                                nullptr,
                                                nullptr,
                                                nullptr,
                                                nullptr};
    // A fallback takes calls for the prefix and for all paths below it, so nodes can come and go
    // without being registered one by one; nodeOfPath decides at each call which exist. The
    // cache's path lies outside the prefix and needs its own registration.
    dbus().connection_register_fallback(conn_, PathPrefix, &vtable, this);
    dbus().connection_register_object_path(conn_, CachePath, &vtable, this);

    // The listeners to the keyboard as they come and go, and those there now.
    // The match is in place before the question reaches the registry (the
    // bus takes our messages in order), so no change falls between them.
    dbus().connection_add_filter(
        conn_,
        [](DBusConnection* c, DBusMessage* m, void* self) {
            return static_cast<DBusHandlerResult>(filterMessage(c, m, self));
        },
        this, nullptr);
    dbus().bus_add_match(conn_, ListenerMatch, nullptr);  // no error asked for: it does not wait
    if (DBusMessage* q =
            dbus().message_new_method_call(Registry, ControllerPath, IController, "GetKeystrokeListeners")) {
        // The answer is not waited for: listeners_ holds the pending call until pump finds it
        // completed and calls listenersDone.
        dbus().connection_send_with_reply(conn_, q, &listeners_, DBUS_TIMEOUT_USE_DEFAULT);
        dbus().message_unref(q);
    }

    // Into the registry's desktop; its answer comes in a later pump.
    DBusMessage* m =
        dbus().message_new_method_call("org.a11y.atspi.Registry", RootPath, "org.a11y.atspi.Socket", "Embed");
    {
        Out out(m);
        out.ref(uniqueName_, RootPath);
    }
    dbus().connection_send_with_reply(conn_, m, &embed_, DBUS_TIMEOUT_USE_DEFAULT);
    dbus().message_unref(m);
    // Pushes the queued match, question and Embed out now instead of at the next pump.
    flush();
    return true;
}

void Bus::close()
{
    // Pending calls go first, while the connection they belong to still exists. Setting them to
    // null keeps a later pump from looking at them.
    for (DBusPendingCall** pending : {&embed_, &listeners_})
        if (*pending) {
            dbus().pending_call_cancel(*pending);
            dbus().pending_call_unref(*pending);
            *pending = nullptr;
        }
    keyListeners_.clear();
    // Makes a second close harmless: open calls this after a failed registration, pump after a
    // lost bus, and the destructor calls it in any case.
    if (!conn_) return;
    if (dbus().connection_get_is_connected(conn_)) {
        if (DBusMessage* m = dbus().message_new_method_call("org.a11y.atspi.Registry", RootPath,
                                                            "org.a11y.atspi.Socket", "Unembed")) {
            {
                Out out(m);
                out.ref(uniqueName_, RootPath);
            }
            // No answer is wanted because the connection is closed right after. The flush matters
            // for the same reason: a message still queued at that point would be lost.
            dbus().message_set_no_reply(m, TRUE);
            dbus().connection_send(conn_, m, nullptr);
            dbus().message_unref(m);
            dbus().connection_flush(conn_);
        }
    }
    dbus().connection_close(conn_);
    dbus().connection_unref(conn_);
    conn_ = nullptr;
}

void Bus::embedDone()
{
    // To be called only once the pending call has completed. Stealing hands the reply over to this
    // method, which releases it at the end; embed_ is cleared before any return, so the answer is
    // handled once.
    DBusMessage* reply = dbus().pending_call_steal_reply(embed_);
    dbus().pending_call_unref(embed_);
    embed_ = nullptr;
    if (!reply) return;
    DBusMessageIter it, st;
    if (dbus().message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus().message_iter_init(reply, &it) &&
        dbus().message_iter_get_arg_type(&it) == DBUS_TYPE_STRUCT) {
        dbus().message_iter_recurse(&it, &st);
        const char* bus = nullptr;
        const char* path = nullptr;
        if (dbus().message_iter_get_arg_type(&st) == DBUS_TYPE_STRING) {
            dbus().message_iter_get_basic(&st, &bus);
            dbus().message_iter_next(&st);
            if (dbus().message_iter_get_arg_type(&st) == DBUS_TYPE_OBJECT_PATH)
                dbus().message_iter_get_basic(&st, &path);
        }
        // The two are stored only as a pair. If the registry answers with an error or another
        // shape, the desktop reference stays what it was.
        if (bus && path) {
            desktopBus_ = bus;
            desktopPath_ = path;
        }
    }
    dbus().message_unref(reply);
}

void Bus::listenersDone()
{
    DBusMessage* reply = dbus().pending_call_steal_reply(listeners_);
    dbus().pending_call_unref(listeners_);
    listeners_ = nullptr;
    if (!reply) return;
    DBusMessageIter it, list;
    if (dbus().message_get_type(reply) == DBUS_MESSAGE_TYPE_METHOD_RETURN && dbus().message_iter_init(reply, &it) &&
        dbus().message_iter_get_arg_type(&it) == DBUS_TYPE_ARRAY) {
        dbus().message_iter_recurse(&it, &list);
        std::pair<std::string, std::string> who;
        bool global = false;
        // readListener also returns false at the end of the array, which is what ends the loop.
        // Listeners are added to those already in keyListeners_ and not put in their place, so one
        // that a signal announced before this answer is kept.
        for (; readListener(&list, who, global); dbus().message_iter_next(&list))
            if (!global) keyListeners_.insert(who);
    }
    dbus().message_unref(reply);
}

int Bus::filterMessage(DBusConnection*, DBusMessage* m, void* self)
{
    Bus& bus = *static_cast<Bus*>(self);
    const char* iface = dbus().message_get_interface(m);
    const char* member = dbus().message_get_member(m);
    if (dbus().message_get_type(m) != DBUS_MESSAGE_TYPE_SIGNAL || !iface || !member ||
        std::strcmp(iface, IListener) != 0)
        return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    const bool added = std::strcmp(member, "KeystrokeListenerRegistered") == 0;
    const bool removed = std::strcmp(member, "KeystrokeListenerDeregistered") == 0;
    DBusMessageIter it;
    std::pair<std::string, std::string> who;
    bool global = false;
    if ((added || removed) && dbus().message_iter_init(m, &it) && readListener(&it, who, global)) {
        if (added && !global) bus.keyListeners_.insert(who);
        // The controller lets go of every registration of that name and path with any one of them.
        if (removed) bus.keyListeners_.erase(who);
    }
    return DBUS_HANDLER_RESULT_HANDLED;
}

void Bus::dispatchAll()
{
    // While this is set, pump and keyToListeners return at once. A handler runs the provider's
    // code, and if that came back to either of them it would dispatch from within a dispatch.
    dispatching_ = true;
    while (dbus().connection_dispatch(conn_) == DBUS_DISPATCH_DATA_REMAINS) {}
    dispatching_ = false;
}

bool Bus::keyToListeners(const form::DeviceKey& key, bool& timedOut)
{
    // Set before the first return, so false with timedOut false covers all cases where the key was
    // not passed on or not taken, without the listeners having been too slow.
    timedOut = false;
    if (!conn_ || !hasKeyListeners() || dispatching_ || !dbus().connection_get_is_connected(conn_)) return false;
    DBusMessage* m = dbus().message_new_method_call(Registry, ControllerPath, IController, "NotifyListenersSync");
    if (!m) return false;
    {
        // The device event (uiiiisb): pressed 0 or released 1, the symbol,
        // the key's code, the modifiers, the time, its text, whether it is text.
        Out out(m);
        Out event(out.iter(), DBUS_TYPE_STRUCT, nullptr);
        event.u(key.pressed ? 0 : 1);
        event.i(int32_t(key.symbol));
        event.i(int32_t(key.code));
        event.i(int32_t(key.state));
        event.i(int32_t(key.time));
        event.s(key.text);
        event.b(key.typesText);
    }
    DBusPendingCall* pending = nullptr;
    const bool sent = dbus().connection_send_with_reply(conn_, m, &pending, KeyWaitMs);
    dbus().message_unref(m);
    if (!sent || !pending) return false;
    using Clock = std::chrono::steady_clock;
    // One deadline for the whole wait. Other messages can wake read_write again and again, and
    // with a fixed wait each time a busy bus could hold the key for much longer than KeyWaitMs.
    const Clock::time_point end = Clock::now() + std::chrono::milliseconds(KeyWaitMs);
    dbus().connection_flush(conn_);
    while (!dbus().pending_call_get_completed(pending) && dbus().connection_get_is_connected(conn_)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
        if (left <= 0) break;
        // Waits at most for the time that is left. The reply read here only completes the pending
        // call when dispatchAll handles it, so the loop needs both.
        dbus().connection_read_write(conn_, int(left));
        dispatchAll();  // the calls that come meanwhile are answered
    }
    dbus_bool_t taken = FALSE;
    if (dbus().pending_call_get_completed(pending)) {
        if (DBusMessage* reply = dbus().pending_call_steal_reply(pending)) {
            // An error from the registry, or an answer that is not a boolean, counts as a key
            // nobody took.
            if (dbus().message_get_type(reply) != DBUS_MESSAGE_TYPE_METHOD_RETURN ||
                !dbus().message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &taken, DBUS_TYPE_INVALID))
                taken = FALSE;
            dbus().message_unref(reply);
        }
    } else if (dbus().connection_get_is_connected(conn_)) {
        // Reached only when time ran out on a living connection; a lost connection is not reported
        // as a timeout. After the cancel a late answer no longer has a pending call to complete.
        dbus().pending_call_cancel(pending);
        keysOff_ = timedOut = true;
    }
    dbus().pending_call_unref(pending);
    flush();
    return taken;
}

bool Bus::pump()
{
    if (!conn_ || dispatching_) return false;
    // Cleared at the start and set by the handlers that dispatchAll runs, so the result speaks of
    // this pump's calls.
    changed_ = false;
    // What has arrived, without waiting; then every message read.
    dbus().connection_read_write(conn_, 0);
    dispatchAll();
    // Checked after the dispatch, because that is what completes pending calls, and before the
    // test for a lost connection, because close() would cancel them and drop an answer that did
    // arrive.
    if (embed_ && dbus().pending_call_get_completed(embed_)) embedDone();
    if (listeners_ && dbus().pending_call_get_completed(listeners_)) listenersDone();
    if (!dbus().connection_get_is_connected(conn_)) {
        close();  // the bus went away: the window goes on without it
        return changed_;
    }
    flush();
    return changed_;
}

void Bus::flush()
{
    if (conn_ && dbus().connection_get_is_connected(conn_)) dbus().connection_flush(conn_);
}

int Bus::handleMessage(DBusConnection*, DBusMessage* m, void* self) { return static_cast<Bus*>(self)->handle(m); }

int Bus::handle(DBusMessage* m)
{
    DBusMessage* reply = answer(m);
    // Null comes back for messages that are not method calls, and libdbus may then offer them to
    // other handlers.
    if (!reply) return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
    ++handled_;
    // A caller that asked for no answer, or that has gone, gets none; the bus drops it.
    if (!dbus().message_get_no_reply(m)) dbus().connection_send(conn_, reply, nullptr);
    dbus().message_unref(reply);
    return DBUS_HANDLER_RESULT_HANDLED;
}

DBusMessage* Bus::answer(DBusMessage* m)
{
    if (dbus().message_get_type(m) != DBUS_MESSAGE_TYPE_METHOD_CALL) return nullptr;
    const char* path = dbus().message_get_path(m);
    const char* iface = dbus().message_get_interface(m);
    const char* member = dbus().message_get_member(m);
    DBusMessage* reply = nullptr;
    // The cache is looked at before the tree, since its path is no node path and would be refused
    // by nodeOfPath. The interface is not compared, only the member.
    if (path && std::strcmp(path, CachePath) == 0) {
        if (member && std::strcmp(member, "GetItems") == 0) {
            reply = dbus().message_new_method_return(m);
            Out out(reply);
            // Opened and closed at once: the answer is an array of the right type with no items in
            // it, so a client learns of the nodes by asking them.
            Out list(out.iter(), DBUS_TYPE_ARRAY, "((so)(so)(so)iiassusau)");
        } else {
            reply = dbus().message_new_error(m, DBUS_ERROR_UNKNOWN_METHOD, "the cache has GetItems only");
        }
    } else {
        const Tree& t = provider_.tree();
        int node = -1;
        if (!path || !nodeOfPath(t, path, node)) {
            reply = dbus().message_new_error(m, DBUS_ERROR_UNKNOWN_OBJECT,
                                             (std::string("no accessible object ") + (path ? path : "")).c_str());
        } else {
            Handlers h{*this, t, node, m};
            // A D-Bus call may leave out its interface. The empty string stands in for it, matches
            // none of the interfaces and ends as an unknown method.
            reply = h.call(iface ? iface : "", member ? member : "");
        }
    }
    return reply;
}

std::string Bus::pathOf(int node) const
{
    // Formed from the number alone, without a look at the tree, so it also serves a node that is
    // no longer there.
    return node < 0 ? std::string(RootPath) : std::string(PathPrefix) + "/" + std::to_string(node);
}

void Bus::emit(int node, const char* iface, const char* member, const std::string& detail, int d1, int d2,
               const std::function<void(void*)>& anyData)
{
    // Without a connection an event is dropped and not kept for later; sent_ counts only those
    // handed to libdbus.
    if (!conn_) return;
    DBusMessage* m = dbus().message_new_signal(pathOf(node).c_str(), iface, member);
    if (!m) return;
    {
        // The body is a string, two integers, a variant and a dictionary, in this order. anyData
        // must append exactly one variant through the iterator, which it gets as void* and casts
        // back to DBusMessageIter*. The scope closes the empty dictionary before the message is
        // sent.
        Out out(m);
        out.s(detail);
        out.i(d1);
        out.i(d2);
        anyData(out.iter());
        Out props(out.iter(), DBUS_TYPE_ARRAY, "{sv}");
    }
    // Only queues the signal; it leaves with the next flush or when the connection is next read
    // and written.
    dbus().connection_send(conn_, m, nullptr);
    dbus().message_unref(m);
    ++sent_;
}

namespace {
std::function<void(void*)> anyInt(int32_t v)
{
    // Holds the number by value and opens the variant only when emit calls it, at the point in the
    // body where the variant belongs.
    return [v](void* it) {
        Out var(static_cast<DBusMessageIter*>(it), DBUS_TYPE_VARIANT, "i");
        var.i(v);
    };
}
std::function<void(void*)> anyString(const std::string& s)
{
    return [s](void* it) {
        Out var(static_cast<DBusMessageIter*>(it), DBUS_TYPE_VARIANT, "s");
        var.s(s);
    };
}
}  // namespace

void Bus::stateChanged(int node, State s, bool on)
{
    // The state's name goes in the detail and its new setting in the first number, 1 for on and 0
    // for off. The variant is a filler zero, as the body has to have one.
    emit(node, "org.a11y.atspi.Event.Object", "StateChanged", std::string(stateName(s)), on ? 1 : 0, 0, anyInt(0));
}

void Bus::nameChanged(int node, const std::string& name)
{
    emit(node, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-name", 0, 0, anyString(name));
}

void Bus::descriptionChanged(int node, const std::string& description)
{
    emit(node, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-description", 0, 0, anyString(description));
}

void Bus::valueChanged(int node, double v)
{
    // The new value travels as a double, the same type the CurrentValue property answers with.
    emit(node, "org.a11y.atspi.Event.Object", "PropertyChange", "accessible-value", 0, 0, [v](void* it) {
        Out var(static_cast<DBusMessageIter*>(it), DBUS_TYPE_VARIANT, "d");
        var.d(v);
    });
}

void Bus::focused(int node) { emit(node, "org.a11y.atspi.Event.Focus", "Focus", "", 0, 0, anyInt(0)); }

void Bus::childAdded(int parent, int index, int child)
{
    const std::string bus = uniqueName_, path = pathOf(child);
    // The position among the parent's children goes in the first number, and the variant names the
    // child by bus name and path, the same reference GetChildren gives.
    emit(parent, "org.a11y.atspi.Event.Object", "ChildrenChanged", "add", index, 0, [bus, path](void* it) {
        Out var(static_cast<DBusMessageIter*>(it), DBUS_TYPE_VARIANT, "(so)");
        var.ref(bus, path);
    });
}

void Bus::childRemoved(int parent, int index, int child)
{
    // The child is named by its old index, and no node is read from the tree. The signal can
    // therefore be sent after the node has been taken out, as long as the caller still has the
    // number.
    const std::string bus = uniqueName_, path = pathOf(child);
    emit(parent, "org.a11y.atspi.Event.Object", "ChildrenChanged", "remove", index, 0, [bus, path](void* it) {
        Out var(static_cast<DBusMessageIter*>(it), DBUS_TYPE_VARIANT, "(so)");
        var.ref(bus, path);
    });
}

void Bus::windowEvent(int node, const char* member, const std::string& name)
{
    // `member` becomes the signal's name and must be a valid D-Bus member name; the window's own
    // name travels in the variant and the detail stays empty.
    emit(node, "org.a11y.atspi.Event.Window", member, "", 0, 0, anyString(name));
}

}  // namespace a11y
