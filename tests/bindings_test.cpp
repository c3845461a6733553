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
// Both parent steps work on the text of the path alone: a TOVRA_TESTDATA of "R/tests/data" would
// give "R/examples". The disk is not consulted, so a trailing slash on the macro would use up one
// of the two steps.
const fs::path Examples = fs::path(TOVRA_TESTDATA).parent_path().parent_path() / "examples";

using host::Variant;

// Looks the member up by name in the class's own table and then invokes it by id, so the tests
// reach controls only through their published members.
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
    // The order of these members matters. They are built from top to bottom and destroyed from
    // bottom to top: the runtime must outlive the form built on it, b refers into the form, and
    // sent must exist before the callbacks that append to it.
    host::Runtime runtime;
    form::Form form{runtime, form::readFormFile((Examples / "reverb.form").string()), "reverb.form"};
    form::Bindings& b = *form.bindings();
    std::vector<std::string> sent;  // "decay 2" for a change, "touch decay 1" / "touch decay 0"
    // A default stream writes at most six significant digits and no trailing zeros, so 31.0 is
    // recorded as "mix 31". Small rounding noise in a value therefore does not show in the
    // recorded text.
    host::Connection changes = b.changed.connect([this](size_t i, double v) {
        std::ostringstream s;
        s << b.parameters()[i].symbol << " " << v;
        sent.push_back(s.str());
    });
    host::Connection touches = b.touch.connect(
        [this](size_t i, bool begin) { sent.push_back("touch " + b.parameters()[i].symbol + (begin ? " 1" : " 0")); });

    // Both callbacks are already connected when the form is shown, because members are initialised
    // before the constructor's body runs. Anything that showing sent out would thus be in the
    // record.
    ReverbForm() { form.show(); }

    // The symbol must be one that the form declares, as the result of find is dereferenced
    // directly. The same holds for the names given to control below.
    size_t index(std::string_view symbol) { return *b.find(symbol); }
    host::UserControl& control(std::string_view name) { return *form.find(name); }
    std::string readout(std::string_view name) { return get(control(name), "ValueText").toString(); }
    void key(std::string_view name, int16_t code)
    {
        // The key goes to the inner slider and not to the instance around it, so the change has to
        // travel outwards through the composite control before the bindings hear of it.
        host::UserControl* slider = control(name).child("Slider11");
        runtime.keyPress(*slider, code);
    }
    // A click at the middle of an instance, through the form's pointer routing.
    void click(std::string_view name)
    {
        for (const auto& i : form.instances())
            if (i.name == name) {
                // Instance positions and image sizes are both in pixels of the form, so half the
                // image added to the position gives the middle. A name that matches no instance
                // sends no event at all.
                const int x = i.x + i.control->image().width() / 2, y = i.y + i.control->image().height() / 2;
                // The pointer first moves there with no button held, then presses and releases at
                // the same point, the sequence a real mouse gives.
                form.pointer(host::PointerAction::Move, 0, x, y);
                form.pointer(host::PointerAction::Down, 1, x, y);
                form.pointer(host::PointerAction::Up, 1, x, y);
            }
    }
};

TEST_F(ReverbForm, ReadOutsShowTheParametersInTheirFormatsAndShowingSendsNothing)
{
    // These are the values stored in the example file, each written with its own parameter's
    // format. Editing reverb.form changes what this test and its neighbours expect.
    EXPECT_EQ(readout("Size"), "50 %");
    EXPECT_EQ(readout("Decay"), "1.8 s");
    EXPECT_EQ(readout("PreDelay"), "20 ms");
    EXPECT_EQ(readout("Mix"), "30 %");
    EXPECT_EQ(get(control("Bypass"), "Down").toBoolean(), 0);
    EXPECT_TRUE(sent.empty());
}

TEST_F(ReverbForm, KeysAndPutsDriveTheParameterOncePerNewValue)
{
    // Mix starts at 30 and a key moves it by one, so two presses give 31 and 32, each reported
    // separately.
    key("Mix", '+');
    key("Mix", '+');
    EXPECT_EQ(b.value(index("mix")), 32);
    EXPECT_EQ(readout("Mix"), "32 %");
    key("Mix", 'x');  // any other key reports an UpdateValue with no new value
    // A put on the control counts as a move by the user and is reported. A value given to the
    // bindings with set, as in the echo test, is not.
    put(control("Mix"), "Value", Variant::Single(40));
    EXPECT_EQ(sent, (std::vector<std::string>{"mix 31", "mix 32", "mix 40"}));
}

TEST_F(ReverbForm, IntegerParametersSnapAndLogarithmicOnesMoveOverTheLogarithm)
{
    // The parameter is an integer, so 33.4 is taken as 33, and the readout follows the value taken
    // and not the one put.
    put(control("PreDelay"), "Value", Variant::Single(33.4f));
    EXPECT_EQ(b.value(index("predelay")), 33);
    EXPECT_EQ(readout("PreDelay"), "33 ms");

    // Decay runs from 0.1 to 10 s: the slider's middle is 1 s, and a key
    // steps a hundredth of the logarithmic way.
    EXPECT_FLOAT_EQ(get(control("Decay"), "Min").toSingle(), float(std::log(0.1)));
    // The slider works in natural logarithms, from about -2.303 to 2.303. That is why the put of 0
    // below means exp(0), which is 1 s.
    EXPECT_FLOAT_EQ(get(control("Decay"), "Max").toSingle(), float(std::log(10.0)));
    put(control("Decay"), "Value", Variant::Single(0));
    EXPECT_NEAR(b.value(index("decay")), 1.0, 1e-6);
    EXPECT_EQ(readout("Decay"), "1.0 s");
    key("Decay", '+');
    // The whole way is log(10) - log(0.1) = log(100), about 4.605. A hundredth of it is 0.046, and
    // exp(0.046) is about 1.047 s. The tolerance is there because the slider's position is a
    // Single.
    EXPECT_NEAR(b.value(index("decay")), std::exp(std::log(100.0) / 100), 1e-3);
}

// The rule of echoes: a value from outside reaches the controls and is
// never sent back out, however the controls react to the put.
TEST_F(ReverbForm, ChangesFromOutsideAreNotEchoed)
{
    // One value from outside: value is what is handed in, taken what the parameter holds
    // afterwards. An empty readout marks a button, which is checked through its Down member
    // instead.
    struct Case {
        const char* symbol;
        double value;
        double taken;
        const char* control;
        const char* readout;
    };
    // The rows cover a value taken as it is, 70.6 rounded to 71, 1000 and -5 brought back to the
    // ends of their ranges, and a toggle at 0.2 falling to off.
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
    // A value that is not finite is refused and not clamped, and so is an index past the last
    // parameter. The check for 100 below leans on the mix row of the table, the last one to set
    // mix.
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
    // Drops the reports of the click on Bypass and of the put on Size, so that only those of the
    // reset are compared.
    sent.clear();

    click("Reset");
    // Only the parameters that stood away from their defaults report: size goes from 80 to 50 and
    // bypass from 1 to 0. The others already hold their defaults and stay silent.
    EXPECT_EQ(sent, (std::vector<std::string>{"size 50", "bypass 0"}));
    EXPECT_EQ(readout("Size"), "50 %");
    EXPECT_EQ(get(control("Bypass"), "Down").toBoolean(), 0);
}

TEST_F(ReverbForm, ADragIsOneGestureBracketedByTouch)
{
    // The instance is taken by its position in the file, and the assertion on its name stops the
    // test if the controls of reverb.form are reordered.
    const auto& size = form.instances()[2];
    ASSERT_EQ(size.name, "Size");
    host::UserControl& slider = *size.control->child("Slider11");
    int sx = 0, sy = 0;
    // The origin is the slider's offset inside its instance, so a point on the form is the
    // instance's position plus this offset plus a place within the slider.
    host::Desktop::origin(slider, sx, sy);
    const int x = size.x + sx + slider.image().width() / 2, y = size.y + sy + slider.image().height() / 2;
    // The gesture is opened without naming a parameter. Which one is touched shows only from the
    // pointer events that follow, yet its touch report must still come before its first change.
    b.beginGesture();
    form.pointer(host::PointerAction::Down, 1, x, y);
    form.pointer(host::PointerAction::Move, 1, x + 20, y);
    form.pointer(host::PointerAction::Move, 1, x + 40, y);
    form.pointer(host::PointerAction::Up, 1, x + 40, y);
    b.endGesture();
    // Four is the least a drag with two moves can give: the opening touch, a change for each move
    // and the closing touch.
    ASSERT_GE(sent.size(), 4u);
    EXPECT_EQ(sent.front(), "touch size 1");
    EXPECT_EQ(sent.back(), "touch size 0");
    // Checks everything between the first and last entries: no second touch and no change of
    // another parameter may slip into the gesture. Writing i + 1 < size avoids subtracting from an
    // unsigned size.
    for (size_t i = 1; i + 1 < sent.size(); ++i) EXPECT_TRUE(sent[i].starts_with("size ")) << sent[i];
    EXPECT_GT(b.value(index("size")), 50);
}

TEST_F(ReverbForm, SavingWritesTheParametersValuesAndTheBindings)
{
    // Setting a value leaves the default alone, so the saved text must carry both: 3.2 as the
    // value and 1.8 as the default.
    b.set(index("decay"), 3.2);
    const std::string text = form::formText(form.save());
    const form::FormDescription again = form::parseForm(text, "saved.form");
    ASSERT_EQ(again.parameters.size(), 5u);
    EXPECT_DOUBLE_EQ(again.parameters[1].value, 3.2);
    EXPECT_DOUBLE_EQ(again.parameters[1].defaultValue, 1.8);
    EXPECT_EQ(again.controls[3].parameter, "decay");
    EXPECT_EQ(again.controls.back().action, "reset");
    // The second form gets a runtime of its own and is never shown. Its readout must already be
    // right after construction, from the saved value.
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
    // Counting starts before the form is shown, so the single count expected below also proves
    // that showing sends nothing.
    const host::Connection counted = b.changed.connect([&](size_t, double) { ++sent; });
    form.show();
    put(*form.find("Mode"), "Value", Variant::Single(1.4f));
    EXPECT_EQ(b.value(0), 1);
    EXPECT_EQ(get(*form.find("Mode"), "ValueText").toString(), "Hall");
    EXPECT_EQ(sent, 1);

    // Parameters are numbered in the order of the file, so 1 is level. The two controls bound to
    // it must both follow the one call.
    b.set(1, -12.25);
    // -12.25 has an exact binary form and lies halfway between two tenths, and the usual printf
    // rounding takes the even digit: -12.2, not -12.3.
    EXPECT_EQ(get(*form.find("LevelText"), "Caption").toString(), "-12.2 dB");
    // On the slider's grid, a hundredth for a span of 60 (a meter's grid
    // is its parameter's, like any bound slider's).
    const float shown = get(*form.find("Meter"), "Value").toSingle();
    EXPECT_EQ(shown, -12.25f);
    put(*form.find("Meter"), "Value", Variant::Single(-3));  // the user cannot move a meter
    EXPECT_EQ(b.value(1), -12.25);
    EXPECT_EQ(get(*form.find("Meter"), "Value").toSingle(), shown);
    // Still the one report from the put on Mode: neither the value from outside nor the refused
    // put on the meter was sent.
    EXPECT_EQ(sent, 1);
}

// ---- Every kind of parameter on a slider -----------------------------------------------

// A form of one parameter per test, each bound to a DSPSlider1 "S" (and a
// latching Button1 "T" for a toggle), running, with its changes recorded.
struct OneParameter {
    host::Runtime runtime;
    form::Form form;
    form::Bindings& b;
    std::vector<double> sent;
    host::Connection changes;

    // The argument is the JSON object of one parameter, whose symbol must be "p", since both
    // controls are bound to that name. The button needs ToggleFlag because only a latching Button1
    // can be bound to a parameter.
    explicit OneParameter(const std::string& parameter, bool toggle = false)
        : form(runtime,
               form::parseForm(
                   R"({"format": "tovra-form", "version": 1, "width": 6000, "height": 2000, "parameters": [)" +
                       parameter +
                       R"(], "controls": [{"name": "S", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 0,
                       "width": 4695, "height": 735, "parameter": "p"})" +
                       (toggle ? R"(, {"name": "T", "class": "TovraCtl.Button1", "left": 0, "top": 900, "width": 1215,
                       "height": 375, "parameter": "p", "properties": {"ToggleFlag": true}})"
                               : "") +
                       "]}",
                   "one.form"),
               "one.form"),
          b(*form.bindings())
    {
        // Connected before the form is shown, so a value sent by showing would be recorded and
        // break the tests that expect an empty or exact list.
        changes = b.changed.connect([this](size_t, double v) { sent.push_back(v); });
        form.show();
    }

    host::UserControl& S() { return *form.find("S"); }
    std::string readout() { return get(S(), "ValueText").toString(); }
    // The slider's position in its own space, which need not be the parameter's value: for the
    // toggle from 1e308 to 1.7e308 it is 1 when the value is 1.7e308.
    float place() { return get(S(), "Value").toSingle(); }
    void key(int16_t code) { runtime.keyPress(*S().child("Slider11"), code); }
    // A press on the slider's track, a move by `dx` pixels and a release.
    void drag(int dx)
    {
        host::UserControl& slider = *S().child("Slider11");
        int x = 0, y = 0;
        // The origin alone is enough here, without an instance position as in the reverb drag,
        // because the form places S at left 0 and top 0.
        host::Desktop::origin(slider, x, y);
        x += 20;
        y += slider.image().height() / 2;
        runtime.desktop().advance(1000);  // no double click with the press before
        form.pointer(host::PointerAction::Move, 0, x, y);
        form.pointer(host::PointerAction::Down, 1, x, y);
        // The whole distance is covered in one move, so a drag causes at most one step of change.
        // What counts is the distance from the press, not the place pressed: a drag of 0 pixels
        // leaves the value where it was.
        form.pointer(host::PointerAction::Move, 1, x + dx, y);
        form.pointer(host::PointerAction::Up, 1, x + dx, y);
    }
    // A click at the middle of a control, through the form's pointer routing.
    void click(host::UserControl& c)
    {
        // The control is found by its address, because callers hold a reference and the position
        // is kept in the instance.
        for (const auto& i : form.instances())
            if (i.control.get() == &c) {
                const int x = i.x + c.image().width() / 2, y = i.y + c.image().height() / 2;
                runtime.desktop().advance(1000);
                form.pointer(host::PointerAction::Move, 0, x, y);
                form.pointer(host::PointerAction::Down, 1, x, y);
                form.pointer(host::PointerAction::Up, 1, x, y);
            }
    }
    // The pixels of the slider's track: a drag across them runs Min to Max.
    int track()
    {
        host::UserControl& slider = *S().child("Slider11");
        // The travel is the image's width less one and a half times its height. An image of 200 by
        // 20 pixels would leave 200 - 30 = 170.
        return slider.image().width() - int(std::lround(slider.image().height() * 1.5));
    }
};

// mda Combo's Model: seven labelled values between 0 and 1.
const char* const ComboModel = R"js({"symbol": "p", "minimum": 0, "maximum": 1, "default": 1, "format": [
    {"value": 0.16666666, "label": "Tradtional speaker simulator"}, {"value": 0, "label": "D.I."},
    {"value": 0.33333333, "label": "Small radio speaker"}, {"value": 0.5, "label": "Small combo (close mic)"},
    {"value": 0.66666666, "label": "Small combo (far mic)"}, {"value": 0.833333333, "label": "Large stack (front mic)"},
    {"value": 1, "label": "Large stack (side mic)"}]})js";

TEST(BoundSliders, AnEnumerationOverFractionsReachesEveryLabelByKeysAndByDrag)
{
    OneParameter f(ComboModel);
    // Sorted by value, while the parameter lists its entries in another order, with 0.16666666
    // ahead of 0. Stepping has to follow the values and not the order of the file.
    const std::vector<std::pair<double, std::string>> labels = {{0, "D.I."},
                                                                {0.16666666, "Tradtional speaker simulator"},
                                                                {0.33333333, "Small radio speaker"},
                                                                {0.5, "Small combo (close mic)"},
                                                                {0.66666666, "Small combo (far mic)"},
                                                                {0.833333333, "Large stack (front mic)"},
                                                                {1, "Large stack (side mic)"}};
    EXPECT_EQ(f.readout(), "Large stack (side mic)");
    // The default is the last label, number 6, so the first key down must land on number 5. The
    // index is signed so that the loop can end below 0.
    for (int i = 5; i >= 0; --i) {
        f.key('-');
        // Compared exactly: the parameter must hold the label's own number as written in the file,
        // not one worked out from the slider's Single position.
        EXPECT_EQ(f.b.value(0), labels[size_t(i)].first) << i;
        EXPECT_EQ(f.readout(), labels[size_t(i)].second);
    }
    for (size_t i = 1; i < labels.size(); ++i) {
        f.key('+');
        EXPECT_EQ(f.b.value(0), labels[i].first) << i;
    }
    // A drag of k sevenths of the track from the first label lands on label k.
    for (size_t k = 0; k < labels.size(); ++k) {
        // Drags are relative, so each one has to begin from the first label again. The set is a
        // change from outside and moves the slider back to it.
        f.b.set(0, 0);
        // Seven labels have six gaps, so label k lies k/6 of the way along. On a track of 170
        // pixels, label 3 would be a drag of 85.
        f.drag(int(std::lround(double(f.track()) * double(k) / 6)));
        EXPECT_EQ(f.b.value(0), labels[k].first) << k;
        EXPECT_EQ(f.readout(), labels[k].second);
    }
}

// A slider bound to a plain parameter takes its grid: Mix from 0 to 1 shown
// in percent stands at 0.3 and moves by hundredths; Decay from 0.1 to 10 s
// moves by tenths, not in whole seconds.
TEST(BoundSliders, APlainParameterGivesItsGridToTheSlider)
{
    OneParameter mix(R"({"symbol": "p", "minimum": 0, "maximum": 1, "default": 0.3, "format": "%.0f %%",
                         "scale": 100})");
    EXPECT_EQ(mix.readout(), "30 %");
    EXPECT_EQ(mix.place(), 0.3f);  // not snapped to 0
    mix.key('+');
    // Exact equality with the double 0.31, which a Single cannot hold: the position is brought
    // back to the parameter's grid in doubles before it is stored.
    EXPECT_EQ(mix.b.value(0), 0.31);
    EXPECT_EQ(mix.readout(), "31 %");
    // A drag of three pixels must move the value, but by less than four hundredths. This catches
    // both a grid too coarse to react and a jump to the place pressed.
    mix.drag(3);
    EXPECT_GT(mix.b.value(0), 0.31);
    EXPECT_LT(mix.b.value(0), 0.35);

    OneParameter decay(R"({"symbol": "p", "minimum": 0.1, "maximum": 10, "default": 1.8, "format": "%.1f s"})");
    decay.key('+');
    EXPECT_EQ(decay.b.value(0), 1.9);
    EXPECT_EQ(decay.readout(), "1.9 s");
    EXPECT_EQ(decay.sent, (std::vector<double>{1.9}));
}

// The ends of the doubles: a toggle's midpoint does not overflow, and a slider
// over a range no Single holds works in a normalised space.
TEST(BoundSliders, ExtremeRangesWorkWithoutOverflow)
{
    // Adding the two ends gives 2.7e308, above the largest double of about 1.8e308, so a midpoint
    // taken as half of their sum would be infinite.
    OneParameter toggle(R"({"symbol": "p", "minimum": 1e308, "maximum": 1.7e308, "toggled": true})", true);
    host::UserControl& button = *toggle.form.find("T");
    EXPECT_TRUE(toggle.b.set(0, 1.7e308));
    EXPECT_EQ(toggle.b.value(0), 1.7e308);
    EXPECT_NE(get(button, "Down").toBoolean(), 0);
    EXPECT_EQ(toggle.place(), 1);
    // The toggle was just set to its upper end, so the first click takes it down, the second up
    // and the third down again.
    for (double expected : {1e308, 1.7e308, 1e308}) {
        toggle.click(button);
        EXPECT_EQ(toggle.b.value(0), expected);
    }

    // The largest Single is about 3.4e38, so these ends would become infinite if they were put on
    // the slider as they are. Each member read below must be finite.
    OneParameter wide(R"({"symbol": "p", "minimum": -1e300, "maximum": 1e300, "default": 0, "format": "%g"})");
    for (const char* member : {"Min", "Max", "Gran", "Step1", "Step10", "Value"})
        EXPECT_TRUE(std::isfinite(get(wide.S(), member).toSingle())) << member;
    EXPECT_EQ(wide.readout(), "0");
    wide.drag(40);
    ASSERT_EQ(wide.sent.size(), 1u);
    // The lower bound is half a hundredth of the span of 2e300, so the drag must really have
    // moved, and the upper one shows that it did not run to the end.
    EXPECT_GT(wide.b.value(0), 1e298);
    EXPECT_LT(wide.b.value(0), 1e300);
    wide.key('-');
    EXPECT_LT(wide.b.value(0), wide.sent[0]);
    EXPECT_TRUE(wide.b.set(0, -1e300));
    // The end of the range is reached exactly, with nothing lost on the way through the slider's
    // own space.
    EXPECT_EQ(wide.readout(), "-1e+300");
}

// A parameter given in fractions of the sample rate runs in Hz at the
// bindings' rate, and is saved in fractions again.
TEST(BoundSliders, SampleRateParametersRunInHz)
{
    OneParameter band(R"({"symbol": "p", "minimum": 0.0001, "maximum": 0.49, "default": 0.25, "format": "%.0f Hz",
                          "logarithmic": true, "sampleRate": true})");
    EXPECT_EQ(band.b.sampleRate(), form::DefaultSampleRate);
    // The default of 0.25 is a fraction of the rate: 0.25 × 48000 = 12000 Hz.
    EXPECT_EQ(band.readout(), "12000 Hz");
    // A new rate keeps the fractions and moves the values: 0.25 × 44100 = 11025 and 0.49 × 44100 =
    // 21609. It counts as a change from outside, so nothing is sent.
    EXPECT_TRUE(band.b.setSampleRate(44100));
    EXPECT_EQ(band.b.value(0), 11025);
    EXPECT_EQ(band.readout(), "11025 Hz");
    EXPECT_DOUBLE_EQ(band.b.parameters()[0].maximum, 21609);
    EXPECT_TRUE(band.sent.empty());
    EXPECT_TRUE(band.b.set(0, 1000));  // Hz from the host: within range, taken as it is
    EXPECT_EQ(band.readout(), "1000 Hz");
    band.key('+');
    ASSERT_EQ(band.sent.size(), 1u);
    // A hundredth of the logarithmic way from 0.0001 to 0.49 is a factor of about 1.09, which
    // takes 1000 Hz to about 1089. The bounds leave room around that.
    EXPECT_GT(band.sent[0], 1000);
    EXPECT_LT(band.sent[0], 1200);
    // A refused rate must leave the one in force untouched: the saved value below is still
    // reckoned at 44100.
    for (double bad : {0.0, -1.0, double(NAN), 1e9}) EXPECT_FALSE(band.b.setSampleRate(bad));

    const form::FormDescription saved = band.form.save();
    // The range and the default come back exactly as they were given, without the rounding that
    // multiplying by the rate and dividing again could bring. Only the value is compared with a
    // tolerance.
    EXPECT_EQ(saved.parameters[0].minimum, 0.0001);
    EXPECT_EQ(saved.parameters[0].maximum, 0.49);
    EXPECT_EQ(saved.parameters[0].defaultValue, 0.25);
    EXPECT_NEAR(saved.parameters[0].value, band.sent[0] / 44100, 1e-12);
    EXPECT_NO_THROW(form::parseForm(form::formText(saved), "saved.form"));
}

TEST(BoundSliders, PointsAreReadOutAtTheirValuesAndAMeterStaysSilentAtItsMinimum)
{
    OneParameter tuna(R"({"symbol": "p", "minimum": -128, "maximum": 8000, "default": 0, "format": "%.0f Hz",
                          "integer": true, "points": [{"value": 0, "label": "auto"}, {"value": 440, "label": "A4"}]})");
    EXPECT_EQ(tuna.readout(), "auto");
    // One key moves this parameter by 1, the step of an integer, although a hundredth of its span
    // would be about 81. A point labels its own value alone, so 1 is written with the format
    // again.
    tuna.key('+');
    EXPECT_EQ(tuna.readout(), "1 Hz");
    tuna.b.set(0, 440);
    EXPECT_EQ(tuna.readout(), "A4");

    OneParameter meter(R"({"symbol": "p", "minimum": -100, "maximum": 0, "default": -20, "format": "%.1f dB",
                           "output": true})");
    // An output takes minus infinity as its minimum, as silence on a level in dB would give, while
    // the same value is refused for the input parameter in the echo test. NaN is refused for both.
    EXPECT_TRUE(meter.b.set(0, -INFINITY));
    EXPECT_EQ(meter.b.value(0), -100);
    EXPECT_EQ(meter.readout(), "-100.0 dB");
    EXPECT_TRUE(meter.b.set(0, -0.01));
    // Printed with one decimal, -0.01 would read "-0.0"; the sign of a value that rounds to zero
    // is dropped.
    EXPECT_EQ(meter.readout(), "0.0 dB");
    EXPECT_FALSE(meter.b.set(0, NAN));
}

// ---- The file format ----------------------------------------------------------------

const char* const Base = R"({"format": "tovra-form", "version": 1, "width": 6000, "height": 2000, %P
  "controls": [{"name": "A", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 0, "width": 4695,
                "height": 735 %C},
               {"name": "B", "class": "TovraCtl.Button1", "left": 0, "top": 800, "width": 1215,
                "height": 375 %B}]})";

// Fills the three markers of Base. The parameters text must end with a comma, as "controls"
// follows it, and the other two must begin with one. Left empty, each still gives valid JSON.
std::string formWith(std::string_view parameters, std::string_view control = "", std::string_view button = "")
{
    std::string s = Base;
    // The parameters go in first and stand ahead of the other markers, so their text must not hold
    // "%C" or "%B", or the next search would stop inside it.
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
             "format": [{"value": 0, "label": "A \"quoted\""}, {"value": 3, "label": "B"}]},
           {"symbol": "band", "minimum": 0.0001, "maximum": 0.49, "default": 0.25, "format": "%.0f Hz",
             "points": [{"value": 0.0001, "label": "lowest"}], "logarithmic": true, "sampleRate": true}],)",
        R"(, "parameter": "gain")", R"(, "properties": {"ToggleFlag": true}, "parameter": "on")");
    const form::FormDescription d = form::parseForm(text, "p.form");
    const std::string written = form::formText(d);
    const form::FormDescription again = form::parseForm(written, "p.form");
    // The writer's output is compared with itself after a second reading, not with the text above,
    // whose layout and omitted fields the writer need not reproduce.
    EXPECT_EQ(form::formText(again), written);
    ASSERT_EQ(again.parameters.size(), 4u);
    EXPECT_TRUE(again.parameters[3].sampleRate);
    ASSERT_EQ(again.parameters[3].points.size(), 1u);
    EXPECT_EQ(again.parameters[3].points[0].label, "lowest");
    EXPECT_EQ(again.parameters[0].scale, 100);
    EXPECT_TRUE(again.parameters[0].logarithmic);
    // No name was given for this parameter, so its symbol stands in.
    EXPECT_EQ(again.parameters[1].name, "on");
    EXPECT_EQ(again.parameters[2].labels[0].label, "A \"quoted\"");
    // The scale applies only to the text: 0.5 × 100 is written as "50.00" while the value stays
    // 0.5.
    EXPECT_EQ(form::formatParameter(again.parameters[0], 0.5), "50.00");
    EXPECT_EQ(form::formatParameter(again.parameters[1], 1), "on");
    // Only 0 and 3 have labels, so 2 is written as a plain number.
    EXPECT_EQ(form::formatParameter(again.parameters[2], 2), "2");
    EXPECT_EQ(again.controls[1].parameter, "on");
}

// One form that must be refused: the three strings are the arguments of formWith, and message is a
// part of the error text that must appear.
struct Refusal {
    const char* what;
    std::string parameters, control, button;
    const char* message;
};

TEST(FormParameters, BadParametersAndBindingsAreRefusedWithTheirPlace)
{
    // A valid parameter for the rows whose mistake lies elsewhere, so that the error named is the
    // one under test.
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
        {"point outside",
         R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "points": [{"value": 2, "label": "L"}]}],)", "",
         "", "\"points\"[0]: \"value\" 2 is outside 0 to 1"},
        {"points not a list", R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "points": 3}],)", "", "",
         "\"points\" must be a list of labelled values, not a number"},
        {"points of an enumeration",
         R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 1, "format": [{"value": 0, "label": "A"}],
             "points": [{"value": 1, "label": "B"}]}],)",
         "", "", "an enumeration labels its values in \"format\" alone"},
        {"a sample rate's fraction too wide",
         R"("parameters": [{"symbol": "x", "minimum": 0, "maximum": 5000, "sampleRate": true}],)", "", "",
         "in fractions of the sample rate needs its range within -1000 to 1000"},
        {"unbound symbol", "\"parameters\": [" + ok + "],", R"(, "parameter": "y")", "",
         "controls[0] (\"A\"): \"parameter\": no parameter \"y\" in \"parameters\""},
        {"push button bound", "\"parameters\": [" + ok + "],", "", R"(, "parameter": "x")",
         "a Button1 is bound only as a latching button"},
        {"bad action", "", "", R"(, "action": "explode")",
         "\"action\" must be \"reset\" or \"page N\" (N from 1 to 100000), not \"explode\""},
        {"reset on a slider", "", R"(, "action": "reset")", "", "only a push Button1 can reset the parameters"},
        {"page 0", "", "", R"(, "properties": {"ToggleFlag": true}, "action": "page 0")", "not \"page 0\""},
        {"page with a leading zero", "", "", R"(, "properties": {"ToggleFlag": true}, "action": "page 02")",
         "not \"page 02\""},
        {"page past the last", "", "", R"(, "properties": {"ToggleFlag": true}, "action": "page 100001")",
         "not \"page 100001\""},
        {"page on a push button", "", "", R"(, "action": "page 2")", "only a latching Button1 shows a page"},
        {"page on a slider", "", R"(, "action": "page 2")", "", "only a latching Button1 shows a page"},
        {"page button bound", "\"parameters\": [" + ok + "],", "",
         R"(, "properties": {"ToggleFlag": true}, "action": "page 2", "parameter": "x")",
         "a page button shows a page; it is not bound to \"parameter\""},
        {"page not whole", "", R"(, "page": 1.5)", "", "\"page\" must be a whole number from 1 to 100000, not 1.5"},
        {"page 0 of a control", "", R"(, "page": 0)", "", "\"page\" must be a whole number from 1 to 100000, not 0"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            form::parseForm(formWith(c.parameters, c.control, c.button), "bad.form");
            // Reached only if the parser threw nothing. It records the failure without leaving the
            // loop, so the remaining rows are still tried.
            ADD_FAILURE() << "accepted";
        } catch (const form::FormError& e) {
            // The message is searched for anywhere in the text, since the place of the mistake may
            // come before it. The file name handed to the parser must open every message.
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
            EXPECT_TRUE(std::string(e.what()).starts_with("bad.form: ")) << e.what();
        }
    }
}

}  // namespace
