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
#include <tuple>

#include "a11y/Bus.h"
#include "a11y/Session.h"
#include "a11y/Tree.h"
#include "app/Subcommands.h"
#include "ctl/TovraCtl.h"
#include "form/Bindings.h"
#include "form/Form.h"
#include "form/Screen.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

const fs::path Examples = fs::path(TOVRA_TESTDATA).parent_path().parent_path() / "examples";

// The node presenting the control at PATH.
const a11y::Node& nodeAt(const a11y::Tree& t, std::string_view path)
{
    for (const a11y::Node& n : t.nodes)
        if (n.id == path) return n;
    ADD_FAILURE() << "no node " << path;
    return t.nodes.front();
}

struct PanelTree : ::testing::Test {
    host::Runtime runtime;
    form::Form form{runtime, *TovraCtl::findClass("TovraCtl.TovraPanel")};

    PanelTree() { form.show(); }

    a11y::Tree tree() const { return a11y::buildTree(form, "TovraCtl"); }

    static const a11y::Node& node(const a11y::Tree& t, std::string_view path) { return nodeAt(t, path); }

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
        "      panel \"\" (TovraPanel1.DSPSlider11) enabled sensitive showing visible at 72,120 321x57\n"
        "        slider \"Volume\" (TovraPanel1.DSPSlider11.Slider11) enabled focusable horizontal sensitive "
        "showing visible at 80,144 297x17 value 0 of 0..100 step 1 valuetext \"0%\" description \"0%. + and - "
        "move it\"\n"
        "            labelled by TovraPanel1.DSPSlider11.LabelCaption\n"
        "        label \"Volume\" (TovraPanel1.DSPSlider11.LabelCaption) enabled sensitive showing visible at "
        "79,125 217x17\n"
        "            label for TovraPanel1.DSPSlider11.Slider11\n"
        "        label \"0%\" (TovraPanel1.DSPSlider11.LabelValue) enabled sensitive showing visible at 296,125 "
        "81x17\n"
        "      slider \"\" (TovraPanel1.Slider11) enabled focusable horizontal sensitive showing visible at "
        "120,88 281x17 value 100 of 0..100 step 1 \"100\" description \"+ and - move it\"\n"
        "    push button \"text\" (TovraPanel1.Button11) focusable showing visible at 264,216 81x25 action press\n"
        "    push button \"text\" (TovraPanel1.Button12) enabled focusable sensitive showing visible at "
        "360,216 81x25 action press\n");
}

// As GTK takes a value: clamped into the range, or ignored when it is no
// number, never an error (libatspi 2.46 ends the client that gets one).
TEST_F(PanelTree, ValuesThroughTheTreeAreClampedOrIgnored)
{
    struct Case {
        double value;
        float after;
        const char* readout;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {40, 40, "40%"}, {std::nan(""), 40, "40%"}, {inf, 40, "40%"}, {-inf, 40, "40%"}, {150, 100, "100%"},
        {-0.5, 0, "0%"}, {1e300, 100, "100%"},      {2.5, 2, "2%"},  // the slider's grid of 1, ties to even
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        const a11y::Tree t = tree();
        EXPECT_NO_THROW(a11y::setValue(node(t, "TovraPanel1.DSPSlider11.Slider11"), c.value));
        EXPECT_EQ(get("TovraPanel1.DSPSlider11", "Value").toSingle(), c.after);
        const a11y::Tree now = tree();
        EXPECT_EQ(node(now, "TovraPanel1.DSPSlider11.LabelValue").name, c.readout);
        const a11y::Node& slider = node(now, "TovraPanel1.DSPSlider11.Slider11");
        EXPECT_EQ(slider.value->current, c.after);
        EXPECT_EQ(slider.value->text, c.readout);
        EXPECT_EQ(slider.description, std::string(c.readout) + ". + and - move it");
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
    // The labelled slider's name is its slider's alone: its panel has none,
    // so that a screen reader entering it does not say it twice.
    host::invoke(dsp, TovraCtl::DSPSlider1Ids::Caption, host::InvokeKind::Put, host::Variant::String("Gain"));
    t = tree();
    EXPECT_EQ(node(t, "TovraPanel1.DSPSlider11").name, "");
    EXPECT_EQ(node(t, "TovraPanel1.DSPSlider11.Slider11").name, "Gain");
}

// The box is an alert named by its title, its prompt a label and its
// buttons those of its style, the default one focused; while it is up the
// window's frame is not active and no control of the form has the focus.
TEST_F(PanelTree, AMessageBoxIsAnAlertWithItsTextAndButtonsAfterTheFrame)
{
    struct Case {
        int style;
        const char* buttons;  // the lines of the alert's children after its label
    };
    const Case cases[] = {
        {0, "push button \"OK\" enabled focusable focused sensitive showing visible\n"},
        {1 + 256, "push button \"OK\" enabled focusable sensitive showing visible\n"
                  "push button \"Cancel\" enabled focusable focused sensitive showing visible\n"},
        {4 + 48 + 512,  // Yes and No, with a default past the last: the last
         "push button \"Yes\" enabled focusable sensitive showing visible\n"
         "push button \"No\" enabled focusable focused sensitive showing visible\n"},
        {7, "push button \"OK\" enabled focusable focused sensitive showing visible\n"},  // no such set: OK
    };
    runtime.desktop().tab();  // the Volume slider has the focus
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        const a11y::Tree t = a11y::buildTree(form, "TovraCtl", a11y::Alert{"Click2", "TovraCtl", c.style});
        ASSERT_EQ(t.top.size(), 2u);
        const a11y::Node& alert = t.nodes[size_t(t.top[1])];
        EXPECT_EQ(a11y::nodeLine(alert), "alert \"TovraCtl\" active enabled modal sensitive showing visible");
        ASSERT_FALSE(alert.children.empty());
        EXPECT_EQ(a11y::nodeLine(t.nodes[size_t(alert.children[0])]),
                  "label \"Click2\" enabled sensitive showing visible");
        std::string buttons;
        for (size_t i = 1; i < alert.children.size(); ++i)
            buttons += a11y::nodeLine(t.nodes[size_t(alert.children[i])]) + "\n";
        EXPECT_EQ(buttons, c.buttons);
        EXPECT_EQ(tree().nodes.size() + 1 + alert.children.size(), t.nodes.size());
        EXPECT_FALSE(t.nodes[0].has(a11y::State::Active));
        EXPECT_FALSE(node(t, "TovraPanel1.DSPSlider11.Slider11").has(a11y::State::Focused));
    }
    EXPECT_TRUE(node(tree(), "TovraPanel1.DSPSlider11.Slider11").has(a11y::State::Focused));
    EXPECT_TRUE(tree().nodes[0].has(a11y::State::Active));
}

// At scale 2 the window shows each pixel of the form as a block of four:
// the tree's boxes are the drawn ones.
TEST_F(PanelTree, ExtentsAreThoseOfTheWindowAtItsScale)
{
    const a11y::Tree one = tree(), two = a11y::buildTree(form, "TovraCtl", std::nullopt, 2);
    ASSERT_EQ(one.nodes.size(), two.nodes.size());
    for (size_t i = 0; i < one.nodes.size(); ++i) {
        const a11y::Rect a = one.nodes[i].extents, b = two.nodes[i].extents;
        EXPECT_EQ(b, (a11y::Rect{a.x * 2, a.y * 2, a.width * 2, a.height * 2})) << one.nodes[i].id;
    }
}

// The reverb screen: its sliders and Bypass are bound to parameters, its
// sliders lie in the Room frame.
struct ReverbTree : ::testing::Test {
    host::Runtime runtime;
    const std::string file = (Examples / "reverb.form").string();
    form::Form form{runtime, form::readFormFile(file), file};
    std::vector<std::pair<size_t, double>> reported;  // the changes the bindings send out
    host::Connection reporting;

    ReverbTree()
    {
        form.show();
        reporting =
            form.bindings()->changed.connect([this](size_t index, double v) { reported.emplace_back(index, v); });
    }
    a11y::Tree tree() const { return a11y::buildTree(form, form.title()); }
    double parameter(std::string_view symbol) const { return form.bindings()->value(*form.bindings()->find(symbol)); }
};

// A bound slider speaks its parameter: seconds, not the logarithm the
// slider moves over; the read-out is its value text and its description.
TEST_F(ReverbTree, BoundSlidersHaveTheirParametersValueInItsUnits)
{
    struct Case {
        const char* id;
        double current, minimum, maximum, increment;
        const char* text;
    };
    const Case cases[] = {
        {"Size.Slider11", 50, 0, 100, 1, "50 %"},
        {"Decay.Slider11", 1.8, 0.1, 10, 0, "1.8 s"},  // logarithmic: no one step in seconds
        {"PreDelay.Slider11", 20, 0, 200, 1, "20 ms"},
        {"Mix.Slider11", 30, 0, 100, 0.1, "30 %"},
    };
    const a11y::Tree t = tree();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.id);
        const a11y::Node& n = nodeAt(t, c.id);
        ASSERT_TRUE(n.value);
        EXPECT_EQ(n.value->current, c.current);
        EXPECT_EQ(n.value->minimum, c.minimum);
        EXPECT_EQ(n.value->maximum, c.maximum);
        EXPECT_NEAR(n.value->increment, c.increment, 1e-9);
        EXPECT_EQ(n.value->text, c.text);
        EXPECT_TRUE(n.value->readout);
        EXPECT_EQ(n.description, std::string(c.text) + ". + and - move it");
    }
    EXPECT_EQ(nodeAt(t, "Bypass").role, a11y::Role::ToggleButton);
    EXPECT_EQ(nodeAt(t, "Bypass").action, a11y::Action::Click);
    EXPECT_EQ(nodeAt(t, "Reset").role, a11y::Role::PushButton);
    EXPECT_EQ(nodeAt(t, "Reset").action, a11y::Action::Press);
    EXPECT_EQ(nodeAt(t, "Title").role, a11y::Role::Label);
    EXPECT_EQ(t.nodes[0].name, "Reverb");
}

// A caption shortened to fit is whole in the accessible name (the bound
// parameter's), and so is the name of a bound slider without a caption; a
// caption of its own is kept. The controls of a page not shown are neither
// showing nor visible.
TEST(PluginTree, ShortenedCaptionsAreNamedWholeAndOtherPagesAreNotShowing)
{
    const std::string text = R"json({"format": "tovra-form", "version": 1, "width": 6000, "height": 3000,
      "parameters": [{"symbol": "sel", "name": "Output select (-1 = key listen, 0 = gate)", "minimum": -1, "maximum": 1},
                     {"symbol": "lvl", "name": "Level", "minimum": 0, "maximum": 1},
                     {"symbol": "dec", "name": "decay time", "minimum": 0, "maximum": 1}],
      "controls": [
        {"name": "Sel", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 0, "width": 4695, "height": 735,
         "parameter": "sel", "properties": {"Caption": "Output select (-1 = key\u2026"}},
        {"name": "Lvl", "class": "TovraCtl.Slider1", "left": 0, "top": 900, "width": 3000, "height": 255,
         "parameter": "lvl", "page": 1},
        {"name": "Dec", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 900, "width": 4695, "height": 735,
         "parameter": "dec", "page": 2, "properties": {"Caption": "Decay"}},
        {"name": "Two", "class": "TovraCtl.Button1", "left": 4800, "top": 0, "width": 1000, "height": 375,
         "action": "page 2", "properties": {"ToggleFlag": true, "Caption": "Two"}}]})json";
    host::Runtime runtime;
    form::Form form(runtime, form::parseForm(text, "plugin.form"), "plugin.form");
    form.show();
    const auto tree = [&] {
        std::map<std::string, a11y::Node> byId;
        for (const a11y::Node& n : a11y::buildTree(form, form.title()).nodes) byId[n.id] = n;
        return byId;
    };
    auto t = tree();
    EXPECT_EQ(t["Sel"].name, "");  // a labelled slider leaves its name to its slider
    EXPECT_EQ(t["Sel.Slider11"].name, "Output select (-1 = key listen, 0 = gate)");
    EXPECT_EQ(t["Sel.LabelCaption"].name, "Output select (-1 = key\u2026");  // what it shows
    EXPECT_EQ(t["Lvl"].name, "Level");
    EXPECT_EQ(t["Dec"].name, "");
    EXPECT_EQ(t["Dec.Slider11"].name, "Decay");
    for (const char* id : {"Sel", "Lvl", "Two"}) {
        EXPECT_TRUE(t[id].has(a11y::State::Showing)) << id;
        EXPECT_TRUE(t[id].has(a11y::State::Visible)) << id;
    }
    for (const char* id : {"Dec", "Dec.Slider11", "Dec.LabelCaption"}) {
        EXPECT_FALSE(t[id].has(a11y::State::Showing)) << id;
        EXPECT_FALSE(t[id].has(a11y::State::Visible)) << id;
    }
    form.showPage(2);
    t = tree();
    EXPECT_FALSE(t["Lvl"].has(a11y::State::Showing));
    EXPECT_TRUE(t["Dec.Slider11"].has(a11y::State::Showing));
    EXPECT_TRUE(t["Dec.Slider11"].has(a11y::State::Enabled));
}

// A value set through the bus is the parameter's, clamped or ignored, and
// reaches the parameter as a change made at the control (sent out once).
TEST_F(ReverbTree, ValuesSetOnBoundSlidersAreTheParameters)
{
    struct Case {
        const char* id;
        const char* symbol;
        double value;
        double after;  // the parameter, within a step of the slider's grid
        const char* readout;
        bool sent;
    };
    const Case cases[] = {
        {"Decay.Slider11", "decay", 3.0, 3.0, "3.0 s", true},
        {"Decay.Slider11", "decay", 1e9, 10, "10.0 s", true},
        {"Decay.Slider11", "decay", std::nan(""), 10, "10.0 s", false},
        {"Decay.Slider11", "decay", -5, 0.1, "0.1 s", true},
        {"Size.Slider11", "size", 33.4, 33, "33 %", true},
        {"Mix.Slider11", "mix", 70, 70, "70 %", true},
        {"PreDelay.Slider11", "predelay", -std::numeric_limits<double>::infinity(), 20, "20 ms", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.id) + " " + std::to_string(c.value));
        reported.clear();
        a11y::setValue(nodeAt(tree(), c.id), c.value);
        EXPECT_NEAR(parameter(c.symbol), c.after, c.after * 1e-3);
        const a11y::Tree now = tree();
        const a11y::Node& n = nodeAt(now, c.id);
        EXPECT_EQ(n.value->current, parameter(c.symbol));
        EXPECT_EQ(n.value->text, c.readout);
        EXPECT_EQ(reported.size(), c.sent ? 1u : 0u);
    }
}

// The latching Bypass cannot be switched by Enter (its Click alone); its
// click action is a press and a release at its centre, as the mouse gives.
TEST_F(ReverbTree, TheClickOfALatchingButtonFlipsItAndThePressOfAPushButtonClicksIt)
{
    host::UserControl& bypass = *nodeAt(tree(), "Bypass").control;
    for (const double expected : {1.0, 0.0, 1.0}) {
        reported.clear();
        a11y::perform(runtime, bypass, nodeAt(tree(), "Bypass").action);
        EXPECT_EQ(parameter("bypass"), expected);
        EXPECT_EQ(nodeAt(tree(), "Bypass").has(a11y::State::Checked), expected == 1);
        EXPECT_FALSE(reported.empty());
    }
    // Enter, what the press action types, leaves it as it was.
    a11y::perform(runtime, bypass, a11y::Action::Press);
    EXPECT_EQ(parameter("bypass"), 1);

    a11y::setValue(nodeAt(tree(), "Size.Slider11"), 80);
    a11y::perform(runtime, *nodeAt(tree(), "Reset").control, nodeAt(tree(), "Reset").action);
    EXPECT_EQ(parameter("size"), 50);
    EXPECT_EQ(parameter("bypass"), 0);
}

// The controls drawn inside the Room frame are its children (the one
// definition of inside), so a screen reader entering them says "Room".
TEST_F(ReverbTree, ControlsDrawnInsideAFrameAreItsChildren)
{
    const a11y::Tree t = tree();
    int room = -1;
    for (size_t i = 0; i < t.nodes.size(); ++i)
        if (t.nodes[i].id == "Room") room = int(i);
    ASSERT_GE(room, 0);
    for (const a11y::Node& n : t.nodes) {
        if (n.id.empty() || n.id.find('.') != std::string::npos) continue;  // the frame, children of composites
        const bool inRoom = n.id == "Size" || n.id == "Decay" || n.id == "PreDelay" || n.id == "Mix";
        EXPECT_EQ(n.parent, inRoom ? room : 0) << n.id;
        // A composite's panel does not say the name its slider says.
        if (inRoom) {
            EXPECT_EQ(n.name, "") << n.id;
        }
    }
    EXPECT_EQ(t.nodes[size_t(room)].children.size(), 4u);
    EXPECT_EQ(nodeAt(t, "Decay.Slider11").name, "Decay (s)");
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
        // The extents of the window at that scale; the window has the
        // keyboard, and its first control the focus.
        {{"describe", "--accessibility", "TovraCtl.Button1", "--scale", "2"},
         0,
         "frame \"TovraCtl\" active enabled sensitive showing visible at 0,0 166x48\n"
         "  push button \"text\" (Button11) enabled focusable focused sensitive showing visible at 0,0 166x48",
         ""},
        {{"describe", "--accessibility", "TovraCtl.Button1", "--scale", "5"}, 2, "", "from 1 to 4, got \"5\""},
        {{"describe", "--scale", "2"}, 2, "", "--scale goes with --accessibility"},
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

// The answers the bus sends, without a bus: a provider over a shown form
// (the panel, or a form file) at a scale, its window's top left at `origin`.
struct FormProvider final : a11y::Provider {
    host::Runtime runtime;
    std::unique_ptr<form::Form> form;
    int scale;
    std::pair<int, int> origin{0, 0};
    a11y::Tree snapshot;
    explicit FormProvider(const std::string& file = {}, int s = 1)
        : form(file.empty() ? std::make_unique<form::Form>(runtime, *TovraCtl::findClass("TovraCtl.TovraPanel"))
                            : std::make_unique<form::Form>(runtime, form::readFormFile(file), file)),
          scale(s)
    {
        form->show();
        refresh();
    }
    void refresh() { snapshot = a11y::buildTree(*form, "TovraCtl", std::nullopt, scale); }
    std::string pathOf(std::string_view id) const
    {
        for (size_t i = 0; i < snapshot.nodes.size(); ++i)
            if (snapshot.nodes[i].id == id) return "/org/a11y/atspi/accessible/" + std::to_string(i);
        ADD_FAILURE() << "no node " << id;
        return {};
    }
    const a11y::Tree& tree() override { return snapshot; }
    void screenOrigin(int& x, int& y) override { std::tie(x, y) = origin; }
    void setValue(int node, double v) override
    {
        a11y::setValue(snapshot.nodes[size_t(node)], v);
        refresh();
    }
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
    FormProvider p;
    a11y::Bus bus(p);
    int b12 = -1;
    for (size_t i = 0; i < p.snapshot.nodes.size(); ++i)
        if (p.snapshot.nodes[i].id == "TovraPanel1.Button12") b12 = int(i);
    const std::string path = "/org/a11y/atspi/accessible/" + std::to_string(b12);
    EXPECT_EQ(nameAt(bus, path), "text");
    host::invoke(*p.form->find("TovraPanel1")->child("Button12"), TovraCtl::Button1Ids::Caption, host::InvokeKind::Put,
                 host::Variant::String("a\xff"
                                       "b\xc3\xa9"));
    p.refresh();
    EXPECT_EQ(nameAt(bus, path), "a\xEF\xBF\xBD"
                                 "b\xc3\xa9");
    EXPECT_EQ(nameAt(bus, "/org/a11y/atspi/accessible/root"), "tovra");
    for (const char* bad : {"/org/a11y/atspi/accessible/999", "/org/a11y/atspi/accessible/x1",
                            "/org/a11y/atspi/accessible/01x", "/org/a11y"})
        EXPECT_EQ(nameAt(bus, bad), "org.freedesktop.DBus.Error.UnknownObject") << bad;
}

}  // namespace

namespace {

// A call to the bus with arguments appended by `args`; the error's name, or
// the answer's first value as text: a Boolean "true" or "false", a string
// itself, an object reference its path, extents "x,y WxH", attributes
// "key=value;" each, anything else "return".
template <class Args>
std::string ask(a11y::Bus& bus, const std::string& path, const char* iface, const char* member, Args&& args)
{
    DBusMessage* m = dbus_message_new_method_call(nullptr, path.c_str(), iface, member);
    dbus_message_set_serial(m, 1);
    DBusMessageIter it;
    dbus_message_iter_init_append(m, &it);
    args(&it);
    DBusMessage* r = bus.answer(m);
    std::string got = "return";
    const auto str = [](DBusMessageIter* i) {
        const char* v = nullptr;
        dbus_message_iter_get_basic(i, &v);
        return std::string(v);
    };
    DBusMessageIter out, sub;
    if (dbus_message_get_type(r) == DBUS_MESSAGE_TYPE_ERROR) {
        got = dbus_message_get_error_name(r);
    } else if (dbus_message_iter_init(r, &out)) {
        char* signature = dbus_message_iter_get_signature(&out);
        const std::string sig = signature;
        dbus_free(signature);
        if (sig == "b") {
            dbus_bool_t b = false;
            dbus_message_iter_get_basic(&out, &b);
            got = b ? "true" : "false";
        } else if (sig == "s") {
            got = str(&out);
        } else if (sig == "(so)") {
            dbus_message_iter_recurse(&out, &sub);
            dbus_message_iter_next(&sub);
            got = str(&sub);
        } else if (sig == "(iiii)") {
            int32_t v[4] = {};
            dbus_message_iter_recurse(&out, &sub);
            for (int32_t& x : v) {
                dbus_message_iter_get_basic(&sub, &x);
                dbus_message_iter_next(&sub);
            }
            got = std::to_string(v[0]) + "," + std::to_string(v[1]) + " " + std::to_string(v[2]) + "x" +
                  std::to_string(v[3]);
        } else if (sig == "a{ss}") {
            got.clear();
            for (dbus_message_iter_recurse(&out, &sub); dbus_message_iter_get_arg_type(&sub) == DBUS_TYPE_DICT_ENTRY;
                 dbus_message_iter_next(&sub)) {
                DBusMessageIter entry;
                dbus_message_iter_recurse(&sub, &entry);
                got += str(&entry) + "=";
                dbus_message_iter_next(&entry);
                got += str(&entry) + ";";
            }
        }
    }
    dbus_message_unref(r);
    dbus_message_unref(m);
    return got;
}

const auto noArgs = [](DBusMessageIter*) {};
const auto intArg = [](int32_t v) {
    return [=](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &v); };
};
const auto point = [](int32_t x, int32_t y, uint32_t coords) {
    return [=](DBusMessageIter* it) {
        dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &x);
        dbus_message_iter_append_basic(it, DBUS_TYPE_INT32, &y);
        dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &coords);
    };
};
// Properties.Set of a Value's CurrentValue, or Properties.Get of a property.
const auto setCurrent = [](double v) {
    return [=](DBusMessageIter* it) {
        const char* iface = "org.a11y.atspi.Value";
        const char* name = "CurrentValue";
        dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &iface);
        dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &name);
        DBusMessageIter var;
        dbus_message_iter_open_container(it, DBUS_TYPE_VARIANT, "d", &var);
        dbus_message_iter_append_basic(&var, DBUS_TYPE_DOUBLE, &v);
        dbus_message_iter_close_container(it, &var);
    };
};

// Every number from the bus is checked before it is used: a point far off
// the screen overflowed the sums of Contains (the sanitizer build died in
// the call), and an application id of 1e300 or NaN was converted out of range.
TEST(BusAnswers, NumbersFromTheBusAreChecked)
{
    FormProvider p;
    a11y::Bus bus(p);
    // The frame at 0,0 and the captioned frame at 40,32, whose place the sums take away from the point.
    const std::string root = "/org/a11y/atspi/accessible/root", frame = "/org/a11y/atspi/accessible/0";
    std::string panel;
    for (size_t i = 0; i < p.snapshot.nodes.size(); ++i)
        if (p.snapshot.nodes[i].id == "TovraPanel1.Group11") panel = "/org/a11y/atspi/accessible/" + std::to_string(i);
    ASSERT_FALSE(panel.empty());
    const int32_t lowest = std::numeric_limits<int32_t>::min(), highest = std::numeric_limits<int32_t>::max();
    for (const uint32_t coords : {0u, 1u, 2u}) {
        for (const auto& [x, y] :
             {std::pair{lowest, 0}, std::pair{0, lowest}, std::pair{highest, highest}, std::pair{lowest, highest}}) {
            EXPECT_EQ(ask(bus, panel, "org.a11y.atspi.Component", "Contains", point(x, y, coords)), "false")
                << x << "," << y << " in " << coords;
            EXPECT_EQ(ask(bus, panel, "org.a11y.atspi.Component", "GetAccessibleAtPoint", point(x, y, coords)),
                      "/org/a11y/atspi/null");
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

// What a screen reader speaks: a read-out is the valuetext attribute (Orca
// reads no Value.Text) and the description; a latching button's action is a
// click, as GTK names a toggle button's.
TEST(BusAnswers, ReadOutsAreValueTextAndALatchingButtonClicks)
{
    FormProvider p((Examples / "reverb.form").string());
    a11y::Bus bus(p);
    const auto attributes = [&](std::string_view id) {
        return ask(bus, p.pathOf(id), "org.a11y.atspi.Accessible", "GetAttributes", noArgs);
    };
    EXPECT_EQ(attributes("Decay.Slider11"), "toolkit=TovraCtl;class=Slider1;valuetext=1.8 s;");
    EXPECT_EQ(attributes("Mix.Slider11"), "toolkit=TovraCtl;class=Slider1;valuetext=30 %;");
    EXPECT_EQ(attributes("Bypass"), "toolkit=TovraCtl;class=Button1;");
    const auto property = [&](std::string_view id, const char* iface, const char* name) {
        return ask(bus, p.pathOf(id), "org.freedesktop.DBus.Properties", "Get", [&](DBusMessageIter* it) {
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &iface);
            dbus_message_iter_append_basic(it, DBUS_TYPE_STRING, &name);
        });
    };
    const auto description = [&](std::string_view id) {
        // A property comes in a variant: read it through GetAll's neighbour, the method of its own.
        DBusMessage* m =
            dbus_message_new_method_call(nullptr, p.pathOf(id).c_str(), "org.freedesktop.DBus.Properties", "Get");
        dbus_message_set_serial(m, 1);
        const char* iface = "org.a11y.atspi.Accessible";
        const char* name = "Description";
        dbus_message_append_args(m, DBUS_TYPE_STRING, &iface, DBUS_TYPE_STRING, &name, DBUS_TYPE_INVALID);
        DBusMessage* r = bus.answer(m);
        DBusMessageIter it, var;
        dbus_message_iter_init(r, &it);
        dbus_message_iter_recurse(&it, &var);
        const char* s = nullptr;
        dbus_message_iter_get_basic(&var, &s);
        std::string got = s;
        dbus_message_unref(r);
        dbus_message_unref(m);
        return got;
    };
    EXPECT_EQ(description("Decay.Slider11"), "1.8 s. + and - move it");
    EXPECT_EQ(property("Decay.Slider11", "org.a11y.atspi.Value", "Colour"), DBUS_ERROR_UNKNOWN_PROPERTY);
    EXPECT_EQ(ask(bus, p.pathOf("Bypass"), "org.a11y.atspi.Action", "GetName", intArg(0)), "click");
    EXPECT_EQ(ask(bus, p.pathOf("Bypass"), "org.a11y.atspi.Action", "GetDescription", intArg(0)),
              "Clicks the button, as Space does");
    EXPECT_EQ(ask(bus, p.pathOf("Bypass"), "org.a11y.atspi.Action", "GetKeyBinding", intArg(0)), "space");
    EXPECT_EQ(ask(bus, p.pathOf("Reset"), "org.a11y.atspi.Action", "GetName", intArg(0)), "press");
    EXPECT_EQ(ask(bus, p.pathOf("Reset"), "org.a11y.atspi.Action", "GetKeyBinding", intArg(0)), "Return");

    // A plain slider shows no read-out: a screen reader formats its number.
    FormProvider panel;
    a11y::Bus panelBus(panel);
    EXPECT_EQ(ask(panelBus, panel.pathOf("TovraPanel1.Slider11"), "org.a11y.atspi.Accessible", "GetAttributes", noArgs),
              "toolkit=TovraCtl;class=Slider1;");
}

// libatspi 2.46 ends a client that is answered a value set with an error:
// every set is answered as taken, and the value read back tells the truth.
TEST(BusAnswers, ValueSetsAreAnsweredAsTakenAndTheValueTellsWhatWasTaken)
{
    FormProvider p((Examples / "reverb.form").string());
    a11y::Bus bus(p);
    const std::string decay = p.pathOf("Decay.Slider11");
    const auto current = [&] { return nodeAt(p.snapshot, "Decay.Slider11").value->current; };
    struct Case {
        double value;
        double after;  // within a step of the slider's grid
    };
    const Case cases[] = {{1.8, 1.8}, {std::nan(""), 1.8}, {50, 10}, {-std::numeric_limits<double>::infinity(), 10},
                          {0, 0.1},   {1e300, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(ask(bus, decay, "org.freedesktop.DBus.Properties", "Set", setCurrent(c.value)), "return");
        EXPECT_NEAR(current(), c.after, c.after * 1e-3);
    }
    EXPECT_EQ(ask(bus, decay, "org.a11y.atspi.Value", "SetCurrentValue",
                  [](DBusMessageIter* it) {
                      const double v = 2.0;
                      dbus_message_iter_append_basic(it, DBUS_TYPE_DOUBLE, &v);
                  }),
              "true");
    EXPECT_NEAR(current(), 2.0, 2e-3);
    EXPECT_EQ(nodeAt(p.snapshot, "Decay.Slider11").value->text, "2.0 s");
}

// At scale 2 the boxes on the bus are the drawn ones: the object at a
// control's drawn centre is that control, in the screen's coordinates and
// the window's.
TEST(BusAnswers, ExtentsAndHitTestingAtScaleTwo)
{
    FormProvider p((Examples / "reverb.form").string(), 2);
    p.origin = {100, 50};
    a11y::Bus bus(p);
    const std::string decay = p.pathOf("Decay.Slider11"), frame = "/org/a11y/atspi/accessible/0";
    const auto extents = [](uint32_t coords) {
        return [=](DBusMessageIter* it) { dbus_message_iter_append_basic(it, DBUS_TYPE_UINT32, &coords); };
    };
    // The slider is drawn at 32,139 297x17 in the form's pixels.
    EXPECT_EQ(ask(bus, decay, "org.a11y.atspi.Component", "GetExtents", extents(1)), "64,278 594x34");
    EXPECT_EQ(ask(bus, decay, "org.a11y.atspi.Component", "GetExtents", extents(0)), "164,328 594x34");
    EXPECT_EQ(ask(bus, frame, "org.a11y.atspi.Component", "GetExtents", extents(0)), "100,50 720x650");
    EXPECT_EQ(ask(bus, frame, "org.a11y.atspi.Component", "GetAccessibleAtPoint", point(64 + 297, 278 + 17, 1)), decay);
    EXPECT_EQ(ask(bus, frame, "org.a11y.atspi.Component", "GetAccessibleAtPoint", point(164 + 297, 328 + 17, 0)),
              decay);
    EXPECT_EQ(ask(bus, decay, "org.a11y.atspi.Component", "Contains", point(164 + 593, 328 + 33, 0)), "true");
    EXPECT_EQ(ask(bus, decay, "org.a11y.atspi.Component", "Contains", point(164 + 594, 328, 0)), "false");
}

}  // namespace
