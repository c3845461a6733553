// Memory asked for within a stated bound, and loading that keeps what it
// kept when it was quadratic: property sets indexed by name, windows
// removed in bulk, script names by index, a clock that cannot wrap.
// (Speed itself is measured in bench/load_bench.cpp.)
#include <gtest/gtest.h>

#include <climits>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/ScriptContainer.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "form/FormFile.h"
#include "host/gfx/Picture.h"
#include "host/runtime/PropertyBag.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"
#include "support.h"

namespace {

using host::Variant;

const host::ClassInfo& classOf(std::string_view progId) { return *TovraCtl::findClass(progId); }

std::string runScript(const std::string& script, int* status = nullptr)
{
    app::ScriptContainer container;
    std::istringstream in(script);
    std::ostringstream out;
    const int s = container.run(in, out);
    if (status) *status = s;
    return out.str();
}

// Only the result lines of a script (no traces).
std::vector<std::string> results(const std::string& output)
{
    std::vector<std::string> out;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);)
        if (line.starts_with("ok") || line.starts_with("error") || line.starts_with("value") ||
            line.starts_with("warning"))
            out.push_back(line);
    return out;
}

bool contains(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A form of `count` labels of `side` x `side` pixels.
std::string labelsForm(int count, int side)
{
    std::string text = R"({"format":"tovra-form","version":1,"width":1500,"height":1500,"controls":[)";
    for (int i = 0; i < count; ++i)
        text += std::string(i ? "," : "") + R"({"name":"L)" + std::to_string(i) +
                R"(","class":"TovraCtl.Label1","left":0,"top":0,"width":)" + std::to_string(side * 15) +
                R"(,"height":)" + std::to_string(side * 15) + "}";
    return text + "]}";
}

// ---- Surfaces within a bound ----------------------------------------------------

TEST(SurfaceBound, EveryWindowCountsAndGivesItsPixelsBack)
{
    host::Runtime runtime;
    EXPECT_EQ(runtime.surfacePixelLimit(), host::Runtime::MaxSurfacePixels);
    {
        // A composite's estimate before it is made is what it holds once made.
        const auto panel = runtime.create(classOf("TovraCtl.TovraPanel"), "p", 7335, 4740);
        EXPECT_EQ(runtime.surfacePixels(), host::Runtime::pixelsOf(classOf("TovraCtl.TovraPanel"), 7335, 4740));
        EXPECT_GT(runtime.surfacePixels(), 489u * 316u);  // its children's surfaces count too
        runtime.resize(*panel, 1500, 1500);
        EXPECT_EQ(runtime.surfacePixels(), host::Runtime::pixelsOf(classOf("TovraCtl.TovraPanel"), 1500, 1500));
    }
    EXPECT_EQ(runtime.surfacePixels(), 0u);
}

TEST(SurfaceBound, AWindowPastTheBoundIsRefusedBeforeItsPixels)
{
    host::Runtime runtime;
    runtime.setSurfacePixelLimit(10000);
    const auto small = runtime.create(classOf("TovraCtl.Slider1"), "small", 300, 150);  // 20 x 10
    ASSERT_EQ(runtime.surfacePixels(), 200u);

    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"a new window", [&] { runtime.create(classOf("TovraCtl.Label1"), "big", 1500, 1500); }},
        {"a resize", [&] { runtime.resize(*small, 1500, 1530); }},  // 100 x 102 in place of its 20 x 10
        {"the largest window", [&] { runtime.create(classOf("TovraCtl.Label1"), "big", 245760, 245760); }},
    };
    for (const Case& c : cases) {
        try {
            c.ask();
            ADD_FAILURE() << c.what << " was made";
        } catch (const host::Error& e) {
            EXPECT_EQ(e.number(), host::err::OutOfMemory) << c.what;
            EXPECT_TRUE(contains(e.what(), "beyond the limit of 10000")) << e.what();
        }
        EXPECT_EQ(runtime.surfacePixels(), 200u) << c.what;
    }
    EXPECT_EQ(small->Width(), 300.0f);  // the refused resize left it as it was
    EXPECT_EQ(small->image().width(), 20);
}

TEST(SurfaceBound, AFormPastTheBoundIsRefusedNamingTheControlThatCrossesIt)
{
    struct Case {
        std::string text;
        const char* names;
    };
    const Case cases[] = {
        // Eight labels of 16384 x 16384 pixels: 8 GiB asked for by 1 KB of form.
        {labelsForm(8, 16384), R"(big.form: controls[0] ("L0"): its surfaces of 268435456 pixels)"},
        // 4096 x 4096 each: the fourth brings the total past 64 Mi pixels.
        {labelsForm(6, 4096), R"(big.form: controls[3] ("L3"): its surfaces of 16777216 pixels)"},
        // The form's own area.
        {R"({"format":"tovra-form","version":1,"width":245760,"height":245760,"controls":[]})",
         "big.form: the form's area of 16384x16384 pixels"},
    };
    for (const Case& c : cases) {
        host::Runtime runtime;
        try {
            form::Form form(runtime, form::parseForm(c.text, "big.form"), "big.form");
            ADD_FAILURE() << c.names << ": opened";
        } catch (const form::FormError& e) {
            EXPECT_TRUE(std::string(e.what()).starts_with(c.names)) << e.what();
            EXPECT_TRUE(contains(e.what(), "beyond the limit of 67108864")) << e.what();
        }
        EXPECT_EQ(runtime.surfacePixels(), 0u) << "nothing was made";
    }
    // At a bound of the form's area and three labels, three fit and a fourth crosses.
    for (const int count : {3, 4}) {
        host::Runtime runtime;
        runtime.setSurfacePixelLimit(100 * 100 + 3 * 50 * 50);
        try {
            form::Form form(runtime, form::parseForm(labelsForm(count, 50), "f.form"), "f.form");
            EXPECT_EQ(count, 3);
            EXPECT_EQ(runtime.surfacePixels(), 3u * 50 * 50);
        } catch (const form::FormError& e) {
            EXPECT_EQ(count, 4);
            EXPECT_TRUE(std::string(e.what()).starts_with(R"(f.form: controls[3] ("L3"))")) << e.what();
        }
    }
}

// Group1 frames of 50 x 50 pixels, each holding the picture named by its letter:
// "aab" is two frames with one picture and a third with another.
std::string framesForm(std::string_view pictures)
{
    std::string text = R"({"format":"tovra-form","version":1,"width":3000,"height":3000,"controls":[)";
    for (size_t i = 0; i < pictures.size(); ++i) {
        const uint32_t colour = 0xFF000000u | uint32_t(pictures[i]);
        const std::vector<uint8_t> png = host::encodePng(std::vector<uint32_t>(64 * 64, colour).data(), 64, 64);
        text += std::string(i ? "," : "") + R"({"name":"G)" + std::to_string(i) +
                R"(","class":"TovraCtl.Group1","left":0,"top":0,"width":750,"height":750,)" +
                R"("properties":{"Picture":{"type":"picture","format":"png","data":")" + host::base64Encode(png) +
                "\"}}}";
    }
    return text + "]}";
}

TEST(SurfaceBound, AFormsPicturesAreDecodedOnceAndCountWithItsSurfaces)
{
    // The same data twice is one picture, decoded once.
    const uint64_t before = host::StdPicture::heldPixels();
    {
        const form::FormDescription d = form::parseForm(framesForm("aab"), "f.form");
        const auto picture = [&](size_t i) { return d.controls[i].properties.find("Picture")->toPicture(); };
        EXPECT_EQ(picture(0), picture(1));
        EXPECT_NE(picture(0), picture(2));
        EXPECT_EQ(picture(2)->pixel(0, 0), 0xFF000062u);
        EXPECT_EQ(host::StdPicture::heldPixels(), before + 2 * 64 * 64);
    }
    EXPECT_EQ(host::StdPicture::heldPixels(), before);

    // The form's area, three frames and two pictures fit; a third picture crosses.
    const uint64_t frame = host::Runtime::pixelsOf(classOf("TovraCtl.Group1"), 750, 750);
    const uint64_t limit = 200 * 200 + 3 * frame + 2 * 64 * 64;
    for (const std::string_view pictures : {"aab", "abc"}) {
        host::Runtime runtime;
        runtime.setSurfacePixelLimit(limit);
        try {
            form::Form form(runtime, form::parseForm(framesForm(pictures), "f.form"), "f.form");
            EXPECT_EQ(pictures, "aab");
        } catch (const form::FormError& e) {
            EXPECT_EQ(pictures, "abc");
            EXPECT_EQ(std::string(e.what()), R"(f.form: controls[2] ("G2"): its pictures of 4096 pixels bring )"
                                             "the form's surfaces and pictures to " +
                                                 std::to_string(limit + 4096) + " pixels, beyond the limit of " +
                                                 std::to_string(limit));
        }
    }
}

TEST(SurfaceBound, OneScriptRunSharesTheBound)
{
    const testing_support::TempDir temp;
    const std::string form = temp.file("labels.form");
    std::ofstream(form) << labelsForm(8, 16384);

    app::ScriptContainer container;
    container.runtime().setSurfacePixelLimit(10000);
    std::istringstream in("new a TovraCtl.Label1 1500 1500\n"  // 100 x 100: the whole bound
                          "new b TovraCtl.Label1 150 150\n"    // 100 pixels more are refused
                          "resize a 750 750\n"                 // a quarter
                          "new b TovraCtl.Label1 1500 1200\n"  // too much again
                          "new b TovraCtl.Label1 750 750\n"    // a quarter more fits
                          "open f " +
                          form + "\n");
    std::ostringstream out;
    EXPECT_EQ(container.run(in, out), 0);  // failed calls, not malformed lines
    const std::vector<std::string> r = results(out.str());
    ASSERT_EQ(r.size(), 6u) << out.str();
    EXPECT_EQ(r[0], "ok");
    EXPECT_EQ(r[1], "error 7 Out of memory: b: a surface of 100 pixels would bring the "
                    "surfaces held to 10100 pixels, beyond the limit of 10000");
    EXPECT_EQ(r[2], "ok");
    EXPECT_TRUE(r[3].starts_with("error 7 Out of memory: b: a surface of 8000 pixels")) << r[3];
    EXPECT_EQ(r[4], "ok");
    EXPECT_TRUE(r[5].starts_with("error 5 Invalid procedure call or argument: " + form +
                                 ": the form's area of 100x100 pixels brings the surfaces to 15000 pixels"))
        << r[5];
    EXPECT_EQ(container.runtime().surfacePixels(), 5000u);
}

// ---- Property sets ----------------------------------------------------------------

TEST(PropertySet, KeysKeepTheirOrderAndMatchWithoutCaseAtEverySize)
{
    for (const int size : {1, 8, 9, 10, 1000, 50000}) {
        host::PropertyBag bag;
        for (int i = 0; i < size; ++i) bag.set("Key" + std::to_string(i), Variant::Long(i));
        // Written again under another case: same place, first spelling, new value.
        bag.set("KEY0", Variant::Long(-1));
        bag.set("kEy" + std::to_string(size - 1), Variant::Long(-2));
        ASSERT_EQ(bag.entries().size(), size_t(size));
        const auto expected = [size](int i) { return i == size - 1 ? -2 : i == 0 ? -1 : i; };
        for (int i = 0; i < size; ++i) {
            ASSERT_EQ(bag.entries()[size_t(i)].first, "Key" + std::to_string(i)) << size;
            const Variant* v = bag.find("kEY" + std::to_string(i));
            ASSERT_NE(v, nullptr) << size << " " << i;
            ASSERT_EQ(v->toLong(), expected(i)) << size << " " << i;
        }
        EXPECT_EQ(bag.find("Key" + std::to_string(size)), nullptr);
        EXPECT_EQ(bag.find("Key"), nullptr);

        const host::PropertyBag fewer = bag.without("KEY0");
        ASSERT_EQ(fewer.entries().size(), size_t(size - 1));
        EXPECT_EQ(fewer.find("key0"), nullptr);
        if (size > 1) {
            EXPECT_EQ(fewer.entries().front().first, "Key1");
        }
        // A copy finds its keys as the original does.
        const host::PropertyBag copy = bag;
        EXPECT_EQ(copy.find("KEY" + std::to_string(size / 2))->toLong(), expected(size / 2));
    }
}

TEST(PropertySet, RemembersWhatWasRead)
{
    host::PropertyBag bag;
    bag.set("Min", Variant::Long(3));
    bag.set("Value", Variant::Long(4));
    EXPECT_EQ(bag.lastKeyRead(), "");
    (void)bag.ReadProperty("VALUE", Variant::Integer(0));
    (void)bag.ReadProperty("Gran", Variant::Integer(1));  // absent: read, but not stored
    (void)bag.ReadProperty("min", Variant::Integer(0));
    EXPECT_EQ(bag.lastKeyRead(), "min");
    EXPECT_EQ(bag.readCount(), 3u);
    EXPECT_EQ(bag.storedKeysRead(), (std::vector<std::string>{"Value", "Min"}));
}

TEST(PropertySet, ABooleanIsStoredAsTrueOrFalse)
{
    host::PropertyBag bag;
    bag.WriteProperty("Enabled", Variant::Boolean(int16_t(5)), Variant::Boolean(host::vbTrue));  // True, the default
    bag.WriteProperty("Hover", Variant::Boolean(int16_t(1)), Variant::Boolean(host::vbFalse));
    ASSERT_EQ(bag.entries().size(), 1u);
    EXPECT_EQ(bag.entries()[0].first, "Hover");
    EXPECT_EQ(bag.entries()[0].second.toBoolean(), host::vbTrue);
}

// ---- Windows removed, names and the clock ---------------------------------------------

TEST(Desktop, WindowsRemovedInAnyOrderLeaveTheListsOfTheLiving)
{
    host::Runtime runtime;
    host::Desktop& desktop = runtime.desktop();
    std::vector<std::unique_ptr<host::UserControl>> windows;
    for (int i = 0; i < 300; ++i) {
        std::string name = std::to_string(i);
        name.insert(name.begin(), 's');
        windows.push_back(runtime.create(classOf("TovraCtl.Slider1"), std::move(name), 300, 150));
    }
    // Every third from the front, then the last 100 from the back, with a
    // look at the lists between.
    for (size_t i = 0; i < windows.size(); i += 3) windows[i].reset();
    desktop.bringToFront(windows[1]->hWnd());
    for (size_t i = windows.size(); i-- > 200;) windows[i].reset();

    std::vector<host::HWND> living;
    for (const auto& w : windows)
        if (w && w.get() != windows[1].get()) living.push_back(w->hWnd());
    living.push_back(windows[1]->hWnd());
    EXPECT_EQ(desktop.zOrder(), living);

    // Tab visits the living in the order made.
    std::vector<std::string> tabs;
    for (int i = 0; i < 4; ++i) {
        desktop.tab();
        tabs.push_back(desktop.focus()->name());
    }
    EXPECT_EQ(tabs, (std::vector<std::string>{"s1", "s2", "s4", "s5"}));
    windows.clear();
    EXPECT_TRUE(desktop.zOrder().empty());
    desktop.tab();
    EXPECT_EQ(desktop.focus(), nullptr);
}

TEST(Desktop, TheClockStopsAtItsLargestCountInsteadOfWrapping)
{
    host::Runtime runtime;
    host::Desktop& desktop = runtime.desktop();
    desktop.advance(INT64_MAX - 10);
    desktop.advance(-5);  // time does not run backwards
    EXPECT_EQ(desktop.clock(), INT64_MAX - 10);
    desktop.advance(20);
    EXPECT_EQ(desktop.clock(), INT64_MAX);
    desktop.advance(INT64_MAX);
    EXPECT_EQ(desktop.clock(), INT64_MAX);

    // 1 025 waits of 2^53 ms overflowed a signed 64-bit count.
    app::ScriptContainer container;
    std::string script;
    for (int i = 0; i < 1025; ++i) script += "wait 9007199254740992\n";
    std::istringstream in(script);
    std::ostringstream out;
    EXPECT_EQ(container.run(in, out), 0);
    EXPECT_EQ(container.runtime().desktop().clock(), INT64_MAX);
}

TEST(Script, InstanceNamesMatchWithoutCaseAcrossManyInstances)
{
    std::string script;
    for (int i = 0; i < 2000; ++i) script += "new s" + std::to_string(i) + " TovraCtl.Slider1 300 150\n";
    script += "new S1999 TovraCtl.Slider1\nget S1234.Max\nget s0.min\n";
    int status = 0;
    const std::vector<std::string> r = results(runScript(script, &status));
    ASSERT_EQ(r.size(), 2003u);
    EXPECT_EQ(r[2000], R"(error 5 line 2001: an instance named "S1999" exists already)");
    EXPECT_EQ(r[2001], "value Single 100");
    EXPECT_EQ(r[2002], "value Single 0");
    EXPECT_EQ(status, 1);
}

}  // namespace
