// One frame of the designer while one control is dragged on a form of 1 000
// controls, in-process without the window: the model's move and the
// recomposition of what changed. Beside it, the same form composed whole
// (what a frame would cost without the damage tracking), and the undo step
// that the end of the drag records.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "ctl/TovraCtl.h"
#include "design/Document.h"
#include "form/Form.h"

namespace {

// 1 000 controls in 25 columns and 40 rows of 60 x 20 pixels: sliders,
// buttons and labels in turn.
form::FormDescription thousand()
{
    constexpr int Columns = 25, Rows = 40, W = 60 * 15, H = 20 * 15;
    const char* classes[] = {"TovraCtl.Slider1", "TovraCtl.Button1", "TovraCtl.Label1"};
    form::FormDescription d;
    d.title = "Thousand";
    d.width = Columns * W;
    d.height = Rows * H;
    for (int i = 0; i < Columns * Rows; ++i) {
        form::FormControl c;
        char name[16];
        std::snprintf(name, sizeof name, "C%d", i);  // (GCC 12 misreads "C" + to_string at -O3)
        c.name = name;
        c.cls = TovraCtl::findClass(classes[i % 3]);
        c.left = (i % Columns) * W;
        c.top = (i / Columns) * H;
        c.width = W;
        c.height = H;
        d.controls.push_back(std::move(c));
    }
    return d;
}

void DragFrame(benchmark::State& state)
{
    design::Document doc(thousand(), "thousand");
    doc.setSnapping(false);
    (void)doc.image();
    const design::Id grabbed = doc.items()[512].id;
    doc.select({grabbed});
    doc.beginMove(grabbed);
    int step = 0;
    for (auto _ : state) {
        // Back and forth by 10 pixels: every frame moves the control.
        doc.dragMove((step & 1) ? 150 : 0, (step & 1) ? 75 : 0);
        ++step;
        benchmark::DoNotOptimize(doc.image().pixels().data());
    }
    doc.endMove();
}
BENCHMARK(DragFrame)->Name("Design/DragFrame/1000")->Unit(benchmark::kMicrosecond);

void WholeCompose(benchmark::State& state)
{
    host::Runtime runtime;
    form::Form form(runtime, thousand(), "thousand");
    form.show();
    for (auto _ : state) benchmark::DoNotOptimize(form.compose().pixels().data());
}
BENCHMARK(WholeCompose)->Name("Peer/WholeCompose/1000")->Unit(benchmark::kMicrosecond);

void DragStep(benchmark::State& state)
{
    // A whole drag of one control, start to end: the undo step's snapshots.
    design::Document doc(thousand(), "thousand");
    const design::Id grabbed = doc.items()[512].id;
    doc.select({grabbed});
    int step = 0;
    for (auto _ : state) {
        doc.beginMove(grabbed);
        doc.dragMove((step & 1) ? 0 : 240, 0);
        doc.endMove();
        ++step;
    }
}
BENCHMARK(DragStep)->Name("Design/DragStartToEnd/1000")->Unit(benchmark::kMicrosecond);

}  // namespace
