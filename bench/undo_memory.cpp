// The designer's undo at work on a control with a caption of 4 MiB: fifty
// arrow-key nudges, then ten changes of its colour. Printed: the peak
// resident set of the process after the caption is set, after the nudges
// and after the colours (getrusage), in MiB.
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "ctl/TovraCtl.h"
#include "design/Document.h"

namespace {
double peakMiB()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024;
}
}  // namespace

int main()
{
    design::Document d;
    const design::Id label = d.place(*TovraCtl::findClass("Label1"), 120, 120);
    d.setProperty(label, "Caption", host::Variant::String(std::string(size_t{4} << 20, 'c')));
    std::printf("caption of 4 MiB set:      peak %7.1f MiB\n", peakMiB());
    for (int i = 0; i < 50; ++i) d.nudge(15, 0);
    std::printf("after 50 nudges:           peak %7.1f MiB\n", peakMiB());
    for (int i = 0; i < 10; ++i) d.setProperty(label, "BackColor", host::Variant::Color(uint32_t(i) * 0x111111u));
    std::printf("after 10 colours:          peak %7.1f MiB\n", peakMiB());
    for (int i = 0; i < 60; ++i) d.undo();
    std::printf("after undoing all 60:      peak %7.1f MiB (at %d twips again)\n", peakMiB(), d.item(label)->left);
}
