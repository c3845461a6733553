// The button: its mouse transitions in push and toggle mode, the re-sync that
// ends every load, its property puts and keys, and its six looks read back
// from the surface.
#include <algorithm>
#include <functional>
#include <optional>

#include "ctl/Button1.h"
#include "host/gfx/Text.h"
#include "host/value/Error.h"
#include "support.h"

using namespace TovraCtl;
using namespace testing_support;
using host::vbFalse;
using host::vbTrue;

namespace {

// The two face colours. BackColor holds the one in use, so most tests read the face from it
// instead of sampling the surface.
constexpr uint32_t Up = 0xEEEEEE, Dark = 0x888888;

struct ButtonTest : ControlFixture {
    // make leaves the recorder empty, so a test can compare its first trace without calling take
    // beforehand. The recorded lines know the button as "s".
    std::unique_ptr<Button1> b = make<Button1>("TovraCtl.Button1");  // 83 x 24 pixels

    // Positions are in pixels, and the defaults lie inside the 83 x 24 face. The press and the
    // release pass button 1; a move passes 0 unless the test wants a drag.
    void down(float x = 10, float y = 10) { runtime.mouseDown(*b, 1, 0, x, y); }
    void move(float x, float y = 10, int16_t button = 0) { runtime.mouseMove(*b, button, 0, x, y); }
    void up(float x = 10, float y = 10) { runtime.mouseUp(*b, 1, 0, x, y); }

    // Loads a second button from the given keys alone. A key left out of the list is absent from
    // the bag, so its property falls back on its default.
    std::unique_ptr<Button1> loadFrom(std::initializer_list<std::pair<const char*, host::Variant>> keys)
    {
        host::PropertyBag bag;
        for (const auto& [k, v] : keys) bag.set(k, v);
        return load<Button1>("TovraCtl.Button1", bag);
    }
};

// ---- Mouse ------------------------------------------------------------------

TEST_F(ButtonTest, PushModeFollowsTheMouseTransitionTable)
{
    enum Kind { Move, Press, Release };
    // One row per mouse event. The rows share one button and run in order, so each starts from the
    // state the row before it left; moving or dropping a row changes what the later ones must
    // expect.
    struct Step {
        const char* what;
        Kind kind;
        float x, y;
        int16_t button;
        // The complete list of lines the event may record, in order. An empty list means the event
        // must neither notify, paint, nor touch the capture.
        Lines trace;
        int16_t hover, down;
    };
    // A press that takes effect notifies the change of Down before it paints. A second press while
    // the button is down records nothing.
    const Lines press = {"changed s Down", "paint s"};
    // clang-format off
    const Step steps[] = {
        {"enter, no button", Move, 10, 10, 0, {"paint s", "capture s"}, vbTrue, vbFalse},
        {"move within", Move, 20, 10, 0, {}, vbTrue, vbFalse},
        {"press", Press, 20, 10, 1, press, vbTrue, vbTrue},
        {"press while down", Press, 20, 10, 1, {}, vbTrue, vbTrue},
        {"leave, button held", Move, 100, 10, 1, {"paint s"}, vbFalse, vbTrue},
        {"move outside", Move, 120, 10, 1, {}, vbFalse, vbTrue},
        {"enter, button held", Move, 10, 10, 1, {"paint s"}, vbTrue, vbTrue},
        {"release inside",
         Release, 10, 10, 1, {"changed s Down", "paint s", "release s", "paint s", "event s Click"}, vbFalse, vbFalse},
        {"enter again", Move, 12, 10, 0, {"paint s", "capture s"}, vbTrue, vbFalse},
        {"press again", Press, 12, 10, 1, press, vbTrue, vbTrue},
        {"leave, button held", Move, 83, 10, 1, {"paint s"}, vbFalse, vbTrue},
        {"release outside", Release, 83, 10, 1, {"changed s Down", "paint s", "release s"}, vbFalse, vbFalse},
        {"release outside, up", Release, 90, 10, 1, {"release s"}, vbFalse, vbFalse},
        {"release inside, not hovered", Release, 5, 5, 1, {"release s", "paint s", "event s Click"}, vbFalse,
         vbFalse},
        {"left edge is inside", Move, 0, 0, 0, {"paint s", "capture s"}, vbTrue, vbFalse},
        {"right edge is outside", Move, 83, 0, 0, {"paint s", "release s"}, vbFalse, vbFalse},
        {"last pixel is inside", Move, 82.9f, 23.9f, 0, {"paint s", "capture s"}, vbTrue, vbFalse},
        {"bottom edge is outside", Move, 40, 24, 0, {"paint s", "release s"}, vbFalse, vbFalse},
    };
    // clang-format on
    for (const Step& s : steps) {
        switch (s.kind) {
        case Move: runtime.mouseMove(*b, s.button, 0, s.x, s.y); break;
        case Press: runtime.mouseDown(*b, s.button, 0, s.x, s.y); break;
        case Release: runtime.mouseUp(*b, s.button, 0, s.x, s.y); break;
        }
        // take also empties the recorder, so every step is compared with its own lines alone.
        EXPECT_EQ(recorder.take(), s.trace) << s.what;
        EXPECT_EQ(b->get_Hover(), s.hover) << s.what;
        EXPECT_EQ(b->get_Down(), s.down) << s.what;
        // The face follows Down and not Hover: dragging out of a pressed button leaves it dark
        // until the release.
        EXPECT_EQ(b->BackColor(), s.down ? Dark : Up) << s.what;
    }
}

TEST_F(ButtonTest, ToggleModeClickFlipsDownAndRaisesClickOnPressAndRelease)
{
    // The put itself records a notification and a paint; the take after it drops them, so that the
    // traces below begin at the press.
    b->put_ToggleFlag(vbTrue);
    recorder.take();
    // In toggle mode the press already raises Click, after two paints: one from the change of Down
    // and one more.
    const Lines press = {"changed s Down", "paint s", "paint s", "event s Click"};
    const Lines releaseInside = {"release s", "paint s", "event s Click"};

    // The first round latches the button down, the second lets it up again. Both give the same
    // trace with two Clicks, one on the press and one on the release; only the final Down and face
    // differ.
    for (int16_t expected : {vbTrue, vbFalse}) {
        down();
        up();
        Lines both = press;
        both.insert(both.end(), releaseInside.begin(), releaseInside.end());
        EXPECT_EQ(recorder.take(), both);
        EXPECT_EQ(b->get_Down(), expected);
        EXPECT_EQ(b->BackColor(), expected ? Dark : Up);
    }

    // The loop ended with the button up, so this press flips Down to True. The release at x = 200
    // is past the right edge at 83 and adds no second Click.
    down();
    up(200, 10);  // released outside: one Click, Down stays flipped
    EXPECT_EQ(recorder.take(), (Lines{"changed s Down", "paint s", "paint s", "event s Click", "release s"}));
    EXPECT_EQ(b->get_Down(), vbTrue);
}

TEST_F(ButtonTest, DisabledButtonIgnoresTheMouse)
{
    b->put_Enabled(vbFalse);
    // Drops the lines of the Enabled put, so that whatever is left must come from the mouse calls.
    recorder.take();
    move(10);
    down();
    up();
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(b->get_Down(), vbFalse);
}

// ---- Loading, saving, puts --------------------------------------------------

TEST_F(ButtonTest, ResyncAfterLoadingClearsHoverAndPushModePress)
{
    // Every bag holds Hover True and Down True.
    struct Case {
        const char* what;
        bool enabled, toggle;
        // Down once the load is over: a toggle button keeps the saved True, a push button loses
        // it, whether enabled or not.
        int16_t down;
        // The face straight after the load, before anything is shown. For "disabled, push" it is
        // still Dark although Down is already False.
        uint32_t face;
        Lines trace;
    };
    // clang-format off
    const Case cases[] = {
        {"enabled, toggle", true, true, vbTrue, Dark,
         {"changed s Enabled", "paint s", "release s", "changed s Enabled", "paint s", "changed s Down", "paint s",
          "changed s Down", "paint s"}},
        {"enabled, push", true, false, vbFalse, Up,
         {"changed s Enabled", "paint s", "release s", "release s", "changed s Enabled", "paint s", "changed s Down",
          "paint s", "changed s Down", "paint s"}},
        {"disabled, toggle", false, true, vbTrue, Dark,
         {"changed s Enabled", "paint s", "changed s Enabled", "paint s", "release s", "changed s Down", "paint s",
          "changed s Down", "paint s"}},
        {"disabled, push", false, false, vbFalse, Dark,
         {"changed s Enabled", "paint s", "changed s Enabled", "paint s", "release s", "release s", "changed s Down",
          "paint s", "release s", "changed s Down", "paint s", "release s"}},
    };
    // clang-format on
    for (const Case& c : cases) {
        host::PropertyBag bag;
        bag.set("Hover", host::Variant::Boolean(vbTrue));
        bag.set("Down", host::Variant::Boolean(vbTrue));
        // ToggleFlag and Enabled are stored only where they differ from their defaults, False and
        // True. The other rows thus also cover loading with the key absent.
        if (c.toggle) bag.set("ToggleFlag", host::Variant::Boolean(vbTrue));
        if (!c.enabled) bag.set("Enabled", host::Variant::Boolean(vbFalse));
        // Showing the button at the end of the previous pass can record lines of its own; they
        // must not count towards this load.
        recorder.take();
        auto l = load<Button1>("TovraCtl.Button1", bag);
        EXPECT_EQ(recorder.take(), c.trace) << c.what;
        EXPECT_EQ(l->get_Hover(), vbFalse) << c.what;
        EXPECT_EQ(l->get_Down(), c.down) << c.what;
        EXPECT_EQ(l->BackColor(), c.face) << c.what;
        EXPECT_EQ(l->get_Enabled(), c.enabled ? vbTrue : vbFalse) << c.what;
        EXPECT_EQ(l->get_ToggleFlag(), c.toggle ? vbTrue : vbFalse) << c.what;
        // Showing the button paints it, and the face then agrees with Down. This matters for
        // "disabled, push", which goes from Dark to Up here.
        runtime.show(*l);
        EXPECT_EQ(l->BackColor(), c.down ? Dark : Up) << c.what;
    }
}

TEST_F(ButtonTest, NewButtonHasItsDefaultsAndStoresNoKey)
{
    // Created and initialised by hand instead of through make, because the lines recorded during
    // initialisation are what is compared next.
    auto n = create("TovraCtl.Button1", 0, 0, "s");
    runtime.initProperties(*n);
    EXPECT_EQ(recorder.take(), (Lines{"changed s Enabled", "paint s", "changed s Enabled", "paint s", "changed s Down",
                                      "paint s", "changed s Down", "paint s"}));
    auto& nb = static_cast<Button1&>(*n);
    EXPECT_EQ(nb.get_Caption(), "text");
    EXPECT_EQ(nb.get_Enabled(), vbTrue);
    EXPECT_EQ(nb.get_Down(), vbFalse);
    EXPECT_EQ(nb.get_ToggleFlag(), vbFalse);
    EXPECT_EQ(nb.get_Hover(), vbFalse);
    EXPECT_EQ(nb.get_Focused(), vbFalse);
    EXPECT_EQ(nb.BackColor(), Up);
    // Saving skips every property that still has its default, so an untouched button leaves an
    // empty bag.
    EXPECT_TRUE(save(nb).empty());

    // A saved Focused comes back; a saved Hover does not.
    auto l = loadFrom({{"Focused", host::Variant::Boolean(vbTrue)}, {"Caption", host::Variant::String("Go")}});
    EXPECT_EQ(l->get_Focused(), vbTrue);
    EXPECT_EQ(l->get_Caption(), "Go");
    const host::PropertyBag again = save(*l);
    // An ASSERT, because the two lines after it index the entries and must not run on a shorter
    // list. The order is the button's own: Caption comes first although the bag was filled with
    // Focused first.
    ASSERT_EQ(again.entries().size(), 2u);
    EXPECT_EQ(again.entries()[0].first, "Caption");
    EXPECT_EQ(again.entries()[1].first, "Focused");
}

TEST_F(ButtonTest, DownPutActsOnlyOnARealChangeOfAll16Bits)
{
    // Down is already False, so the put returns without a notification or a paint. The puts of
    // Caption, ToggleFlag and Enabled do not make this comparison.
    b->put_Down(vbFalse);
    EXPECT_TRUE(recorder.take().empty());
    EXPECT_EQ(b->BackColor(), Up);

    b->put_Down(vbTrue);
    EXPECT_EQ(recorder.take(), (Lines{"changed s Down", "paint s"}));
    EXPECT_EQ(b->BackColor(), Dark);

    // True is -1 as a 16-bit value, so 1 differs from it and is stored as given, not turned into
    // True.
    b->put_Down(1);  // nonzero like True, but a different value: a real change
    EXPECT_EQ(recorder.take(), (Lines{"changed s Down", "paint s"}));
    EXPECT_EQ(b->get_Down(), 1);
}

TEST_F(ButtonTest, DownOnADisabledPushButtonDarkensTheFaceThenItsPaintClearsDown)
{
    b->put_Enabled(vbFalse);
    recorder.take();
    b->put_Down(vbTrue);
    // The release comes after the paint has begun: the put stores True and darkens the face, then
    // the paint finds a disabled push button and sets Down back to False without a second
    // notification.
    EXPECT_EQ(recorder.take(), (Lines{"changed s Down", "paint s", "release s"}));
    EXPECT_EQ(b->get_Down(), vbFalse);
    EXPECT_EQ(b->BackColor(), Dark);
    // The next paint starts with Down False and so brings back the light face.
    runtime.show(*b);
    EXPECT_EQ(b->BackColor(), Up);
}

TEST_F(ButtonTest, ToggleFlagOffKeepsALatchedButtonDown)
{
    // A press and release in toggle mode leave Down True. Switching the mode off does not touch
    // it, so the button is then a push button that is down with no mouse button held.
    b->put_ToggleFlag(vbTrue);
    down();
    up();
    b->put_ToggleFlag(vbFalse);
    EXPECT_EQ(b->get_Down(), vbTrue);
    down();  // already down: nothing
    up();    // the release of a press clears it
    EXPECT_EQ(b->get_Down(), vbFalse);
}

TEST_F(ButtonTest, HoverAndFocusedAreRefusedForEveryCaller)
{
    struct Case {
        int16_t userMode;
        // The number of the error expected from either put: 387 while UserMode is False, 382 while
        // it is True.
        int error;
    };
    // Pointers to the two put methods, so that one loop can try both in both modes.
    const std::pair<const char*, void (Button1::*)(int16_t)> puts[] = {{"Hover", &Button1::put_Hover},
                                                                       {"Focused", &Button1::put_Focused}};
    for (const Case c : {Case{vbFalse, 387}, Case{vbTrue, 382}}) {
        runtime.ambient().UserMode = c.userMode;
        for (const auto& [name, put] : puts) {
            // Stays empty when the put throws nothing. An empty optional equals no number, so a
            // put that succeeds fails the comparison below.
            std::optional<int> number;
            try {
                (b.get()->*put)(vbTrue);
            } catch (const host::Error& e) {
                number = e.number();
            }
            EXPECT_EQ(number, c.error) << name << " with UserMode " << c.userMode;
        }
        // A refused put must leave no mark: the values stay False, and nothing is notified or
        // painted.
        EXPECT_EQ(b->get_Hover(), vbFalse);
        EXPECT_EQ(b->get_Focused(), vbFalse);
        EXPECT_TRUE(recorder.take().empty());
    }
}

TEST_F(ButtonTest, PutsNotifyAndPaintEvenWithTheSameValue)
{
    // All three values are the ones a new button already has, yet each put records its pair of
    // lines.
    b->put_Caption("text");
    b->put_ToggleFlag(vbFalse);
    b->put_Enabled(vbTrue);
    EXPECT_EQ(recorder.take(), (Lines{"changed s Caption", "paint s", "changed s ToggleFlag", "paint s",
                                      "changed s Enabled", "paint s"}));
}

TEST_F(ButtonTest, FocusChangesPaintWithoutNotifying)
{
    runtime.setFocus(b.get());
    EXPECT_EQ(b->get_Focused(), vbTrue);
    // A null control takes the focus away from the button. Gaining and losing it cost one paint
    // each and record no "changed" line.
    runtime.setFocus(nullptr);
    EXPECT_EQ(b->get_Focused(), vbFalse);
    EXPECT_EQ(recorder.take(), (Lines{"paint s", "paint s"}));
}

// ---- Keys -------------------------------------------------------------------

TEST_F(ButtonTest, EnterAndCtrlTRaiseClickWithoutTouchingDown)
{
    struct Case {
        int16_t key;
        // clicks is True just for keys 13 and 20 on an enabled button; the mode makes no
        // difference. Key 84 is the plain letter T, which must not pass for Ctrl+T.
        bool enabled, toggle, clicks;
    };
    const Case cases[] = {
        {13, true, false, true},  {20, true, false, true},   {13, true, true, true},
        {20, true, true, true},   {32, true, false, false},  {32, true, true, false},
        {84, true, false, false}, {13, false, false, false}, {20, false, true, false},
    };
    for (const Case& c : cases) {
        // A new button for each row, so that no state carries over from the key before.
        auto k = make<Button1>("TovraCtl.Button1");
        k->put_ToggleFlag(c.toggle ? vbTrue : vbFalse);
        k->put_Enabled(c.enabled ? vbTrue : vbFalse);
        recorder.take();
        // A variable of its own, so that the check after the call can tell whether the handler
        // changed the key code.
        int16_t code = c.key;
        runtime.keyPress(*k, code);
        // The whole trace is one Click: a key neither paints nor notifies, unlike a mouse press.
        EXPECT_EQ(recorder.take(), c.clicks ? Lines{"event s Click"} : Lines{})
            << "key " << c.key << (c.enabled ? " enabled" : " disabled") << (c.toggle ? " toggle" : " push");
        EXPECT_EQ(code, c.key);
        EXPECT_EQ(k->get_Down(), vbFalse);
    }
}

TEST_F(ButtonTest, AccessKeyRaisesClickAlsoWhenDisabled)
{
    for (int16_t enabled : {vbTrue, vbFalse}) {
        b->put_Enabled(enabled);
        recorder.take();
        int16_t code = 'x';
        // An access key takes another path than keyPress, which does nothing on a disabled button;
        // here Click comes in both states.
        runtime.accessKeyPress(*b, code);
        EXPECT_EQ(recorder.take(), Lines{"event s Click"}) << "enabled " << enabled;
        EXPECT_EQ(b->get_Down(), vbFalse);
    }
}

// ---- Looks ------------------------------------------------------------------

struct Px {
    int x, y;
    uint32_t color;
};

// The inked box of a caption: pixels inside the border that differ from `face`.
struct Ink {
    // The starting values describe an empty box: left and top lie beyond any pixel used here,
    // right and bottom before the first. The first inked pixel therefore sets all four, and a box
    // without ink stays equal to Ink{}.
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    bool operator==(const Ink&) const = default;
};
// x1 and y1 are exclusive, while the box returned includes its right and bottom pixels.
Ink inkOf(const host::Bitmap& image, int x0, int y0, int x1, int y1, uint32_t face)
{
    Ink ink;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (host::fromPixel(image.pixel(x, y)) != face) {
                ink.left = std::min(ink.left, x);
                ink.top = std::min(ink.top, y);
                ink.right = std::max(ink.right, x);
                ink.bottom = std::max(ink.bottom, y);
            }
    return ink;
}

// The caption as the button should show it: `printed` in `color` and the
// surface's current font, at ((W - TextWidth) / 2, (H - TextHeight) / 2)
// rounded with ties to even, over the face. Gives the inked box of the
// expected caption, and counts the pixels of the caption area that differ.
struct CaptionCheck {
    Ink expected;
    int wrong = 0;
};
// Call this after a paint. It takes the font and the face from the button as they are now, and the
// paint is what sets bold, underline and face for the current look.
CaptionCheck checkCaption(const Button1& b, const std::string& printed, uint32_t color)
{
    const host::StdFont& font = *b.Font();
    // Dividing by 2.0 keeps the half that the rounding needs. A text 24 wide gives 59 / 2 = 29.5,
    // which goes to 30; one 10 wide gives 36.5, which goes to 36.
    const double x = host::roundHalfEven((83 - host::textWidth(font, printed)) / 2.0);
    const double y = host::roundHalfEven((24 - host::textMetrics(font).height) / 2.0);
    host::Bitmap expected(83, 24, host::toPixel(b.BackColor()));
    host::drawText(expected, expected.bounds(), font, int(x), int(y), printed, host::toPixel(color));
    // Columns 3 to 79 and rows 3 to 20 leave out three pixels on each side. Border, focus ring and
    // bevel reach no further in than the second pixel inside the border, so they cannot count as
    // ink.
    CaptionCheck check{inkOf(expected, 3, 3, 80, 21, b.BackColor())};
    // Each comparison adds 0 or 1. Looking at the whole area, not just the inked box, also catches
    // stray pixels around the caption.
    for (int row = 3; row < 21; ++row)
        for (int col = 3; col < 80; ++col) check.wrong += b.image().pixel(col, row) != expected.pixel(col, row);
    return check;
}

TEST_F(ButtonTest, EachLookDrawsItsBorderBevelCaptionAndFocusMarks)
{
    const uint32_t ring = 0xD3D9DC;
    struct Case {
        const char* look;
        // Brings a new, shown button into the look. It works through the fixture's b, so the loop
        // has to store the button there and not in a local.
        std::function<void(ButtonTest&)> setUp;
        std::vector<Px> pixels;
        uint32_t caption;
        // bold also picks the expected text: a look that is not bold is a disabled one, whose
        // caption is printed in parentheses.
        int16_t bold, underline;
    };
    auto hover = [](ButtonTest& t) { t.move(40); };
    auto press = [](ButtonTest& t) { t.b->put_Down(vbTrue); };
    auto focus = [](ButtonTest& t) { t.runtime.setFocus(t.b.get()); };
    auto disable = [](ButtonTest& t) { t.b->put_Enabled(vbFalse); };
    // A flat look has a one-pixel border, and the face begins right behind it at row and column 1,
    // with no bevel.
    const std::vector<Px> flatUp = {{0, 0, 0xAAAAAA}, {82, 23, 0xAAAAAA}, {82, 0, 0xAAAAAA}, {1, 1, Up},
                                    {40, 1, Up},      {81, 22, Up},       {1, 12, Up}};
    const std::vector<Px> flatDown = {{0, 0, 0xAAAAAA}, {82, 23, 0xAAAAAA}, {1, 1, Dark},
                                      {40, 1, Dark},    {81, 22, Dark},     {1, 12, Dark}};
    // Raised: a light line along the top and left, a darker one along the bottom and right. The
    // corners (81, 1) and (1, 22) belong to the light line; the face begins at 2.
    const std::vector<Px> raised = {{0, 0, 0x777777},   {82, 23, 0x777777}, {40, 1, 0xFFFFFF},  {1, 12, 0xFFFFFF},
                                    {81, 1, 0xFFFFFF},  {1, 22, 0xFFFFFF},  {40, 22, 0xBBBBBB}, {81, 12, 0xBBBBBB},
                                    {81, 22, 0xBBBBBB}, {40, 2, Up},        {2, 12, Up}};
    // Sunken: two lines, black and then grey, along the top and left. The bottom and right have
    // none, so the face reaches the border there.
    const std::vector<Px> sunken = {{0, 0, 0xAAAAAA},  {82, 23, 0xAAAAAA}, {40, 1, 0x000000}, {1, 12, 0x000000},
                                    {81, 1, 0x000000}, {1, 22, 0x000000},  {40, 2, 0x666666}, {2, 12, 0x666666},
                                    {80, 2, 0x666666}, {2, 21, 0x666666},  {81, 2, Dark},     {2, 22, Dark},
                                    {40, 22, Dark},    {81, 12, Dark}};
    // A look with some pixels changed by the focus marks.
    auto with = [](std::vector<Px> v, std::initializer_list<Px> marks) {
        for (const Px& m : marks) {
            // The look's own expectation for the same point goes first; otherwise one pixel would
            // be expected in two colours. v is a copy, so the shared look stays as it was.
            std::erase_if(v, [&](const Px& p) { return p.x == m.x && p.y == m.y; });
            v.push_back(m);
        }
        return v;
    };
    const Case cases[] = {
        {"enabled, up", [](ButtonTest&) {}, flatUp, 0x666666, vbTrue, vbFalse},
        {"enabled, up, hovered", hover, raised, 0x000000, vbTrue, vbTrue},
        {"enabled, down", press, flatDown, 0xDDDDDD, vbTrue, vbFalse},
        {"enabled, down, hovered",
         [&](ButtonTest& t) {
             hover(t);
             press(t);
         },
         sunken, 0xFFFFFF, vbTrue, vbTrue},
        {"disabled, up", disable, flatUp, 0x666666, vbFalse, vbFalse},
        {"disabled, down (toggle)",
         [&](ButtonTest& t) {
             // The flag has to be set before the button is disabled, since a disabled push button
             // loses Down when it paints.
             t.b->put_ToggleFlag(vbTrue);
             press(t);
             disable(t);
         },
         flatDown, 0xDDDDDD, vbFalse, vbFalse},
        {"focused, up", focus,
         with(flatUp, {{0, 0, 0},
                       {82, 23, 0},
                       {82, 0, 0},
                       {1, 1, ring},
                       {81, 22, ring},
                       {40, 1, ring},
                       {1, 12, ring},
                       {2, 2, Up}}),
         0x666666, vbTrue, vbFalse},
        {"focused, hovered",
         [&](ButtonTest& t) {
             // With the mouse over it, the focused button shows the black border but keeps its
             // bevel in place of the ring.
             focus(t);
             hover(t);
         },
         with(raised, {{0, 0, 0}, {82, 23, 0}}), 0x000000, vbTrue, vbTrue},
        {"focused, down",
         [&](ButtonTest& t) {
             focus(t);
             press(t);
         },
         with(flatDown, {{0, 0, 0}, {82, 23, 0}}), 0xDDDDDD, vbTrue, vbFalse},
        {"focused, disabled",
         [&](ButtonTest& t) {
             // Disabling hides the focus marks altogether, so the plain flat look is expected.
             focus(t);
             disable(t);
         },
         flatUp, 0x666666, vbFalse, vbFalse},
    };
    for (const Case& c : cases) {
        b = make<Button1>("TovraCtl.Button1");
        runtime.show(*b);
        c.setUp(*this);
        b->Refresh();  // a host repaint: the look follows from the state alone
        for (const Px& p : c.pixels) EXPECT_EQ(colorAt(*b, p.x, p.y), p.color) << c.look << " at " << p.x << "," << p.y;
        const CaptionCheck caption = checkCaption(*b, c.bold ? "text" : "(text)", c.caption);
        EXPECT_EQ(caption.wrong, 0) << c.look << ": caption in " << std::hex << c.caption;
        // Guards the comparison above: if the expected caption had no ink in the area, zero wrong
        // pixels would prove nothing.
        EXPECT_NE(caption.expected, Ink{}) << c.look;
        EXPECT_EQ(b->FontBold(), c.bold) << c.look;
        EXPECT_EQ(b->FontUnderline(), c.underline) << c.look;
    }
}

TEST_F(ButtonTest, CaptionIsCentredWithTheMeasuresOfThePrintingFont)
{
    struct Case {
        std::string caption;
        bool enabled;
        std::string printed;  // empty: nothing inked
    };
    const Case cases[] = {
        {"text", true, "text"},  // 24 wide: CurrentX 29.5
        {"OK", true, "OK"},
        {"Il", true, "Il"},  // 10 wide: 36.5 prints at 36
        {"", true, ""},
        {"text", false, "(text)"},
        {"", false, "()"},
        {"A caption far wider than the face", true, "A caption far wider than the face"},  // starts left of 0
    };
    // One button goes through all rows, so both properties are put each time; a row must not
    // inherit Enabled from the one before.
    for (const Case& c : cases) {
        b->put_Caption(c.caption);
        b->put_Enabled(c.enabled ? vbTrue : vbFalse);
        b->Refresh();
        EXPECT_EQ(b->FontBold(), c.enabled ? vbTrue : vbFalse) << c.caption;
        // The button stays up in every row, so anything in the area that is not the light face is
        // caption.
        const Ink drawn = inkOf(b->image(), 3, 3, 80, 21, Up);
        if (c.printed.empty()) {
            EXPECT_EQ(drawn, Ink{}) << "an empty caption on an enabled button prints nothing";
            continue;
        }
        // The same text printed by hand where the button should print it.
        const CaptionCheck caption = checkCaption(*b, c.printed, 0x666666);
        // The box shows a caption in the wrong place; the pixel count after it also covers its
        // colour and shape.
        EXPECT_EQ(drawn, caption.expected) << "caption \"" << c.caption << "\" printed as \"" << c.printed << "\"";
        EXPECT_EQ(caption.wrong, 0) << c.caption;
    }
}

TEST_F(ButtonTest, AnySizeDrawsWithTheCoordinatesAsComputed)
{
    runtime.setFocus(b.get());
    // Focus and hover together ask for border and bevel at once, the most lines to fit into a face
    // of no or few pixels.
    move(0, 0);
    for (auto [w, h] : {std::pair{0, 0}, {1, 1}, {2, 5}, {5, 2}, {3, 3}, {4, 4}}) {
        // resize takes units of which 15 make a pixel, so the image should come out exactly w
        // pixels wide, even for 0.
        runtime.resize(*b, w * 15, h * 15);
        b->Refresh();
        EXPECT_EQ(b->image().width(), w);
    }
    runtime.resize(*b, 4 * 15, 4 * 15);
    EXPECT_EQ(colorAt(*b, 0, 0), 0x000000u);  // the focus border still goes round
}

}  // namespace
