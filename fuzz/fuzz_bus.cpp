// Calls from the accessibility bus to a shown TovraPanel's tree, decoded from
// the bytes: a sequence of method calls, each to one object path (a node, the
// root, the cache, or a path that names nothing), on one interface, with one
// member name and arguments of any type and number. Each call goes through
// the answer the bus would send (a11y::Bus::answer), with these checked:
//
//  - every method call gets an answer: a return or an error, never nothing;
//  - a call that sets a value leaves the labelled slider's value within its
//    range (a value through the bus is clamped into it, or ignored);
//  - the read-out ValueText of DSPSlider11 is always singleToText(Value) + "%"
//    (the bus changes values only through the put, so the panel's handler runs).
#include <dbus/dbus.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "a11y/Bus.h"
#include "a11y/Tree.h"
#include "form/Form.h"
#include "fuzz/fuzz_support.h"
#include "host/runtime/Desktop.h"

namespace {

struct Panel final : a11y::Provider {
    host::Runtime runtime;
    form::Form form{runtime, *TovraCtl::findClass("TovraCtl.TovraPanel")};
    a11y::Tree snapshot;

    Panel()
    {
        form.show();
        snapshot = a11y::buildTree(form, "TovraCtl");
    }
    const a11y::Tree& tree() override { return snapshot; }
    void screenOrigin(int& x, int& y) override { x = y = 100; }
    void setValue(int node, double v) override
    {
        a11y::setValue(snapshot.nodes[size_t(node)], v);
        snapshot = a11y::buildTree(form, "TovraCtl");
    }
    bool press(int node) override
    {
        const a11y::Node& n = snapshot.nodes[size_t(node)];
        if (!n.control || n.action == a11y::Action::None || !host::Desktop::acceptsInput(*n.control)) return false;
        a11y::perform(runtime, *n.control, n.action);  // Button12's box answers OK at once here
        snapshot = a11y::buildTree(form, "TovraCtl");
        return true;
    }
    bool grabFocus(int node) override
    {
        const a11y::Node& n = snapshot.nodes[size_t(node)];
        if (!n.control || !n.has(a11y::State::Focusable)) return false;
        runtime.setFocus(n.control);
        snapshot = a11y::buildTree(form, "TovraCtl");
        return true;
    }
};

class Bytes {
public:
    Bytes(const uint8_t* p, size_t n) : p_(p), n_(n) {}
    bool empty() const { return n_ == 0; }
    uint8_t byte()
    {
        if (!n_) return 0;
        --n_;
        return *p_++;
    }
    template <class T> T raw()
    {
        T v{};
        uint8_t b[sizeof(T)] = {};
        for (uint8_t& x : b) x = byte();
        std::memcpy(&v, b, sizeof v);
        return v;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

const char* const Interfaces[] = {
    "org.a11y.atspi.Accessible",
    "org.a11y.atspi.Application",
    "org.a11y.atspi.Component",
    "org.a11y.atspi.Value",
    "org.a11y.atspi.Action",
    "org.freedesktop.DBus.Properties",
    "org.freedesktop.DBus.Introspectable",
    "org.a11y.atspi.Cache",
    "org.a11y.atspi.Text",
};

// clang-format off
const char* const Members[] = {
    "GetChildAtIndex", "GetChildren", "GetIndexInParent", "GetRelationSet", "GetRole", "GetRoleName",
    "GetLocalizedRoleName", "GetState", "GetAttributes", "GetApplication", "GetInterfaces", "GetLocale",
    "GetApplicationBusAddress", "GetExtents", "GetPosition", "GetSize", "Contains", "GetAccessibleAtPoint",
    "GetLayer", "GetMDIZOrder", "GrabFocus", "GetAlpha", "SetExtents", "ScrollTo", "GetActions", "GetName",
    "GetLocalizedName", "GetDescription", "GetKeyBinding", "DoAction", "Get", "GetAll", "Set", "Introspect",
    "GetItems", "SetCurrentValue", "Bogus",
};
// clang-format on

// Strings the calls take: interfaces, property names, and a few others.
// clang-format off
const char* const Words[] = {
    "org.a11y.atspi.Accessible", "org.a11y.atspi.Value", "org.a11y.atspi.Application", "org.a11y.atspi.Action",
    "Name", "Description", "Parent", "ChildCount", "Locale", "AccessibleId", "HelpText", "ToolkitName", "Id",
    "MinimumValue", "MaximumValue", "MinimumIncrement", "CurrentValue", "Text", "NActions", "", "x",
};
// clang-format on

std::string pathOf(uint8_t b, size_t nodes)
{
    switch (b % 8) {
    case 0: return "/org/a11y/atspi/accessible/root";
    case 1: return "/org/a11y/atspi/cache";
    case 2: return "/org/a11y/atspi/accessible/" + std::to_string(nodes + b);  // beyond the tree
    case 3: return "/org/a11y/atspi/accessible/0" + std::to_string(b % 10);
    case 4: return "/org/a11y";
    default: return "/org/a11y/atspi/accessible/" + std::to_string(b % nodes);
    }
}

// One argument of a type chosen by the bytes; false at the end of the input.
void appendArgument(DBusMessageIter* it, Bytes& in)
{
    const uint8_t kind = in.byte();
    switch (kind % 10) {
    case 0: {
        const int32_t v = kind & 0x80 ? in.raw<int32_t>() : int32_t(in.byte() % 16) - 2;
        dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &v);
        break;
    }
    case 1: {
        const uint32_t v = kind & 0x80 ? in.raw<uint32_t>() : in.byte() % 4;
        dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &v);
        break;
    }
    case 2: {
        const char* w = Words[in.byte() % std::size(Words)];
        dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &w);
        break;
    }
    case 3: {
        const double v = in.raw<double>();
        dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &v);
        break;
    }
    case 4:
    case 5: {
        // A variant of a double (often a small one), an int or a string.
        const uint8_t which = in.byte();
        DBusMessageIter var;
        const char* sig = which % 3 == 0 ? "i" : which % 3 == 1 ? "d" : "s";
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, sig, &var);
        if (which % 3 == 0) {
            const int32_t v = in.raw<int32_t>();
            dbus_message_iter_append_basic(&var, DBUS_TYPE_INT32, &v);
        } else if (which % 3 == 1) {
            const double v = which & 0x80 ? in.raw<double>() : double(int(in.byte()) - 28);
            dbus_message_iter_append_basic(&var, DBUS_TYPE_DOUBLE, &v);
        } else {
            const char* w = Words[in.byte() % std::size(Words)];
            dbus_message_iter_append_basic(&var, DBUS_TYPE_STRING, &w);
        }
        dbus_message_iter_close_container(it, &var);
        break;
    }
    case 6: {
        const dbus_bool_t v = in.byte() & 1;
        dbus_message_iter_append_basic(it, DBUS_TYPE_BOOLEAN, &v);
        break;
    }
    case 7: {
        DBusMessageIter arr;
        dbus_message_iter_open_container(it, DBUS_TYPE_ARRAY, "i", &arr);
        for (int i = in.byte() % 4; i > 0; --i) {
            const int32_t v = i;
            dbus_message_iter_append_basic(&arr, DBUS_TYPE_INT32, &v);
        }
        dbus_message_iter_close_container(it, &arr);
        break;
    }
    default: {
        const int16_t v = in.raw<int16_t>();
        dbus_message_iter_append_basic(it, DBUS_TYPE_INT16, &v);
        break;
    }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Panel panel;
    a11y::Bus bus(panel);
    Bytes in(data, size);
    host::UserControl& dsp = *panel.form.find("TovraPanel1")->child("DSPSlider11");
    const auto get = [&](host::DISPID id) { return host::invoke(dsp, id, host::InvokeKind::Get); };
    for (int calls = 0; !in.empty() && calls < 64; ++calls) {
        const std::string path = pathOf(in.byte(), panel.snapshot.nodes.size());
        const uint8_t i = in.byte();
        const char* iface = i % (std::size(Interfaces) + 1) == std::size(Interfaces)
                                ? nullptr
                                : Interfaces[i % (std::size(Interfaces) + 1)];
        const char* member = Members[in.byte() % std::size(Members)];
        DBusMessage* m = dbus_message_new_method_call(nullptr, path.c_str(), iface, member);
        FUZZ_CHECK(m, "a method call could not be made");
        dbus_message_set_serial(m, dbus_uint32_t(calls + 1));  // as the bus numbers what it delivers
        DBusMessageIter it;
        dbus_message_iter_init_append(m, &it);
        for (int args = in.byte() % 5; args > 0; --args) appendArgument(&it, in);

        DBusMessage* reply = bus.answer(m);
        FUZZ_CHECK(reply, "no answer to " + path + " " + (iface ? iface : "") + "." + member);
        const int type = dbus_message_get_type(reply);
        FUZZ_CHECK(type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR,
                   "the answer is neither a return nor an error");
        dbus_message_unref(reply);
        dbus_message_unref(m);

        const float value = get(TovraCtl::DSPSlider1Ids::Value).toSingle();
        FUZZ_CHECK(value >= 0 && value <= 100, "the labelled slider's value left 0..100: " + std::to_string(value));
        FUZZ_CHECK(get(TovraCtl::DSPSlider1Ids::ValueText).toString() == host::singleToText(value) + "%",
                   "the read-out does not follow the value");
    }
    return 0;
}
