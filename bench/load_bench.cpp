// Loading stays linear: forms of 10 to 100 000 controls read (parse, check,
// make every instance) and written (WriteProperties, the file's text), one
// property set of many keys read and looked up, and a script run that makes
// many instances with `new`. Each reports its time per control (or key, or
// line) as a counter, so that a look down the column shows whether the cost
// of one grows with the count.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <sstream>
#include <string>

#include "app/ScriptContainer.h"
#include "form/Form.h"
#include "form/FormFile.h"
#include "form/PropertyJson.h"
#include "host/runtime/Runtime.h"
#include "host/value/Json.h"

namespace {

// Sliders and buttons by turns, 20 x 10 pixels each, in rows of 100, each
// with a stored value or caption.
std::string formOf(int64_t count)
{
    std::string text = R"({"format":"tovra-form","version":1,"width":30000,"height":15000,"controls":[)";
    for (int64_t i = 0; i < count; ++i) {
        const bool button = i % 2;
        text +=
            std::string(i ? "," : "") + R"({"name":"C)" + std::to_string(i) + R"(","class":"TovraCtl.)" +
            (button ? "Button1" : "Slider1") + R"(","left":)" + std::to_string(i % 100 * 300) + R"(,"top":)" +
            std::to_string(i / 100 % 100 * 150) + R"(,"width":300,"height":150,"properties":)" +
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
