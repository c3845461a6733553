// The desktop's input routing: clicks and double clicks on its clock, the
// mouse capture that alone keeps a window's moves coming from outside it, the
// hover hand-off when a capture ends, windows placed on the desktop and the
// grid that finds them under the pointer, the focus on a press, keys and the
// Tab order, and input for disabled windows.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/ScriptContainer.h"
#include "host/runtime/Compose.h"
#include "host/runtime/WindowGrid.h"
#include "support.h"

using namespace testing_support;

namespace {

TEST(Desktop, SecondPressWithin500MsOfTheFirstIsADoubleClick)
{
    struct Case {
        int held, gap;       // ms from the first press to its release, and from there to the second press
        const char* second;  // what the second press and release raise
    };
    const Case cases[] = {
        {0, 0, "event l DblClick\nok\nok\n"},  // the release after a double click is no click
        {0, 500, "event l DblClick\nok\nok\n"}, {200, 300, "event l DblClick\nok\nok\n"},
        {0, 501, "ok\nevent l Click\nok\n"},    {300, 300, "ok\nevent l Click\nok\n"},  // 600 ms between the presses
        {0, 600, "ok\nevent l Click\nok\n"},
    };
    for (const Case& c : cases) {
        Session s;
        s.run("new l TovraCtl.Label1\n");
        const std::string held = "wait " + std::to_string(c.held) + "\n", gap = "wait " + std::to_string(c.gap) + "\n";
        EXPECT_EQ(s.run("pointer l down 1 10 10\n" + held + "pointer l up 1 10 10\n" + gap +
                        "pointer l down 1 10 10\npointer l up 1 10 10\n"),
                  "ok\nok\nevent l Click\nok\nok\n" + std::string(c.second))
            << c.held << " " << c.gap;
    }
}

// Only a class that asks for double clicks (its catalogue lists DblClick)
// gets one; every other window gets a second quick press as a press: a
// latching button clicked twice within 100 ms flips twice, a slider dragged
// again 300 ms after a drag moves again.
TEST(Desktop, ASecondQuickPressIsAPressForAClassThatAsksForNoDoubleClicks)
{
    struct Case {
        const char* setup;  // makes `w`
        const char* press;  // a press and release, made twice 100 ms apart
        const char* check;  // a get after the second
        std::string lines;  // what the second press and release print, and the get
    };
    const Case cases[] = {
        {"new w TovraCtl.Label1\n", "pointer w down 1 10 10\npointer w up 1 10 10\n", "", "event w DblClick\nok\nok\n"},
        {"new w TovraCtl.Gradient1\n", "pointer w down 1 10 10\npointer w up 1 10 10\n", "",
         "event w DblClick\nok\nok\n"},
        {"new w TovraCtl.Button1\nput w.ToggleFlag True\n", "pointer w down 1 10 10\npointer w up 1 10 10\n",
         "get w.Down\n",
         "changed w Down\npaint w\npaint w\nevent w Click\nok\nrelease w\npaint w\nevent w Click\nok\n"
         "value Boolean False\n"},
        // Dragged from 100 to 130 twice: 30 of the track's 323 pixels for 100, 9 each time.
        {"new w TovraCtl.Slider1\n",
         "pointer w move 0 100 10\npointer w down 1 100 10\npointer w move 1 130 10\npointer w up 1 130 10\n",
         "get w.Value\n",
         "ok\nok\npaint w\nevent w Change\nevent w UpdateValue\nok\nrelease w\npaint w\npaint w\ncapture w\nok\n"
         "value Single 18\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        Session s;
        s.run(c.setup);
        s.run(std::string(c.press) + "wait 100\n");
        EXPECT_EQ(s.run(std::string(c.press) + c.check), c.lines);
    }
}

TEST(Desktop, AButtonPressedElsewhereIsHeldWhenThePointerEnters)
{
    // Pressed outside every window or on the disabled Button11, then moved
    // onto the panel's plain slider (at (120, 88) of the panel): the slider
    // hears the button held, so it shows its hover look without the capture,
    // and the release over it is no click.
    for (const char* press : {"-5 -5", "300 228"}) {
        Session s;
        s.run("new p TovraCtl.TovraPanel\nshow p\n");
        EXPECT_EQ(
            s.run(std::string("pointer p down 1 ") + press + "\npointer p move 1 130 96\npointer p up 1 130 96\n"),
            "ok\npaint p.Slider11\nok\nrelease p.Slider11\npaint p.Slider11\nok\n")
            << press;
    }
}

TEST(Desktop, ReleaseOutsideThePressedWindowIsNoClick)
{
    Session s;
    s.run("new l TovraCtl.Label1\n");
    EXPECT_EQ(s.run("pointer l down 1 10 10\npointer l up 1 400 10\n"), "ok\nok\n");
}

TEST(Desktop, OnlyTheCaptureKeepsMovesComingFromOutside)
{
    Session s;
    s.run("new s TovraCtl.Slider1\n");  // 365 x 28 pixels, Value 0
    // Hovered with no button held: the capture; moved outside, the move still
    // reaches it and ends the hover look and the capture.
    EXPECT_EQ(s.run("pointer s move 0 10 10\npointer s move 0 400 10\npointer s move 0 500 10\n"),
              "paint s\ncapture s\nok\npaint s\nrelease s\nok\nok\n");
    // A press captures nothing by itself: pressed with no hover first, moves
    // beyond the slider's rectangle reach no window, and the value stays.
    EXPECT_EQ(s.run("pointer s down 1 100 10\npointer s move 1 2000 10\npointer s move 1 -900 300\n"
                    "pointer s up 1 100 10\nget s.Value\n"),
              "paint s\nok\n"  // the focus
              "ok\nok\nrelease s\npaint s\nok\nvalue Single 0\n");
    // Hovered, then pressed: the hover's capture carries the drag beyond the
    // edges (far right: 100; far left and below: 0) until the release.
    s.run("wait 600\n");  // no double click
    EXPECT_EQ(s.run("pointer s move 0 100 10\npointer s down 1 100 10\npointer s move 1 2000 10\n"
                    "pointer s move 1 -900 300\npointer s up 1 -900 300\npointer s move 1 2000 10\nget s.Value\n"),
              "paint s\ncapture s\nok\nok\n"
              "paint s\nevent s Change\nevent s UpdateValue\nok\n"
              "paint s\nevent s Change\nevent s UpdateValue\nok\n"
              "release s\nok\n"  // released outside: no repaint
              "ok\nvalue Single 0\n");
}

TEST(Desktop, PressMovesTheKeyboardFocus)
{
    Session s;
    s.run("new s TovraCtl.Slider1\nnew t TovraCtl.Slider1\nnew l TovraCtl.Label1\n");
    EXPECT_EQ(s.run("pointer s down 1 10 10\npointer s up 1 10 10\nget s.Focused\n"),
              "paint s\nok\nrelease s\npaint s\nok\nvalue Boolean True\n");
    EXPECT_EQ(s.run("pointer t down 1 10 10\nget s.Focused\nget t.Focused\n"),
              "paint s\npaint t\nok\nvalue Boolean False\nvalue Boolean True\n");
    // A label cannot take the focus: a press on it leaves it where it was.
    EXPECT_EQ(s.run("pointer t up 1 10 10\npointer l down 1 10 10\nget t.Focused\n"),
              "release t\npaint t\nok\nok\nvalue Boolean True\n");
}

TEST(Desktop, InputForADisabledWindowIsDropped)
{
    Session s;
    s.run("new s TovraCtl.Slider1\nput s.Enabled False\n");
    EXPECT_EQ(s.run("pointer s move 0 10 10\npointer s down 1 10 10\npointer s move 1 200 10\n"
                    "pointer s up 1 200 10\nget s.Focused\nget s.Value\n"),
              "ok\nok\nok\nok\nvalue Boolean False\nvalue Single 0\n");
    // Enabled again, the same press takes the focus.
    s.run("put s.Enabled True\n");
    EXPECT_EQ(s.run("pointer s down 1 10 10\nget s.Focused\n"), "paint s\nok\nvalue Boolean True\n");
}

TEST(Desktop, AReleaseOverAnotherWindowReachesThatWindow)
{
    // Pressed on a label, released over a slider: the slider hears the
    // release (it lets go, and paints, inside), the label nothing; neither clicks.
    Session s;
    s.run("new p TovraCtl.TovraPanel\nshow p\n");
    EXPECT_EQ(s.run("pointer p down 1 90 126\npointer p up 1 130 96\n"),
              "ok\nrelease p.Slider11\npaint p.Slider11\nok\n");
}

TEST(Desktop, WhenACaptureEndsTheWindowUnderThePointerGetsAMove)
{
    Session s;
    s.run("new p TovraCtl.TovraPanel\nshow p\n");
    // From the hovered plain slider straight onto Button12 in one move: the
    // slider's capture takes the move and ends, and the button shows its
    // hover look (and takes its own capture) at once.
    EXPECT_EQ(s.run("pointer p move 0 130 96\npointer p move 0 400 228\nget p.Button12.Hover\n"),
              "paint p.Slider11\ncapture p.Slider11\nok\n"
              "paint p.Slider11\nrelease p.Slider11\npaint p.Button12\ncapture p.Button12\nok\n"
              "value Boolean True\n");
    // Off the button onto the bare panel: the hand-off finds a window that
    // takes no capture and hovers nothing; the panel hears the move.
    EXPECT_EQ(s.run("pointer p move 0 400 260\nget p.Button12.Hover\n"),
              "paint p.Button12\nrelease p.Button12\nok\nvalue Boolean False\n");
    // A release that ends the capture over the same window: the move that
    // follows gives it back its hover look.
    EXPECT_EQ(s.run("pointer p move 0 400 228\npointer p down 1 400 228\npointer p up 1 400 228\n"
                    "get p.Button12.Hover\n"),
              "paint p.Button12\ncapture p.Button12\nok\n"
              "paint p.Button12\nchanged p.Button12 Down\npaint p.Button12\nok\n"
              "changed p.Button12 Down\npaint p.Button12\nrelease p.Button12\npaint p.Button12\n"
              "event p.Button12 Click\nmsgbox \"Click2\" 0\n"
              "paint p.Button12\ncapture p.Button12\nok\n"
              "value Boolean True\n");
}

TEST(Desktop, KeysGoToTheFocusAndTabMovesItWithinTheWindowTyped)
{
    Session s;
    s.run("new p TovraCtl.TovraPanel\nshow p\nnew t TovraCtl.Slider1\n");
    // Tab and Shift+Tab (SHIFT 1) in creation order, skipping the disabled
    // Button11 and the composites whose children take the focus.
    EXPECT_EQ(s.run("keyboard p 9\nkeyboard p 9\nkeyboard p 9\nkeyboard p 9 1\n"),
              "paint p.DSPSlider11.Slider11\nok\n"
              "paint p.DSPSlider11.Slider11\npaint p.Slider11\nok\n"
              "paint p.Slider11\npaint p.Button12\nok\n"
              "paint p.Button12\npaint p.Slider11\nok\n");
    // Other keys reach the focused window.
    EXPECT_EQ(s.run("keyboard p 45\nget p.Slider11.Value\n"),
              "paint p.Slider11\nevent p.Slider11 Change\nevent p.Slider11 UpdateValue\nok\nvalue Single 99\n");
    // The focus in another window: keys typed into p reach nothing; Tab
    // brings the focus back into p.
    EXPECT_EQ(s.run("focus t\nkeyboard p 43\nget t.Value\nkeyboard p 9\n"),
              "paint p.Slider11\npaint t\nok\nok\nvalue Single 0\npaint t\npaint p.DSPSlider11.Slider11\nok\n");
    // Shift+Tab from a window made after all of p's: p's last stop.
    EXPECT_EQ(s.run("focus t\nkeyboard p 9 1\n"),
              "paint p.DSPSlider11.Slider11\npaint t\nok\npaint t\npaint p.Button12\nok\n");
    // A focused window that no longer takes input hears no key.
    s.run("keyboard t 9\nput t.Enabled False\n");
    EXPECT_EQ(s.run("keyboard t 43\nget t.Value\n"), "ok\nvalue Single 0\n");
    // Keys are typed into a top-level instance, not into a child.
    EXPECT_NE(
        s.run("keyboard p.Slider11 9\n").find(R"("p.Slider11" is a child of "p.Group11", not a top-level instance)"),
        std::string::npos);
}

struct Places : ControlFixture {
    std::string lines()
    {
        std::string out;
        for (const std::string& l : recorder.take()) out += l + "\n";
        return out;
    }
};

TEST_F(Places, TopLevelWindowsTakeThePointerAtTheirPlaces)
{
    host::Desktop& desktop = runtime.desktop();
    auto a = make("TovraCtl.Slider1", 0, 0, "a");  // 365 x 28 pixels
    auto b = make("TovraCtl.Slider1", 0, 0, "b");
    desktop.place(b->hWnd(), 0, 100);
    desktop.pointer(host::PointerAction::Move, 0, 10, 110);
    EXPECT_EQ(lines(), "paint b\ncapture b\n");
    // From b onto a in one move: the hover hands over across top-level windows.
    desktop.pointer(host::PointerAction::Move, 0, 10, 10);
    EXPECT_EQ(lines(), "paint b\nrelease b\npaint a\ncapture a\n");
    // Where they overlap, the one in front takes the pointer; placing a
    // window that is no top-level one does nothing.
    desktop.pointer(host::PointerAction::Move, 0, 10, 500);
    desktop.place(b->hWnd(), 0, 0);
    desktop.place(a->hWnd() + 1000, 50, 50);
    lines();
    EXPECT_EQ(desktop.hitTest(10, 10), b.get());
    desktop.bringToFront(a->hWnd());
    EXPECT_EQ(desktop.hitTest(10, 10), a.get());
    EXPECT_EQ(desktop.hitTest(10, 28), nullptr);
    EXPECT_EQ(desktop.hitTest(int64_t{1} << 40, 10), nullptr);
}

// A hidden window (a form's other page) is under no point, so the window
// behind it takes the pointer; it gets no key and is no Tab stop, a capture
// it held is gone, and it is not composed; shown again, it is all of these.
TEST_F(Places, AHiddenWindowIsNeitherHitNorTypedIntoNorDrawn)
{
    host::Desktop& desktop = runtime.desktop();
    auto a = make("TovraCtl.Slider1", 0, 0, "a");
    auto b = make("TovraCtl.Slider1", 0, 0, "b");  // in front of a, at the same place
    runtime.setFocus(b.get());
    desktop.setCapture(b->hWnd());
    lines();
    const auto drawn = [&] {
        host::Bitmap out(a->image().width(), a->image().height(), 0);
        host::composeWindow(host::PixelView::of(out), *b, 0, 0, out.bounds());
        return out.pixel(5, 5) != 0;
    };
    ASSERT_TRUE(drawn());

    b->setHidden(true);
    EXPECT_EQ(desktop.hitTest(10, 10), a.get());
    EXPECT_FALSE(drawn());
    desktop.pointer(host::PointerAction::Move, 0, 10, 10);
    EXPECT_EQ(lines(), "paint a\ncapture a\n");  // b's capture is gone, a is under the pointer
    desktop.key('+');
    EXPECT_EQ(host::invoke(*b, TovraCtl::Slider1Ids::Value, host::InvokeKind::Get).toSingle(), 0);
    desktop.tab();
    EXPECT_EQ(desktop.focus(), a.get());
    desktop.tab();
    EXPECT_EQ(desktop.focus(), a.get());

    b->setHidden(false);
    EXPECT_EQ(desktop.hitTest(10, 10), b.get());
    EXPECT_TRUE(drawn());
    desktop.tab();
    EXPECT_EQ(desktop.focus(), b.get());
}

struct TabOrder : ControlFixture {
    // The path of the focused window after each of n presses of Tab.
    std::vector<std::string> tabs(int n, bool backwards = false)
    {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) {
            runtime.desktop().tab(backwards);
            out.push_back(runtime.desktop().focus() ? runtime.desktop().focus()->path() : "none");
        }
        return out;
    }
};

TEST_F(TabOrder, CreationOrderSkippingDisabledAndUnfocusableWindows)
{
    // Top-level windows named a to f; e is disabled.
    const char* classes[] = {"TovraCtl.Label1",    "TovraCtl.Slider1", "TovraCtl.Group1",
                             "TovraCtl.Gradient1", "TovraCtl.Slider1", "TovraCtl.Button1"};
    std::vector<std::unique_ptr<host::UserControl>> windows;
    for (const char* progId : classes)
        windows.push_back(make(progId, 0, 0, std::string(1, char('a' + windows.size()))));
    host::invoke(*windows[4], TovraCtl::Slider1Ids::Enabled, host::InvokeKind::Put,
                 host::Variant::Boolean(host::vbFalse));
    EXPECT_EQ(tabs(3), (Lines{"b", "f", "b"}));
    EXPECT_EQ(tabs(3, true), (Lines{"f", "b", "f"}));
}

TEST_F(TabOrder, ThroughThePanelsChildren)
{
    auto panel = make("TovraCtl.TovraPanel", 0, 0, "p");
    // The composites pass the focus on to their children; Button11 is disabled.
    const Lines forwards = {"p.DSPSlider11.Slider11", "p.Slider11", "p.Button12", "p.DSPSlider11.Slider11"};
    EXPECT_EQ(tabs(4), forwards);
    EXPECT_EQ(tabs(4, true), (Lines{"p.Button12", "p.Slider11", "p.DSPSlider11.Slider11", "p.Button12"}));
    // The focused slider shows it.
    runtime.desktop().tab();
    host::UserControl& slider = *panel->child("DSPSlider11")->child("Slider11");
    EXPECT_EQ(runtime.desktop().focus(), &slider);
    EXPECT_TRUE(host::invoke(slider, TovraCtl::Slider1Ids::Focused, host::InvokeKind::Get).toBoolean());
}

}  // namespace
