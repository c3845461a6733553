// The accessibility tree's share of the window's loop: each pump of the bus
// builds the shown panel's tree twice (before and after the calls it
// answers) and compares it with the last one. Beside it, the panel's
// composition, which the loop runs once per batch of input.
#include <benchmark/benchmark.h>

#include "a11y/Tree.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "host/runtime/Runtime.h"

namespace {

struct ShownPanel {
    host::Runtime runtime;
    form::Form form{runtime, *TovraCtl::findClass("TovraCtl.TovraPanel")};
    ShownPanel() { form.show(); }
};

void A11yPanelTree(benchmark::State& state)
{
    ShownPanel p;
    for (auto _ : state) benchmark::DoNotOptimize(a11y::buildTree(p.form, "TovraCtl"));
}
BENCHMARK(A11yPanelTree);

void A11yPanelTreeText(benchmark::State& state)
{
    ShownPanel p;
    const a11y::Tree t = a11y::buildTree(p.form, "TovraCtl");
    for (auto _ : state) benchmark::DoNotOptimize(a11y::treeText(t));
}
BENCHMARK(A11yPanelTreeText);

// The peer: one composition of the panel's image.
void A11yPeerPanelCompose(benchmark::State& state)
{
    ShownPanel p;
    for (auto _ : state) benchmark::DoNotOptimize(p.form.compose());
}
BENCHMARK(A11yPeerPanelCompose);

}  // namespace
