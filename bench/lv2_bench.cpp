// The LV2 UI's core (lv2/UiCore.h) on the reverb screen of the mda Ambience
// reverb (examples/ambience/ambience.form):
// - instantiation: the form file read, the form made and bound, shown, and
//   its first frame taken; beside it the same form made and composed as
//   `tovra render` does, with no bindings and no frame;
// - one port event through to presented pixels (the damaged rectangles
//   taken into the frame); beside it a whole recomposition of the form,
//   which a presenter without damage tracking would do;
// - an idle call with nothing changed.
// The X11 side (XPutImage of the rectangles) and idle CPU in a real host are
// measured by bench/lv2_idle_cpu.sh.
#include "lv2/UiCore.h"

#include <benchmark/benchmark.h>

#include <filesystem>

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

void Lv2UiInstantiateToFirstFrame(benchmark::State& state)
{
    for (auto _ : state) {
        lv2ui::UiCore core(form::readFormFile(FormFile), FormFile, ports(), calls());
        benchmark::DoNotOptimize(core.takeDamage());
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
    lv2ui::UiCore core(form::readFormFile(FormFile), FormFile, ports(), calls(), int(state.range(0)));
    core.takeDamage();
    bool high = false;
    size_t pixels = 0;
    for (auto _ : state) {
        high = !high;
        const float v = high ? 0.75f : 0.25f;
        core.portEvent(2, sizeof v, 0, &v);
        for (const host::Rect& r : core.takeDamage()) pixels += size_t(r.width()) * size_t(r.height());
    }
    state.counters["pixels/event"] = benchmark::Counter(double(pixels), benchmark::Counter::kAvgIterations);
}
BENCHMARK(Lv2UiPortEventToPixels)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void PeerWholeRecompose(benchmark::State& state)
{
    lv2ui::UiCore core(form::readFormFile(FormFile), FormFile, ports(), calls());
    for (auto _ : state) benchmark::DoNotOptimize(core.form().compose());
}
BENCHMARK(PeerWholeRecompose)->Unit(benchmark::kMicrosecond);

void Lv2UiIdleWithNothingChanged(benchmark::State& state)
{
    lv2ui::UiCore core(form::readFormFile(FormFile), FormFile, ports(), calls());
    core.takeDamage();
    for (auto _ : state) benchmark::DoNotOptimize(core.takeDamage());
}
BENCHMARK(Lv2UiIdleWithNothingChanged);

}  // namespace
