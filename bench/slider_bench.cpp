// The slider's hot paths: painting in each look, a drag step, a put by member
// id, and a save and restore of its property set.
#include <benchmark/benchmark.h>

#include <cstring>

#include "ctl/Slider1.h"
#include "ctl/TovraCtl.h"
#include "host/runtime/Runtime.h"

namespace {

using namespace host;

// Members are built in declaration order: the runtime has to exist before it creates the control,
// and s refers to the object that control owns. They are destroyed in reverse, so the control goes
// before its runtime.
struct Slider {
    Runtime runtime;
    std::unique_ptr<UserControl> control;
    TovraCtl::Slider1& s;

    Slider()
        : control(runtime.create(*TovraCtl::findClass("TovraCtl.Slider1"), "s")),
          s(static_cast<TovraCtl::Slider1&>(*control))
    {
        runtime.initProperties(s);
        s.put_Value(37);
    }
};

void Floor(benchmark::State& state)
{
    Slider f;
    // The fill goes into the slider's own surface, so it covers exactly the bytes of that image:
    // 365 x 28 is 10220 pixels of 4 bytes, 40880 in all. One memset from row 0 relies on the rows
    // lying end to end.
    Bitmap& img = const_cast<Bitmap&>(f.s.image());
    const size_t bytes = img.pixels().size() * sizeof(uint32_t);
    for (auto _ : state) {
        std::memset(img.row(0), static_cast<int>(state.iterations() & 0xFF), bytes);
        benchmark::ClobberMemory();
    }
}
// RatioReporter cuts "Floor/" off this name and searches the other names for the remaining
// "365x28", so the size has to be spelled alike in the paints below.
BENCHMARK(Floor)->Name("Floor/365x28");

enum Look { Idle, Hovered, Focused, Disabled };

void SliderPaint(benchmark::State& state)
{
    Slider f;
    switch (state.range(0)) {
    case Hovered: f.runtime.mouseMove(f.s, 0, 0, 10, 10); break;
    case Focused: f.runtime.setFocus(&f.s); break;
    case Disabled: f.s.put_Enabled(vbFalse); break;
    default: break;
    }
    // The look was set up before this loop, so its cost stays out of the timing.
    for (auto _ : state) {
        f.runtime.paint(f.s);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(SliderPaint)->Name("SliderPaint/idle/365x28")->Arg(Idle);
BENCHMARK(SliderPaint)->Name("SliderPaint/hovered/365x28")->Arg(Hovered);
BENCHMARK(SliderPaint)->Name("SliderPaint/focused/365x28")->Arg(Focused);
BENCHMARK(SliderPaint)->Name("SliderPaint/disabled/365x28")->Arg(Disabled);

// The host's repaint: BackColor over the whole surface, then the painting.
void SliderRepaint(benchmark::State& state)
{
    Slider f;
    for (auto _ : state) {
        f.runtime.repaint(f.s);
        benchmark::ClobberMemory();
    }
}
// The reporter's search for "Paint" is case-sensitive and "SliderRepaint" alone would not match,
// hence the longer name.
BENCHMARK(SliderRepaint)->Name("SliderRepaintPaint/365x28");

// Each move changes the value: snap, clamp, paint and both events.
void SliderDragStep(benchmark::State& state)
{
    Slider f;
    int handled = 0;
    f.s.connect(TovraCtl::Slider1Ids::Change, [&] { ++handled; });
    f.s.connect(TovraCtl::Slider1Ids::UpdateValue, [&] { ++handled; });
    f.runtime.mouseDown(f.s, 1, 0, 100, 10);
    bool far = false;
    for (auto _ : state) {
        // Flipped before use, so the first move already goes from the press at 100 to 132.
        far = !far;
        f.runtime.mouseMove(f.s, 1, 0, far ? 132.f : 100.f, 10);
    }
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(SliderDragStep);

void SliderPutValueById(benchmark::State& state)
{
    Slider f;
    const Variant values[] = {Variant::Single(10), Variant::Single(20)};
    int i = 0;
    // The index flips before each put, giving 20, 10, 20 and so on; no put repeats the value
    // before it, not even the first, which follows 37.
    for (auto _ : state) invoke(f.s, TovraCtl::Slider1Ids::Value, InvokeKind::Put, values[i ^= 1]);
}
BENCHMARK(SliderPutValueById);

void SliderSave(benchmark::State& state)
{
    Slider f;
    f.s.put_Min(-10);
    f.s.put_Gran(10);
    for (auto _ : state) {
        // A new bag each pass, so its construction and destruction are timed with the write.
        PropertyBag bag;
        f.runtime.writeProperties(f.s, bag);
        benchmark::DoNotOptimize(bag);
    }
}
BENCHMARK(SliderSave);

void SliderRestore(benchmark::State& state)
{
    Slider f;
    f.s.put_Min(-10);
    f.s.put_Gran(10);
    f.s.put_Value(1.5f);
    PropertyBag bag;
    f.runtime.writeProperties(f.s, bag);
    for (auto _ : state) f.runtime.readProperties(f.s, bag);
}
BENCHMARK(SliderRestore);

}  // namespace
