// The screen core (form/Screen.h) without a display: its damage, its frame at
// a scale within the surface budget, input routing and the screen's keys,
// the message box's look and behaviour, and its icon.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "ctl/TovraCtl.h"
#include "ctl/TovraCtlServer.h"
#include "form/Bindings.h"
#include "form/Damage.h"
#include "form/MessageBox.h"
#include "form/Scale.h"
#include "form/Screen.h"
#include "host/com/Library.h"
#include "host/gfx/Picture.h"
#include "host/runtime/Compose.h"
#include "host/runtime/Dispatch.h"

namespace {

using form::Input;
using form::Key;
using host::Bitmap;
using host::Rect;

const std::string Examples = (std::filesystem::path(__FILE__).parent_path().parent_path() / "examples").string();

const host::ClassInfo& panelClass() { return *TovraCtl::findClass("TovraCtl.TovraPanel"); }

// A screen shown and presented once into a frame of the test's own.
struct Shown {
    form::Screen& screen;
    Bitmap frame;
    std::vector<Rect> pushed;
    explicit Shown(form::Screen& s, const std::string& resources = "") : screen(s)
    {
        screen.chooseScale(nullptr, resources);
        screen.show();
        frame = Bitmap(screen.width(), screen.height(), 0);
        present(true);
    }
    // What this present pushed, in pixels of the frame.
    const std::vector<Rect>& present(bool all = false)
    {
        screen.present(host::PixelView::of(frame), all, pushed);
        return pushed;
    }
};

// Where a window lies on the form, pixels.
Rect placeOf(form::Screen& s, const host::UserControl& w)
{
    int x = 0, y = 0;
    int64_t px = 0, py = 0;
    host::Desktop::origin(w, x, y);
    s.runtime().desktop().placeOf(w, px, py);
    return {int(px) + x, int(py) + y, int(px) + x + w.image().width(), int(py) + y + w.image().height()};
}

bool within(const Rect& inner, const Rect& outer)
{
    const Rect i = inner.intersected(outer);
    return i.width() == inner.width() && i.height() == inner.height();
}

// ---- Damage -----------------------------------------------------------------------------

TEST(Damage, RectanglesHeldByAnotherAreLeftOutAndManyBecomeOne)
{
    std::vector<Rect> list;
    form::addRect(list, {0, 0, 10, 10});
    form::addRect(list, {2, 2, 5, 5});  // inside the first
    form::addRect(list, {});            // empty
    EXPECT_EQ(list.size(), 1u);
    form::addRect(list, {20, 0, 30, 10});
    form::addRect(list, {22, 2, 25, 5});
    form::addRect(list, {-5, -5, 40, 40});  // holds both
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].right, 40);
    list.clear();
    for (int i = 0; i < 40; ++i) form::addRect(list, {i * 10, 0, i * 10 + 5, 5});
    ASSERT_EQ(list.size(), 8u);  // 33 became one, then seven more
    EXPECT_EQ(list[0].left, 0);
    EXPECT_EQ(list[0].right, 325);
}

// Input and values from outside damage only where windows were drawn on,
// and what the frame then shows is the form composed afresh.
TEST(ScreenDamage, InputAndValuesDamageOnlyTheWindowsTheyDrawOn)
{
    form::Screen screen(form::readFormFile(Examples + "/reverb.form"), "reverb.form");
    Shown shown(screen);
    EXPECT_EQ(shown.pushed.size(), 1u);  // the first picture: all of it
    EXPECT_TRUE(shown.present().empty()) << "nothing changed";
    EXPECT_FALSE(screen.changed());

    const host::UserControl& mix = *screen.form().find("Mix");
    const Rect mixPlace = placeOf(screen, mix);
    form::Bindings& b = *screen.bindings();
    ASSERT_TRUE(b.set(*b.find("mix"), 70));
    EXPECT_TRUE(screen.changed());
    ASSERT_FALSE(shown.present().empty());
    for (const Rect& r : shown.pushed) EXPECT_TRUE(within(r, mixPlace)) << r.left << "," << r.top;
    EXPECT_EQ(screen.differences(host::PixelView::of(shown.frame)), 0);

    // A drag on the Mix slider: each picture is of the slider and its read-out.
    const host::UserControl& slider = *mix.child("Slider11");
    const Rect track = placeOf(screen, slider);
    const int y = (track.top + track.bottom) / 2;
    screen.input(Input::move(track.left + 20, y));
    screen.input(Input::press(1, track.left + 20, y));
    for (int x = track.left + 20; x < track.right - 20; x += 17) {
        screen.input(Input::move(x, y));
        screen.idle(true);
        for (const Rect& r : shown.present()) EXPECT_TRUE(within(r, mixPlace)) << r.left << "," << r.top;
        EXPECT_EQ(screen.differences(host::PixelView::of(shown.frame)), 0) << x;
    }
    screen.input(Input::release(1, track.right - 20, y));
    shown.present();
    EXPECT_EQ(screen.differences(host::PixelView::of(shown.frame)), 0);
}

// ---- The scale and the frame ---------------------------------------------------------------

TEST(Scale, OneReaderOfWhatTheDesktopSays)
{
    struct Case {
        double asked;
        const char* gdk;
        const char* resources;
        int scale;
    };
    const Case cases[] = {
        {2, "3", "Xft.dpi:\t288\n", 2},    // asked first
        {1.4, nullptr, "", 1},             // rounded
        {2.6, nullptr, "", 3},             //
        {9, nullptr, "", form::MaxScale},  // one limit
        {NAN, "3", "", 3},                 // no factor: GDK_SCALE
        {0, "2x", "Xft.dpi: 192\n", 2},    // not a whole number: the resources
        {0, "0", "", 1},                   //
        {0, nullptr, "Xft.antialias: 1\nXft.dpi:\t288\n", 3},
        {0, nullptr, "Xft.dpi: 144\n", 1},  // below 2
        {0, nullptr, "Xft.dpi: 960\n", form::MaxScale},
        {0, nullptr, "Other.Xft.dpi: 192\n", 1},  // not the key at the start of a line
        {0, nullptr, "", 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(form::desktopScale(c.asked, c.gdk, c.resources), c.scale)
            << c.asked << " " << (c.gdk ? c.gdk : "-") << " " << c.resources;
    EXPECT_EQ(form::floorDiv(-1, 2), -1);
    EXPECT_EQ(form::floorDiv(-2, 2), -1);
    EXPECT_EQ(form::floorDiv(3, 2), 1);
}

// A 3000 × 2000-pixel form at scale 4 would hold 96 Mi pixels of frame: the
// screen lowers the scale to what fits beside its surfaces, and says so.
TEST(Scale, TheFrameCountsInTheSurfaceBudget)
{
    const form::FormDescription big = form::parseForm(
        R"({"format": "tovra-form", "version": 1, "width": 45000, "height": 30000, "controls": []})", "big.form");
    form::Screen screen(big, "big.form");
    std::vector<std::string> warnings;
    const host::Connection c = screen.warned.connect([&](const std::string& m) { warnings.push_back(m); });
    screen.askScale(8);
    screen.chooseScale(nullptr, "");
    EXPECT_EQ(screen.scale(), 3);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("shown at scale 3"), std::string::npos) << warnings[0];
    const host::Runtime& runtime = screen.runtime();
    EXPECT_LE(runtime.surfacePixels(), runtime.surfacePixelLimit());
    EXPECT_GE(runtime.surfacePixels(), form::framePixels(3000, 2000, 3));
    EXPECT_EQ(form::fittingScale(3000, 2000, 4, form::framePixels(3000, 2000, 2)), 2);
    EXPECT_EQ(form::fittingScale(3000, 2000, 4, 0), 1);

    // Once the frame holds its pixels, a window past what is left is refused.
    EXPECT_THROW(screen.runtime().create(*TovraCtl::findClass("TovraCtl.Label1"), "l", 15 * 4000, 15 * 4000),
                 host::Error);
}

TEST(Scale, APictureAtAScaleIsTheFormWithEveryPixelABlock)
{
    form::Screen one(panelClass()), two(panelClass());
    Shown a(one), b(two, "Xft.dpi: 192\n");
    ASSERT_EQ(two.scale(), 2);
    ASSERT_EQ(b.frame.width(), a.frame.width() * 2);
    for (int y = 0; y < b.frame.height(); y += 7)
        for (int x = 0; x < b.frame.width(); x += 5) ASSERT_EQ(b.frame.pixel(x, y), a.frame.pixel(x / 2, y / 2));
    // Input in pixels of the frame reaches the form at half: Tab to Slider11, a
    // press on its track at 2× moves it as one at 1× does.
    const host::UserControl& s1 = *one.form().find("TovraPanel1")->child("Slider11");
    const Rect t = placeOf(one, s1);
    one.input(Input::press(1, t.left + 30, t.top + 8));
    two.input(Input::press(1, 2 * (t.left + 30), 2 * (t.top + 8)));
    one.input(Input::release(1, t.left + 30, t.top + 8));
    two.input(Input::release(1, 2 * (t.left + 30), 2 * (t.top + 8)));
    a.present();
    b.present();
    for (int y = 0; y < b.frame.height(); y += 3)
        for (int x = 0; x < b.frame.width(); x += 3) ASSERT_EQ(b.frame.pixel(x, y), a.frame.pixel(x / 2, y / 2));
}

// ---- Input ------------------------------------------------------------------------------

TEST(ScreenInput, TheScreensKeysFirstThenTheFocusedControl)
{
    form::Screen screen(form::readFormFile(Examples + "/reverb.form"), "reverb.form");
    Shown shown(screen);
    host::Desktop& desktop = screen.runtime().desktop();
    std::vector<host::UserControl*> focus;
    const host::Connection c = screen.focusChanged.connect([&](host::UserControl* w) { focus.push_back(w); });
    EXPECT_TRUE(screen.input(Input::typed(Key::Tab, 9)));
    ASSERT_NE(desktop.focus(), nullptr);
    host::UserControl* first = desktop.focus();
    EXPECT_TRUE(screen.input(Input::typed(Key::Tab, 9)));
    EXPECT_TRUE(screen.input(Input::typed(Key::Tab, 9, form::mod::Shift)));
    EXPECT_EQ(desktop.focus(), first);
    EXPECT_EQ(focus.size(), 3u);
    // A key that the focused slider does nothing with is the host's, and so
    // is the wheel away from a bound slider.
    EXPECT_FALSE(screen.input(Input::typed(Key::Space, 32)));
    EXPECT_FALSE(screen.input(Input::typed(Key::Char, 'a')));
    EXPECT_FALSE(screen.input(Input{Input::Kind::Wheel, 0, 10, 10, 0, 1, {}, 0}));
    // One the focused slider takes steps it.
    const double before = screen.bindings()->value(*screen.bindings()->find("size"));
    EXPECT_TRUE(screen.input(Input::typed(Key::Char, '+')));
    EXPECT_GT(screen.bindings()->value(*screen.bindings()->find("size")), before);
    // The screen's keys: Tab both ways, and the bound slider's steps, ends and edit field.
    std::vector<std::pair<Key, uint8_t>> rows;
    for (const form::ScreenKey& k : form::screenKeys()) rows.emplace_back(k.key, k.modifiers);
    for (const Key k : {Key::Left, Key::Right, Key::Up, Key::Down, Key::PageUp, Key::PageDown, Key::Home, Key::End,
                        Key::Return, Key::Tab})
        EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<Key, uint8_t>{k, 0}), rows.end()) << int(k);
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<Key, uint8_t>{Key::Tab, form::mod::Shift}), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), std::pair<Key, uint8_t>{Key::Space, 0}), rows.end());
}

// Space at a latching button is the click of the mouse (as Space toggles a
// toggle button): it flips, its parameter follows, and the key is the
// screen's; Enter there raises Click only, as the button takes it. At any
// other control Space goes on to the control.
TEST(ScreenInput, SpaceClicksALatchingButtonAndGoesOnElsewhere)
{
    form::Screen screen(form::readFormFile(Examples + "/reverb.form"), "reverb.form");
    Shown shown(screen);
    host::Runtime& runtime = screen.runtime();
    host::UserControl& bypass = *screen.form().find("Bypass");
    host::UserControl& size = *screen.form().find("Size")->child("Slider11");
    const auto down = [&] {
        return host::invoke(bypass, TovraCtl::Button1Ids::Down, host::InvokeKind::Get).toBoolean();
    };
    const size_t bypassParameter = *screen.bindings()->find("bypass");

    runtime.setFocus(&bypass);
    // Its Click reaches the bindings: the parameter follows.
    EXPECT_TRUE(screen.input(Input::typed(Key::Space, 32)));
    EXPECT_NE(down(), 0);
    EXPECT_EQ(screen.bindings()->value(bypassParameter), 1);
    EXPECT_TRUE(screen.input(Input::typed(Key::Space, 32)));
    EXPECT_EQ(down(), 0);
    EXPECT_EQ(screen.bindings()->value(bypassParameter), 0);
    // Enter: the button's own behaviour, Click without a flip.
    EXPECT_TRUE(screen.input(Input::typed(Key::Return, 13)));
    EXPECT_EQ(down(), 0);
    // A modifier held: not the screen's key; the button takes no space bar.
    screen.input(Input::typed(Key::Space, 32, form::mod::Control));
    EXPECT_EQ(down(), 0);

    // At a slider Space is the slider's, which takes no such key.
    runtime.setFocus(&size);
    const double before = screen.bindings()->value(*screen.bindings()->find("size"));
    screen.input(Input::typed(Key::Space, 32));
    EXPECT_EQ(screen.bindings()->value(*screen.bindings()->find("size")), before);
    EXPECT_EQ(runtime.desktop().focus(), &size);
}

// The view's window getting the keyboard: the screen is active, and with no
// control focused (a window just opened) the first in tab order takes the
// focus; one that has it keeps it when the keyboard comes back.
TEST(ScreenInput, TheKeyboardComingToTheWindowFocusesTheFirstControl)
{
    form::Screen screen(form::readFormFile(Examples + "/reverb.form"), "reverb.form");
    Shown shown(screen);
    host::Desktop& desktop = screen.runtime().desktop();
    std::vector<bool> told;
    const host::Connection c = screen.activated.connect([&](bool on) { told.push_back(on); });
    EXPECT_FALSE(screen.active());
    EXPECT_EQ(desktop.focus(), nullptr);
    screen.keyboardFocus(true);
    EXPECT_TRUE(screen.active());
    EXPECT_EQ(desktop.focus(), screen.form().find("Size")->child("Slider11"));
    screen.keyboardFocus(true);  // no change: nothing told
    EXPECT_TRUE(screen.input(Input::typed(Key::Tab, 9)));
    host::UserControl* second = desktop.focus();
    screen.keyboardFocus(false);
    EXPECT_FALSE(screen.active());
    EXPECT_EQ(desktop.focus(), second) << "the focus stays with its control while the window has no keyboard";
    screen.keyboardFocus(true);
    EXPECT_EQ(desktop.focus(), second);
    EXPECT_EQ(told, (std::vector<bool>{true, false, true}));
}

// The first button down begins the bindings' gesture and the last one up
// ends it, so that a host hears touch around a drag.
TEST(ScreenInput, ButtonsBracketAGesture)
{
    form::Screen screen(form::readFormFile(Examples + "/reverb.form"), "reverb.form");
    Shown shown(screen);
    std::vector<std::pair<size_t, bool>> touches;
    const host::Connection heard =
        screen.bindings()->touch.connect([&](size_t i, bool begin) { touches.emplace_back(i, begin); });
    const Rect track = placeOf(screen, *screen.form().find("Mix")->child("Slider11"));
    const int y = (track.top + track.bottom) / 2;
    screen.input(Input::press(1, track.left + 10, y));
    screen.input(Input::press(2, track.left + 10, y));
    screen.input(Input::move(track.left + 90, y));
    screen.input(Input::release(2, track.left + 90, y));
    EXPECT_EQ(touches.size(), 1u) << "a gesture ends when the last button is up";
    screen.input(Input::release(1, track.left + 90, y));
    const size_t mix = *screen.bindings()->find("mix");
    EXPECT_EQ(touches, (std::vector<std::pair<size_t, bool>>{{mix, true}, {mix, false}}));
}

// ---- The gestures around bound sliders ------------------------------------------------------

// The reverb screen shown into a frame of the test's own, with what its
// bindings tell the host: each change and each touch.
struct Reverb {
    form::Screen screen{form::readFormFile(Examples + "/reverb.form"), "reverb.form"};
    Shown shown{screen};
    form::Bindings& b = *screen.bindings();
    std::vector<std::pair<size_t, double>> changes;
    std::vector<std::pair<size_t, bool>> touches;
    host::Connection changedHeard = b.changed.connect([this](size_t i, double v) { changes.emplace_back(i, v); });
    host::Connection touchHeard = b.touch.connect([this](size_t i, bool begin) { touches.emplace_back(i, begin); });
    size_t index(const char* symbol) const { return *b.find(symbol); }
    double value(const char* symbol) const { return b.value(index(symbol)); }
    // The touches of `count` gestures of one parameter.
    std::vector<std::pair<size_t, bool>> gestures(const char* symbol, int count = 1) const
    {
        std::vector<std::pair<size_t, bool>> out;
        for (int i = 0; i < count; ++i) out.insert(out.end(), {{index(symbol), true}, {index(symbol), false}});
        return out;
    }
    host::UserControl& part(const char* control, const char* child = "Slider11")
    {
        host::UserControl& c = *screen.form().find(control);
        return child ? *c.child(child) : c;
    }
    // A point of the frame where the pointer is over `w` itself (the
    // middle, where nothing lies over it there).
    std::pair<int, int> over(const host::UserControl& w)
    {
        const Rect r = placeOf(screen, w);
        host::Desktop& desktop = screen.runtime().desktop();
        for (int y = (r.top + r.bottom) / 2, dy = 0; dy < r.height(); ++dy, y = r.top + dy)
            for (int x = (r.left + r.right) / 2, dx = 0; dx < r.width(); ++dx, x = r.left + dx)
                if (desktop.hitTest(int64_t(x), int64_t(y)) == &w) return {x, y};
        ADD_FAILURE() << "no point over " << w.name();
        return {0, 0};
    }
    void focus(const char* control) { screen.runtime().setFocus(&part(control)); }
    bool type(Key k, int16_t text = 0, uint8_t m = 0) { return screen.input(Input::typed(k, text, m)); }
    void typeText(const std::string& text)
    {
        for (const char c : text) type(c == ' ' ? Key::Space : Key::Char, int16_t(static_cast<unsigned char>(c)));
    }
    void click(int x, int y, int16_t button = 1)
    {
        screen.input(Input::move(x, y));
        screen.input(Input::press(button, x, y));
        screen.input(Input::release(button, x, y));
    }
    void drag(int x, int y, int toX, uint8_t m = 0)
    {
        screen.input(Input::move(x, y, m));
        screen.input(Input::press(1, x, y, m));
        for (int i = 1; i <= 4; ++i) screen.input(Input::move(x + (toX - x) * i / 4, y, m));
        screen.input(Input::release(1, toX, y, m));
    }
};

// Arrows a step, Page Up and Down a large step, Home and End to the ends,
// each on the focused bound slider and each one gesture of its own.
TEST(ScreenGestures, KeysStepTheFocusedSliderEachAGestureOfItsOwn)
{
    struct Case {
        const char* control;
        const char* symbol;
        std::vector<Key> keys;
        double value;
    };
    const Case cases[] = {
        {"Size", "size", {Key::Right}, 51},
        {"Size", "size", {Key::Up, Key::Up}, 52},
        {"Size", "size", {Key::Left}, 49},
        {"Size", "size", {Key::Down}, 49},
        {"Size", "size", {Key::PageUp}, 60},  // a tenth of the range
        {"Size", "size", {Key::PageDown}, 40},
        {"Size", "size", {Key::Home}, 0},
        {"Size", "size", {Key::End}, 100},
        {"Mix", "mix", {Key::PageDown, Key::Left}, 19},
        {"PreDelay", "predelay", {Key::End, Key::Right}, 200},  // no further than its end
        // Over the logarithm: a hundredth of the span of ln 0.1 .. ln 10 a step.
        {"Decay", "decay", {Key::Right}, 1.8 * std::pow(100.0, 0.01)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " " + std::to_string(c.keys.size()) + " keys");
        Reverb r;
        r.focus(c.control);
        int changed = 0;
        for (const Key k : c.keys) {
            const double before = r.value(c.symbol);
            EXPECT_TRUE(r.type(k));
            changed += r.value(c.symbol) != before;
        }
        EXPECT_NEAR(r.value(c.symbol), c.value, 1e-6);  // the grid's steps are Singles
        EXPECT_EQ(r.touches, r.gestures(c.symbol, changed));
        ASSERT_EQ(r.changes.size(), size_t(changed));
        if (changed) {
            EXPECT_EQ(r.changes.back(), std::make_pair(r.index(c.symbol), r.value(c.symbol)));
        }
        // What the slider shows is the parameter's place.
        EXPECT_EQ(r.screen.differences(host::PixelView::of(r.shown.frame)) == 0, false);
        r.shown.present();
        EXPECT_EQ(r.screen.differences(host::PixelView::of(r.shown.frame)), 0);
    }
    // The slider's own keys stay its own: "+" steps it as it always did, no gesture.
    Reverb r;
    r.focus("Size");
    EXPECT_TRUE(r.type(Key::Char, '+'));
    EXPECT_EQ(r.value("size"), 51);
    EXPECT_TRUE(r.touches.empty());
    // Away from a bound slider the arrows are the host's: the Bypass button focused.
    r.screen.runtime().setFocus(r.screen.form().find("Bypass"));
    EXPECT_FALSE(r.type(Key::Left));
    EXPECT_FALSE(r.type(Key::Home));
}

// Keys that neither the screen nor the focused control does anything with
// go back to the host (a view hands them to its host's window).
TEST(ScreenGestures, KeysThatNothingUsesAreTheHosts)
{
    Reverb r;
    r.focus("Mix");
    struct Case {
        Key key;
        int16_t text;
        uint8_t modifiers;
        bool used;
    };
    const Case cases[] = {
        {Key::Space, 32, 0, false},                   // the host's transport
        {Key::Char, 'm', 0, false},                   //
        {Key::Char, 's', form::mod::Control, false},  // a chord: the host's shortcut
        {Key::Char, '+', form::mod::Alt, false},      //
        {Key::Escape, 27, 0, false},                  //
        {Key::Char, '-', 0, true},                    // the slider's own
        {Key::Tab, 9, 0, true},                       // the screen's
    };
    for (const Case& c : cases) EXPECT_EQ(r.type(c.key, c.text, c.modifiers), c.used) << int(c.key) << " " << c.text;
    // A button does something with Return (its Click), nothing with Space;
    // a latching button (Bypass) takes Space too, as a toggle button does.
    r.screen.runtime().setFocus(r.screen.form().find("Reset"));
    EXPECT_FALSE(r.type(Key::Space, 32));
    EXPECT_TRUE(r.type(Key::Return, 13));
    r.screen.runtime().setFocus(r.screen.form().find("Bypass"));
    EXPECT_TRUE(r.type(Key::Space, 32));
    EXPECT_TRUE(r.type(Key::Return, 13));
}

TEST(ScreenGestures, TheWheelStepsTheBoundSliderUnderThePointer)
{
    Reverb r;
    const auto [x, y] = r.over(r.part("Mix"));
    EXPECT_TRUE(r.screen.input(Input::wheel(1, x, y)));
    EXPECT_EQ(r.value("mix"), 31);
    EXPECT_TRUE(r.screen.input(Input::wheel(-3, x, y)));
    EXPECT_EQ(r.value("mix"), 28);
    // Its labels are the slider's too.
    const auto [lx, ly] = r.over(r.part("Mix", "LabelCaption"));
    EXPECT_TRUE(r.screen.input(Input::wheel(-1, lx, ly)));
    EXPECT_EQ(r.value("mix"), 27);
    EXPECT_EQ(r.touches, r.gestures("mix", 3));
    // Away from a bound slider (the title, Bypass): the host's.
    const auto [tx, ty] = r.over(*r.screen.form().find("Title"));
    EXPECT_FALSE(r.screen.input(Input::wheel(1, tx, ty)));
    const auto [bx, by] = r.over(*r.screen.form().find("Bypass"));
    EXPECT_FALSE(r.screen.input(Input::wheel(1, bx, by)));
    EXPECT_EQ(r.changes.size(), 3u);
}

// Two clicks anywhere on a bound labelled slider, its labels and frame
// included, put its parameter back to its default as one gesture; a label
// still gets its DblClick. A second press that drags is a drag.
TEST(ScreenGestures, TwoClicksOnABoundSliderPutItsDefault)
{
    enum Second { Quick, Late, Drags, FirstMoved, Elsewhere };
    struct Case {
        const char* part;
        Second second;
        bool toDefault;
    };
    const Case cases[] = {
        {"Slider11", Quick, true},       {"LabelCaption", Quick, true},    {"LabelValue", Quick, true},
        {"Group11", Quick, true},        {"Slider11", Late, false},        {"Slider11", Drags, false},
        {"Slider11", FirstMoved, false}, {"LabelValue", Elsewhere, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.part) + " " + std::to_string(int(c.second)));
        Reverb r;
        r.b.set(r.index("mix"), 70);
        int dblClicks = 0;
        r.part("Mix", "LabelCaption").connect(TovraCtl::Label1Ids::DblClick, [&] { ++dblClicks; });
        const auto [x, y] = r.over(r.part("Mix", c.part));
        if (c.second == FirstMoved) {
            r.drag(x, y, x + 10);
        } else {
            r.click(x, y);
        }
        r.touches.clear();
        r.changes.clear();
        const double before = r.value("mix");
        r.screen.advance(c.second == Late ? 600 : 100);
        if (c.second == Drags) {
            r.drag(x, y, x + 40);
        } else if (c.second == Elsewhere) {
            const auto [ox, oy] = r.over(r.part("PreDelay", c.part));
            r.click(ox, oy);
        } else {
            r.click(x, y);
        }
        if (c.toDefault) {
            EXPECT_EQ(r.value("mix"), 30);
            EXPECT_EQ(r.touches, r.gestures("mix"));
            EXPECT_EQ(r.changes, (std::vector<std::pair<size_t, double>>{{r.index("mix"), 30}}));
        } else if (c.second == Drags) {
            EXPECT_GT(r.value("mix"), before);
            EXPECT_NE(r.value("mix"), 30);
        } else {
            EXPECT_EQ(r.value("mix"), before);
        }
        EXPECT_EQ(dblClicks, std::string(c.part) == "LabelCaption" && c.second == Quick ? 1 : 0);
    }
}

// A drag again right after a drag (300 ms) moves the slider: a second press
// is a press for a slider, whose class asks for no double clicks.
TEST(ScreenGestures, ADragRightAfterADragWrites)
{
    Reverb r;
    const auto [x, y] = r.over(r.part("Mix"));
    r.drag(x, y, x + 30);
    const double first = r.value("mix");
    r.screen.advance(300);
    r.changes.clear();
    r.drag(x + 30, y, x + 60);
    EXPECT_GT(r.value("mix"), first);
    EXPECT_FALSE(r.changes.empty());
    EXPECT_EQ(r.touches, r.gestures("mix", 2));
}

// Shift held during a drag: the slider gets a tenth of the pointer's travel.
TEST(ScreenGestures, ShiftMakesADragATenthAsFast)
{
    double moved[2] = {0, 0};
    for (const bool shift : {false, true}) {
        Reverb r;
        const auto [x, y] = r.over(r.part("Mix"));
        r.drag(x, y, x + 100, shift ? form::mod::Shift : 0);
        moved[shift] = r.value("mix") - 30;
        EXPECT_EQ(r.touches, r.gestures("mix"));
    }
    EXPECT_GT(moved[0], 20);
    EXPECT_NEAR(moved[1], moved[0] / 10, 0.2);
}

// An edit field opened by a right press on a bound slider, or Enter on a
// focused one, takes a value typed in the parameter's terms.
TEST(ScreenGestures, AValueTypedIntoTheEditField)
{
    enum Open { RightPress, Enter };
    struct Case {
        const char* control;
        const char* symbol;
        Open open;
        const char* typed;  // then Return; "" for none
        Key end;
        double value;  // NAN: as it was
        bool stays;    // the field is still open, the text refused
    };
    const Case cases[] = {
        {"Decay", "decay", RightPress, "2.5 s", Key::Return, 2.5, false},
        {"Decay", "decay", Enter, "2500 ms", Key::Return, 2.5, false},
        {"Decay", "decay", RightPress, "2,5", Key::Return, 2.5, false},
        {"PreDelay", "predelay", RightPress, "0.05 s", Key::Return, 50, false},
        {"Mix", "mix", Enter, "45", Key::Return, 45, false},
        {"Size", "size", RightPress, "500", Key::Return, 100, false},  // as far as it goes
        {"Decay", "decay", RightPress, "20 Hz", Key::Return, NAN, true},
        {"Decay", "decay", RightPress, "fast", Key::Return, NAN, true},
        {"Decay", "decay", RightPress, "3", Key::Escape, NAN, false},
        {"Decay", "decay", RightPress, "", Key::Return, NAN, false},  // opened and closed as it was
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.control) + " \"" + c.typed + "\"");
        Reverb r;
        const double before = r.value(c.symbol);
        const auto [x, y] = r.over(r.part(c.control));
        if (c.open == RightPress) {
            r.screen.input(Input::move(x, y));
            EXPECT_TRUE(r.screen.input(Input::press(2, x, y)));
            // The press is the screen's: the slider starts no drag.
            r.screen.input(Input::move(x + 50, y));
            EXPECT_TRUE(r.screen.input(Input::release(2, x + 50, y)));
            EXPECT_EQ(r.value(c.symbol), before);
        } else {
            r.focus(c.control);
            EXPECT_TRUE(r.type(Key::Return, 13));
        }
        EXPECT_EQ(r.screen.editText(), r.b.readout(r.index(c.symbol)));
        // The field is drawn over the frame.
        const std::vector<Rect>& pushed = r.shown.present();
        EXPECT_FALSE(pushed.empty());
        EXPECT_EQ(r.screen.differences(host::PixelView::of(r.shown.frame)), 0);
        EXPECT_EQ(r.shown.frame.pixel(x, y), 0xFFFFFFFFu) << "the field's face";
        r.typeText(c.typed);
        EXPECT_TRUE(r.type(c.end, c.end == Key::Return ? 13 : 27));
        if (std::isnan(c.value)) {
            EXPECT_EQ(r.value(c.symbol), before);
            EXPECT_TRUE(r.touches.empty());
        } else {
            EXPECT_NEAR(r.value(c.symbol), c.value, 1e-9);
            EXPECT_EQ(r.touches, r.gestures(c.symbol));
        }
        EXPECT_EQ(r.screen.editText().empty(), !c.stays);
        if (c.stays) {
            EXPECT_EQ(r.screen.editText(), c.typed);
            // Keys are the field's while it is open; Escape closes it.
            EXPECT_TRUE(r.type(Key::Space, 32));
            EXPECT_TRUE(r.type(Key::Escape, 27));
        }
        r.shown.present();
        EXPECT_EQ(r.screen.differences(host::PixelView::of(r.shown.frame)), 0);
        EXPECT_NE(r.shown.frame.pixel(x, y), 0xFFFFFFFFu) << "the field is gone";
    }
    // A press elsewhere takes what was typed, and is a press as well.
    Reverb r;
    const auto [x, y] = r.over(r.part("Mix"));
    r.click(x, y, 2);
    r.typeText("12");
    const auto [bx, by] = r.over(*r.screen.form().find("Bypass"));
    r.click(bx, by);
    EXPECT_EQ(r.value("mix"), 12);
    EXPECT_EQ(r.value("bypass"), 1);
    EXPECT_TRUE(r.screen.editText().empty());
}

// Resting over a bound slider, the pointer gets a tooltip with the
// parameter's name and value, which follows the value until it goes.
TEST(ScreenGestures, ATooltipNamesTheParameterAndItsValue)
{
    Reverb r;
    const auto [x, y] = r.over(r.part("Mix", "LabelCaption"));
    EXPECT_EQ(r.screen.dueInMs(), -1);
    r.screen.input(Input::move(x, y));
    EXPECT_EQ(r.screen.dueInMs(), form::Screen::TooltipMs);
    r.screen.advance(form::Screen::TooltipMs - 1);
    EXPECT_EQ(r.screen.tooltipText(), "");
    EXPECT_FALSE(r.screen.changed());
    r.screen.advance(1);
    EXPECT_EQ(r.screen.tooltipText(), "Mix: 30 %");
    EXPECT_EQ(r.screen.dueInMs(), -1);
    const Bitmap before = r.shown.frame;
    EXPECT_FALSE(r.shown.present().empty());
    EXPECT_EQ(r.screen.differences(host::PixelView::of(r.shown.frame)), 0);
    EXPECT_NE(r.shown.frame.pixel(x + 3, y + 23), before.pixel(x + 3, y + 23)) << "drawn below the pointer";
    // The value from the host: the tooltip follows.
    r.b.set(r.index("mix"), 70);
    r.shown.present();
    EXPECT_EQ(r.screen.tooltipText(), "Mix: 70 %");
    EXPECT_EQ(r.screen.differences(host::PixelView::of(r.shown.frame)), 0);
    // Moved within the slider it stays; moved off it, pressed or typed at, it goes.
    r.screen.input(Input::move(x + 2, y));
    EXPECT_EQ(r.screen.tooltipText(), "Mix: 70 %");
    const auto [tx, ty] = r.over(*r.screen.form().find("Title"));
    r.screen.input(Input::move(tx, ty));
    EXPECT_EQ(r.screen.tooltipText(), "");
    r.shown.present();
    EXPECT_EQ(r.screen.differences(host::PixelView::of(r.shown.frame)), 0);
    EXPECT_EQ(r.shown.frame.pixel(x + 3, y + 23), before.pixel(x + 3, y + 23));
    r.screen.input(Input::move(x, y));
    r.screen.advance(form::Screen::TooltipMs);
    EXPECT_NE(r.screen.tooltipText(), "");
    r.type(Key::Space, 32);
    EXPECT_EQ(r.screen.tooltipText(), "");
    // None over what is bound to nothing.
    r.screen.input(Input::move(tx, ty));
    r.screen.advance(5000);
    EXPECT_EQ(r.screen.tooltipText(), "");
}

// The pointer lost during a drag (a grab broken, the window closing): the
// gesture ends, and the slider's drag with it; nothing is clicked.
TEST(ScreenGestures, ALostPointerEndsTheGesture)
{
    Reverb r;
    const auto [x, y] = r.over(r.part("Mix"));
    r.screen.input(Input::move(x, y));
    r.screen.input(Input::press(1, x, y));
    r.screen.input(Input::move(x + 40, y));
    ASSERT_EQ(r.touches.size(), 1u);
    r.screen.input(Input::lost());
    EXPECT_EQ(r.touches, r.gestures("mix"));
    EXPECT_EQ(r.screen.runtime().desktop().buttons(), 0);
    const double after = r.value("mix");
    r.screen.input(Input::move(x + 90, y));
    EXPECT_EQ(r.value("mix"), after) << "no drag goes on";
    // Reset held down when the pointer is lost: no click, nothing reset.
    const auto [bx, by] = r.over(*r.screen.form().find("Reset"));
    r.screen.input(Input::move(bx, by));
    r.screen.input(Input::press(1, bx, by));
    r.screen.input(Input::lost());
    EXPECT_EQ(r.value("mix"), after);
    r.screen.input(Input::lost());  // nothing held: nothing happens
    EXPECT_EQ(r.touches, r.gestures("mix"));
}

// ---- The message box --------------------------------------------------------------------

TEST(MessageBox, ButtonsAnswersAndKeysFollowTheStyle)
{
    struct Case {
        int style;
        std::vector<int> answers;  // of the buttons, left to right
        int enter, escape;         // what Enter and Escape answer (-1: nothing)
    };
    const Case cases[] = {
        {0, {1}, 1, 1},              // OK: Enter and Escape both
        {1, {1, 2}, 1, 2},           // OK, Cancel
        {2, {3, 4, 5}, 3, -1},       // Abort, Retry, Ignore: no Escape
        {3 + 256, {6, 7, 2}, 7, 2},  // Yes, No, Cancel with the second the default
        {4 + 512, {6, 7}, 7, -1},    // a default beyond the set is the last button
        {7, {1}, 1, 1},              // an unknown set is OK
    };
    const host::FontRef font = host::makeFont("MS Sans Serif", 8.25f);
    for (const Case& c : cases) {
        form::MessageBox box(*font, "Click2", c.style, "TovraCtl");
        std::vector<int> answers;
        for (int i = 0; box.answerOf(i) > 0; ++i) answers.push_back(box.answerOf(i));
        EXPECT_EQ(answers, c.answers) << c.style;
        EXPECT_EQ(box.answerOf(box.enterButton()), c.enter) << c.style;
        EXPECT_EQ(box.answerOf(box.escapeButton()), c.escape) << c.style;
    }
}

TEST(MessageBox, TheBoxIsButtonFaceWithItsButtonsAlongTheBottom)
{
    const host::FontRef font = host::makeFont("MS Sans Serif", 8.25f);
    form::MessageBox box(*font, "first line\nand a second, longer line", 1, "Title");
    Bitmap out(box.width(), box.height(), 0);
    box.draw(host::PixelView::of(out));
    const uint32_t face = host::toPixel(0x8000000F);
    EXPECT_EQ(out.pixel(1, 1), face);
    EXPECT_EQ(out.pixel(box.width() - 2, box.height() - 2), face);
    // Two buttons side by side, low in the box; the text between the margins.
    int buttons = 0;
    for (int x = 0, last = -1; x < box.width(); ++x) {
        const int b = box.buttonAt(x, box.height() - 20);
        if (b >= 0 && b != last) ++buttons;
        last = b;
    }
    EXPECT_EQ(buttons, 2);
    EXPECT_EQ(box.buttonAt(box.width() / 2, 14), -1);
    bool text = false;
    for (int x = 12; x < box.width() - 12; ++x) text |= out.pixel(x, 16) != face;
    EXPECT_TRUE(text);
}

TEST(MessageBox, AHugePromptKeepsTheBoxOnTheScreenWithItsButtons)
{
    const host::FontRef font = host::makeFont("MS Sans Serif", 8.25f);
    std::string prompt;
    for (int i = 0; i < 100000; ++i) prompt += "line\n";
    prompt += std::string(100000, 'W');
    form::MessageBox box(*font, prompt, 0, "TovraCtl");
    EXPECT_LE(box.width(), 1200);
    EXPECT_LE(box.height(), 1000);
    EXPECT_EQ(box.buttonAt(box.width() / 2, box.height() - 20), 0);
}

// The box's behaviour, whatever view shows it: a table of input sequences
// and what each leaves (the answer, the button shown pressed, the focus).
TEST(MessageBox, PressesKeysAndTheCloseChooseAsAButtonDoes)
{
    const host::FontRef font = host::makeFont("MS Sans Serif", 8.25f);
    enum Step {
        PressOn0,
        PressOn1,
        MoveOff,
        MoveOn0,
        ReleaseOn0,
        ReleaseOn1,
        ReleaseOff,
        RightPressOn0,
        Enter,
        Space,
        Escape,
        Tab,
        BackTab,
        Left,
        Right,
        Close
    };
    struct Case {
        const char* what;
        int style;
        std::vector<Step> steps;
        int answer, pressed, focused;
    };
    const Case cases[] = {
        {"a click on OK", 1, {PressOn0, ReleaseOn0}, 1, -1, 0},
        {"a click on Cancel", 1, {PressOn1, ReleaseOn1}, 2, -1, 0},
        {"pressed, held away", 1, {PressOn0, MoveOff}, 0, -1, 0},
        {"pressed, away and back", 1, {PressOn0, MoveOff, MoveOn0}, 0, 0, 0},
        {"let go away", 1, {PressOn0, MoveOff, ReleaseOff}, 0, -1, 0},
        {"let go on another", 1, {PressOn0, ReleaseOn1}, 0, -1, 0},
        {"the right button", 1, {RightPressOn0, ReleaseOn0}, 0, -1, 0},
        {"Enter", 3 + 256, {Enter}, 7, -1, 1},
        {"Space", 1, {Space}, 1, -1, 0},
        {"Escape with Cancel", 3, {Escape}, 2, -1, 0},
        {"Escape with none", 4, {Escape}, 0, -1, 0},
        {"Escape with OK alone", 0, {Escape}, 1, -1, 0},
        {"Tab, then Enter", 3, {Tab, Enter}, 7, -1, 1},
        {"Shift+Tab wraps", 3, {BackTab}, 0, -1, 2},
        {"Left and Right", 3, {Right, Right, Left}, 0, -1, 1},
        {"the window manager's close", 1, {Close}, 2, -1, 0},
    };
    for (const int scale : {1, 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at scale " + std::to_string(scale));
            form::MessageBox box(*font, "Question", c.style, "TovraCtl", scale);
            ASSERT_EQ(box.width() % scale, 0);
            const auto centre = [&](int button, int& x, int& y) {
                for (int yy = 0; yy < box.height() / scale; ++yy)
                    for (int xx = 0; xx < box.width() / scale; ++xx)
                        if (box.buttonAt(xx, yy) == button) {
                            x = (xx + 4) * scale, y = (yy + 4) * scale;
                            return;
                        }
                FAIL() << "no button " << button;
            };
            int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            centre(0, x0, y0);
            if (box.answerOf(1) > 0) centre(1, x1, y1);
            for (const Step s : c.steps) switch (s) {
                case PressOn0: box.input(Input::press(1, x0, y0)); break;
                case PressOn1: box.input(Input::press(1, x1, y1)); break;
                case RightPressOn0: box.input(Input::press(2, x0, y0)); break;
                case MoveOff: box.input(Input::move(1, 1)); break;
                case MoveOn0: box.input(Input::move(x0, y0)); break;
                case ReleaseOn0: box.input(Input::release(1, x0, y0)); break;
                case ReleaseOn1: box.input(Input::release(1, x1, y1)); break;
                case ReleaseOff: box.input(Input::release(1, 1, 1)); break;
                case Enter: box.input(Input::typed(Key::Return, 13)); break;
                case Space: box.input(Input::typed(Key::Space, 32)); break;
                case Escape: box.input(Input::typed(Key::Escape, 27)); break;
                case Tab: box.input(Input::typed(Key::Tab, 9)); break;
                case BackTab: box.input(Input::typed(Key::Tab, 9, form::mod::Shift)); break;
                case Left: box.input(Input::typed(Key::Left, 0)); break;
                case Right: box.input(Input::typed(Key::Right, 0)); break;
                case Close: box.close(); break;
                }
            EXPECT_EQ(box.answer(), c.answer);
            EXPECT_EQ(box.shownPressed(), c.pressed);
            EXPECT_EQ(box.focused(), c.focused);
        }
    }
    // The program ending under a box: as Escape would, else the default.
    EXPECT_EQ(form::MessageBox(*font, "q", 3, "t").fallback(), 2);
    EXPECT_EQ(form::MessageBox(*font, "q", 4 + 256, "t").fallback(), 7);
}

// A control's box goes to the screen's view; the screen says when it is
// shown and closed, and the focus is back on the control that had it.
TEST(MessageBox, TheScreenShowsItInItsViewAndSaysSo)
{
    struct AnsweringView : form::View {
        std::function<void(form::ViewedBox&)> answer;
        int boxes = 0;
        void origin(int& x, int& y) override { x = 3, y = 4; }
        bool runBox(form::ViewedBox& box) override
        {
            ++boxes;
            Bitmap pixels(box.width(), box.height(), 0);
            box.present(host::PixelView::of(pixels));
            EXPECT_EQ(pixels.pixel(1, 1), host::toPixel(0x8000000F));
            answer(box);
            return true;
        }
    } view;
    form::Screen screen(panelClass());
    screen.chooseScale(nullptr, "");
    screen.show(&view);
    std::vector<std::string> told;
    const host::Connection a = screen.boxShown.connect(
        [&](const form::Screen::Box& b) { told.push_back("shown " + b.prompt + " " + b.title); });
    const host::Connection b = screen.boxClosed.connect([&] { told.push_back("closed"); });
    host::UserControl& button = *screen.form().find("TovraPanel1")->child("Button12");
    screen.runtime().setFocus(&button);
    view.answer = [](form::ViewedBox& box) { box.input(Input::typed(Key::Escape, 27)); };
    EXPECT_EQ(button.MsgBox("Sure?", 1), 2);
    EXPECT_EQ(told, (std::vector<std::string>{"shown Sure? TovraCtl", "closed"}));
    EXPECT_EQ(screen.runtime().desktop().focus(), &button);
    // Unanswered (the program ends under it): as Escape would.
    view.answer = [](form::ViewedBox&) {};
    EXPECT_EQ(button.MsgBox("Sure?", 3 + 256), 2);
    int x = 0, y = 0;
    screen.origin(x, y);
    EXPECT_EQ(x + y, 7);

    // With no view to show it: OK, and a warning.
    screen.show(nullptr);
    std::vector<std::string> warnings;
    const host::Connection w = screen.warned.connect([&](const std::string& m) { warnings.push_back(m); });
    EXPECT_EQ(button.MsgBox("Anyone?", 4), 1);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_NE(warnings[0].find("Anyone?"), std::string::npos);
    EXPECT_EQ(view.boxes, 2);
}

// ---- The icon ---------------------------------------------------------------------------

TEST(ScreenIcon, TheMainControlsToolboxBitmapAndNothingForABrokenOne)
{
    form::Screen screen(panelClass());
    int w = 0, h = 0;
    const std::vector<uint32_t> icon = screen.icon(w, h);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 15);
    ASSERT_EQ(icon.size(), size_t(w) * size_t(h));
    for (const uint32_t p : icon) EXPECT_EQ(p >> 24, 0xFFu);
    // The one BMP decoder refuses every bitmap cut short.
    const host::LibraryInfo& lib = TovraCtl::library();
    for (const host::ClassInfo* c : lib.classes()) {
        const std::span<const uint8_t> dib = lib.toolboxBitmap(c->toolboxBitmap);
        const host::PictureRef whole = host::decodePicture(host::bitmapFile(dib), "bitmap");
        EXPECT_EQ(whole->width(), 16) << c->progId;
        EXPECT_EQ(whole->height(), 15) << c->progId;
        for (const size_t cut : {size_t(0), size_t(20), size_t(40), dib.size() - 1})
            EXPECT_THROW(host::decodePicture(host::bitmapFile(dib.first(cut)), "bitmap"), host::Error)
                << c->progId << " cut at " << cut;
    }
}

}  // namespace
