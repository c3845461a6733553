// The sample panel's hot paths: the road of one drag (a pointer move through
// the desktop onto the labelled slider, its paint, the forwarded events, the
// panel's read-out handler and the repaint of the read-out label), and the
// composition of the whole panel's image.
#include <benchmark/benchmark.h>

#include <cstring>

#include "ctl/TovraCtl.h"
#include "host/runtime/Compose.h"
#include "host/runtime/Runtime.h"

namespace {

using namespace host;

// A shown panel with no observer, as a running container holds it.
struct Panel {
    Runtime runtime;
    std::unique_ptr<UserControl> control;

    Panel() : control(runtime.create(*TovraCtl::findClass("TovraCtl.TovraPanel"), "p"))
    {
        runtime.initProperties(*control);
        runtime.showTree(*control);
        runtime.updateWindows();
    }
};

// The labelled slider's thumb in pixels of the panel: its Slider11 lies at
// (80, 144), and at Value 0 the thumb starts at its column 1.
constexpr int ThumbX = 80 + 10, ThumbY = 144 + 8;

void PanelDragMove(benchmark::State& state)
{
    Panel f;
    Desktop& desktop = f.runtime.desktop();
    desktop.pointer(*f.control, PointerAction::Down, 1, ThumbX, ThumbY);
    // 27 and 54 pixels right of the press: Value 10 and 20, so every move
    // changes the value and rewrites the read-out.
    bool far = false;
    for (auto _ : state) {
        far = !far;
        desktop.pointer(*f.control, PointerAction::Move, 1, ThumbX + (far ? 54 : 27), ThumbY);
        f.runtime.updateWindows();  // the read-out label's repaint, as the container's update does it
    }
    state.SetItemsProcessed(state.iterations());
    desktop.pointer(*f.control, PointerAction::Up, 1, ThumbX, ThumbY);
    const Variant text = invoke(*f.control->child("DSPSlider11"), TovraCtl::DSPSlider1Ids::ValueText, InvokeKind::Get);
    if (text.toString() != "10%" && text.toString() != "20%") state.SkipWithError("the read-out did not follow");
}
BENCHMARK(PanelDragMove);

void PanelCompose(benchmark::State& state)
{
    Panel f;
    for (auto _ : state) {
        Bitmap image = Desktop::compose(*f.control);
        benchmark::DoNotOptimize(image.pixels().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PanelCompose)->Name("PanelCompose/489x316");

// The whole panel composed into pixels that exist already, as a window's
// framebuffer is.
void PanelComposeInto(benchmark::State& state)
{
    Panel f;
    Bitmap image(f.control->image().width(), f.control->image().height());
    for (auto _ : state) {
        composeWindow(PixelView::of(image), *f.control, 0, 0, image.bounds());
        benchmark::DoNotOptimize(image.pixels().data());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PanelComposeInto)->Name("PanelComposeInto/489x316");

void PanelNewBitmap(benchmark::State& state)
{
    Panel f;
    for (auto _ : state) {
        Bitmap image(f.control->image().width(), f.control->image().height(), 0);
        benchmark::DoNotOptimize(image.pixels().data());
    }
}
BENCHMARK(PanelNewBitmap);

// The floor of a composition: the panel's pixels copied once.
void PanelCopyFloor(benchmark::State& state)
{
    Panel f;
    const Bitmap& from = f.control->image();
    Bitmap image(from.width(), from.height());
    for (auto _ : state) {
        std::memcpy(image.row(0), from.row(0), from.pixels().size() * sizeof(uint32_t));
        benchmark::DoNotOptimize(image.pixels().data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(PanelCopyFloor)->Name("PanelCopyFloor/489x316");

}  // namespace
