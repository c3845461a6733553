// The accessibility tree of a form (a11y/Tree.h), the values and presses it
// takes, `tovra describe --accessibility`, and a session with no bus to reach.
#include <dbus/dbus.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <map>
#include <optional>
#include <sstream>

#include "a11y/Bus.h"
#include "a11y/Session.h"
#include "a11y/Tree.h"
#include "app/Subcommands.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "form/Screen.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const fs::path Examples = fs::path(TOVRA_TESTDATA).parent_path().parent_path() / "examples";

struct PanelTree : ::testing::Test {
    host::Runtime runtime;
    form::Form form{runtime, *TovraCtl::findClass("TovraCtl.TovraPanel")};

    PanelTree() { form.show(); }

    a11y::Tree tree() const { return a11y::buildTree(form, "TovraCtl"); }

    // The node presenting the control at PATH.
    static const a11y::Node& node(const a11y::Tree& t, std::string_view path)
    {
        for (const a11y::Node& n : t.nodes)
            if (n.id == path) return n;
        ADD_FAILURE() << "no node " << path;
        return t.nodes.front();
    }

    host::Variant get(std::string_view path, std::string_view member)
    {
        host::UserControl* c = form.find("TovraPanel1");
        for (size_t at = path.find('.'); at != std::string_view::npos; at = path.find('.')) {
            path.remove_prefix(at + 1);
            c = c->child(path.substr(0, path.find('.')));
        }
        return host::invoke(*c, host::idOfName(c->classInfo(), member), host::InvokeKind::Get);
    }
};

TEST_F(PanelTree, TheShownPanelAsTheDescribeCommandPrintsIt)
{
    EXPECT_EQ(
        a11y::treeText(tree()),
        "frame \"TovraCtl\" active enabled sensitive showing visible at 0,0 489x316\n"
        "  panel \"\" (TovraPanel1) enabled sensitive showing visible at 0,0 489x316\n"
        "    panel \"Label\" (TovraPanel1.Group11) enabled sensitive showing visible at 40,32 417x225\n"
        "      panel \"Volume\" (TovraPanel1.DSPSlider11) enabled sensitive showing visible at 72,120 321x57\n"
        "        slider \"Volume\" (TovraPanel1.DSPSlider11.Slider11) enabled focusable horizontal sensitive "
        "showing visible at 80,144 297x17 value 0 of 0..100 step 1 \"0%\"\n"
        "            labelled by TovraPanel1.DSPSlider11.LabelCaption\n"
        "        label \"Volume\" (TovraPanel1.DSPSlider11.LabelCaption) enabled sensitive showing visible at "
        "79,125 217x17\n"
        "            label for TovraPanel1.DSPSlider11.Slider11\n"
        "        label \"0%\" (TovraPanel1.DSPSlider11.LabelValue) enabled sensitive showing visible at 296,125 "
        "81x17\n"
        "      slider \"\" (TovraPanel1.Slider11) enabled focusable horizontal sensitive showing visible at "
        "120,88 281x17 value 100 of 0..100 step 1 \"100\"\n"
        "    push button \"text\" (TovraPanel1.Button11) focusable showing visible at 264,216 81x25 action press\n"
        "    push button \"text\" (TovraPanel1.Button12) enabled focusable sensitive showing visible at "
        "360,216 81x25 action press\n");
}

TEST_F(PanelTree, ValuesThroughTheTreeGoThroughThePutOrAreRefused)
{
    struct Case {
        double value;
        int error;  // 0: taken
        float after;
        const char* readout;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {40, 0, 40, "40%"},
        {std::nan(""), host::err::Overflow, 40, "40%"},
        {inf, host::err::Overflow, 40, "40%"},
        {-inf, host::err::Overflow, 40, "40%"},
        {150, host::err::InvalidPropertyValue, 40, "40%"},
        {-0.5, host::err::InvalidPropertyValue, 40, "40%"},
        {100, 0, 100, "100%"},
        {0, 0, 0, "0%"},
        {2.5, 0, 2, "2%"},  // the slider's grid of 1, ties to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const a11y::Tree t = tree();
        int error = 0;
        try {
            a11y::setValue(node(t, "TovraPanel1.DSPSlider11.Slider11"), c.value);
        } catch (const host::Error& e) {
            error = e.number();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(get("TovraPanel1.DSPSlider11", "Value").toSingle(), c.after);
        const a11y::Tree now = tree();
        EXPECT_EQ(node(now, "TovraPanel1.DSPSlider11.LabelValue").name, c.readout);
        EXPECT_EQ(node(now, "TovraPanel1.DSPSlider11.Slider11").value->text, c.readout);
    }
    // A node without a value takes none.
    const a11y::Tree t = tree();
    EXPECT_THROW(a11y::setValue(node(t, "TovraPanel1.Button12"), 1), host::Error);
}

TEST_F(PanelTree, StatesFollowFocusPressesAndEnabled)
{
    runtime.desktop().tab();
    a11y::Tree t = tree();
    EXPECT_TRUE(node(t, "TovraPanel1.DSPSlider11.Slider11").has(a11y::State::Focused));
    EXPECT_EQ(
        std::count_if(t.nodes.begin(), t.nodes.end(), [](const a11y::Node& n) { return n.has(a11y::State::Focused); }),
        1);

    // A push button held down is pressed; a latching one is a toggle button, checked while down.
    host::UserControl& b12 = *form.find("TovraPanel1")->child("Button12");
    host::invoke(b12, TovraCtl::Button1Ids::Down, host::InvokeKind::Put, host::Variant::Boolean(host::vbTrue));
    t = tree();
    EXPECT_EQ(node(t, "TovraPanel1.Button12").role, a11y::Role::PushButton);
    EXPECT_TRUE(node(t, "TovraPanel1.Button12").has(a11y::State::Pressed));
    host::invoke(b12, TovraCtl::Button1Ids::ToggleFlag, host::InvokeKind::Put, host::Variant::Boolean(host::vbTrue));
    t = tree();
    EXPECT_EQ(node(t, "TovraPanel1.Button12").role, a11y::Role::ToggleButton);
    EXPECT_TRUE(node(t, "TovraPanel1.Button12").has(a11y::State::Checked));
    EXPECT_TRUE(node(t, "TovraPanel1.Button12").has(a11y::State::Checkable));
    EXPECT_FALSE(node(t, "TovraPanel1.Button12").has(a11y::State::Pressed));

    // Disabling the labelled slider disables the slider that presents it.
    host::UserControl& dsp = *form.find("TovraPanel1")->child("DSPSlider11");
    host::invoke(dsp, TovraCtl::DSPSlider1Ids::Enabled, host::InvokeKind::Put, host::Variant::Boolean(host::vbFalse));
    t = tree();
    EXPECT_FALSE(node(t, "TovraPanel1.DSPSlider11.Slider11").has(a11y::State::Enabled));
    EXPECT_FALSE(node(t, "TovraPanel1.DSPSlider11").has(a11y::State::Sensitive));
    EXPECT_TRUE(node(t, "TovraPanel1.DSPSlider11.Slider11").has(a11y::State::Focusable));

    // Names follow the members they come from.
    host::invoke(dsp, TovraCtl::DSPSlider1Ids::Caption, host::InvokeKind::Put, host::Variant::String("Gain"));
    t = tree();
    EXPECT_EQ(node(t, "TovraPanel1.DSPSlider11").name, "Gain");
    EXPECT_EQ(node(t, "TovraPanel1.DSPSlider11.Slider11").name, "Gain");
}

TEST_F(PanelTree, AMessageBoxIsAnAlertAfterTheFrame)
{
    const a11y::Tree t = a11y::buildTree(form, "TovraCtl", a11y::Alert{"Click2", "TovraCtl"});
    ASSERT_EQ(t.top.size(), 2u);
    const a11y::Node& alert = t.nodes[size_t(t.top[1])];
    EXPECT_EQ(a11y::nodeLine(alert), "alert \"Click2\" active enabled modal sensitive showing visible");
    EXPECT_EQ(alert.description, "TovraCtl");
    EXPECT_EQ(tree().nodes.size() + 1, t.nodes.size());
}

TEST(ReverbTree, BoundReadOutsCarryTheirUnitsAndLatchingButtonsAreToggles)
{
    host::Runtime runtime;
    const std::string file = (Examples / "reverb.form").string();
    form::Form form(runtime, form::readFormFile(file), file);
    form.show();
    const a11y::Tree t = a11y::buildTree(form, form.title());
    std::map<std::string, const a11y::Node*> byId;
    for (const a11y::Node& n : t.nodes) byId[n.id] = &n;
    ASSERT_TRUE(byId.count("Decay.Slider11"));
    const a11y::Node& decay = *byId["Decay.Slider11"];
    EXPECT_EQ(decay.name, "Decay (s)");
    // The form's bindings fill the read-out: a screen reader says the value
    // with its unit, though the slider moves over the logarithm of the decay.
    EXPECT_EQ(decay.value->text, "1.8 s");
    EXPECT_GT(decay.value->increment, 0.0);
    EXPECT_EQ(byId["Bypass"]->role, a11y::Role::ToggleButton);
    EXPECT_EQ(byId["Reset"]->role, a11y::Role::PushButton);
    EXPECT_EQ(byId["Title"]->role, a11y::Role::Label);
    EXPECT_EQ(t.nodes[0].name, "Reverb");
}

// The controls of the form drawn inside its Room frame know the frame's node
// (the one definition of inside); the tree's structure is still the form's.
TEST(ReverbTree, ControlsKnowTheFrameTheyAreDrawnInside)
{
    host::Runtime runtime;
    const std::string file = (Examples / "reverb.form").string();
    form::Form form(runtime, form::readFormFile(file), file);
    form.show();
    const a11y::Tree t = a11y::buildTree(form, form.title());
    int room = -1;
    for (size_t i = 0; i < t.nodes.size(); ++i)
        if (t.nodes[i].id == "Room") room = int(i);
    ASSERT_GE(room, 0);
    for (const a11y::Node& n : t.nodes) {
        if (n.id.empty() || n.id.find('.') != std::string::npos) continue;  // the frame, children of composites
        const bool inRoom = n.id == "Size" || n.id == "Decay" || n.id == "PreDelay" || n.id == "Mix";
        EXPECT_EQ(n.frame, inRoom ? room : -1) << n.id;
        EXPECT_EQ(n.parent, 0) << n.id;
    }
}

// Each row of the role table names a class of the catalogue and, by member
// id, only members that class has and can read; its presenter and label are
// children the class declares.
TEST(Roles, EachRowNamesRealMembersOfItsClass)
{
    for (const host::ClassInfo* cls : TovraCtl::classes())
        EXPECT_EQ(a11y::classRole(cls->name).cls, cls->name) << cls->name << " has no row";
    for (const a11y::ClassRole& row : a11y::classRoles()) {
        SCOPED_TRACE(std::string(row.cls));
        const host::ClassInfo* cls = TovraCtl::findClass(row.cls);
        ASSERT_NE(cls, nullptr);
        std::vector<std::optional<host::DISPID>> members = {row.name, row.latch, row.down, row.valueText};
        if (row.value) {
            EXPECT_TRUE(row.value->min && row.value->max && row.value->gran) << "a slider's range and grid";
            members.insert(members.end(), {row.value->value, row.value->min, row.value->max, row.value->gran});
        }
        for (const std::optional<host::DISPID>& id : members) {
            if (!id) continue;
            const host::MemberInfo* m = host::findMember(*cls, *id);
            ASSERT_NE(m, nullptr) << *id;
            EXPECT_NE(m->kind, host::MemberKind::Method) << m->name;
        }
        for (std::string_view child : {row.presenter, row.label}) {
            if (child.empty()) continue;
            EXPECT_TRUE(std::any_of(cls->children.begin(), cls->children.end(), [&](const host::ChildDesign& c) {
                return c.name == child;
            })) << child;
        }
    }
}

TEST(DescribeAccessibility, CommandLine)
{
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;  // the start of standard output
        std::string err;  // a part of standard error
    };
    const Case cases[] = {
        {{"describe", "--accessibility", "TovraCtl.Button1"}, 0, "frame \"TovraCtl\" active", ""},
        {{"describe", "--accessibility", (Examples / "reverb.form").string()}, 0, "frame \"Reverb\"", ""},
        {{"describe", "--accessibility"}, 2, "", "--accessibility takes one FORM or PROGID"},
        {{"describe", "--accessibility", "TovraCtl.Nothing"}, 2, "", "no form file or class \"TovraCtl.Nothing\""},
        {{"describe", "--accessibility", "TovraCtl.Slider1", "--json"}, 2, "", "--accessibility takes one"},
        {{"describe", "--accessibility", "/nonexistent/x.form"}, 1, "", "x.form"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        std::istringstream in;
        std::ostringstream out, err;
        EXPECT_EQ(app::runProgram(c.args, in, out, err), c.status);
        EXPECT_TRUE(out.str().starts_with(c.out)) << out.str();
        EXPECT_NE(err.str().find(c.err), std::string::npos) << err.str();
    }
}

// With no bus to reach, a session does nothing and the window waits as before.
TEST(SessionWithoutBus, StaysOutOfTheWay)
{
    struct Case {
        const char* session;  // DBUS_SESSION_BUS_ADDRESS, or null for unset
        const char* noBridge;
        bool says;  // a line on the error stream
    };
    const testing_support::TempDir temp;
    const std::string missing = "unix:path=" + temp.file("no-such-bus");
    const Case cases[] = {
        {nullptr, nullptr, false},
        {missing.c_str(), nullptr, true},
        {missing.c_str(), "1", false},
    };
    const auto keep = [](const char* name) {
        const char* v = std::getenv(name);
        return v ? std::optional<std::string>(v) : std::nullopt;
    };
    const auto set = [](const char* name, const std::optional<std::string>& v) {
        if (v)
            setenv(name, v->c_str(), 1);
        else
            unsetenv(name);
    };
    const auto oldSession = keep("DBUS_SESSION_BUS_ADDRESS"), oldBridge = keep("NO_AT_BRIDGE"),
               oldAddress = keep("AT_SPI_BUS_ADDRESS"), oldRuntime = keep("XDG_RUNTIME_DIR");
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.session ? c.session : "(unset)");
        set("DBUS_SESSION_BUS_ADDRESS", c.session ? std::optional<std::string>(c.session) : std::nullopt);
        set("NO_AT_BRIDGE", c.noBridge ? std::optional<std::string>(c.noBridge) : std::nullopt);
        form::Screen screen(*TovraCtl::findClass("TovraCtl.TovraPanel"));
        screen.show();
        std::ostringstream err;
        bool boxShown = false;
        const host::Connection box =
            screen.runtime().messageBox.connect([&](host::UserControl&, std::string_view, int, std::string_view) {
                boxShown = true;
                return 1;
            });
        {
            a11y::Session s(screen, "TovraCtl", err);
            EXPECT_FALSE(s.active());
            EXPECT_EQ(s.fd(), -1);
            EXPECT_FALSE(s.pump(true));
            EXPECT_TRUE(screen.waitFds().empty());
            // The runtime's message box is the container's own still.
            screen.form().find("TovraPanel1")->child("Button12")->MsgBox("x");
            EXPECT_TRUE(boxShown);
        }
        EXPECT_EQ(!err.str().empty(), c.says) << err.str();
    }
    set("DBUS_SESSION_BUS_ADDRESS", oldSession);
    set("NO_AT_BRIDGE", oldBridge);
    set("AT_SPI_BUS_ADDRESS", oldAddress);
    set("XDG_RUNTIME_DIR", oldRuntime);
}

}  // namespace

namespace {

// The answers the bus sends, without a bus: a provider over a shown panel.
struct PanelProvider final : a11y::Provider {
    host::Runtime runtime;
    form::Form form{runtime, *TovraCtl::findClass("TovraCtl.TovraPanel")};
    a11y::Tree snapshot;
    PanelProvider()
    {
        form.show();
        snapshot = a11y::buildTree(form, "TovraCtl");
    }
    const a11y::Tree& tree() override { return snapshot; }
    void screenOrigin(int& x, int& y) override { x = y = 0; }
    void setValue(int node, double v) override { a11y::setValue(snapshot.nodes[size_t(node)], v); }
    bool press(int) override { return false; }
    bool grabFocus(int) override { return false; }
};

// Get of Accessible.Name on a path: the string answered, or the error's name.
std::string nameAt(a11y::Bus& bus, const std::string& path)
{
    DBusMessage* m = dbus_message_new_method_call(nullptr, path.c_str(), "org.freedesktop.DBus.Properties", "Get");
    dbus_message_set_serial(m, 1);
    const char* iface = "org.a11y.atspi.Accessible";
    const char* prop = "Name";
    dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &prop, DBUS_TYPE_INVALID);
    DBusMessage* r = bus.answer(m);
    std::string got;
    if (dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_ERROR) {
        got = dbus_message_get_error_name(r);
    } else {
        DBusMessageIter it, var;
        dbus_message_iter_init(r, &it);
        dbus_message_iter_recurse(&it, &var);
        const char* s = nullptr;
        dbus_message_iter_get_basic(&var, &s);
        got = s;
    }
    dbus_message_unref(r);
    dbus_message_unref(m);
    return got;
}

TEST(BusAnswers, NamesAreUtf8AndUnknownPathsAreErrors)
{
    PanelProvider p;
    a11y::Bus bus(p);
    int b12 = -1;
    for (size_t i = 0; i < p.snapshot.nodes.size(); ++i)
        if (p.snapshot.nodes[i].id == "TovraPanel1.Button12") b12 = int(i);
    const std::string path = "/org/a11y/atspi/accessible/" + std::to_string(b12);
    EXPECT_EQ(nameAt(bus, path), "text");
    host::invoke(*p.form.find("TovraPanel1")->child("Button12"), TovraCtl::Button1Ids::Caption, host::InvokeKind::Put,
                 host::Variant::String("a\xff"
                                       "b\xc3\xa9"));
    p.snapshot = a11y::buildTree(p.form, "TovraCtl");
    EXPECT_EQ(nameAt(bus, path), "a\xEF\xBF\xBD"
                                 "b\xc3\xa9");
    EXPECT_EQ(nameAt(bus, "/org/a11y/atspi/accessible/root"), "tovra");
    for (const char* bad : {"/org/a11y/atspi/accessible/999", "/org/a11y/atspi/accessible/x1",
                            "/org/a11y/atspi/accessible/01x", "/org/a11y"})
        EXPECT_EQ(nameAt(bus, bad), "org.freedesktop.DBus.Error.UnknownObject") << bad;
}

}  // namespace

namespace {

// A call to the bus with arguments appended by `args`; the reply's type and,
// for a return, its first argument read by `first` (or the error's name).
template <class Args>
std::string ask(a11y::Bus& bus, const std::string& path, const char* iface, const char* member, Args&& args)
{
    DBusMessage* m = dbus_message_new_method_call(nullptr, path.c_str(), iface, member);
    dbus_message_set_serial(m, 1);
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    args(&it);
    DBusMessage* r = bus.answer(m);
    std::string got;
    if (dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_ERROR) {
        got = dbus_message_get_error_name(r);
    } else {
        DBusMessageIter out;
        if (dbus_message_iter_init(r, &out) && dbus_message_iter_get_arg_type(&out) == DBUS_TYPE_BOOLEAN) {
            dbus_bool_t b = false;
            dbus_message_iter_get_basic(&out, &b);
            got = b ? "true" : "false";
        } else {
            got = "return";
        }
    }
    dbus_message_unref(r);
    dbus_message_unref(m);
    return got;
}

// Every number from the bus is checked before it is used: a point far off
// the screen overflowed the sums of Contains (the sanitizer build died in
// the call), and an application id of 1e300 or NaN was converted out of range.
TEST(BusAnswers, NumbersFromTheBusAreChecked)
{
    PanelProvider p;
    a11y::Bus bus(p);
    // The frame at 0,0 and the captioned frame at 40,32, whose place the sums take away from the point.
    const std::string root = "/org/a11y/atspi/accessible/root", frame = "/org/a11y/atspi/accessible/0";
    std::string panel;
    for (size_t i = 0; i < p.snapshot.nodes.size(); ++i)
        if (p.snapshot.nodes[i].id == "TovraPanel1.Group11") panel = "/org/a11y/atspi/accessible/" + std::to_string(i);
    ASSERT_FALSE(panel.empty());
    const auto point = [](int32_t x, int32_t y, uint32_t coords) {
        return [=](DBusMessageIter* it) {
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &x);
            dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &y);
            dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &coords);
        };
    };
    const int32_t lowest = std::numeric_limits<int32_t>::min(), highest = std::numeric_limits<int32_t>::max();
    for (const uint32_t coords : {0u, 1u, 2u}) {
        for (const auto& [x, y] :
             {std::pair{lowest, 0}, std::pair{0, lowest}, std::pair{highest, highest}, std::pair{lowest, highest}}) {
            EXPECT_EQ(ask(bus, panel, "org.a11y.atspi.Component", "Contains", point(x, y, coords)), "false")
                << x << "," << y << " in " << coords;
            EXPECT_EQ(ask(bus, panel, "org.a11y.atspi.Component", "GetAccessibleAtPoint", point(x, y, coords)),
                      "return");
        }
        EXPECT_EQ(ask(bus, frame, "org.a11y.atspi.Component", "Contains", point(5, 5, coords)), "true");
    }
    // Coordinates of no kind AT-SPI has.
    const std::string invalid = DBUS_ERROR_INVALID_ARGS;
    EXPECT_EQ(ask(bus, frame, "org.a11y.atspi.Component", "Contains", point(5, 5, 3)), invalid);
    const auto coordsOnly = [](uint32_t coords) {
        return [=](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &coords); };
    };
    EXPECT_EQ(ask(bus, frame, "org.a11y.atspi.Component", "GetExtents", coordsOnly(0xFFFFFFFF)), invalid);
    EXPECT_EQ(ask(bus, frame, "org.a11y.atspi.Component", "GetPosition", coordsOnly(7)), invalid);
    EXPECT_EQ(ask(bus, frame, "org.a11y.atspi.Component", "GetPosition", coordsOnly(2)), "return");

    // Application.Id: a whole Int32, or refused with nothing changed.
    const auto setId = [&](auto v, int type, const char* sig) {
        return ask(bus, root, "org.freedesktop.DBus.Properties", "Set", [&](DBusMessageIter* it) {
            const char* iface = "org.a11y.atspi.Application";
            const char* name = "Id";
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &iface);
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &name);
            DBusMessageIter var;
            dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, sig, &var);
            dbus_message_iter_append_basic(&var, type, &v);
            dbus_message_iter_close_container(it, &var);
        });
    };
    EXPECT_EQ(setId(int32_t(7), DBUS_TYPE_INT32, "i"), "return");
    EXPECT_EQ(setId(lowest, DBUS_TYPE_INT32, "i"), "return");
    EXPECT_EQ(setId(-12.0, DBUS_TYPE_DOUBLE, "d"), "return");
    for (const double bad : {1e300, -1e300, std::nan(""), std::numeric_limits<double>::infinity(), 2.5, 2147483648.0})
        EXPECT_EQ(setId(bad, DBUS_TYPE_DOUBLE, "d"), invalid) << bad;
}

}  // namespace
