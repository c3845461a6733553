// What the screen API (tovractl/Screen.h) costs over the screen core it
// stands on (form/Screen.h), on the reverb screen (examples/reverb.form) in
// pixels of the caller's own: a value from outside through to presented
// pixels, and one pointer move of a drag through to presented pixels; each
// beside the same work done on the core directly, in the same run.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <vector>

#include "form/Bindings.h"
#include "form/Screen.h"
#include "tovractl/Core.h"
#include "tovractl/Screen.h"

namespace {

const std::string FormFile =
    (std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "reverb.form").string();

// A screen shown in a frame of the benchmark's own, and where its Mix
// slider's track lies.
struct Shown {
    tovra::Screen screen{tovra::Form::read(FormFile)};
    std::vector<uint32_t> pixels;
    tovra::Frame frame;
    int x = 0, y = 0;  // the middle of the track's left part

    Shown()
    {
        frame = {nullptr, screen.width(), screen.height(), screen.width()};
        pixels.resize(size_t(frame.width) * size_t(frame.height));
        frame.pixels = pixels.data();
        screen.present(frame, true);
        const host::UserControl& track = *core().form().find("Mix")->child("Slider11");
        int64_t px = 0, py = 0;
        host::Desktop::origin(track, x, y);
        core().runtime().desktop().placeOf(track, px, py);
        x += int(px) + 20;
        y += int(py) + track.image().height() / 2;
    }
    form::Screen& core() { return tovra::core::of(screen); }
    host::PixelView view() { return {pixels.data(), frame.stride, frame.width, frame.height}; }
};

void ApiValueFromOutside(benchmark::State& state)
{
    Shown s;
    const size_t mix = *s.screen.find("mix");
    bool high = false;
    for (auto _ : state) {
        high = !high;
        s.screen.set(mix, high ? 75 : 25);
        benchmark::DoNotOptimize(s.screen.present(s.frame).data());
    }
}
BENCHMARK(ApiValueFromOutside)->Name("ScreenApi/ValueFromOutside")->Unit(benchmark::kMicrosecond);

void CoreValueFromOutside(benchmark::State& state)
{
    Shown s;
    form::Screen& core = s.core();
    const size_t mix = *core.bindings()->find("mix");
    std::vector<host::Rect> pushed;
    bool high = false;
    for (auto _ : state) {
        high = !high;
        core.bindings()->set(mix, high ? 75 : 25);
        core.runtime().updateWindows();
        core.present(s.view(), false, pushed);
        benchmark::DoNotOptimize(pushed.data());
    }
}
BENCHMARK(CoreValueFromOutside)->Name("ScreenCore/ValueFromOutside")->Unit(benchmark::kMicrosecond);

void ApiDragMove(benchmark::State& state)
{
    Shown s;
    s.screen.input(tovra::Input::move(s.x, s.y));
    s.screen.input(tovra::Input::press(1, s.x, s.y));
    int dx = 0;
    for (auto _ : state) {
        dx = dx == 0 ? 60 : 0;
        s.screen.input(tovra::Input::move(s.x + dx, s.y));
        benchmark::DoNotOptimize(s.screen.present(s.frame).data());
    }
    s.screen.input(tovra::Input::release(1, s.x, s.y));
}
BENCHMARK(ApiDragMove)->Name("ScreenApi/DragMove")->Unit(benchmark::kMicrosecond);

void CoreDragMove(benchmark::State& state)
{
    Shown s;
    form::Screen& core = s.core();
    std::vector<host::Rect> pushed;
    core.input(form::Input::move(s.x, s.y));
    core.input(form::Input::press(1, s.x, s.y));
    int dx = 0;
    for (auto _ : state) {
        dx = dx == 0 ? 60 : 0;
        core.input(form::Input::move(s.x + dx, s.y));
        core.idle(true);  // what a view does after each batch of input
        core.present(s.view(), false, pushed);
        benchmark::DoNotOptimize(pushed.data());
    }
    core.input(form::Input::release(1, s.x, s.y));
}
BENCHMARK(CoreDragMove)->Name("ScreenCore/DragMove")->Unit(benchmark::kMicrosecond);

}  // namespace
