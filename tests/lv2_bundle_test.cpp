// LV2 bundles (lv2/Bundle.h) without a plugin host: forms made from port
// tables of any size stay within what a form may hold, a plugin that a UI
// could do nothing for is refused, and a bundle written again replaces each
// file by a new one, leaving the old file's pages to whoever has it mapped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "form/Form.h"
#include "form/FormFile.h"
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
