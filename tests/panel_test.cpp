// The labelled slider and the sample panel, through the script container: the
// road of one drag from a pointer press to the read-out, the read-out after
// Show and after a write of Value, Enabled and its grey labels, persistence
// of a fractional value, the message box of Button12 (also at the end of a
// press that began elsewhere) and the plain slider.
#include <gtest/gtest.h>

#include <initializer_list>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "app/ScriptContainer.h"
#include "host/runtime/Desktop.h"
#include "host/value/Variant.h"
#include "support.h"

namespace {

// The shared session, with a look at one control by path.
struct PanelSession : testing_support::Session {
    host::UserControl& at(const char* path) { return *sc.find(path); }
};

// Only the lines that contain one of `parts`.
std::string only(const std::string& text, std::initializer_list<std::string_view> parts)
{
    std::istringstream in(text);
    std::string out;
    for (std::string line; std::getline(in, line);)
        for (std::string_view part : parts)
            if (line.find(part) != std::string::npos) {
                out += line + "\n";
                break;
            }
    return out;
}

// Places in pixels of the panel (15 twips a pixel), from the children's places:
// the panel's Group11 at (40, 32); DSPSlider11 in it at (32, 88); its Slider11
// in its Group11 at (8, 24), 297 x 17 with a 26-pixel thumb, so one pixel of
// travel is 100 / 271 units; its LabelValue at (224, 5), 81 x 17; the panel's
// Slider11 in the frame at (80, 56), 281 x 17, its thumb at column 254 for
// Value 100; Button11 at (264, 216) and Button12 at (360, 216), 81 x 25.
constexpr int DspSliderX = 40 + 32 + 8, DspSliderY = 32 + 88 + 24;
constexpr int ReadOutX = 40 + 32 + 224, ReadOutY = 32 + 88 + 5, ReadOutW = 81, ReadOutH = 17;
constexpr int PlainSliderX = 40 + 80, PlainSliderY = 32 + 56;

const std::string shownPanel = "new p TovraCtl.TovraPanel\nshow p\n";

std::string at(int x, int y) { return std::to_string(x) + " " + std::to_string(y); }

// The pixels of the read-out, in the composed panel.
std::vector<uint32_t> readOut(const host::UserControl& panel)
{
    const host::Bitmap image = host::Desktop::compose(panel);
    std::vector<uint32_t> out;
    for (int y = ReadOutY; y < ReadOutY + ReadOutH; ++y)
        for (int x = ReadOutX; x < ReadOutX + ReadOutW; ++x) out.push_back(image.pixel(x, y));
    return out;
}

TEST(Panel, ComposedImageShowsEachChildInItsPlace)
{
    PanelSession s;
    s.run(shownPanel);
    struct Case {
        int x, y;
        uint32_t color;
        const char* what;
    };
    const Case cases[] = {
        {5, 5, 0xFFFFFF, "the panel's surface, system colour 9"},
        {40, 32, 0x777777, "Group11's outline"},
        {45, 60, 0xD3D9DC, "Group11's back colour"},
        {72, 120, 0x000000, "DSPSlider11's frame, system colour 18"},
        {40 + 32 + 316, 130, 0xFFFFFF, "the white strip right of DSPSlider11's frame"},
        {DspSliderX, DspSliderY, 0xAAAAAA, "its slider's idle frame"},
        {DspSliderX + 5, DspSliderY + 3, 0xEEEEEE, "its slider's background"},
        {PlainSliderX, PlainSliderY, 0xAAAAAA, "the plain slider's frame"},
        {264, 216, 0xAAAAAA, "Button11's border, in front of the frame"},
        {360 + 80, 216 + 24, 0xAAAAAA, "Button12's border"},
    };
    const host::Bitmap image = host::Desktop::compose(s.at("p"));
    for (const Case& c : cases) EXPECT_EQ(host::fromPixel(image.pixel(c.x, c.y)), c.color) << c.what;
}

TEST(Panel, DragOnTheLabelledSliderReachesTheReadOut)
{
    PanelSession s;
    s.run(shownPanel);
    const std::vector<uint32_t> before = readOut(s.at("p"));
    // Pressed on the thumb (at Value 0 it starts at column 1), moved right
    // 27 pixels (9.96 snaps to 10), one more (10.3: still 10), then to 41
    // pixels (15.1: 15), and released over the slider.
    const int y = DspSliderY + 8;
    const std::string out =
        s.run("pointer p down 1 " + at(DspSliderX + 10, y) + "\npointer p move 1 " + at(DspSliderX + 37, y) +
              "\npointer p move 1 " + at(DspSliderX + 38, y) + "\npointer p move 1 " + at(DspSliderX + 51, y) +
              "\npointer p up 1 " + at(DspSliderX + 51, y) + "\nget p.DSPSlider11.ValueText\n");
    const std::string step = R"(paint p.DSPSlider11.Slider11
event p.DSPSlider11.Slider11 Change
event p.DSPSlider11 Change
event p.DSPSlider11.Slider11 UpdateValue
event p.DSPSlider11 UpdateValue
changed p.DSPSlider11.LabelValue Caption
changed p.DSPSlider11 ValueText
ok
)";
    EXPECT_EQ(out, "paint p.DSPSlider11.Slider11\nok\n"  // the press gives the slider the focus
                       + step + "ok\n" + step +
                       "release p.DSPSlider11.Slider11\npaint p.DSPSlider11.Slider11\nok\n"
                       "value String \"15%\"\n");
    EXPECT_NE(readOut(s.at("p")), before);
    EXPECT_EQ(s.run("get p.DSPSlider11.Value\n"), "value Single 15\n");
}

TEST(Panel, ShowAndAWriteOfValueFillTheReadOut)
{
    PanelSession s;
    s.run("new p TovraCtl.TovraPanel\n");
    // The labelled slider's own Show raises UpdateValue, then its slider's
    // Show raises one that it forwards; each rewrites the read-out.
    const std::string readOutWritten = "changed p.DSPSlider11.LabelValue Caption\nchanged p.DSPSlider11 ValueText\n";
    EXPECT_EQ(only(s.run("show p\n"), {"UpdateValue", "ValueText"}),
              "event p.DSPSlider11 UpdateValue\nchanged p.DSPSlider11 ValueText\n"
              "event p.DSPSlider11.Slider11 UpdateValue\nevent p.DSPSlider11 UpdateValue\n"
              "changed p.DSPSlider11 ValueText\nevent p.Slider11 UpdateValue\n");
    EXPECT_EQ(s.run("get p.DSPSlider11.ValueText\nget p.DSPSlider11.Caption\nget p.Group11.Caption\n"),
              "value String \"0%\"\nvalue String \"Volume\"\nvalue String \"Label\"\n");
    EXPECT_EQ(s.run("put p.DSPSlider11.Value 42\nget p.DSPSlider11.ValueText\n"),
              "changed p.DSPSlider11.Slider11 Value\npaint p.DSPSlider11.Slider11\n"
              "event p.DSPSlider11.Slider11 UpdateValue\nevent p.DSPSlider11 UpdateValue\n" +
                  readOutWritten + "changed p.DSPSlider11 Value\nevent p.DSPSlider11 UpdateValue\n" + readOutWritten +
                  "ok\nvalue String \"42%\"\n");
    // The same value again: the slider raises nothing, the labelled slider once.
    EXPECT_EQ(s.run("put p.DSPSlider11.Value 42\n"), "changed p.DSPSlider11.Slider11 Value\n"
                                                     "changed p.DSPSlider11 Value\nevent p.DSPSlider11 UpdateValue\n" +
                                                         readOutWritten + "ok\n");
}

// Pixels of one colour in the composed image of a control, within a rectangle.
int count(const host::UserControl& c, const host::Rect& r, uint32_t color)
{
    const host::Bitmap image = host::Desktop::compose(c);
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x) n += host::fromPixel(image.pixel(x, y)) == color;
    return n;
}

TEST(DSPSlider, EnabledFalseGreysBothLabelsAndDisablesTheChildren)
{
    PanelSession s;
    s.run("new d TovraCtl.DSPSlider1\nshow d\n");
    // LabelCaption at (7, 5) and LabelValue at (224, 5), in pixels of d.
    const host::Rect labels[] = {{7, 5, 224, 22}, {224, 5, 305, 22}};
    for (const host::Rect& r : labels) EXPECT_GT(count(s.at("d"), r, 0x666666), 0);
    EXPECT_EQ(s.run("put d.Enabled False\n"), R"(changed d Enabled
changed d.Slider11 Enabled
paint d.Slider11
changed d.LabelCaption Enabled
changed d.LabelValue Enabled
changed d.LabelCaption ForeColor
changed d.LabelValue ForeColor
ok
)");
    EXPECT_EQ(s.run("get d.LabelCaption.ForeColor\nget d.LabelValue.ForeColor\nget d.Slider11.Enabled\n"
                    "get d.LabelCaption.Enabled\nget d.LabelValue.Enabled\n"),
              "value Color 0xD3D9DC\nvalue Color 0xD3D9DC\nvalue Boolean False\nvalue Boolean False\n"
              "value Boolean False\n");
    for (const host::Rect& r : labels) {
        EXPECT_GT(count(s.at("d"), r, 0xD3D9DC), 0);
        EXPECT_EQ(count(s.at("d"), r, 0x666666), 0);
    }
    // Any non-zero value counts as True.
    s.run("put d.Enabled 1\n");
    EXPECT_EQ(s.run("get d.LabelValue.ForeColor\nget d.Slider11.Enabled\n"),
              "value Color 0x666666\nvalue Boolean True\n");
}

TEST(DSPSlider, RestoredDisabledGreysOnlyAtTheNextShow)
{
    PanelSession s;
    const std::string children = "get d.Enabled\nget d.Slider11.Enabled\nget d.LabelCaption.Enabled\n"
                                 "get d.LabelCaption.ForeColor\nget d.LabelValue.ForeColor\n";
    EXPECT_EQ(only(s.run(R"(load d TovraCtl.DSPSlider1 {"Enabled":false}
)" + children),
                   {"value"}),
              "value Boolean False\nvalue Boolean True\nvalue Boolean True\nvalue Color 0x666666\n"
              "value Color 0x666666\n");
    EXPECT_EQ(only(s.run("show d\n"), {"event"}), "event d UpdateValue\nevent d.Slider11 UpdateValue\n"
                                                  "event d UpdateValue\n");
    EXPECT_EQ(s.run(children), "value Boolean False\nvalue Boolean False\nvalue Boolean False\n"
                               "value Color 0xD3D9DC\nvalue Color 0xD3D9DC\n");
    EXPECT_EQ(s.run("save d\n"), "saved {\"Enabled\":false}\n");
}

TEST(DSPSlider, FractionalValueOnAGridOfTenSurvivesSaveAndRestore)
{
    PanelSession s;
    EXPECT_EQ(only(s.run(R"(load d TovraCtl.DSPSlider1 {"Gran":10,"Value":0.3}
get d.Value
get d.Gran
save d
)"),
                   {"value", "saved"}),
              "value Single 0.3\nvalue Single 10\nsaved {\"Value\":0.3,\"Gran\":10}\n");
}

TEST(Panel, DecimalCommaInTheReadOut)
{
    struct Comma {
        const std::string saved = host::decimalSeparator();
        Comma() { host::setDecimalSeparator(","); }
        ~Comma() { host::setDecimalSeparator(saved); }
    } comma;
    PanelSession s;
    const std::string out = s.run(shownPanel + "put p.DSPSlider11.Gran 10\nput p.DSPSlider11.Value 0.5\n"
                                               "get p.DSPSlider11.ValueText\nget p.DSPSlider11.Value\n");
    EXPECT_EQ(only(out, {"value "}), "value String \"0,5%\"\nvalue Single 0.5\n");  // values print in C form
}

TEST(Panel, Button12ShowsTheMessageBoxOnEveryClickButton11Nothing)
{
    PanelSession s;
    s.run(shownPanel);
    const std::string b12 = at(360 + 40, 216 + 12), b11 = at(264 + 40, 216 + 12);
    const std::string click = "changed p.Button12 Down\npaint p.Button12\nrelease p.Button12\npaint p.Button12\n"
                              "event p.Button12 Click\nmsgbox \"Click2\" 0\nok\n";
    EXPECT_EQ(s.run("pointer p down 1 " + b12 + "\npointer p up 1 " + b12 + "\nwait 600\npointer p down 1 " + b12 +
                    "\npointer p up 1 " + b12 + "\n"),
              "paint p.Button12\n"  // the focus
              "changed p.Button12 Down\npaint p.Button12\nok\n" +
                  click + "ok\nchanged p.Button12 Down\npaint p.Button12\nok\n" + click);
    // The button raises Click from its mouse handlers, not from the surface's Click.
    EXPECT_EQ(s.run("click p.Button12\n"), "ok\n");
    EXPECT_EQ(s.run("pointer p move 0 " + b11 + "\npointer p down 1 " + b11 + "\npointer p up 1 " + b11 +
                    "\nclick p.Button11\n"),
              "ok\nok\nok\nok\n");
}

TEST(Panel, APressOnTheVolumeLabelReleasedOverButton12ClicksTheButton)
{
    // Only SetCapture captures: the button sees the moves of a press that
    // began on the labelled slider's caption, shows its hover look without
    // the capture, and the release inside raises Click and its box.
    PanelSession s;
    s.run(shownPanel);
    const std::string label = at(40 + 32 + 18, 32 + 88 + 6), b12 = at(360 + 40, 216 + 12);
    EXPECT_EQ(s.run("pointer p down 1 " + label + "\npointer p move 1 " + b12 + "\npointer p up 1 " + b12 + "\n"),
              "ok\n"
              "paint p.Button12\nok\n"
              "release p.Button12\npaint p.Button12\nevent p.Button12 Click\nmsgbox \"Click2\" 0\nok\n");
}

TEST(Panel, DraggingThePlainSliderChangesNoText)
{
    PanelSession s;
    s.run(shownPanel);
    // From Value 100, 51 pixels left: 100 - 100 * 51 / 255 = 80.
    const int y = PlainSliderY + 8;
    EXPECT_EQ(s.run("pointer p down 1 " + at(PlainSliderX + 260, y) + "\npointer p move 1 " +
                    at(PlainSliderX + 209, y) + "\npointer p up 1 " + at(PlainSliderX + 209, y) +
                    "\nget p.Slider11.Value\nget p.DSPSlider11.ValueText\n"),
              R"(paint p.Slider11
ok
paint p.Slider11
event p.Slider11 Change
event p.Slider11 UpdateValue
ok
release p.Slider11
paint p.Slider11
ok
value Single 80
value String "0%"
)");
}

}  // namespace
