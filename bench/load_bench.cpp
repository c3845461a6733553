// Loading, showing and using a form stay linear: forms of 10 to 100 000
// controls read (parse, check, make every instance), rendered (the road of
// `tovra render`: read, made, shown, composed, encoded), written
// (WriteProperties, the file's text), the desktop's steps on such a form (a
// pointer move, Tab, bringing a window to the front), one property set of many
// keys read and looked up, and a script run that makes many instances with
// `new`. Each reports its time per control (or key, or line, or step) as a
// counter, so that a look down the column shows whether the cost of one grows
// with the count.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "app/ScriptContainer.h"
#include "form/Form.h"
#include "form/FormFile.h"
#include "form/PropertyJson.h"
#include "host/gfx/Picture.h"
#include "host/runtime/Runtime.h"
#include "host/value/Json.h"

namespace {

// Sliders and buttons by turns, 20 x 10 pixels each, in rows of 100, each
// with a stored value or caption. The form is 2000 x 1000 pixels and its
// rows start again at the top after 100 of them, unless it `grows`: then it
// is as tall as its rows, so that a picture of it has 200 pixels a control.
std::string formOf(int64_t count, bool grows = false)
{
    const int64_t rows = grows ? (count + 99) / 100 : 100;
    std::string text = R"({"format":"tovra-form","version":1,"width":30000,"height":)" + std::to_string(rows * 150) +
                       R"(,"controls":[)";
    for (int64_t i = 0; i < count; ++i) {
        const bool button = i % 2;
        text +=
            std::string(i ? "," : "") + R"({"name":"C)" + std::to_string(i) + R"(","class":"TovraCtl.)" +
            (button ? "Button1" : "Slider1") + R"(","left":)" + std::to_string(i % 100 * 300) + R"(,"top":)" +
            std::to_string(i / 100 % rows * 150) + R"(,"width":300,"height":150,"properties":)" +
            (button ? R"({"Caption":"b)" + std::to_string(i) + "\"}" : R"({"Value":)" + std::to_string(i % 100) + "}") +
            "}";
    }
    return text + "]}";
}

void perItem(benchmark::State& state, int64_t count, const char* unit)
{
    state.counters[unit] =
        benchmark::Counter(double(count), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void FormLoad(benchmark::State& state)
{
    const std::string text = formOf(state.range(0));
    for (auto _ : state) {
        host::Runtime runtime;
        form::Form form(runtime, form::parseForm(text, "bench.form"), "bench.form");
        benchmark::DoNotOptimize(form.instances().data());
    }
    perItem(state, state.range(0), "s/control");
}
BENCHMARK(FormLoad)->Name("Form/Load")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// `tovra render` of a form but the file's reading and writing: parsed, made,
// shown, composed and encoded as PNG.
void FormRender(benchmark::State& state)
{
    const std::string text = formOf(state.range(0), true);
    for (auto _ : state) {
        host::Runtime runtime;
        form::Form form(runtime, form::parseForm(text, "bench.form"), "bench.form");
        form.show();
        const host::Bitmap image = form.compose();
        const std::vector<uint8_t> png = host::encodePng(image.pixels().data(), image.width(), image.height());
        benchmark::DoNotOptimize(png.data());
    }
    perItem(state, state.range(0), "s/control");
}
BENCHMARK(FormRender)->Name("Form/Render")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A shown form of N controls and one desktop step on it, again and again.
struct ShownForm {
    host::Runtime runtime;
    form::Form form;
    explicit ShownForm(int64_t count) : form(runtime, form::parseForm(formOf(count), "bench.form"), "bench.form")
    {
        form.show();
    }
    host::Desktop& desktop() { return runtime.desktop(); }
};

// The pointer moved back and forth between the top left control and a place
// right of every control, where no window is found.
void DesktopPointerMove(benchmark::State& state)
{
    ShownForm f(state.range(0));
    bool far = false;
    for (auto _ : state) {
        far = !far;
        f.form.pointer(host::PointerAction::Move, 0, far ? 5 : 3000, 5);
    }
}
BENCHMARK(DesktopPointerMove)->Name("Desktop/PointerMove")->Arg(10)->Arg(1000)->Arg(100000);

// Tab through a form whose every control takes the focus.
void DesktopTab(benchmark::State& state)
{
    ShownForm f(state.range(0));
    for (auto _ : state) f.desktop().key(9);
}
BENCHMARK(DesktopTab)->Name("Desktop/Tab")->Arg(10)->Arg(1000)->Arg(100000);

// Each control in turn brought to the front (a click on a control that calls
// ZOrder does this).
void DesktopBringToFront(benchmark::State& state)
{
    ShownForm f(state.range(0));
    const auto& instances = f.form.instances();
    size_t i = 0;
    for (auto _ : state) {
        f.desktop().bringToFront(instances[i].control->hWnd());
        i = (i + 1) % instances.size();
    }
}
BENCHMARK(DesktopBringToFront)->Name("Desktop/BringToFront")->Arg(10)->Arg(1000)->Arg(100000);

// A form of N controls closed: every window taken off the desktop.
void FormClose(benchmark::State& state)
{
    const form::FormDescription d = form::parseForm(formOf(state.range(0)), "bench.form");
    for (auto _ : state) {
        state.PauseTiming();
        auto runtime = std::make_unique<host::Runtime>();
        auto form = std::make_unique<form::Form>(*runtime, d, "bench.form");
        form->show();
        state.ResumeTiming();
        form.reset();
    }
    perItem(state, state.range(0), "s/control");
}
BENCHMARK(FormClose)->Name("Form/Close")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void FormSave(benchmark::State& state)
{
    host::Runtime runtime;
    form::Form form(runtime, form::parseForm(formOf(state.range(0)), "bench.form"), "bench.form");
    for (auto _ : state) {
        const std::string text = form::formText(form.save());
        benchmark::DoNotOptimize(text.data());
    }
    perItem(state, state.range(0), "s/control");
}
BENCHMARK(FormSave)->Name("Form/Save")->Arg(10)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// One control whose property set holds N keys, read from the form's text:
// the form reader's work per key.
void FormKeys(benchmark::State& state)
{
    std::string text = R"({"format":"tovra-form","version":1,"width":4800,"height":1800,"controls":[)"
                       R"({"name":"S","class":"TovraCtl.Slider1","left":0,"top":0,"width":4800,"height":1800,)"
                       R"("properties":{)";
    for (int64_t i = 0; i < state.range(0); ++i) text += (i ? ",\"Key" : "\"Key") + std::to_string(i) + "\":1";
    text += "}}]}";
    for (auto _ : state) benchmark::DoNotOptimize(form::parseForm(text, "bench.form").controls.data());
    perItem(state, state.range(0), "s/key");
}
BENCHMARK(FormKeys)->Name("Form/Keys")->Arg(1000)->Arg(50000)->Arg(200000)->Unit(benchmark::kMillisecond);

// The ways of parsing one JSON object of N keys that were weighed for the
// form reader: nlohmann's ordered_json (the keys in order, each looked up
// among those before it), its json (a std::map: the keys sorted, their order
// lost) and host::Json (the keys in order, with a hash index).
template <class J> void JsonObjectParse(benchmark::State& state)
{
    std::string text = "{";
    for (int64_t i = 0; i < state.range(0); ++i) text += (i ? ",\"Key" : "\"Key") + std::to_string(i) + "\":1";
    text += "}";
    for (auto _ : state) benchmark::DoNotOptimize(J::parse(text).size());
    perItem(state, state.range(0), "s/key");
}
BENCHMARK(JsonObjectParse<nlohmann::ordered_json>)
    ->Name("Json/OrderedJson")
    ->Arg(1000)
    ->Arg(10000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(JsonObjectParse<nlohmann::json>)
    ->Name("Json/MapJson")
    ->Arg(1000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(JsonObjectParse<host::Json>)
    ->Name("Json/HostJson")
    ->Arg(1000)
    ->Arg(50000)
    ->Arg(200000)
    ->Unit(benchmark::kMillisecond);

// A property set read from JSON, then every key looked up by its name in
// another case.
void PropertySetRead(benchmark::State& state)
{
    host::Json object = host::Json::object();
    for (int64_t i = 0; i < state.range(0); ++i) object["Key" + std::to_string(i)] = i;
    for (auto _ : state) {
        const host::PropertyBag bag = form::bagFromJson(object, "bench");
        for (int64_t i = 0; i < state.range(0); i += 7) benchmark::DoNotOptimize(bag.find("KEY" + std::to_string(i)));
    }
    perItem(state, state.range(0), "s/key");
}
BENCHMARK(PropertySetRead)->Name("PropertySet/Read")->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

// One script run of N `new` lines (small sliders), then the container's end.
void ScriptNew(benchmark::State& state)
{
    std::string script;
    for (int64_t i = 0; i < state.range(0); ++i) script += "new s" + std::to_string(i) + " TovraCtl.Slider1 300 150\n";
    for (auto _ : state) {
        std::istringstream in(script);
        std::ostringstream out;
        app::ScriptContainer container;
        benchmark::DoNotOptimize(container.run(in, out));
    }
    perItem(state, state.range(0), "s/line");
}
BENCHMARK(ScriptNew)->Name("Script/New")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
