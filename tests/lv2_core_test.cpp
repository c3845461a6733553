// The LV2 UI's core without its window (lv2/UiCore.h): what a host sends
// that cannot be used is logged once for each port and kind of fault,
// however often it comes, and an output's infinity shows as its end.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lv2/UiCore.h"

namespace {

// Runs a UiCore with recorders in place of a host: Host hands the core callbacks that append to
// plain vectors, and each test feeds port events in, then compares the log lines, the writes and
// the values on the screen. The form gives one input, mix, and one output, level, as the two are
// treated differently.
constexpr const char* Form = R"({"format": "tovra-form", "version": 1, "width": 5400, "height": 1600,
  "parameters": [
    {"symbol": "mix", "minimum": 0, "maximum": 1, "default": 0.5},
    {"symbol": "level", "minimum": -60, "maximum": 6, "format": "%.1f dB", "output": true}],
  "controls": [
    {"name": "Mix", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 0, "width": 4695, "height": 735,
     "parameter": "mix"},
    {"name": "Level", "class": "TovraCtl.Label1", "left": 0, "top": 800, "width": 4695, "height": 255,
     "parameter": "level"}]})";

constexpr uint32_t Mix = 2, Level = 3;

struct Host {
    // Declared before core, so both vectors exist before the callbacks can run and outlive the
    // core. Those callbacks hold this, so a Host must stay where it was built.
    std::vector<std::string> logs;
    std::vector<std::pair<uint32_t, float>> writes;
    lv2ui::UiCore core;

    Host()
        : core(tovra::Form::parse(Form, "ui.form"),
               [](std::string_view s) -> std::optional<uint32_t> { return s == "mix" ? Mix : Level; },
               {[this](uint32_t port, float v) {
                    writes.push_back({port, v});
                },
                {},
                [this](const std::string& line) { logs.push_back(line); },
                4})
    {
    }
    // size is only what the event claims: the buffer is one 4-byte float whatever is passed, so a
    // claim of 8 must be refused before it is read.
    void event(uint32_t port, float value, uint32_t size = 4, uint32_t protocol = 0)
    {
        core.portEvent(port, size, protocol, &value);
    }
    double level() { return core.screen().value(*core.screen().find("level")); }
};

TEST(Lv2Core, ABadPortEventIsLoggedOncePerPortAndKind)
{
    Host h;
    for (int i = 0; i < 10000; ++i) h.event(Level, 7);         // a meter past its top
    // Logged beside the 7 above: an infinity and a finite value out of range count as separate
    // kinds, though the wording is the same.
    for (int i = 0; i < 1000; ++i) h.event(Level, -INFINITY);  // a silent meter, in dB
    for (int i = 0; i < 1000; ++i) h.event(Mix, NAN);
    for (int i = 0; i < 1000; ++i) h.event(Mix, 0.5f, 8);
    for (int i = 0; i < 1000; ++i) h.event(Mix, 0.5f, 4, 7);
    for (int i = 0; i < 1000; ++i) h.event(99, 0.5f);
    for (int i = 0; i < 1000; ++i) h.event(Level, NAN);  // another kind on a port that has logged
    // 16000 events leave seven lines, in the order each kind first came.
    const std::vector<std::string> expected = {
        "port 3 (level): the value 7 is outside -60 to 6: shown clamped",
        "port 3 (level): the value -inf is outside -60 to 6: shown clamped",
        "port 2 (mix): the value nan is not a number the port can take: ignored",
        "port 2 (mix): a float event of 8 bytes instead of 4: ignored",
        "port 2: protocol 7 is not understood (only the float protocol, 0): ignored",
        "port 99: the plugin has no such port (it has 4): ignored",
        "port 3 (level): the value nan is not a number the port can take: ignored",
    };
    EXPECT_EQ(h.logs, expected);
    EXPECT_TRUE(h.writes.empty());
}

TEST(Lv2Core, AnOutputsInfinityShowsAsItsEndAndAnInputsIsIgnored)
{
    Host h;
    h.event(Level, -INFINITY);
    EXPECT_EQ(h.level(), -60);
    h.event(Level, INFINITY);
    EXPECT_EQ(h.level(), 6);
    // Set first to tell the outcomes apart: ignoring the infinity leaves 0.25, clamping would give
    // 1 and a reset 0.5. A float holds 0.25 exactly, so the comparison can be exact.
    h.event(Mix, 0.25f);
    h.event(Mix, INFINITY);
    EXPECT_EQ(h.core.screen().value(*h.core.screen().find("mix")), 0.25);
    EXPECT_TRUE(h.writes.empty());
}

}  // namespace
