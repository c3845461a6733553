// Faults the fuzz targets found (their inputs are in fuzz/regressions/) and
// one that tests/kill_test.sh found, each as a plain test.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

#include "app/ScriptContainer.h"
#include "ctl/TovraCtl.h"
#include "form/PropertyJson.h"
#include "host/runtime/Runtime.h"
#include "host/value/AtomicFile.h"
#include "host/value/Error.h"
#include "support.h"

namespace {

using host::Json;
using host::Variant;

// A window holding the capture that is then disabled lost no input but kept
// the capture: every pointer event went to it and was dropped, for good.
TEST(FuzzRegressions, DisabledWindowLosesTheCapture)
{
    host::Runtime runtime;
    int boxes = 0;
    const host::Connection box = runtime.messageBox.connect(
        [&](host::UserControl&, std::string_view, int, std::string_view) { return ++boxes, 1; });
    const auto panel = runtime.create(*TovraCtl::findClass("TovraCtl.TovraPanel"), "p");
    runtime.showTree(*panel);
    host::Desktop& desktop = runtime.desktop();
    host::UserControl& slider = *panel->child("Slider11");

    desktop.pointer(*panel, host::PointerAction::Move, 0, 200, 95);  // the hover takes the capture
    ASSERT_EQ(desktop.capture(), &slider);
    host::invoke(slider, TovraCtl::Slider1Ids::Enabled, host::InvokeKind::Put, Variant::Boolean(false));
    desktop.pointer(*panel, host::PointerAction::Up, 1, 200, 95);
    EXPECT_EQ(desktop.capture(), nullptr);

    // Button12 takes a click again.
    desktop.pointer(*panel, host::PointerAction::Down, 1, 400, 228);
    desktop.pointer(*panel, host::PointerAction::Up, 1, 400, 228);
    EXPECT_EQ(boxes, 1);
}

// A pointer far off the screen made the coordinates overflow (the sanitizer
// build reports it); the window holding the capture sees it outside.
TEST(FuzzRegressions, PointerFarOffTheScreen)
{
    host::Runtime runtime;
    const auto panel = runtime.create(*TovraCtl::findClass("TovraCtl.TovraPanel"), "p");
    host::UserControl& slider = *panel->child("Slider11");
    runtime.desktop().pointer(*panel, host::PointerAction::Move, 0, 200, 95);
    ASSERT_EQ(runtime.desktop().capture(), &slider);
    runtime.desktop().pointer(*panel, host::PointerAction::Move, 0, INT_MIN, INT_MIN);
    EXPECT_EQ(runtime.desktop().capture(), nullptr);  // the hover ended
    EXPECT_FALSE(host::invoke(slider, TovraCtl::Slider1Ids::Hover, host::InvokeKind::Get).toBoolean());
}

// Singles that JSON did not bring back: -0 came back as the integer 0, the
// largest Single's shortest text (a little above it) as an overflow, and a
// font of no finite size did not read back at all.
TEST(FuzzRegressions, SinglesThroughJson)
{
    constexpr float max = std::numeric_limits<float>::max();
    const float values[] = {-0.0f, max, -max, std::numeric_limits<float>::denorm_min()};
    for (const float v : values) {
        SCOPED_TRACE(v);
        host::PropertyBag bag;
        bag.set("Gran", Variant::Single(v));
        const host::PropertyBag back = form::bagFromJson(Json::parse(form::bagToJson(bag)), "JSON");
        const float got = back.ReadProperty("Gran", Variant::Integer(1)).Single();
        EXPECT_EQ(got, v);
        EXPECT_EQ(std::signbit(got), std::signbit(v));
    }
    EXPECT_EQ(form::valueToJson(Variant::Single(-0.0f)), "-0.0");

    // Up to halfway to 2^128 a double rounds to the largest Single; from there
    // on it is too large.
    EXPECT_EQ(Variant::Double(3.4028235e38).toSingle(), max);
    EXPECT_THROW(Variant::Double(3.4028236e38).toSingle(), host::Error);

    for (const float size : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        host::StdFont font;
        font.setSize(size);
        const host::FontRef back = form::fontFromJson(Json::parse(form::fontToJson(font)), "JSON");
        EXPECT_EQ(form::fontToJson(*back), form::fontToJson(font));
    }
}

// A window 0 pixels wide (a form control 2 twips wide) drew its lines from a
// null row (the sanitizer build reports it). Every class paints at that size.
TEST(FuzzRegressions, WindowsOfNoPixels)
{
    for (const host::ClassInfo* cls : TovraCtl::classes())
        for (const auto& [w, h] : {std::pair{2, 300}, std::pair{3000, 2}, std::pair{2, 2}}) {
            SCOPED_TRACE(std::string(cls->name) + " " + std::to_string(w) + " x " + std::to_string(h));
            host::Runtime runtime;
            const auto c = runtime.createNew(*cls, "c", w, h);
            runtime.showTree(*c);
            runtime.repaint(*c);
            runtime.updateWindows();
            EXPECT_EQ(host::Desktop::compose(*c).width(), w / host::TwipsPerPixel);
        }
}

// A number beyond a double in a script's JSON was an "unexpected failure"
// rather than bad JSON.
TEST(FuzzRegressions, JsonNumberBeyondADouble)
{
    app::ScriptContainer container;
    std::istringstream in("ambient font {\"type\":\"font\",\"size\":1e3812}\n");
    std::ostringstream out;
    EXPECT_EQ(container.run(in, out), 1);
    EXPECT_EQ(out.str(), "error 5 line 1: bad JSON for JSON: number overflow parsing '1e3812'\n");
}

// Every writer killed in the middle of a save left its hidden file, and they
// piled up. A save now removes those of processes that are gone.
TEST(KillRegressions, SaveRemovesTheFilesOfKilledWriters)
{
    namespace fs = std::filesystem;
    const testing_support::TempDir temp;
    const fs::path& dir = temp.path();
    const pid_t gone = ::fork();
    if (gone == 0) ::_exit(0);
    ::waitpid(gone, nullptr, 0);
    const fs::path stale = dir / (".screen.form.tmp-" + std::to_string(gone) + "-0");
    const fs::path running = dir / ".screen.form.tmp-1-0";  // init's: a save of its may be under way
    const fs::path other = dir / (".other.form.tmp-" + std::to_string(gone) + "-0");
    for (const fs::path& p : {stale, running, other}) std::ofstream(p) << "half";

    EXPECT_EQ(host::replaceFile((dir / "screen.form").string(), "{}"), "");
    EXPECT_FALSE(fs::exists(stale));
    EXPECT_TRUE(fs::exists(running));
    EXPECT_TRUE(fs::exists(other));
}

}  // namespace
