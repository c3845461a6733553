// The slider's model: snapping, clamping, property procedures, events and
// persistence of its fourteen keys.
#include <cmath>
#include <limits>

#include "ctl/Slider1.h"
#include "host/value/Error.h"
#include "support.h"

using namespace TovraCtl;
using namespace testing_support;
using host::Variant;

namespace {

// gran is the number of grid points per unit, not their distance: the value is multiplied by it,
// rounded to a whole number with ties to even, and divided again. So 0.26 on grid 10 goes 2.6, 3,
// 0.3, and 3 on grid 0.5 goes 1.5, 2, 4.
TEST(Snap, RoundsToTheGridTiesToEven)
{
    struct Case {
        float v, gran, expected;
    };
    const Case cases[] = {
        {2.5f, 1, 2}, {3.5f, 1, 4}, {-2.5f, 1, -2}, {0.26f, 10, 0.3f}, {150, 1, 150},
        {2.4f, 1, 2}, {3, 0.5f, 4}, {5, 0.5f, 4},   {7.25f, 4, 7.25f}, {-0.2f, 1, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(Snap(c.v, c.gran), c.expected) << c.v << " on grid " << c.gran;
}

// The limit applies to the value times the grid, not to the value alone: 1e8 would fit a 32-bit
// integer, but 1e8 * 100 does not. With a zero grid the product is 0 and fits, yet the result is
// still reported as Overflow.
TEST(Snap, FailsWithOverflowBeyondTheIntegerRangeAndForAZeroGrid)
{
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    // The first element names std::pair, which gives the list its element type; the braced pairs
    // after it could not be deduced alone.
    for (auto [v, gran] : {std::pair{3e9f, 1.f}, {nan, 1.f}, {inf, 1.f}, {-inf, 10.f}, {1e8f, 100.f}, {5.f, 0.f}})
        EXPECT_EQ(errorOf([&] { Snap(v, gran); }), host::err::Overflow) << v << " on grid " << gran;
}

// ClampMinSide corrects only a value beyond Min, so 150 in 0..100 passes it and Clamp brings it to
// 100. In the reversed range 100..0, Min is the upper end and 150 is cut to 100 by both. When Min
// equals Max there is no side to be on, and 7 in 3..3 is left alone.
TEST(Clamp, KeepsNormalAndReversedRanges)
{
    struct Case {
        float value, min, max, minSide, both;
    };
    const Case cases[] = {
        {-5, 0, 100, 0, 0},      {150, 0, 100, 150, 100}, {50, 0, 100, 50, 50},
        {150, 100, 0, 100, 100}, {-5, 100, 0, -5, 0},     {7, 3, 3, 7, 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ClampMinSide(c.value, c.min, c.max), c.minSide) << c.value << " in " << c.min << ".." << c.max;
        EXPECT_EQ(Clamp(c.value, c.min, c.max), c.both) << c.value << " in " << c.min << ".." << c.max;
    }
}

TEST(ThumbGeometry, WidthAndLeftColumn)
{
    // The thumb is one and a half times as wide as the height, rounded with ties to even: 17 gives
    // 25.5 and so 26, 15 gives 22.5 and so 22.
    for (auto [h, t] : {std::pair{28.f, 42}, {17.f, 26}, {15.f, 22}, {14.f, 21}}) EXPECT_EQ(ThumbWidth(h), t) << h;

    struct Case {
        float value, min, max, w;
        int h, p;
    };
    // The rows fit 1 + fraction * (w - thumb - 2), rounded: for 50 in 0..100 that is 1 + 0.5 * 321
    // = 161.5, so 162. A value beyond Max is not held back, as 200 lands at 643. An empty range,
    // or a fraction too large for a Single, puts the thumb at 1.
    const Case cases[] = {
        {0, 0, 100, 365, 28, 1},     {100, 0, 100, 365, 28, 322},    {50, 0, 100, 365, 28, 162},
        {100, 0, 100, 281, 17, 254}, {-50, -50, 50, 365, 28, 1},     {50, -50, 50, 365, 28, 322},
        {100, 100, 0, 365, 28, 1},   {0, 100, 0, 365, 28, 322},      {200, 0, 100, 365, 28, 643},
        {5, 3, 3, 365, 28, 1},       {1e30f, 0, 1e-30f, 365, 28, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ThumbLeft(c.value, c.min, c.max, c.w, ThumbWidth(float(c.h))), c.p)
            << c.value << " in " << c.min << ".." << c.max;
}

// The arguments are the value at the press, the x of the press, the x now, Min, Max, the width and
// the thumb width. Travel is divided by width minus thumb, 323 here, not by the 321 that ThumbLeft
// uses; with 321 the first result would be 9.969 and miss the tolerance.
TEST(DragValue, MovesWithThePointerRelativeToThePress)
{
    // 365 x 28: one pixel is 100 / 323 units.
    EXPECT_NEAR(*DragValue(0, 100, 132, 0, 100, 365, 42), 9.907f, 1e-3);
    // DragValue returns the raw position; putting it on the grid is a separate step.
    EXPECT_EQ(Snap(*DragValue(0, 100, 132, 0, 100, 365, 42), 1), 10);
    // Right always increases, in a reversed range too.
    EXPECT_GT(*DragValue(50, 100, 110, 100, 0, 365, 42), 50);
    // With the thumb as wide as the control there is no track to divide by, so the result is empty
    // rather than a number.
    EXPECT_FALSE(DragValue(0, 100, 132, 0, 100, 42, 42).has_value());
}

// Each test gets its own slider, made after the base fixture's runtime and recorder exist and
// destroyed before them. The recorder is empty when a test body starts, so what it holds later
// comes from the test.
struct SliderTest : ControlFixture {
    std::unique_ptr<Slider1> s = make<Slider1>("TovraCtl.Slider1");
};

TEST_F(ControlFixture, NewSliderNotifiesEnabledTwiceAndPaintsInBothStates)
{
    // Creation and initialisation are called one by one here, not through make, so that their
    // notifications are still in the recorder.
    auto c = create("TovraCtl.Slider1", 0, 0, "s");
    runtime.initProperties(*c);
    EXPECT_EQ(recorder.take(), (Lines{"changed s Enabled", "paint s", "changed s Enabled", "paint s"}));
}

TEST_F(SliderTest, NewSliderHasItsDefaultsAndSavesOnlyItsBackColor)
{
    EXPECT_EQ(s->get_Min(), 0);
    EXPECT_EQ(s->get_Max(), 100);
    EXPECT_EQ(s->get_Gran(), 1);
    EXPECT_EQ(s->get_Step1(), 1);
    EXPECT_EQ(s->get_Step10(), 10);
    EXPECT_EQ(s->get_Value(), 0);
    EXPECT_EQ(s->get_Hover(), host::vbFalse);
    EXPECT_EQ(s->get_Focused(), host::vbFalse);
    EXPECT_EQ(s->get_Enabled(), host::vbTrue);
    EXPECT_EQ(s->get_BackColor(), 0xEEEEEEu);
    EXPECT_EQ(s->ScaleWidth(), 365);
    EXPECT_EQ(s->ScaleHeight(), 28);

    const host::PropertyBag bag = save(*s);
    // Stops the test if the bag is empty, since the next lines index its first entry. BackColor is
    // written because the initial 0xEEEEEE differs from the system button face that a restore
    // assumes for a missing key.
    ASSERT_EQ(bag.entries().size(), 1u);
    EXPECT_EQ(bag.entries()[0].first, "BackColor");
    EXPECT_EQ(bag.entries()[0].second.toColor(), 0xEEEEEEu);
}

TEST_F(SliderTest, PutValueSnapsNotifiesAndReportsOnlyAChange)
{
    struct Case {
        float gran, before, put, stored;
        Lines trace;
    };
    const Lines changed = {"changed s Value", "paint s", "event s UpdateValue"};
    const Lines same = {"changed s Value"};
    // 2.4 snaps to the 2 already held, so it counts as no change: the property is notified, but
    // nothing is painted and no UpdateValue is raised. 150 lies beyond Max and is stored as it is,
    // because a put snaps but does not clamp.
    const Case cases[] = {
        {1, 0, 2.5f, 2, changed},  {1, 0, 3.5f, 4, changed}, {10, 0, 0.26f, 0.3f, changed},
        {1, 0, 150, 150, changed}, {1, 2, 2, 2, same},       {1, 2, 2.4f, 2, same},
    };
    for (const Case& c : cases) {
        // The grid goes in first, since the puts of Value are snapped to it. Both setup puts
        // notify, so the recorder is emptied before the put under test.
        s->put_Gran(c.gran);
        s->put_Value(c.before);
        recorder.take();
        s->put_Value(c.put);
        EXPECT_EQ(s->get_Value(), c.stored) << c.put;
        EXPECT_EQ(recorder.take(), c.trace) << c.put;
    }
}

// Snapping fails before anything is stored or notified, so the old 7 stays. The take after
// put_Gran removes that put's own notification and leaves the recorder empty for the last check.
TEST_F(SliderTest, FailedValuePutsChangeNothing)
{
    s->put_Value(7);
    recorder.take();
    for (float bad : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 3e9f}) {
        EXPECT_EQ(errorOf([&] { s->put_Value(bad); }), host::err::Overflow);
        EXPECT_EQ(s->get_Value(), 7);
    }
    s->put_Gran(0);
    recorder.take();
    EXPECT_EQ(errorOf([&] { s->put_Value(3); }), host::err::Overflow);
    EXPECT_EQ(s->get_Value(), 7);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(SliderTest, RangePutsRepaintButNeverMoveTheValue)
{
    s->put_Value(50);
    recorder.take();
    // The range becomes 20..10 and the value of 50 now lies outside it, yet it is kept. Only the
    // range moves the thumb, so Min and Max paint, while the grid, the steps and BackColor just
    // notify.
    s->put_Max(10);
    s->put_Min(20);
    EXPECT_EQ(s->get_Value(), 50);
    EXPECT_EQ(recorder.take(), (Lines{"changed s Max", "paint s", "changed s Min", "paint s"}));
    s->put_Gran(2);
    s->put_Step1(3);
    s->put_Step10(4);
    s->put_BackColor(0x123456);
    EXPECT_EQ(recorder.take(), (Lines{"changed s Gran", "changed s Step1", "changed s Step10", "changed s BackColor"}));
}

TEST_F(SliderTest, FocusedAndHoverRefuseEveryPut)
{
    using host::InvokeKind;
    // The refusal of Focused depends on the mode: SetNotPermitted while UserMode is False,
    // SetNotSupportedAtRuntime while it is True.
    runtime.ambient().UserMode = host::vbFalse;
    EXPECT_EQ(errorOf([&] { host::invoke(*s, Slider1Ids::Focused, InvokeKind::Put, Variant::Boolean(true)); }),
              host::err::SetNotPermitted);
    runtime.ambient().UserMode = host::vbTrue;
    EXPECT_EQ(errorOf([&] { host::invoke(*s, Slider1Ids::Focused, InvokeKind::Put, Variant::Boolean(true)); }),
              host::err::SetNotSupportedAtRuntime);
    EXPECT_EQ(errorOf([&] { host::invoke(*s, Slider1Ids::Hover, InvokeKind::Put, Variant::Boolean(true)); }),
              host::err::NotSupported);
    // Picture refuses a plain Put even of Nothing; it is assigned by reference, as the script
    // command putref does.
    EXPECT_EQ(errorOf([&] { host::invoke(*s, Slider1Ids::Picture, InvokeKind::Put, Variant::Nothing()); }),
              host::err::NotSupported);
    EXPECT_EQ(s->get_Focused(), host::vbFalse);
    EXPECT_TRUE(recorder.take().empty());
}

TEST_F(SliderTest, DispatchByIdConvertsToTheMemberType)
{
    using host::InvokeKind;
    // The string is converted to the member's own type before it is stored, so the get returns a
    // Single. Text that is no number fails with TypeMismatch, and an unknown id with NotSupported.
    host::invoke(*s, Slider1Ids::Value, InvokeKind::Put, Variant::String("42"));
    const Variant v = host::invoke(*s, Slider1Ids::Value, InvokeKind::Get);
    EXPECT_EQ(v.type(), host::VarType::Single);
    EXPECT_EQ(v.toSingle(), 42);
    EXPECT_EQ(host::invoke(*s, Slider1Ids::Enabled, InvokeKind::Get).type(), host::VarType::Boolean);
    EXPECT_EQ(host::invoke(*s, Slider1Ids::BackColor, InvokeKind::Get).type(), host::VarType::Color);
    EXPECT_EQ(errorOf([&] { host::invoke(*s, Slider1Ids::Value, InvokeKind::Put, Variant::String("abc")); }),
              host::err::TypeMismatch);
    EXPECT_EQ(errorOf([&] { host::invoke(*s, 0x12345, InvokeKind::Get); }), host::err::NotSupported);
    EXPECT_EQ(host::idOfName(s->classInfo(), "vALUE"), Slider1Ids::Value);
}

TEST_F(ControlFixture, RestoreTakesStoredValuesAsTheyAre)
{
    host::PropertyBag bag;
    bag.set("value", Variant::Double(7.25));  // keys match without regard to case
    bag.set("Gran", Variant::Integer(1));
    bag.set("Hover", Variant::Integer(5));
    // Integers and Doubles in the bag are converted to the member's type, so a Hover of 5 reads as
    // True. Hover can be restored this way although a put on it is refused.
    auto s = load<Slider1>("TovraCtl.Slider1", bag);
    EXPECT_EQ(s->get_Value(), 7.25f);  // neither snapped nor clamped
    EXPECT_EQ(s->get_Hover(), host::vbTrue);
    EXPECT_EQ(s->get_BackColor(), 0x8000000Fu);  // absent: the system button face
    EXPECT_EQ(recorder.take(), (Lines{"changed s Picture"}));
}

TEST_F(SliderTest, SaveAndRestoreRoundTripEveryKey)
{
    s->put_Min(-5);
    s->put_Max(5);
    s->put_Gran(10);
    s->put_Step1(0.5f);
    s->put_Step10(2);
    // The grid of 10 is set before this, so 1.3 is a grid point and stays; on the default grid of
    // 1 it would have become 1.
    s->put_Value(1.3f);
    s->put_Enabled(host::vbFalse);
    s->put_BorderStyle(1);
    host::PropertyBag bag = save(*s);
    auto r = load<Slider1>("TovraCtl.Slider1", bag);
    // The loop runs over pointers to the getters that return a Single. The comparison is exact,
    // because the restore must not snap or round a second time.
    for (auto get : {&Slider1::get_Min, &Slider1::get_Max, &Slider1::get_Gran, &Slider1::get_Step1,
                     &Slider1::get_Step10, &Slider1::get_Value})
        EXPECT_EQ((r.get()->*get)(), (s.get()->*get)());
    EXPECT_EQ(r->get_Enabled(), host::vbFalse);
    EXPECT_EQ(r->get_BorderStyle(), 1);
    EXPECT_EQ(save(*r).entries().size(), bag.entries().size());
}

// Max sits between two good keys, so the test can tell what was applied before the failure from
// what was not reached after it.
TEST_F(ControlFixture, AStoredValueOfTheWrongTypeStopsTheRestoreAtItsKey)
{
    host::PropertyBag bag;
    bag.set("BackColor", Variant::Color(0x123456));
    bag.set("Max", Variant::String("abc"));
    bag.set("Step1", Variant::Integer(7));
    // Only created, without initProperties, so members hold zeros instead of defaults. That is why
    // an unread Step1 is 0 below and not 1.
    auto c = create("TovraCtl.Slider1", 0, 0, "s");
    try {
        runtime.readProperties(*c, bag);
        FAIL() << "no error";
    } catch (const host::Error& e) {
        EXPECT_EQ(e.number(), host::err::TypeMismatch);
        EXPECT_NE(std::string(e.what()).find("\"Max\""), std::string::npos) << e.what();
    }
    auto& s = static_cast<Slider1&>(*c);
    EXPECT_EQ(s.get_BackColor(), 0x123456u);  // keys before it stay applied
    EXPECT_EQ(s.get_Step1(), 0);              // keys after it are not read
}

}  // namespace
