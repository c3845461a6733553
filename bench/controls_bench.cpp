// Painting of the button, the frame and the label, text included. The text
// comes from the glyph cache: a repaint of an unchanged caption rasterises
// no glyph (the Glyphs counter stays 0).
#include <benchmark/benchmark.h>

#include <cstring>

#include "ctl/TovraCtl.h"
#include "host/gfx/Text.h"
#include "host/runtime/Runtime.h"

namespace {

using namespace host;

// The runtime is declared before the control, so it is built first and destroyed last: the control
// is created by it and goes before it does.
struct Instance {
    Runtime runtime;
    std::unique_ptr<UserControl> c;

    // Sizes are given in units of which 15 make a pixel: a width of 6255 is 6255 / 15 = 417
    // pixels.
    Instance(std::string_view progId, int w, int h, std::string_view bag = {})
        : c(runtime.create(*TovraCtl::findClass(progId), "c", w, h))
    {
        // Without a caption the control starts from its initial properties; with one it is loaded
        // from a bag that holds nothing but Caption.
        if (bag.empty()) {
            runtime.initProperties(*c);
        } else {
            PropertyBag b;
            b.set("Caption", Variant::String(std::string(bag)));
            runtime.readProperties(*c, b);
        }
        runtime.resize(*c, w, h);
        runtime.showTree(*c);
    }
};

// Reports the glyphs rasterised since the caller read the count, as a total over the run and not
// per iteration. Work done before that reading is left out.
void glyphCounter(benchmark::State& state, uint64_t before)
{
    state.counters["Glyphs"] = static_cast<double>(glyphsRasterised() - before);
}

// The lower bound for the 83x25 paints: every pixel is written once, four bytes each, with nothing
// drawn.
void ButtonFloor(benchmark::State& state)
{
    Instance f("TovraCtl.Button1", 83 * 15, 25 * 15);
    Bitmap& img = const_cast<Bitmap&>(f.c->image());
    for (auto _ : state) {
        std::memset(img.row(0), static_cast<int>(state.iterations() & 0xFF), img.pixels().size() * 4);
        // Makes the compiler treat the pixels as read, so that it can't drop the writes.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ButtonFloor)->Name("Floor/83x25");

// Each value reaches ButtonPaint as the benchmark's argument and picks the setup there; Up takes
// the default case and leaves the button as built.
enum Look { Up, Hovered, Down, DownHovered, Disabled, Focused };

void ButtonPaint(benchmark::State& state)
{
    Instance f("TovraCtl.Button1", 83 * 15, 25 * 15);
    UserControl& b = *f.c;
    const auto put = [&](DISPID id, Variant v) { invoke(b, id, InvokeKind::Put, v); };
    // The look is set up once, ahead of the timed loop, so its cost isn't measured.
    switch (state.range(0)) {
    case Hovered: f.runtime.mouseMove(b, 0, 0, 10, 10); break;
    case Down: put(TovraCtl::Button1Ids::Down, Variant::Boolean(true)); break;
    case DownHovered:
        put(TovraCtl::Button1Ids::ToggleFlag, Variant::Boolean(true));
        put(TovraCtl::Button1Ids::Down, Variant::Boolean(true));
        f.runtime.mouseMove(b, 0, 0, 10, 10);
        break;
    case Disabled: put(TovraCtl::Button1Ids::Enabled, Variant::Boolean(false)); break;
    case Focused: f.runtime.setFocus(&b); break;
    default: break;
    }
    f.runtime.paint(b);  // warms the glyph cache for this look
    // Read after the warming paint: if that paint brings the count to 12 and the loop adds none,
    // the counter shows 12 - 12 = 0.
    const uint64_t before = glyphsRasterised();
    for (auto _ : state) {
        f.runtime.paint(b);
        benchmark::ClobberMemory();
    }
    glyphCounter(state, before);
}
BENCHMARK(ButtonPaint)->Name("ButtonPaint/up/83x25")->Arg(Up);
BENCHMARK(ButtonPaint)->Name("ButtonPaint/hovered/83x25")->Arg(Hovered);
BENCHMARK(ButtonPaint)->Name("ButtonPaint/down/83x25")->Arg(Down);
BENCHMARK(ButtonPaint)->Name("ButtonPaint/down-hovered/83x25")->Arg(DownHovered);
BENCHMARK(ButtonPaint)->Name("ButtonPaint/disabled/83x25")->Arg(Disabled);
BENCHMARK(ButtonPaint)->Name("ButtonPaint/focused/83x25")->Arg(Focused);

void FramePaint(benchmark::State& state)
{
    Instance f("TovraCtl.Group1", 6255, 3375, "Label");
    // There is no separate warming paint here, so a glyph first rasterised inside the loop would
    // show in the counter.
    const uint64_t before = glyphsRasterised();
    for (auto _ : state) {
        f.runtime.repaint(*f.c);
        benchmark::ClobberMemory();
    }
    glyphCounter(state, before);
}
BENCHMARK(FramePaint)->Name("FrameRepaint/417x225");

void LabelRepaint(benchmark::State& state)
{
    Instance f("TovraCtl.Label1", 1215, 255, "42%");
    const uint64_t before = glyphsRasterised();
    for (auto _ : state) {
        f.runtime.repaint(*f.c);
        benchmark::ClobberMemory();
    }
    glyphCounter(state, before);
}
BENCHMARK(LabelRepaint)->Name("LabelRepaint/81x17");

// The text engine alone, on a caption seen before: the width, and the
// drawing of its glyphs from the cache. Each call goes through the engine's
// lock (several screens may draw on several threads).
void TextWidth(benchmark::State& state)
{
    // The font is built outside the loop, so only the measuring of the text is timed.
    const StdFont font("Tahoma", 8.25f);
    for (auto _ : state) benchmark::DoNotOptimize(textWidth(font, "Volume 42%"));
}
BENCHMARK(TextWidth)->Name("Text/width");

void TextDraw(benchmark::State& state)
{
    const StdFont font("Tahoma", 8.25f);
    // One bitmap serves all iterations and isn't cleared between them: each draws over the same
    // text, and no fill is timed.
    Bitmap target(120, 20, 0xFFF0F0F0u);
    const uint64_t before = glyphsRasterised();
    for (auto _ : state) {
        drawText(target, target.bounds(), font, 2, 2, "Volume 42%", 0xFF000000u);
        benchmark::ClobberMemory();
    }
    glyphCounter(state, before);
}
BENCHMARK(TextDraw)->Name("Text/draw");

}  // namespace
