// The slider's keyboard, mouse and focus input, through the runtime as the
// host fires it.
#include "ctl/Slider1.h"
#include "support.h"

using namespace TovraCtl;
using namespace testing_support;

namespace {

struct SliderInput : ControlFixture {
    std::unique_ptr<Slider1> s = make<Slider1>("TovraCtl.Slider1");

    void key(int16_t code) { runtime.keyPress(*s, code); }
    void down(float x, float y = 5, int16_t button = 1) { runtime.mouseDown(*s, button, 0, x, y); }
    void move(float x, float y = 5, int16_t button = 0) { runtime.mouseMove(*s, button, 0, x, y); }
    void up(float x, float y = 5, int16_t button = 1) { runtime.mouseUp(*s, button, 0, x, y); }
};

const Lines stepped = {"paint s", "event s Change", "event s UpdateValue"};

TEST_F(SliderInput, KeysStepByStep1AndCheckOnlyTheirOwnSide)
{
    struct Case {
        float min, max, step1, value;
        int16_t key;
        float expected;
    };
    const Case cases[] = {
        {0, 100, 1, 0, '-', 0},        // at Min: stays
        {0, 100, 1, 100, '+', 100},    // at Max: stays
        {0, 100, 1, 5, 'x', 5},        // any other key: same report
        {0, 100, 0.3f, 0, '+', 0.3f},  // no snap
        {100, 0, 1, 0, '-', -1},       // reversed, positive step: below Max and stays
        {100, 0, -1, 0, '-', 1},      {100, 0, -1, 0, '+', 0},
    };
    for (const Case& c : cases) {
        s->put_Min(c.min);
        s->put_Max(c.max);
        s->put_Step1(c.step1);
        s->put_Gran(1000);
        s->put_Value(c.value);
        recorder.take();
        key(c.key);
        EXPECT_FLOAT_EQ(s->get_Value(), c.expected)
            << c.min << ".." << c.max << " step " << c.step1 << " key " << char(c.key);
        EXPECT_EQ(recorder.take(), stepped);
    }
}

TEST_F(SliderInput, DragMovesRelativeToThePressOnTheGrid)
{
    down(100);
    EXPECT_TRUE(recorder.take().empty());  // a press alone changes nothing
    move(132, 5, 1);
    EXPECT_EQ(s->get_Value(), 10);
    EXPECT_EQ(recorder.take(), stepped);
    move(132.5f, 5, 1);  // still 10 after the snap: nothing
    EXPECT_TRUE(recorder.take().empty());
    move(5000, 5, 1);
    EXPECT_EQ(s->get_Value(), 100);
    move(-5000, 5, 1);
    EXPECT_EQ(s->get_Value(), 0);
    up(50);
    EXPECT_EQ(recorder.take(), (Lines{"paint s", "event s Change", "event s UpdateValue", "paint s", "event s Change",
                                      "event s UpdateValue", "release s", "paint s"}));
    EXPECT_EQ(s->dragActive(), host::vbFalse);
}

TEST_F(SliderInput, DragWithNoTrackOrNoGridDoesNothing)
{
    runtime.resize(*s, 42 * 15, 28 * 15);  // W = T
    recorder.take();
    down(10);
    move(30, 5, 1);
    EXPECT_EQ(s->get_Value(), 0);
    EXPECT_TRUE(recorder.take().empty());
    up(10);

    runtime.resize(*s, 5475, 420);
    s->put_Gran(0);
    recorder.take();
    down(10);
    move(60, 5, 1);
    EXPECT_EQ(s->get_Value(), 0);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(SliderInput, MouseStateTable)
{
    struct Step {
        const char* event;  // down, move, up
        float x;
        int16_t button;
        Lines trace;
        int16_t hover, drag;
    };
    // Rows of the mouse state table, run in sequence on one slider.
    const Step steps[] = {
        {"move", 10, 0, {"paint s", "capture s"}, -1, 0},  // enter, Button 0: capture
        {"move", 20, 0, {}, -1, 0},                        // within: nothing
        {"move", 365, 0, {"paint s", "release s"}, 0, 0},  // X = ScaleWidth is outside
        {"move", 400, 0, {}, 0, 0},                        // outside again: nothing
        {"move", 0, 1, {"paint s"}, -1, 0},                // X = 0 is inside; held button: no capture
        {"move", -1, 1, {"paint s"}, 0, 0},                // leave with a button held: no release
        {"down", 50, 1, {}, 0, -1},                        // press: drag starts, nothing shown
        {"move", 50, 0, {}, 0, -1},                        // drag without travel: no hover tracking
        {"up", 500, 1, {"release s"}, 0, 0},               // release outside: no paint
        {"move", 10, 0, {"paint s", "capture s"}, -1, 0},
        {"down", 10, 2, {}, -1, -1},                    // any button starts a drag
        {"up", 10, 2, {"release s", "paint s"}, 0, 0},  // release inside: hover off, one paint
    };
    for (const Step& st : steps) {
        const std::string ev = st.event;
        if (ev == "down")
            down(st.x, 5, st.button);
        else if (ev == "move")
            move(st.x, 5, st.button);
        else
            up(st.x, 5, st.button);
        EXPECT_EQ(recorder.take(), st.trace) << ev << " at " << st.x;
        EXPECT_EQ(s->get_Hover(), st.hover) << ev << " at " << st.x;
        EXPECT_EQ(s->dragActive(), st.drag) << ev << " at " << st.x;
    }
}

TEST_F(SliderInput, DisabledSliderIgnoresMovesAndReleases)
{
    s->put_Enabled(host::vbFalse);
    down(100);
    recorder.take();
    move(200, 5, 1);
    up(200);
    EXPECT_EQ(s->get_Value(), 0);
    EXPECT_EQ(s->dragActive(), host::vbTrue);  // the release did nothing at all
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(SliderInput, FocusAndClick)
{
    runtime.setFocus(s.get());
    EXPECT_EQ(s->get_Focused(), host::vbTrue);
    runtime.setFocus(nullptr);
    EXPECT_EQ(s->get_Focused(), host::vbFalse);
    EXPECT_EQ(recorder.take(), (Lines{"paint s", "paint s"}));  // no notification
    runtime.click(*s);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(SliderInput, ShowPaintsThenReportsTheValue)
{
    runtime.show(*s);
    EXPECT_EQ(recorder.take(), (Lines{"paint s", "event s UpdateValue"}));
    runtime.resize(*s, 3000, 300);
    EXPECT_EQ(recorder.take(), (Lines{"paint s"}));  // through the host's repaint
}

}  // namespace
