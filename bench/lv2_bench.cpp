// The LV2 UI's core (lv2/UiCore.h and its screen, tovractl/Screen.h over
// form/Screen.h) on the
// reverb screen of the mda Ambience reverb (examples/ambience/ambience.form):
// - instantiation: the form file read, the form made and bound, shown, and
//   its first frame presented; beside it the same form made and composed as
//   `tovra render` does, with no bindings and no frame;
// - one port event through to presented pixels (what changed composed into
//   the frame, the rectangles to push taken); beside it a whole
//   recomposition of the form, which a presenter without damage tracking
//   would do;
// - an idle call's present with nothing changed.
// The X11 side (the pushes) and idle CPU in a real host are measured by
// bench/lv2_idle_cpu.sh.
#include "lv2/UiCore.h"

#include <benchmark/benchmark.h>

#include "tovractl/Core.h"

#include <filesystem>
#include <vector>

namespace {

const std::string FormFile =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "ambience" / "ambience.form").string();

lv2ui::PortIndex ports()
{
    return [](std::string_view s) -> std::optional<uint32_t> {
        if (s == "size") return 0;
        if (s == "hf_damp") return 1;
        if (s == "mix") return 2;
        if (s == "output") return 3;
        return std::nullopt;
    };
}

lv2ui::HostCalls calls()
{
    lv2ui::HostCalls c;
    c.write = [](uint32_t, float) {};
    c.log = [](const std::string&) {};
    return c;
}

// A core shown at a scale, with a frame of its own presented once.
struct Shown {
    lv2ui::UiCore core;
    host::Bitmap frame;
    std::vector<host::Rect> pushed;
    explicit Shown(int scale = 1) : core(tovra::Form::read(FormFile), ports(), calls(), scale)
    {
        form::Screen& s = tovra::core::of(core.screen());
        s.chooseScale(nullptr, "");
        s.show();
        frame = host::Bitmap(s.width(), s.height());
        present(true);
    }
    const std::vector<host::Rect>& present(bool all = false)
    {
        tovra::core::of(core.screen()).present(host::PixelView::of(frame), all, pushed);
        return pushed;
    }
};

void Lv2UiInstantiateToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        Shown shown;
        benchmark::DoNotOptimize(shown.pushed.data());
    }
}
BENCHMARK(Lv2UiInstantiateToFirstFrame)->Unit(benchmark::kMicrosecond);

void PeerFormRender(benchmark::State& state)
{
    form::FormDescription d = form::readFormFile(FormFile);
    for (auto _ : state) {
        form::FormDescription plain = form::readFormFile(FormFile);
        plain.parameters.clear();
        for (auto& c : plain.controls) c.parameter.clear(), c.action.clear();
        host::Runtime runtime;
        form::Form form(runtime, plain, FormFile);
        form.show();
        benchmark::DoNotOptimize(form.compose());
    }
}
BENCHMARK(PeerFormRender)->Unit(benchmark::kMicrosecond);

void Lv2UiPortEventToPixels(benchmark::State& state)
{
    Shown shown(int(state.range(0)));
    bool high = false;
    size_t pixels = 0;
    for (auto _ : state) {
        high = !high;
        const float v = high ? 0.75f : 0.25f;
        shown.core.portEvent(2, sizeof v, 0, &v);
        for (const host::Rect& r : shown.present()) pixels += size_t(r.width()) * size_t(r.height());
    }
    state.counters["pixels/event"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Lv2UiPortEventToPixels)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void PeerWholeRecompose(benchmark::State& state)
{
    Shown shown;
    for (auto _ : state) benchmark::DoNotOptimize(tovra::core::of(shown.core.screen()).form().compose());
}
BENCHMARK(PeerWholeRecompose)->Unit(benchmark::kMicrosecond);

void Lv2UiIdleWithNothingChanged(benchmark::State& state)
{
    Shown shown;
    for (auto _ : state) benchmark::DoNotOptimize(shown.present().data());
}
BENCHMARK(Lv2UiIdleWithNothingChanged);

}  // namespace
