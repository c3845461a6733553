// LV2 bundles (lv2/Bundle.h) without a plugin host: forms made from port
// tables of any size stay within what a form may hold and fit a screen, on
// pages past one screen, with their groups whole, toggles beside the sliders
// they switch, read-outs in rows and captions that fit; a plugin that a UI
// could do nothing for is refused, and a bundle written again replaces each
// file by a new one, leaving the old file's pages to whoever has it mapped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

#include "form/Bindings.h"
#include "form/Form.h"
#include "form/FormFile.h"
#include "form_fit.h"
#include "host/runtime/Runtime.h"
#include "lv2/Bundle.h"

namespace {

namespace fs = std::filesystem;

lv2ui::PluginPort controlPort(uint32_t index, bool input, bool toggled = false, std::string group = "")
{
    lv2ui::PluginPort p;
    p.index = index;
    p.symbol = std::to_string(index);
    p.symbol.insert(0, 1, 'p');
    p.name = p.symbol;
    p.control = true;
    p.input = input;
    p.toggled = toggled;
    p.minimum = 0;
    p.maximum = 1;
    p.group = std::move(group);
    return p;
}

struct Ports {
    const char* what;
    size_t sliders, toggles, outputs, groups;
};

lv2ui::PluginInfo pluginOf(const Ports& c)
{
    lv2ui::PluginInfo info{"urn:test:many", "Many ports", {}};
    uint32_t i = 0;
    const auto group = [&] {
        std::string g;
        if (c.groups > 1) g.append(1, 'g').append(std::to_string(i % c.groups));
        return g;
    };
    for (size_t k = 0; k < c.sliders; ++k, ++i) info.ports.push_back(controlPort(i, true, false, group()));
    for (size_t k = 0; k < c.toggles; ++k, ++i) info.ports.push_back(controlPort(i, true, true, group()));
    for (size_t k = 0; k < c.outputs; ++k, ++i) info.ports.push_back(controlPort(i, false, false, group()));
    return info;
}

TEST(Lv2Bundle, AFormMadeFromAnyNumberOfPortsFitsWhatAFormMayHold)
{
    const Ports cases[] = {
        {"one input", 1, 0, 0, 1},
        {"393 inputs", 393, 0, 0, 1},
        {"800 outputs", 0, 0, 800, 1},
        {"1 000 toggles", 0, 1000, 0, 1},
        {"a mixture in 7 groups", 300, 300, 300, 7},
        {"4 096 inputs", 4096, 0, 0, 1},
        {"4 096 outputs, each in a group of its own", 0, 0, 4096, 4096},
    };
    for (const Ports& c : cases) {
        SCOPED_TRACE(c.what);
        const form::FormDescription d = lv2ui::generateForm(pluginOf(c));
        ASSERT_EQ(d.parameters.size(), c.sliders + c.toggles + c.outputs);
        EXPECT_LE(d.width, form::MaxFormTwips);
        EXPECT_LE(d.height, form::MaxFormTwips);
        for (const form::FormControl& control : d.controls) {
            ASSERT_LE(control.left + control.width, d.width) << control.name;
            ASSERT_LE(control.top + control.height, d.height) << control.name;
        }
        // It reads back as written; the smaller ones open as a screen.
        const form::FormDescription again = form::parseForm(form::formText(d), "made.form");
        if (c.sliders + c.toggles + c.outputs <= 1000) {
            host::Runtime runtime;
            form::Form screen(runtime, again, "made.form");
            EXPECT_EQ(screen.instances().size(), d.controls.size());
        }
    }
    // Up to eight sliders a column, as before.
    const form::FormDescription few = lv2ui::generateForm(pluginOf({"", 8, 0, 0, 1}));
    const form::FormDescription nine = lv2ui::generateForm(pluginOf({"", 9, 0, 0, 1}));
    EXPECT_LT(few.width, nine.width);
    EXPECT_GT(few.height, lv2ui::generateForm(pluginOf({"", 7, 0, 0, 1})).height);
}

// ---- Fitting a screen ----------------------------------------------------------------

constexpr int Twips = 15;

struct Box {
    int left, top, right, bottom;
    bool overlaps(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
    bool holds(const Box& o) const { return left <= o.left && top <= o.top && o.right <= right && o.bottom <= bottom; }
};
Box boxOf(const form::FormControl& c) { return {c.left, c.top, c.left + c.width, c.top + c.height}; }

int pageCount(const form::FormDescription& d)
{
    int n = 0;
    for (const form::FormControl& c : d.controls) n = std::max({n, c.page, form::pageOfAction(c.action)});
    return n;
}

// What every generated form keeps to: it fits the screen; each page has its
// button, the only controls on every page are the caption bar, the page
// buttons and Reset; on a page no two controls overlap but a frame and what
// it holds (and a wide slider's face and its parts), and every control of a
// port lies inside a frame of its page.
void expectLaidOut(const form::FormDescription& d, const lv2ui::Screen& screen = {})
{
    EXPECT_LE(d.width, screen.width * Twips);
    EXPECT_LE(d.height, screen.height * Twips);
    const int pages = pageCount(d);
    std::vector<bool> buttoned(size_t(pages) + 1);
    std::vector<const form::FormControl*> frames, parts;
    for (const form::FormControl& c : d.controls) {
        ASSERT_LE(c.left + c.width, d.width) << c.name;
        ASSERT_LE(c.top + c.height, d.height) << c.name;
        if (const int n = form::pageOfAction(c.action)) buttoned[size_t(n)] = true;
        const bool ofAPort = c.name.find('_') != std::string::npos;
        EXPECT_EQ(c.page == 0, (!ofAPort && !c.name.starts_with("Frame")) || pages == 0) << c.name;
        (c.cls->name == "Group1" ? frames : parts).push_back(&c);
    }
    for (int n = 1; n <= pages; ++n) EXPECT_TRUE(buttoned[size_t(n)]) << "page " << n;
    for (size_t i = 0; i < parts.size(); ++i)
        for (size_t j = i + 1; j < parts.size(); ++j)
            if (parts[i]->page == parts[j]->page || !parts[i]->page || !parts[j]->page) {
                ASSERT_FALSE(boxOf(*parts[i]).overlaps(boxOf(*parts[j]))) << parts[i]->name << " " << parts[j]->name;
            }
    for (const form::FormControl* p : parts) {
        if (p->name.find('_') == std::string::npos) continue;
        EXPECT_TRUE(std::any_of(frames.begin(), frames.end(), [&](const form::FormControl* f) {
            return f->name.starts_with("Frame") && f->page == p->page && boxOf(*f).holds(boxOf(*p));
        })) << p->name;
    }
}

// Every text of the running form (every page) fits its room or ends in an ellipsis.
void expectTextsFit(const form::FormDescription& d)
{
    host::Runtime runtime;
    form::Form screen(runtime, form::parseForm(form::formText(d), "made.form"), "made.form");
    screen.show();
    std::vector<std::string> cut;
    for (const form::Form::Instance& i : screen.instances()) testing_support::cutTexts(*i.control, cut);
    EXPECT_TRUE(cut.empty()) << cut.size() << " cut, the first: " << cut.front();
}

TEST(Lv2Bundle, AFormOfAnyNumberOfPortsFitsTheScreenOnPagesOnlyPastOne)
{
    struct Case {
        Ports ports;
        bool paged;
    };
    const Case cases[] = {
        {{"one input", 1, 0, 0, 1}, false},
        {{"a column of 8", 8, 0, 0, 1}, false},
        {{"33 inputs", 33, 0, 0, 1}, false},
        {{"52 inputs", 52, 0, 0, 1}, true},
        {{"36 outputs", 0, 0, 36, 1}, false},
        {{"a mixture in 4 groups", 12, 6, 10, 4}, false},
        {{"1 000 inputs", 1000, 0, 0, 1}, true},
        {{"1 000 toggles", 0, 1000, 0, 1}, true},
        {{"1 000 outputs", 0, 0, 1000, 1}, true},
        {{"1 000 ports in 7 groups", 400, 300, 300, 7}, true},
        {{"1 000 ports, each in a group of its own", 500, 250, 250, 1000}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ports.what);
        const form::FormDescription d = lv2ui::generateForm(pluginOf(c.ports));
        expectLaidOut(d);
        EXPECT_EQ(pageCount(d) > 1, c.paged);
        EXPECT_NE(pageCount(d), 1);
        expectTextsFit(d);
    }
    // A smaller screen takes more pages, each fitting it.
    const form::FormDescription small = lv2ui::generateForm(pluginOf({"", 52, 0, 0, 1}), {640, 480});
    expectLaidOut(small, {640, 480});
    EXPECT_GT(pageCount(small), pageCount(lv2ui::generateForm(pluginOf({"", 52, 0, 0, 1}))));
    // A screen smaller than a frame of one slider: a slider a page, and a form that opens.
    const form::FormDescription tiny = lv2ui::generateForm(pluginOf({"", 5, 2, 3, 2}), {1, 1});
    EXPECT_GE(pageCount(tiny), 5);
    host::Runtime runtime;
    form::Form opened(runtime, form::parseForm(form::formText(tiny), "tiny.form"), "tiny.form");
    EXPECT_EQ(int(opened.pages().size()), pageCount(tiny));
}

// A group that fits a page stands whole on one; frames flow down a column,
// then into the next.
TEST(Lv2Bundle, GroupsThatFitAPageStandWholeOnOne)
{
    const form::FormDescription d = lv2ui::generateForm(pluginOf({"", 120, 0, 0, 30}));  // 30 groups of 4
    expectLaidOut(d);
    ASSERT_GT(pageCount(d), 1);
    std::map<std::string, std::set<int>> pagesOfGroup;
    for (const form::FormControl& c : d.controls)
        if (c.name.starts_with("P_"))
            pagesOfGroup["g" + std::to_string(std::stoi(c.name.substr(3)) % 30)].insert(c.page);
    ASSERT_EQ(pagesOfGroup.size(), 30u);
    for (const auto& [group, pages] : pagesOfGroup) EXPECT_EQ(pages.size(), 1u) << group;
    int frames = 0, columns = 0;
    std::set<int> lefts;
    for (const form::FormControl& c : d.controls)
        if (c.name.starts_with("Frame") && c.page == 1) ++frames, lefts.insert(c.left);
    columns = int(lefts.size());
    EXPECT_GT(frames, columns);  // more than one frame down a column
    EXPECT_GT(columns, 1);
}

lv2ui::PluginPort namedPort(uint32_t index, std::string name, bool toggled = false)
{
    lv2ui::PluginPort p = controlPort(index, true, toggled);
    p.name = std::move(name);
    return p;
}

// In port order, each toggle stands above the sliders after it (which it
// most often switches): the first of them is right below it.
TEST(Lv2Bundle, TogglesStandAboveTheSlidersTheySwitch)
{
    lv2ui::PluginInfo eq{"urn:test:eq", "Equalizer", {}};
    uint32_t i = 0;
    eq.ports.push_back(namedPort(i++, "Gain"));
    for (const char* band : {"Highpass", "Lowpass", "Section 1", "Section 2", "Section 3", "Highshelf"}) {
        eq.ports.push_back(namedPort(i++, band, true));
        for (const char* what : {" Frequency", " Bandwidth", " Gain"})
            eq.ports.push_back(namedPort(i++, band + std::string(what)));
    }
    const form::FormDescription d = lv2ui::generateForm(eq);
    expectLaidOut(d);
    for (size_t k = 0; k + 1 < eq.ports.size(); ++k) {
        if (!eq.ports[k].toggled) continue;
        const form::FormControl *toggle = nullptr, *next = nullptr;
        for (const form::FormControl& c : d.controls) {
            if (c.name == "P_" + eq.ports[k].symbol) toggle = &c;
            if (c.name == "P_" + eq.ports[k + 1].symbol) next = &c;
        }
        ASSERT_TRUE(toggle && next) << eq.ports[k].name;
        EXPECT_EQ(next->left, toggle->left) << eq.ports[k].name;
        EXPECT_EQ(next->top, toggle->top + toggle->height + 120) << eq.ports[k].name;
    }
}

// Read-outs stand in rows, as many to a row as their names and values allow.
TEST(Lv2Bundle, ReadOutsStandInRows)
{
    const form::FormDescription d = lv2ui::generateForm(pluginOf({"", 0, 0, 36, 1}));
    expectLaidOut(d);
    std::map<int, int> perRow;
    for (const form::FormControl& c : d.controls)
        if (c.name.starts_with("P_")) ++perRow[c.top];
    EXPECT_GE(perRow.begin()->second, 2);
    EXPECT_LE(perRow.size(), 18u);
    EXPECT_LT(d.height, 800 * Twips / 2 + 120 * Twips);  // was one read-out a row, 932 pixels
}

// A caption too wide for its room is shortened with an ellipsis and keeps
// its unit; the parameter keeps the whole name. An enumeration whose labels
// a labelled slider's read-out cannot hold gets a read-out as wide as its
// line, or the line below its caption; a label wider than that is shortened.
TEST(Lv2Bundle, CaptionsAndReadOutsFitTheirRoomOrAreShortened)
{
    std::string title;
    while (title.size() < 400) title += "A plugin of a long name ";
    lv2ui::PluginInfo p{"urn:test:long", title, {}};
    p.ports.push_back(namedPort(0, "Release time of the envelope follower that drives the gate (ms)"));
    p.ports.push_back(namedPort(1, "Automatable, though it may well add some playback delay", true));
    p.ports.push_back(controlPort(2, false));
    p.ports.back().name = "Signal level measured as the root of the mean of the squares";
    lv2ui::PluginPort model = namedPort(3, "Model");
    model.enumeration = true;
    model.scalePoints = {{0, "D.I."}, {0.5, "Large stack (side mic, scooped mids)"}, {1, "Small"}};
    p.ports.push_back(model);
    lv2ui::PluginPort mode = namedPort(4, "Operation Mode");
    mode.enumeration = true;
    mode.scalePoints = {{0, "Toggle, parameter = key, CC-value = 127 note-on or 0 note-off"},
                        {1, std::string(200, 'W')}};
    p.ports.push_back(mode);
    // Outputs of short names but wide read-outs: the values keep their room.
    for (uint32_t i = 5; i < 8; ++i) {
        p.ports.push_back(controlPort(i, false));
        p.ports.back().scalePoints = {{0, "detection threshold"}, {1, std::string(i == 7 ? 100 : 1, 'W')}};
    }
    const form::FormDescription d = lv2ui::generateForm(p);
    expectLaidOut(d);
    expectTextsFit(d);
    const auto caption = [&](const std::string& name) {
        for (const form::FormControl& c : d.controls)
            if (c.name == name) return c.properties.find("Caption")->toString();
        return std::string("(none)");
    };
    EXPECT_TRUE(caption("P_p0").ends_with("\u2026 (ms)")) << caption("P_p0");
    EXPECT_TRUE(form::shortens(caption("P_p0"), p.ports[0].name));
    EXPECT_TRUE(form::shortens(caption("P_p1"), p.ports[1].name)) << caption("P_p1");
    EXPECT_TRUE(form::shortens(caption("N_p2"), p.ports[2].name)) << caption("N_p2");
    EXPECT_TRUE(form::shortens(caption("Title"), p.name)) << caption("Title");
    EXPECT_EQ(d.title, p.name);
    EXPECT_EQ(d.parameters[0].name, p.ports[0].name);
    // The model's read-out beside its caption, the mode's below it.
    const auto control = [&](const std::string& name) -> const form::FormControl& {
        return *std::find_if(d.controls.begin(), d.controls.end(), [&](const auto& c) { return c.name == name; });
    };
    EXPECT_EQ(control("P_p3").cls->name, "Slider1");
    EXPECT_EQ(control("V_p3").parameter, "p3");
    EXPECT_EQ(control("V_p3").top, control("C_p3").top + 10);
    EXPECT_GT(control("V_p4").top, control("C_p4").top + control("C_p4").height);
    EXPECT_EQ(d.parameters[4].labels[0].label, mode.scalePoints[0].label);
    EXPECT_TRUE(form::shortens(d.parameters[4].labels[1].label, mode.scalePoints[1].label));
    EXPECT_EQ(d.parameters[5].points[0].label, "detection threshold");
    EXPECT_TRUE(form::shortens(d.parameters[7].points[1].label, std::string(100, 'W')));
}

TEST(Lv2Bundle, APluginThatAUiCouldDoNothingForIsRefused)
{
    lv2ui::PluginInfo audioOnly{"urn:test:audio", "Audio only", {}};
    audioOnly.ports.resize(2);
    audioOnly.ports[1].index = 1;
    lv2ui::PluginInfo hidden = pluginOf({"", 2, 0, 0, 1});
    for (lv2ui::PluginPort& p : hidden.ports) p.notOnGui = true;
    const lv2ui::PluginInfo tooMany = pluginOf({"", form::MaxFormParameters + 1, 0, 0, 1});
    const std::pair<const lv2ui::PluginInfo*, std::string> cases[] = {
        {&audioOnly, "the plugin <urn:test:audio> has no control ports: a UI would have nothing to show or control"},
        {&hidden, "the plugin <urn:test:many> has no control ports a UI may show (2 marked not for a GUI): a UI "
                  "would have nothing to show or control"},
        {&tooMany, "the plugin <urn:test:many> has 4097 control ports; a form holds at most 4096 parameters (give "
                   "a form of your own with --form)"},
    };
    for (const auto& [plugin, message] : cases) {
        try {
            lv2ui::generateForm(*plugin);
            ADD_FAILURE() << message;
        } catch (const lv2ui::BundleError& e) {
            EXPECT_EQ(e.what(), message);
        }
    }
}

std::string contents(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(Lv2Bundle, ABundleWrittenAgainLeavesTheOldFilesToThoseWhoHoldThem)
{
    char pattern[] = "/tmp/tovra-bundle-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const fs::path work = pattern;
    const fs::path binary = work / "built.so", bundle = work / "b.lv2";
    const std::string first(100000, 'a'), second(120000, 'b');
    std::ofstream(binary, std::ios::binary) << first;
    const lv2ui::PluginInfo plugin = pluginOf({"", 2, 0, 0, 1});
    lv2ui::writeBundle(plugin, lv2ui::generateForm(plugin), bundle.string(), binary.string());

    // A host that has the library loaded, and a reader of the form.
    const int library = ::open((bundle / "tovra_lv2ui.so").c_str(), O_RDONLY);
    ASSERT_GE(library, 0);
    void* pages = ::mmap(nullptr, first.size(), PROT_READ, MAP_SHARED, library, 0);
    ASSERT_NE(pages, MAP_FAILED);
    const int form = ::open((bundle / "ui.form").c_str(), O_RDONLY);
    ASSERT_GE(form, 0);
    const std::string formBefore = contents(bundle / "ui.form");
    struct stat libraryBefore {};
    ::fstat(library, &libraryBefore);

    std::ofstream(binary, std::ios::binary | std::ios::trunc) << second;
    const lv2ui::PluginInfo other = pluginOf({"", 3, 0, 0, 1});
    lv2ui::writeBundle(other, lv2ui::generateForm(other), bundle.string(), binary.string());

    EXPECT_EQ(std::string(static_cast<const char*>(pages), first.size()), first);  // its pages are as they were
    struct stat now {};
    ASSERT_EQ(::stat((bundle / "tovra_lv2ui.so").c_str(), &now), 0);
    EXPECT_NE(now.st_ino, libraryBefore.st_ino);
    EXPECT_EQ(contents(bundle / "tovra_lv2ui.so"), second);
    std::string oldForm(formBefore.size() + 1, '\0');
    EXPECT_EQ(::pread(form, oldForm.data(), oldForm.size(), 0), ssize_t(formBefore.size()));
    oldForm.resize(formBefore.size());
    EXPECT_EQ(oldForm, formBefore);
    EXPECT_NE(contents(bundle / "ui.form"), formBefore);
    // Nothing is left beside the files.
    size_t files = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(bundle)) ++files;
    EXPECT_EQ(files, 6u);

    ::munmap(pages, first.size());
    ::close(library);
    ::close(form);
    fs::remove_all(work);
}

}  // namespace
