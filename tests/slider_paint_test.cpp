// The slider's face read back from its surface: each look, the hover frame,
// the focus rectangle and the thumb positions.
#include "ctl/Slider1.h"
#include "support.h"

using namespace TovraCtl;
using namespace testing_support;

namespace {

// One expected pixel: x and y count from the control's top left corner, and color is 0xBBGGRR, the
// form colorAt returns.
struct Px {
    int x, y;
    uint32_t color;
};

// Each test gets a new slider in a new runtime. The member s is built after the fixture's runtime
// and destroyed before it.
struct SliderPaint : ControlFixture {
    std::unique_ptr<Slider1> s = make<Slider1>("TovraCtl.Slider1");

    void expectPixels(std::initializer_list<Px> pixels, const char* look)
    {
        for (const Px& p : pixels)
            EXPECT_EQ(colorAt(*s, p.x, p.y), p.color) << look << " at " << p.x << "," << p.y << std::hex;
    }
};

// 365 x 28 at Value 0: M 14, T 42, C 21, P 1: thumb outline at columns 1 and
// 42, grip lines at 19, 22 and 25 from row 5 to row 22.
TEST_F(SliderPaint, IdleLook)
{
    s->Refresh();
    // The samples at rows 12 and 16 bracket the track, which fills rows 13 to 15; row 23 at column
    // 19 is the first below the grip.
    expectPixels({{0, 0, 0xAAAAAA},
                  {364, 27, 0xAAAAAA},
                  {1, 1, 0xAAAAAA},
                  {42, 20, 0xAAAAAA},
                  {30, 14, 0xEEEEEE},
                  {19, 5, 0xAAAAAA},
                  {19, 22, 0xAAAAAA},
                  {19, 23, 0xEEEEEE},
                  {20, 10, 0xEEEEEE},
                  {22, 10, 0xAAAAAA},
                  {25, 10, 0xAAAAAA},
                  {0, 13, 0xAAAAAA},
                  {43, 13, 0xAAAAAA},
                  {100, 14, 0xAAAAAA},
                  {363, 15, 0xAAAAAA},
                  {100, 12, 0xEEEEEE},
                  {100, 16, 0xEEEEEE},
                  {100, 1, 0xEEEEEE}},
                 "idle");
}

TEST_F(SliderPaint, HoverShowsTheHighlightedFrameAndTheActiveLook)
{
    // No Refresh follows: the move itself has to bring the repaint. The point lies right of the
    // thumb, which ends at column 42, so hovering anywhere on the control is enough.
    runtime.mouseMove(*s, 0, 0, 100, 10);
    expectPixels({{0, 0, 0x777777},
                  {364, 27, 0x777777},
                  {100, 1, 0xBBBBBB},
                  {1, 20, 0x666666},
                  {100, 26, 0xFFFFFF},
                  {363, 10, 0xFFFFFF},
                  {100, 13, 0xAAAAAA},
                  {100, 14, 0xBBBBBB},
                  {100, 15, 0xD3D9DC},
                  {42, 10, 0x666666},
                  {2, 10, 0xFFFFFF},
                  {10, 2, 0xFFFFFF},
                  {10, 25, 0xBBBBBB},
                  {41, 10, 0xBBBBBB},
                  {19, 10, 0x777777},
                  {22, 10, 0x888888},
                  {25, 10, 0xAAAAAA},
                  {25, 23, 0xEEEEEE}},
                 "hovered");
}

TEST_F(SliderPaint, FocusDrawsTheBlackRectangleOverTheFrame)
{
    runtime.setFocus(s.get());
    // The rectangle takes the outermost pixels, 0x777777 when hovered. The last two samples show
    // that focus alone, with no pointer over the slider, gives the highlighted frame and the
    // active grip.
    expectPixels({{0, 0, 0x000000},
                  {364, 0, 0x000000},
                  {0, 27, 0x000000},
                  {364, 27, 0x000000},
                  {100, 1, 0xBBBBBB},
                  {22, 10, 0x888888}},
                 "focused");
}

TEST_F(SliderPaint, DisabledLookDrawsOnlyTheMiddleTrackRowAndNoGrip)
{
    s->put_Enabled(host::vbFalse);
    s->Refresh();
    expectPixels({{0, 0, 0xAAAAAA},
                  {1, 10, 0xD3D9DC},
                  {42, 10, 0xD3D9DC},
                  {0, 14, 0xD3D9DC},
                  {100, 14, 0xD3D9DC},
                  {100, 13, 0xEEEEEE},
                  {100, 15, 0xEEEEEE},
                  {19, 10, 0xEEEEEE},
                  {22, 10, 0xEEEEEE}},
                 "disabled");

    // Focused and disabled: highlighted frame, disabled look, focus rectangle.
    runtime.setFocus(s.get());
    expectPixels({{0, 0, 0x000000}, {100, 1, 0xBBBBBB}, {22, 10, 0xEEEEEE}, {42, 10, 0xD3D9DC}}, "focused, disabled");
}

TEST_F(SliderPaint, ThumbStandsWhereTheValuePutsIt)
{
    struct Case {
        int w, h;
        float value;
        int left, right;
    };
    // The left edge travels from column 1 to w - T - 1, T being the thumb's width: 365 - 42 - 1 =
    // 322 at 100, and halfway 1 + 321 / 2 = 161.5, drawn at 162. In the smaller control T is 26,
    // so 281 - 26 - 1 = 254.
    const Case cases[] = {
        {365, 28, 50, 162, 203},
        {365, 28, 100, 322, 363},
        {281, 17, 100, 254, 279},
    };
    for (const Case& c : cases) {
        // Sizes are passed in twips, 15 to a pixel at 96 dpi.
        runtime.resize(*s, c.w * 15, c.h * 15);
        s->put_Value(c.value);
        s->Refresh();
        // Gives row 10 for height 28 and row 4 for height 17. On the track's own rows the idle
        // track has the outline's colour, so a misplaced edge could pass unnoticed.
        const int y = c.h / 2 - 4;  // a row of the outline away from the track
        EXPECT_EQ(colorAt(*s, c.left, y), 0xAAAAAAu) << c.value << " at " << c.w << "x" << c.h;
        EXPECT_EQ(colorAt(*s, c.right, y), 0xAAAAAAu) << c.value << " at " << c.w << "x" << c.h;
        EXPECT_EQ(colorAt(*s, c.left + 1, y), 0xEEEEEEu) << c.value << " at " << c.w << "x" << c.h;
    }
}

TEST_F(SliderPaint, ValuesFarOutsideTheRangeOrAnEmptyRangeDrawWithoutFault)
{
    // With so fine a grid, 1e9 is 1e12 steps, beyond a 32-bit integer. The empty range must stay
    // last, because the check after the loop reads its drawing.
    for (auto [min, max, value] : {std::tuple{0.f, 100.f, 1e9f}, {0.f, 100.f, -1e9f}, {5.f, 5.f, 5.f}}) {
        s->put_Gran(0.001f);
        s->put_Min(min);
        s->put_Max(max);
        s->put_Value(value);
        s->Refresh();
    }
    EXPECT_EQ(colorAt(*s, 1, 10), 0xAAAAAAu);  // Min = Max: the thumb stands at column 1
}

}  // namespace
