// Parameters and bindings in forms: controls follow and drive their
// parameters, changes from outside are not echoed, gestures, the reset
// button, and the file format of parameters (round trips and refusals).
#include "form/Bindings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "host/value/Error.h"

namespace {

namespace fs = std::filesystem;
const fs::path Examples = fs::path(TOVRA_TESTDATA).parent_path().parent_path() / "examples";

using host::Variant;

Variant get(host::UserControl& c, std::string_view member)
{
    return host::invoke(c, host::idOfName(c.classInfo(), member), host::InvokeKind::Get);
}

void put(host::UserControl& c, std::string_view member, const Variant& v)
{
    host::invoke(c, host::idOfName(c.classInfo(), member), host::InvokeKind::Put, v);
}

// The reverb screen running, with every report of the bindings recorded.
struct ReverbForm : ::testing::Test {
    host::Runtime runtime;
    form::Form form{runtime, form::readFormFile((Examples / "reverb.form").string()), "reverb.form"};
    form::Bindings& b = *form.bindings();
    std::vector<std::string> sent;  // "decay 2" for a change, "touch decay 1" / "touch decay 0"

    ReverbForm()
    {
        b.changed = [this](size_t i, double v) {
            std::ostringstream s;
            s << b.parameters()[i].symbol << " " << v;
            sent.push_back(s.str());
        };
        b.touch = [this](size_t i, bool begin) {
            sent.push_back("touch " + b.parameters()[i].symbol + (begin ? " 1" : " 0"));
        };
        form.show();
    }

    size_t index(std::string_view symbol) { return *b.find(symbol); }
    host::UserControl& control(std::string_view name) { return *form.find(name); }
    std::string readout(std::string_view name) { return get(control(name), "ValueText").toString(); }
    void key(std::string_view name, int16_t code)
    {
        host::UserControl* slider = control(name).child("Slider11");
        runtime.keyPress(*slider, code);
    }
    // A click at the middle of an instance, through the form's pointer routing.
    void click(std::string_view name)
    {
        for (const auto& i : form.instances())
            if (i.name == name) {
                const int x = i.x + i.control->image().width() / 2, y = i.y + i.control->image().height() / 2;
                form.pointer(host::PointerAction::Move, 0, x, y);
                form.pointer(host::PointerAction::Down, 1, x, y);
                form.pointer(host::PointerAction::Up, 1, x, y);
            }
    }
};

TEST_F(ReverbForm, ReadOutsShowTheParametersInTheirFormatsAndShowingSendsNothing)
{
    EXPECT_EQ(readout("Size"), "50 %");
    EXPECT_EQ(readout("Decay"), "1.8 s");
    EXPECT_EQ(readout("PreDelay"), "20 ms");
    EXPECT_EQ(readout("Mix"), "30 %");
    EXPECT_EQ(get(control("Bypass"), "Down").toBoolean(), 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ReverbForm, KeysAndPutsDriveTheParameterOncePerNewValue)
{
    key("Mix", '+');
    key("Mix", '+');
    EXPECT_EQ(b.value(index("mix")), 32);
    EXPECT_EQ(readout("Mix"), "32 %");
    key("Mix", 'x');  // any other key reports an UpdateValue with no new value
    put(control("Mix"), "Value", Variant::Single(40));
    EXPECT_EQ(sent, (std::vector<std::string>{"mix 31", "mix 32", "mix 40"}));
}

TEST_F(ReverbForm, IntegerParametersSnapAndLogarithmicOnesMoveOverTheLogarithm)
{
    put(control("PreDelay"), "Value", Variant::Single(33.4f));
    EXPECT_EQ(b.value(index("predelay")), 33);
    EXPECT_EQ(readout("PreDelay"), "33 ms");

    // Decay runs from 0.1 to 10 s: the slider's middle is 1 s, and a key
    // steps a hundredth of the logarithmic way.
    EXPECT_FLOAT_EQ(get(control("Decay"), "Min").toSingle(), float(std::log(0.1)));
    EXPECT_FLOAT_EQ(get(control("Decay"), "Max").toSingle(), float(std::log(10.0)));
    put(control("Decay"), "Value", Variant::Single(0));
    EXPECT_NEAR(b.value(index("decay")), 1.0, 1e-6);
    EXPECT_EQ(readout("Decay"), "1.0 s");
    key("Decay", '+');
    EXPECT_NEAR(b.value(index("decay")), std::exp(std::log(100.0) / 100), 1e-3);
}

// The rule of echoes: a value from outside reaches the controls and is
// never sent back out, however the controls react to the put.
TEST_F(ReverbForm, ChangesFromOutsideAreNotEchoed)
{
    struct Case {
        const char* symbol;
        double value;
        double taken;
        const char* control;
        const char* readout;
    };
    const Case cases[] = {
        {"decay", 2.5, 2.5, "Decay", "2.5 s"},   {"size", 70.6, 71, "Size", "71 %"}, {"mix", 1000, 100, "Mix", "100 %"},
        {"predelay", -5, 0, "PreDelay", "0 ms"}, {"bypass", 1, 1, "Bypass", ""},     {"bypass", 0.2, 0, "Bypass", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.symbol);
        EXPECT_TRUE(b.set(index(c.symbol), c.value));
        EXPECT_DOUBLE_EQ(b.value(index(c.symbol)), c.taken);
        if (*c.readout)
            EXPECT_EQ(readout(c.control), c.readout);
        else
            EXPECT_EQ(get(control(c.control), "Down").toBoolean() != 0, c.taken == 1);
    }
    for (double bad : {NAN, INFINITY, -INFINITY}) EXPECT_FALSE(b.set(index("mix"), bad));
    EXPECT_FALSE(b.set(99, 1));
    EXPECT_EQ(b.value(index("mix")), 100);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ReverbForm, TheLatchingButtonIsTheToggleAndResetPutsTheDefaultsBack)
{
    click("Bypass");
    EXPECT_EQ(b.value(index("bypass")), 1);
    EXPECT_NE(get(control("Bypass"), "Down").toBoolean(), 0);
    put(control("Size"), "Value", Variant::Single(80));
    sent.clear();

    click("Reset");
    EXPECT_EQ(sent, (std::vector<std::string>{"size 50", "bypass 0"}));
    EXPECT_EQ(readout("Size"), "50 %");
    EXPECT_EQ(get(control("Bypass"), "Down").toBoolean(), 0);
}

TEST_F(ReverbForm, ADragIsOneGestureBracketedByTouch)
{
    const auto& size = form.instances()[2];
    ASSERT_EQ(size.name, "Size");
    host::UserControl& slider = *size.control->child("Slider11");
    int sx = 0, sy = 0;
    host::Desktop::origin(slider, sx, sy);
    const int x = size.x + sx + slider.image().width() / 2, y = size.y + sy + slider.image().height() / 2;
    b.beginGesture();
    form.pointer(host::PointerAction::Down, 1, x, y);
    form.pointer(host::PointerAction::Move, 1, x + 20, y);
    form.pointer(host::PointerAction::Move, 1, x + 40, y);
    form.pointer(host::PointerAction::Up, 1, x + 40, y);
    b.endGesture();
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.front(), "touch size 1");
    EXPECT_EQ(sent.back(), "touch size 0");
    for (size_t i = 1; i + 1 < sent.size(); ++i) EXPECT_TRUE(sent[i].starts_with("size ")) << sent[i];
    EXPECT_GT(b.value(index("size")), 50);
}

TEST_F(ReverbForm, SavingWritesTheParametersValuesAndTheBindings)
{
    b.set(index("decay"), 3.2);
    const std::string text = form::formText(form.save());
    const form::FormDescription again = form::parseForm(text, "saved.form");
    ASSERT_EQ(again.parameters.size(), 5u);
    EXPECT_DOUBLE_EQ(again.parameters[1].value, 3.2);
    EXPECT_DOUBLE_EQ(again.parameters[1].defaultValue, 1.8);
    EXPECT_EQ(again.controls[3].parameter, "decay");
    EXPECT_EQ(again.controls.back().action, "reset");
    host::Runtime other;
    form::Form reopened(other, again, "saved.form");
    EXPECT_EQ(get(*reopened.find("Decay"), "ValueText").toString(), "3.2 s");
}

TEST(Bindings, OutputsAndLabelsOnlyFollowAndEnumerationsReadOutTheirLabels)
{
    const std::string text = R"({"format": "tovra-form", "version": 1, "width": 6000, "height": 2000,
      "parameters": [
        {"symbol": "mode", "minimum": 0, "maximum": 2, "format": [
           {"value": 0, "label": "Room"}, {"value": 1, "label": "Hall"}, {"value": 2, "label": "Plate"}]},
        {"symbol": "level", "minimum": -60, "maximum": 0, "format": "%+.1f dB", "output": true}],
      "controls": [
        {"name": "Mode", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 0, "width": 4695, "height": 735,
         "parameter": "mode"},
        {"name": "Meter", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 800, "width": 4695, "height": 735,
         "parameter": "level"},
        {"name": "LevelText", "class": "TovraCtl.Label1", "left": 4800, "top": 800, "width": 1200, "height": 255,
         "parameter": "level"}]})";
    host::Runtime runtime;
    form::Form form(runtime, form::parseForm(text, "t.form"), "t.form");
    form::Bindings& b = *form.bindings();
    int sent = 0;
    b.changed = [&](size_t, double) { ++sent; };
    form.show();
    put(*form.find("Mode"), "Value", Variant::Single(1.4f));
    EXPECT_EQ(b.value(0), 1);
    EXPECT_EQ(get(*form.find("Mode"), "ValueText").toString(), "Hall");
    EXPECT_EQ(sent, 1);

    b.set(1, -12.25);
    EXPECT_EQ(get(*form.find("LevelText"), "Caption").toString(), "-12.2 dB");
    // On the slider's grid, a hundredth for a span of 60 (a meter's grid
    // is its parameter's, like any bound slider's).
    const float shown = get(*form.find("Meter"), "Value").toSingle();
    EXPECT_EQ(shown, -12.25f);
    put(*form.find("Meter"), "Value", Variant::Single(-3));  // the user cannot move a meter
    EXPECT_EQ(b.value(1), -12.25);
    EXPECT_EQ(get(*form.find("Meter"), "Value").toSingle(), shown);
    EXPECT_EQ(sent, 1);
}

// ---- The file format ----------------------------------------------------------------

const char* const Base = R"({"format": "tovra-form", "version": 1, "width": 6000, "height": 2000, %P
  "controls": [{"name": "A", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 0, "width": 4695,
                "height": 735 %C},
               {"name": "B", "class": "TovraCtl.Button1", "left": 0, "top": 800, "width": 1215,
                "height": 375 %B}]})";

std::string formWith(std::string_view parameters, std::string_view control = "", std::string_view button = "")
{
    std::string s = Base;
    s.replace(s.find("%P"), 2, parameters);
    s.replace(s.find("%C"), 2, control);
    s.replace(s.find("%B"), 2, button);
    return s;
}

TEST(FormParameters, RoundTripThroughTheWriter)
{
    const std::string text = formWith(
        R"("parameters": [{"symbol": "gain", "name": "Gain", "minimum": 0.001, "maximum": 2, "default": 1,
             "value": 0.5, "format": "%.2f", "scale": 100, "logarithmic": true},
           {"symbol": "on", "minimum": 0, "maximum": 1, "toggled": true},
           {"symbol": "type", "minimum": 0, "maximum": 3, "integer": true,
             "format": [{"value": 0, "label": "A \"quoted\""}, {"value": 3, "label": "B"}]}],)",
        R"(, "parameter": "gain")", R"(, "properties": {"ToggleFlag": true}, "parameter": "on")");
    const form::FormDescription d = form::parseForm(text, "p.form");
    const std::string written = form::formText(d);
    const form::FormDescription again = form::parseForm(written, "p.form");
    EXPECT_EQ(form::formText(again), written);
    ASSERT_EQ(again.parameters.size(), 3u);
    EXPECT_EQ(again.parameters[0].scale, 100);
    EXPECT_TRUE(again.parameters[0].logarithmic);
    EXPECT_EQ(again.parameters[1].name, "on");
    EXPECT_EQ(again.parameters[2].labels[0].label, "A \"quoted\"");
    EXPECT_EQ(form::formatParameter(again.parameters[0], 0.5), "50.00");
    EXPECT_EQ(form::formatParameter(again.parameters[1], 1), "on");
    EXPECT_EQ(form::formatParameter(again.parameters[2], 2), "2");
    EXPECT_EQ(again.controls[1].parameter, "on");
}

struct Refusal {
    const char* what;
    std::string parameters, control, button;
    const char* message;
};

TEST(FormParameters, BadParametersAndBindingsAreRefusedWithTheirPlace)
{
    const std::string ok = R"({"symbol": "x", "minimum": 0, "maximum": 1})";
    const Refusal cases[] = {
        {"not a list", R"("parameters": 3,)", "", "", "\"parameters\" must be an array, not a number"},
        {"no symbol", R"("parameters": [{"minimum": 0, "maximum": 1}],)", "", "",
         "parameters[0]: the field \"symbol\" is missing"},
        {"bad symbol", R"("parameters": [{"symbol": "a b", "minimum": 0, "maximum": 1}],)", "", "",
         "\"symbol\" must be a letter or _"},
        {"twice", "\"parameters\": [" + ok + ", " + ok + "],", "", "",
         "parameters[1] (\"x\"): the symbol is taken by parameters[0]"},
        {"empty range", R"("parameters": [{"symbol": "x", "minimum": 1, "maximum": 1}],)", "", "",
         "\"minimum\" 1 must be less than \"maximum\" 1"},
        {"log from 0", R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "logarithmic": true}],)", "", "",
         "a logarithmic parameter needs a \"minimum\" above 0, not 0"},
        {"default outside", R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "default": 2}],)", "", "",
         "parameters[0] (\"x\"): \"default\" 2 is outside 0 to 1"},
        {"integer not whole",
         R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 9, "value": 2.5, "integer": true}],)", "", "",
         "\"value\" 2.5 of an integer parameter must be whole"},
        {"format two numbers", R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "format": "%f %f"}],)", "",
         "", "a format writes exactly one number, not 2"},
        {"format string", R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "format": "%s"}],)", "", "",
         "a % must start one number"},
        {"format wide", R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "format": "%999f"}],)", "", "",
         "the width has more than two digits"},
        {"label outside",
         R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "format": [{"value": 5, "label": "L"}]}],)", "",
         "", "\"format\"[0]: \"value\" 5 is outside 0 to 1"},
        {"unknown field", R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "unit": "s"}],)", "", "",
         "unknown field \"unit\""},
        {"unbound symbol", "\"parameters\": [" + ok + "],", R"(, "parameter": "y")", "",
         "controls[0] (\"A\"): \"parameter\": no parameter \"y\" in \"parameters\""},
        {"push button bound", "\"parameters\": [" + ok + "],", "", R"(, "parameter": "x")",
         "a Button1 is bound only as a latching button"},
        {"bad action", "", "", R"(, "action": "explode")", "\"action\" must be \"reset\", not \"explode\""},
        {"reset on a slider", "", R"(, "action": "reset")", "", "only a push Button1 can reset the parameters"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            form::parseForm(formWith(c.parameters, c.control, c.button), "bad.form");
            ADD_FAILURE() << "accepted";
        } catch (const form::FormError& e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with("bad.form: ")) << e.what();
        }
    }
}

}  // namespace
