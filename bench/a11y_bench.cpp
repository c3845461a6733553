// The accessibility tree's share of the window's loop: each pump of the bus
// builds the shown panel's tree twice (before and after the calls it
// answers) and compares it with the last one. Beside it, the panel's
// composition, which the loop runs once per batch of input.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "a11y/Tree.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "form/FormFile.h"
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

// The reverb screen's tree: its sliders bound to parameters, read through
// the bindings, and its controls placed in their frame.
void A11yReverbTree(benchmark::State& state)
{
    host::Runtime runtime;
    const std::string file =
        (std::filesystem::path(__FILE__).parent_path().parent_path() / "examples" / "reverb.form").string();
    form::Form form(runtime, form::readFormFile(file), file);
    form.show();
    for (auto _ : state) benchmark::DoNotOptimize(a11y::buildTree(form, "Reverb"));
}
BENCHMARK(A11yReverbTree);

// The peer: one composition of the panel's image.
void A11yPeerPanelCompose(benchmark::State& state)
{
    ShownPanel p;
    for (auto _ : state) benchmark::DoNotOptimize(p.form.compose());
}
BENCHMARK(A11yPeerPanelCompose);

}  // namespace
