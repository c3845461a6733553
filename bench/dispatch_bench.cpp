// What dispatch by member id costs over the direct call on the C++ object:
// a property read (Slider1.Min, a field; and Focused, the last member
// declared, which a scan of the rows would reach last) and an assignment
// (Slider1.Gran, which stores and notifies without painting), and a member id
// looked up by name.
#include <benchmark/benchmark.h>

#include "ctl/Slider1.h"
#include "ctl/TovraCtl.h"
#include "host/runtime/Runtime.h"

namespace {

using namespace host;
namespace ids = TovraCtl::Slider1Ids;

struct Slider {
    Runtime runtime;
    std::unique_ptr<UserControl> control{runtime.createNew(*TovraCtl::findClass("TovraCtl.Slider1"), "s")};
    TovraCtl::Slider1& s = static_cast<TovraCtl::Slider1&>(*control);
};

void GetDirect(benchmark::State& state)
{
    Slider f;
    TovraCtl::Slider1* s = &f.s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);  // the object may have changed: read it again
        benchmark::DoNotOptimize(s->get_Min());
    }
}
BENCHMARK(GetDirect)->Name("Dispatch/GetMin/direct");

// The same read with its result as a Variant, as dispatch must return it.
void GetDirectAsVariant(benchmark::State& state)
{
    Slider f;
    TovraCtl::Slider1* s = &f.s;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s);
        benchmark::DoNotOptimize(Variant::Single(s->get_Min()));
    }
}
BENCHMARK(GetDirectAsVariant)->Name("Dispatch/GetMin/directAsVariant");

void GetById(benchmark::State& state)
{
    Slider f;
    for (auto _ : state) benchmark::DoNotOptimize(invoke(f.s, ids::Min, InvokeKind::Get));
}
BENCHMARK(GetById)->Name("Dispatch/GetMin/byId");

void GetLastById(benchmark::State& state)
{
    Slider f;
    for (auto _ : state) benchmark::DoNotOptimize(invoke(f.s, ids::Focused, InvokeKind::Get));
}
BENCHMARK(GetLastById)->Name("Dispatch/GetFocused/byId");

void PutDirect(benchmark::State& state)
{
    Slider f;
    float v = 1;
    for (auto _ : state) {
        f.s.put_Gran(v);
        v = v == 1 ? 2 : 1;
    }
}
BENCHMARK(PutDirect)->Name("Dispatch/PutGran/direct");

void PutById(benchmark::State& state)
{
    Slider f;
    const Variant values[] = {Variant::Single(1), Variant::Single(2)};
    int i = 0;
    for (auto _ : state) invoke(f.s, ids::Gran, InvokeKind::Put, values[i ^= 1]);
}
BENCHMARK(PutById)->Name("Dispatch/PutGran/byId");

// A put whose argument needs converting first: Integer to Single.
void PutByIdConverted(benchmark::State& state)
{
    Slider f;
    const Variant values[] = {Variant::Integer(1), Variant::Integer(2)};
    int i = 0;
    for (auto _ : state) invoke(f.s, ids::Gran, InvokeKind::Put, values[i ^= 1]);
}
BENCHMARK(PutByIdConverted)->Name("Dispatch/PutGran/byIdFromInteger");

// The last member declared, and a name in other case: the whole table is read.
void IdOfName(benchmark::State& state)
{
    const ClassInfo& cls = *TovraCtl::findClass("TovraCtl.Slider1");
    for (auto _ : state) benchmark::DoNotOptimize(idOfName(cls, "focused"));
}
BENCHMARK(IdOfName)->Name("Dispatch/idOfName/Focused");

}  // namespace
