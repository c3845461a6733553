// The screen API (tovractl/) as a program of its own uses it: forms read,
// parsed and built, with their refusals in parts; parameters; values from
// outside without echo and the user's values and gestures as
// subscriptions; pixels of the caller's own with input handed in; two
// screens on two threads; and a control of one's own in a form, in the
// accessibility tree and among the libraries.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "app/Subcommands.h"
#include "form/Libraries.h"
#include "host/gfx/Text.h"
#include "support.h"
#include "test_library.h"
#include "tovractl/Control.h"
#include "tovractl/Core.h"
#include "tovractl/Screen.h"

namespace {

namespace fs = std::filesystem;
using tovra::Input;

const std::string Examples = (fs::path(__FILE__).parent_path().parent_path() / "examples").string();

// A frame of the test's own that a screen presents into.
struct Pixels {
    std::vector<uint32_t> pixels;
    tovra::Frame frame;
    explicit Pixels(tovra::Screen& s)
        : pixels(size_t(s.width()) * size_t(s.height())), frame{pixels.data(), s.width(), s.height(), s.width()}
    {
    }
    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(frame.stride) + size_t(x)] & 0xFFFFFF; }
    // Pixels that differ from the screen composed afresh.
    long stale(tovra::Screen& s) const
    {
        host::Bitmap copy(frame.width, frame.height);
        for (int y = 0; y < frame.height; ++y)
            std::copy_n(&pixels[size_t(y) * size_t(frame.stride)], frame.width, copy.row(y));
        return tovra::core::of(s).differences(host::PixelView::of(copy));
    }
};

// ---- Forms ---------------------------------------------------------------------------------

struct RefusedForm {
    std::string text;  // empty: the file does not exist
    std::string place, fault;
};

const RefusedForm refusedForms[] = {
    {"", "", "cannot open: No such file or directory"},
    {R"({"format": "tovra-form", "version": 1,)", "line 1, column 39", "not valid JSON"},
    {R"({"format": "tovra-form", "version": 1, "width": 1500, "height": 1500, "controls": [
       {"name": "Knob", "class": "TovraCtl.Knob1", "left": 0, "top": 0, "width": 300, "height": 300}]})",
     "controls[0] (\"Knob\")", "\"class\": no class \"TovraCtl.Knob1\""},
    {R"({"format": "tovra-form", "version": 1, "width": 1500, "height": 1500, "controls": [
       {"name": "S", "class": "TovraCtl.Slider1", "left": 0, "top": 0, "width": 300, "height": 300,
        "properties": {"Font": {"type": "font", "size": "big"}}}]})",
     "controls[0] (\"S\"): \"properties\"", "\"size\""},
    {R"({"format": "tovra-form", "version": 1, "width": 1500, "height": 1500, "controls": [],
       "parameters": [{"symbol": "x", "minimum": 2, "maximum": 1}]})",
     "parameters[0] (\"x\")", "\"minimum\" 2 must be less than \"maximum\" 1"},
};

TEST(ScreenApi, AFormThatCannotBeReadNamesTheFileThePlaceAndTheFault)
{
    const testing_support::TempDir temp;
    for (const RefusedForm& c : refusedForms) {
        SCOPED_TRACE(c.text);
        const std::string file = (temp.path() / "screen.form").string();
        fs::remove(file);
        if (!c.text.empty()) std::ofstream(file) << c.text;
        try {
            (void)tovra::Form::read(file);
            ADD_FAILURE() << "read";
        } catch (const tovra::FormError& e) {
            EXPECT_EQ(e.file(), file);
            EXPECT_EQ(e.place(), c.place);
            EXPECT_NE(e.fault().find(c.fault), std::string::npos) << e.fault();
            EXPECT_EQ(std::string(e.what()), file + (c.place.empty() ? "" : ": " + c.place) + ": " + e.fault());
        }
        if (c.text.empty()) continue;
        // The same text parsed names the name given for the file.
        try {
            (void)tovra::Form::parse(c.text, "text.form");
            ADD_FAILURE() << "parsed";
        } catch (const tovra::FormError& e) {
            EXPECT_EQ(e.file(), "text.form");
            EXPECT_EQ(e.place(), c.place);
        }
    }
}

tovra::FormBuilder echoBuilder()
{
    return tovra::FormBuilder(337, 140)
        .title("Echo")
        .parameter({.symbol = "time",
                    .name = "Time",
                    .minimum = 0.01,
                    .maximum = 2,
                    .defaultValue = 0.3,
                    .format = "%.2f s",
                    .logarithmic = true})
        .parameter(
            {.symbol = "mode", .minimum = 0, .maximum = 2, .labels = {{0, "tape"}, {1, "digital"}, {2, "ping-pong"}}})
        .add("TovraCtl.DSPSlider1", "Time", {8, 8, 321, 57}, {{"Caption", "Time"}})
        .add("TovraCtl.DSPSlider1", "Mode", {8, 72, 321, 57}, {{"Caption", "Mode"}})
        .bind("Time", "time")
        .bind("Mode", "mode");
}

TEST(ScreenApi, AFormBuiltInCodeIsTheFormItsTextReadsAs)
{
    const tovra::Form built = echoBuilder().build("echo.form");
    EXPECT_EQ(built.title(), "Echo");
    EXPECT_EQ(built.width(), 337);
    EXPECT_EQ(built.height(), 140);
    const tovra::Form read = tovra::Form::parse(built.text(), "echo.form");
    EXPECT_EQ(read.text(), built.text());
    const std::vector<tovra::Parameter> p = read.parameters();
    ASSERT_EQ(p.size(), 2u);
    EXPECT_EQ(p[0].symbol, "time");
    EXPECT_EQ(p[0].kind(), tovra::Parameter::Kind::Logarithmic);
    EXPECT_EQ(p[0].unit(), "s");
    EXPECT_EQ(p[1].name, "mode") << "a parameter without a name is named by its symbol";
    EXPECT_EQ(p[1].kind(), tovra::Parameter::Kind::Enumeration);
    EXPECT_EQ(p[1].labels[2].text, "ping-pong");

    tovra::Screen screen(built);
    EXPECT_EQ(screen.readout(*screen.find("time")), "0.30 s");
    EXPECT_EQ(screen.readout(*screen.find("mode")), "tape");
}

TEST(ScreenApi, ABuiltFormIsCheckedAsAFileIs)
{
    const auto refusal = [](const tovra::FormBuilder& b) {
        try {
            (void)b.build("built.form");
        } catch (const tovra::FormError& e) {
            return e.place() + ": " + e.fault();
        }
        return std::string("built");
    };
    EXPECT_EQ(refusal(echoBuilder().bind("Time", "feedback")),
              "controls[0] (\"Time\"): \"parameter\": no parameter \"feedback\" in \"parameters\"");
    EXPECT_NE(refusal(echoBuilder().bind("Knob", "time")).find("controls[2] (\"Knob\")"), std::string::npos);
    EXPECT_NE(refusal(tovra::FormBuilder(0, 10)).find("\"width\""), std::string::npos);
    // A value of the wrong type is the control's to refuse: the screen is not made.
    const tovra::Form loud = echoBuilder().add("TovraCtl.Slider1", "S", {0, 0, 10, 10}, {{"Value", "loud"}}).build();
    try {
        tovra::Screen screen(loud);
        ADD_FAILURE() << "made";
    } catch (const tovra::FormError& e) {
        EXPECT_EQ(e.place(), "controls[2] (\"S\")");
        EXPECT_NE(e.fault().find("error 13"), std::string::npos) << e.fault();
    }
}

struct UnitCase {
    std::string format;
    std::string unit;
};

TEST(ScreenApi, AParametersUnitIsWhatItsReadOutShowsAfterTheNumber)
{
    const UnitCase cases[] = {{"%.1f s", "s"}, {"%d %%", "%"},     {"Gain %+.2f dB", "dB"}, {"%g", ""},
                              {"", ""},        {"%.0f Hz ", "Hz"}, {"%5.1f%%", "%"}};
    for (const UnitCase& c : cases) EXPECT_EQ(tovra::Parameter{.format = c.format}.unit(), c.unit) << c.format;
    EXPECT_EQ((tovra::Parameter{.format = "%.1f s", .labels = {{0, "off"}}}.unit()), "");
    EXPECT_EQ(tovra::Parameter{.toggled = true}.kind(), tovra::Parameter::Kind::Toggle);
    EXPECT_EQ(tovra::Parameter{.integer = true}.kind(), tovra::Parameter::Kind::Integer);
    EXPECT_EQ(tovra::Parameter{}.kind(), tovra::Parameter::Kind::Linear);
}

// ---- Values and gestures ---------------------------------------------------------------------

// A point on the Mix slider's track of the reverb screen, near its left.
std::pair<int, int> onMix(tovra::Screen& screen)
{
    const host::UserControl& track = *tovra::core::of(screen).form().find("Mix")->child("Slider11");
    int x = 0, y = 0;
    int64_t px = 0, py = 0;
    host::Desktop::origin(track, x, y);
    tovra::core::of(screen).runtime().desktop().placeOf(track, px, py);
    return {x + int(px) + 10, y + int(py) + track.image().height() / 2};
}

struct Reverb : ::testing::Test {
    tovra::Screen screen{tovra::Form::read(Examples + "/reverb.form")};
    std::vector<std::string> heard;  // "mix 42" for a value, "+mix" / "-mix" for a gesture's start and end
    tovra::Connection values = screen.valueSet.connect([this](size_t p, double v) {
        std::ostringstream s;
        s << screen.parameters()[p].symbol << " " << v;
        heard.push_back(s.str());
    });
    tovra::Connection gestures = screen.gesture.connect(
        [this](size_t p, bool begins) { heard.push_back((begins ? "+" : "-") + screen.parameters()[p].symbol); });
    Pixels frame{screen};

    Reverb() { screen.present(frame.frame, true); }

    std::pair<int, int> onMix() { return ::onMix(screen); }
    // A drag of the Mix slider's track by dx pixels, from its left.
    void dragMix(int dx)
    {
        const auto [x, y] = onMix();
        screen.input(Input::move(x, y));
        screen.input(Input::press(1, x, y));
        screen.input(Input::move(x + dx, y));
        screen.input(Input::release(1, x + dx, y));
    }
};

TEST_F(Reverb, AValueFromOutsideReachesTheControlsAndIsNeverSentBack)
{
    const size_t mix = *screen.find("mix");
    EXPECT_TRUE(screen.set("mix", 42));
    EXPECT_EQ(screen.value(mix), 42);
    EXPECT_EQ(screen.readout(mix), "42 %");
    EXPECT_TRUE(screen.set(mix, 250)) << "made valid";
    EXPECT_EQ(screen.value(mix), 100);
    EXPECT_FALSE(screen.set(mix, NAN));
    EXPECT_FALSE(screen.set(mix, INFINITY));
    EXPECT_FALSE(screen.set("wet", 1));
    EXPECT_FALSE(screen.set(99, 1));
    EXPECT_EQ(screen.value(mix), 100);
    EXPECT_TRUE(heard.empty()) << heard.front();
    // What changed is what is presented, and the frame is the screen.
    EXPECT_TRUE(screen.changed());
    EXPECT_FALSE(screen.present(frame.frame).empty());
    EXPECT_EQ(frame.stale(screen), 0);
    EXPECT_FALSE(screen.changed());
}

TEST_F(Reverb, TheUsersValuesComeOutBracketedByTheGesture)
{
    dragMix(40);
    ASSERT_GE(heard.size(), 3u);
    EXPECT_EQ(heard.front(), "+mix");
    EXPECT_EQ(heard.back(), "-mix");
    for (size_t i = 1; i + 1 < heard.size(); ++i) EXPECT_EQ(heard[i].rfind("mix ", 0), 0u) << heard[i];
    const double after = screen.value(*screen.find("mix"));
    EXPECT_GT(after, 30);
    std::ostringstream last;
    last << "mix " << after;
    EXPECT_EQ(heard[heard.size() - 2], last.str()) << "the last value heard is the value";
    // A subscription undone hears no more; the other goes on.
    values.disconnect();
    heard.clear();
    screen.advance(1000);  // a drag of its own, not the second press of a double one
    dragMix(-40);
    EXPECT_EQ(heard, (std::vector<std::string>{"+mix", "-mix"}));
}

// The wheel on a bound slider steps it, one gesture a notch; the pointer
// lost during a drag ends the drag and its gesture.
TEST_F(Reverb, TheWheelStepsASliderAndALostPointerEndsTheGesture)
{
    const auto [x, y] = onMix();
    EXPECT_TRUE(screen.input(Input::wheel(1, x, y)));
    EXPECT_EQ(heard, (std::vector<std::string>{"+mix", "mix 31", "-mix"}));
    heard.clear();
    screen.input(Input::move(x, y));
    screen.input(Input::press(1, x, y));
    screen.input(Input::move(x + 40, y));
    ASSERT_GE(heard.size(), 2u);
    EXPECT_EQ(heard.front(), "+mix");
    screen.input(Input::lost());
    EXPECT_EQ(heard.back(), "-mix");
    const double after = screen.value(*screen.find("mix"));
    screen.input(Input::move(x + 90, y));
    EXPECT_EQ(screen.value(*screen.find("mix")), after) << "no drag goes on";
}

// A screen that goes during a drag (a plugin UI cleaned up) ends the
// gesture under way, in pixels as in a window.
TEST(ScreenApi, AScreenThatGoesDuringADragEndsItsGesture)
{
    std::vector<std::pair<size_t, bool>> heard;
    auto screen = std::make_unique<tovra::Screen>(tovra::Form::read(Examples + "/reverb.form"));
    const size_t mix = *screen->find("mix");
    const tovra::Connection c = screen->gesture.connect([&](size_t p, bool begins) { heard.emplace_back(p, begins); });
    Pixels frame(*screen);
    screen->present(frame.frame, true);
    const auto [x, y] = onMix(*screen);
    screen->input(Input::move(x, y));
    screen->input(Input::press(1, x, y));
    screen->input(Input::move(x + 40, y));
    ASSERT_EQ(heard, (std::vector<std::pair<size_t, bool>>{{mix, true}}));
    screen.reset();
    EXPECT_EQ(heard, (std::vector<std::pair<size_t, bool>>{{mix, true}, {mix, false}}));
}

TEST_F(Reverb, ThePixelsOfTheCallersOwnFollowTheInput)
{
    dragMix(60);
    const std::vector<tovra::Rect>& drawn = screen.present(frame.frame);
    ASSERT_FALSE(drawn.empty());
    for (const tovra::Rect& r : drawn) {
        EXPECT_GE(r.left, 0);
        EXPECT_GE(r.top, 0);
        EXPECT_LE(r.right, screen.width());
        EXPECT_LE(r.bottom, screen.height());
        EXPECT_GT(r.width() * r.height(), 0);
    }
    EXPECT_EQ(frame.stale(screen), 0);
    // A key the screen takes (Tab moves the focus) and one nobody takes.
    EXPECT_TRUE(screen.input(Input::typed(tovra::Key::Tab, 9)));
    EXPECT_FALSE(screen.input(Input::wheel(1, 10, 10)));
    // A frame that cannot hold the screen is refused, not written past.
    tovra::Frame small = frame.frame;
    small.height -= 1;
    EXPECT_THROW(screen.present(small), tovra::Error);
}

TEST(ScreenApi, TheScaleIsAskedForBeforeTheScreenIsShown)
{
    tovra::Screen screen(tovra::Form::read(Examples + "/reverb.form"));
    const int w = screen.width();
    screen.setScale(2);
    EXPECT_EQ(screen.width(), 2 * w);
    Pixels frame(screen);
    screen.present(frame.frame, true);
    EXPECT_EQ(screen.scale(), 2);
    EXPECT_EQ(frame.stale(screen), 0);
    EXPECT_THROW(screen.setScale(3), tovra::Error);
    EXPECT_THROW(screen.embed(1), tovra::Error) << "shown in pixels already";
}

// ---- Threads -------------------------------------------------------------------------------------

// Two plugin UIs of a host on two threads: two screens of one form, each
// driven and presented on its own thread, while each thread measures and
// draws text in sizes and characters enough for the text engine to resolve
// faces, render glyphs into the faces both threads use, and drop them all
// and start again (past its bound of faces). A race on the engine's faces
// or glyphs shows as a fault of the sanitizer build, or as a frame that is
// not its screen.
TEST(ScreenApi, TwoScreensOnTwoThreads)
{
    const tovra::Form form = tovra::Form::read(Examples + "/reverb.form");
    std::atomic<int> failures{0};
    const auto run = [&](int seed) {
        tovra::Screen screen(form);
        Pixels frame(screen);
        screen.present(frame.frame, true);
        host::Bitmap text(200, 40);
        for (int i = 0; i < 200; ++i) {
            screen.set("mix", double((i * 7 + seed) % 101));
            screen.input(Input::move(60 + i % 50, 225));
            screen.present(frame.frame);
            const host::StdFont font(i % 2 ? "Tahoma" : "MS Sans Serif", float(6 + (i * 3 + seed) % 160));
            std::string line = "Decay 1.8 s ";
            const char32_t c = U'\u0100' + char32_t((i * 5 + seed) % 300);  // Latin Extended and on
            line += char(0xC0 | (c >> 6));
            line += char(0x80 | (c & 0x3F));
            host::drawText(text, text.bounds(), font, 0, 0, line, 0xFF000000u);
            if (host::textWidth(font, line) <= 0) ++failures;
        }
        if (frame.stale(screen) != 0) ++failures;
        if (screen.value(*screen.find("mix")) != double((199 * 7 + seed) % 101)) ++failures;
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(failures.load(), 0);
}

// ---- A control of one's own ------------------------------------------------------------------------

const std::string MeterForm = R"({"format": "tovra-form", "version": 1, "title": "Meter", "width": 1500,
  "height": 1800, "controls": [
    {"name": "Meter1", "class": "Test.Meter", "left": 300, "top": 150, "width": 450, "height": 1500,
     "properties": {"Level": 0.25, "Caption": "Input"}}]})";

TEST(OwnControl, IsMadeFromAFormAndDrawsItself)
{
    test_library::testLibrary();
    tovra::Screen screen(tovra::Form::parse(MeterForm, "meter.form"));
    Pixels frame(screen);
    screen.present(frame.frame, true);
    // The meter at 20, 10, 30 by 100 pixels: its top three quarters its back
    // colour, the quarter below the level in green.
    EXPECT_EQ(frame.at(35, 20), 0x202020u);
    EXPECT_EQ(frame.at(35, 10 + 74), 0x202020u);
    EXPECT_EQ(frame.at(35, 10 + 76), 0x00C000u);
    EXPECT_EQ(frame.at(35, 10 + 99), 0x00C000u);
    EXPECT_EQ(frame.at(10, 50), 0xF0F0F0u) << "the form around it";
    // The program drives it itself, by name, and what it draws is presented.
    tovra::UserControl* meter = screen.control("meter1");
    ASSERT_NE(meter, nullptr);
    EXPECT_EQ(screen.control("Meter2"), nullptr);
    EXPECT_EQ(tovra::invoke(*meter, test_library::ids::Level, tovra::InvokeKind::Get).toSingle(), 0.25f);
    static_cast<test_library::Meter*>(meter)->put_Level(1);
    EXPECT_TRUE(screen.changed());
    screen.present(frame.frame);
    EXPECT_EQ(frame.at(35, 20), 0x00C000u);
    EXPECT_EQ(frame.stale(screen), 0);
    // Its stored keys go back into the form's text.
    const tovra::Form again = tovra::Form::parse(tovra::Form::parse(MeterForm, "meter.form").text(), "meter.form");
    EXPECT_NE(again.text().find("\"Test.Meter\""), std::string::npos);
    EXPECT_NE(again.text().find("\"Level\": 0.25"), std::string::npos) << again.text();
}

TEST(OwnControl, IsInTheAccessibilityTreeWithTheRoleItsClassGives)
{
    test_library::testLibrary();
    const testing_support::TempDir temp;
    const std::string file = (temp.path() / "meter.form").string();
    std::ofstream(file) << MeterForm;
    std::istringstream in;
    std::ostringstream out, err;
    const std::vector<std::string> args = {"--accessibility", file};
    ASSERT_EQ(app::describeCommand(args, in, out, err), 0) << err.str();
    EXPECT_NE(out.str().find("  level bar \"Input\" (Meter1) enabled sensitive showing visible at 20,10 30x100 "
                             "value 0.25 of 0..1 step 0 \"0.25\""),
              std::string::npos)
        << out.str();
}

// A class of another library is none of ours, whatever its name: a
// developer's own "Label1" is not bound as TovraCtl's Label1 is.
const tovra::ClassInfo lookalikeClass{.name = "Label1",
                                      .progId = "Lookalike.Label1",
                                      .clsid = "{9C41E7A2-0B5D-4F83-A6C9-2E7D1B8F3A54}",
                                      .members = test_library::meterMembers,
                                      .create = &tovra::make<test_library::Meter>};
const tovra::ClassInfo* const lookalikeClasses[] = {&lookalikeClass};
const tovra::LibraryInfo lookalikeLibrary{
    .name = "Lookalike", .classes = [] { return std::span<const tovra::ClassInfo* const>(lookalikeClasses); }};

TEST(OwnControl, IsNotBoundToAParameterAsAClassOfOursOfItsNameIs)
{
    tovra::addLibrary(lookalikeLibrary);
    for (const char* cls : {"Lookalike.Label1", "Test.Meter"}) {
        test_library::testLibrary();
        try {
            (void)tovra::Form::parse(std::string(R"({"format": "tovra-form", "version": 1, "width": 1500,
              "height": 1500, "parameters": [{"symbol": "level", "minimum": 0, "maximum": 1, "output": true}],
              "controls": [{"name": "M", "class": ")") +
                                         cls + R"(", "left": 0, "top": 0, "width": 450,
              "height": 1500, "parameter": "level"}]})",
                                     "bound.form");
            ADD_FAILURE() << cls << " bound";
        } catch (const tovra::FormError& e) {
            EXPECT_EQ(e.place(), "controls[0] (\"M\")");
            EXPECT_NE(e.fault().find("cannot be bound"), std::string::npos) << e.fault();
        }
    }
}

struct RefusedLibrary {
    tovra::LibraryInfo library;
    std::string why;
};

const tovra::ClassInfo strayClass{.name = "Meter", .progId = "Other.Meter", .clsid = "{1}", .create = nullptr};
const tovra::ClassInfo* const strayClasses[] = {&strayClass};
const tovra::ClassInfo takenClass{.name = "Meter",
                                  .progId = "Again.Meter",
                                  .clsid = "{5B0F3C1E-8A47-4D2B-9E61-7C3A2F9D4B10}",
                                  .create = &tovra::make<test_library::Meter>};
const tovra::ClassInfo* const takenClasses[] = {&takenClass};
const tovra::ClassInfo bracelessClass{
    .name = "Meter", .progId = "Braces.Meter", .clsid = "", .create = &tovra::make<test_library::Meter>};
const tovra::ClassInfo* const bracelessClasses[] = {&bracelessClass};
std::span<const tovra::ClassInfo* const> strays() { return strayClasses; }
std::span<const tovra::ClassInfo* const> taken() { return takenClasses; }
std::span<const tovra::ClassInfo* const> braceless() { return bracelessClasses; }
std::span<const tovra::ClassInfo* const> none() { return {}; }

TEST(OwnControl, ALibraryThatCannotBeAddedIsRefusedWholeAndSaysWhy)
{
    test_library::testLibrary();
    const RefusedLibrary cases[] = {
        {{.name = "", .classes = &taken}, "needs a name"},
        {{.name = "Empty", .classes = &none}, "has no classes"},
        {{.name = "tovractl", .classes = &taken}, "a library named tovractl is there already"},
        {{.name = "Test", .classes = &taken}, "a library named Test is there already"},
        {{.name = "Mine", .classes = &taken}, "has the ProgID \"Again.Meter\", which is not Mine.CLASS"},
        {{.name = "Other", .classes = &strays}, "has no factory"},
        {{.name = "Braces", .classes = &braceless}, "needs a class id in braces"},
        {{.name = "Again", .classes = &taken},
         "has the class id {5B0F3C1E-8A47-4D2B-9E61-7C3A2F9D4B10}, which "
         "Test.Meter of Test has"},
    };
    const size_t before = form::libraries().size();
    for (const RefusedLibrary& c : cases) {
        try {
            tovra::addLibrary(c.library);
            ADD_FAILURE() << "added " << c.library.name;
        } catch (const tovra::Error& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
    EXPECT_EQ(form::libraries().size(), before);
    EXPECT_EQ(tovra::findClass("test.meter"), &test_library::meterClass) << "by ProgID, without regard to case";
    EXPECT_EQ(tovra::findClass("{5b0f3c1e-8a47-4d2b-9e61-7c3a2f9d4b10}"), &test_library::meterClass);
    EXPECT_EQ(tovra::findClass("Meter"), nullptr) << "another library's class is named by its ProgID";
    EXPECT_EQ(tovra::findClass("Slider1"), tovra::findClass("TovraCtl.Slider1"));
}

}  // namespace
