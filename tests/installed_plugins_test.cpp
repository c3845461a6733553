// Every plugin that scripts/setup installs (lv2ls lists them), through the
// form generated for it as the UI runs it: read from its text, made and
// bound. Each form fits a screen of 1280 × 800 with no text cut but with an
// ellipsis, and each control reaches every value its port allows, through
// the desktop as a user's input comes: every label of an enumeration by keys
// and by drag, both ends of a range by drag and by keys, both states of a
// toggle by presses; the read-outs of outputs show their ends within their
// room. One case a family of plugins; a family not installed is skipped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "form/Bindings.h"
#include "form/Form.h"
#include "form/ParameterMapping.h"
#include "form_fit.h"
#include "host/runtime/Desktop.h"
#include "host/runtime/Runtime.h"
#include "lv2/Bundle.h"

namespace {

constexpr lv2ui::Screen Screen{1280, 800};

struct Family {
    const char* name;
    const char* prefix;  // of its plugins' URIs
};
void PrintTo(const Family& f, std::ostream* os) { *os << f.name; }

// The installed plugins whose URIs start with `prefix`, as lv2ls lists them.
std::vector<std::string> installed(std::string_view prefix)
{
    std::vector<std::string> uris;
    FILE* ls = ::popen("lv2ls 2>/dev/null", "r");
    if (!ls) return uris;
    char line[4096];
    while (std::fgets(line, sizeof line, ls)) {
        std::string uri(line);
        while (!uri.empty() && (uri.back() == '\n' || uri.back() == '\r')) uri.pop_back();
        if (uri.starts_with(prefix)) uris.push_back(uri);
    }
    ::pclose(ls);
    return uris;
}

bool near(double a, double b) { return std::fabs(a - b) <= 1e-6 * std::max(1.0, std::fabs(b)); }

// A plugin's generated form, running.
class Screenful {
public:
    explicit Screenful(const form::FormDescription& generated)
        : d_(form::parseForm(form::formText(generated), "ui.form")), form_(runtime_, d_, "ui.form")
    {
        form_.show();
        counting_ = bindings().changed.connect([this](size_t, double) { ++sent; });
    }

    form::Form& form() { return form_; }
    form::Bindings& bindings() { return *form_.bindings(); }
    const form::FormParameter& parameter(size_t i) { return bindings().parameters()[i]; }
    double value(size_t i) { return bindings().value(i); }

    // The instance of a control, with its page shown.
    const form::Form::Instance& shown(const std::string& name)
    {
        for (const form::Form::Instance& i : form_.instances())
            if (i.name == name) {
                if (i.page) form_.showPage(i.page);
                return i;
            }
        throw std::runtime_error("no control " + name);
    }
    bool has(const std::string& name) { return form_.find(name) != nullptr; }

    // Where a window lies in pixels of the form.
    host::Rect place(const form::Form::Instance& i, const host::UserControl& w)
    {
        int x = 0, y = 0;
        host::Desktop::origin(w, x, y);
        return {i.x + x, i.y + y, i.x + x + w.image().width(), i.y + y + w.image().height()};
    }
    // A press and a release at a point; far from the last press, so no double click.
    void press(int x, int y, int dx = 0)
    {
        runtime_.desktop().advance(1000);
        form_.pointer(host::PointerAction::Move, 0, x, y);
        form_.pointer(host::PointerAction::Down, 1, x, y);
        if (dx) form_.pointer(host::PointerAction::Move, 1, x + dx, y);
        form_.pointer(host::PointerAction::Up, 1, x + dx, y);
    }
    void key(host::UserControl& w, int16_t code)
    {
        runtime_.setFocus(&w);
        runtime_.desktop().key(code);
    }
    // The texts of these controls that are cut without an ellipsis.
    std::vector<std::string> cut(std::initializer_list<std::string> names)
    {
        std::vector<std::string> out;
        for (const std::string& n : names)
            if (const host::UserControl* c = form_.find(n)) testing_support::cutTexts(*c, out);
        return out;
    }

    int sent = 0;

private:
    host::Runtime runtime_;
    form::FormDescription d_;
    form::Form form_;
    host::Connection counting_;
};

#define EXPECT_FITS(s, ...)                                                                                            \
    do {                                                                                                               \
        const std::vector<std::string> cut_ = (s).cut({__VA_ARGS__});                                                  \
        EXPECT_TRUE(cut_.empty()) << cut_.front();                                                                     \
    } while (0)

// A latching button: a press gives one state, another press the other.
void toggleBothWays(Screenful& s, size_t i)
{
    const form::FormParameter& p = s.parameter(i);
    const form::Form::Instance& b = s.shown("P_" + p.symbol);
    const host::Rect r = s.place(b, *b.control);
    const double before = s.value(i);
    s.press((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(s.value(i), before == p.maximum ? p.minimum : p.maximum);
    s.press((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    EXPECT_EQ(s.value(i), before);
    EXPECT_FITS(s, "P_" + p.symbol);
}

// A slider: an enumeration's labels one by one by keys, and each by a drag
// from the first; a range's ends by drags past them and by keys, all the
// way where that is at most 200 steps, else from a step before each end
// (and a key more: a Single's steps may stop short of the end by its last
// digit, which the next key's clamp takes).
void slideEverywhere(Screenful& s, size_t i)
{
    const form::FormParameter& p = s.parameter(i);
    const std::string name = "P_" + p.symbol;
    const form::Form::Instance& inst = s.shown(name);
    host::UserControl& slider = inst.control->child("Slider11") ? *inst.control->child("Slider11") : *inst.control;
    const host::Rect r = s.place(inst, slider);
    const int y = (r.top + r.bottom) / 2, track = r.width() - int(std::lround(r.height() * 1.5));
    const std::string readout = "V_" + p.symbol;  // a wide slider's read-out, where it has one

    if (!p.labels.empty()) {
        std::vector<double> values;
        for (const form::ParameterLabel& l : p.labels) values.push_back(l.value);
        s.bindings().set(i, values.front());
        for (size_t k = 1; k < values.size(); ++k) {
            s.key(slider, '+');
            ASSERT_EQ(s.value(i), values[k]) << "by keys, label " << k;
            EXPECT_FITS(s, name, readout);
        }
        s.key(slider, '+');
        EXPECT_EQ(s.value(i), values.back());
        // By drags where each label has a pixel of the track (else its ends).
        const size_t n = values.size();
        for (size_t k = 0; k < n; ++k) {
            if (n - 1 > size_t(track) && k != 0 && k + 1 != n) continue;
            s.bindings().set(i, values.front());
            s.press(r.left + 4, y, n == 1 ? 0 : int(std::lround(double(track) * double(k) / double(n - 1))));
            EXPECT_EQ(s.value(i), values[k]) << "by a drag, label " << k;
        }
        return;
    }

    const double min = p.minimum, max = p.maximum;
    s.press((r.left + r.right) / 2, y, -4 * r.width());
    EXPECT_TRUE(near(s.value(i), min)) << "dragged to " << s.value(i) << ", not " << min;
    EXPECT_FITS(s, name, readout);
    s.press((r.left + r.right) / 2, y, 4 * r.width());
    EXPECT_TRUE(near(s.value(i), max)) << "dragged to " << s.value(i) << ", not " << max;
    EXPECT_FITS(s, name, readout);

    const form::MappingKind& kind = form::mappingOf(p);
    const form::SliderRange range = kind.range(p);
    const double steps = std::ceil((double(range.max) - double(range.min)) / double(range.step1) - 1e-9);
    const bool all = steps <= 200;
    const int keys = all ? int(steps) + 1 : 2;
    s.bindings().set(i, all ? min : kind.fromSlider(p, double(range.max) - double(range.step1)));
    for (int k = 0; k < keys; ++k) s.key(slider, '+');
    EXPECT_TRUE(near(s.value(i), max)) << "keyed up to " << s.value(i) << ", not " << max;
    if (!all) s.bindings().set(i, kind.fromSlider(p, double(range.min) + double(range.step1)));
    for (int k = 0; k < keys; ++k) s.key(slider, '-');
    EXPECT_TRUE(near(s.value(i), min)) << "keyed down to " << s.value(i) << ", not " << min;
}

// An output: its read-out at each end, and at each labelled value, fits.
void showEveryEnd(Screenful& s, size_t i)
{
    const form::FormParameter& p = s.parameter(i);
    std::vector<double> values{p.minimum, p.maximum};
    for (const auto* list : {&p.labels, &p.points})
        for (const form::ParameterLabel& l : *list) values.push_back(l.value);
    for (const double v : values) {
        EXPECT_TRUE(s.bindings().set(i, v));
        EXPECT_FITS(s, "P_" + p.symbol, "N_" + p.symbol);
    }
}

class InstalledPlugins : public ::testing::TestWithParam<Family> {};

TEST_P(InstalledPlugins, FormsFitTheScreenAndEveryControlReachesEveryValue)
{
    const std::vector<std::string> uris = installed(GetParam().prefix);
    if (uris.empty()) GTEST_SKIP() << "no " << GetParam().name << " plugins installed (lv2ls lists none)";
    int made = 0;
    for (const std::string& uri : uris) {
        SCOPED_TRACE(uri);
        const lv2ui::PluginInfo plugin = lv2ui::readPlugin(uri);
        form::FormDescription d;
        try {
            d = lv2ui::generateForm(plugin, Screen);
        } catch (const lv2ui::BundleError& e) {
            // Only a plugin with nothing to show or control has no form.
            EXPECT_NE(std::string(e.what()).find("a UI would have nothing to show or control"), std::string::npos)
                << e.what();
            continue;
        }
        ++made;
        Screenful s(d);
        EXPECT_LE(s.form().widthPixels(), Screen.width);
        EXPECT_LE(s.form().heightPixels(), Screen.height);
        std::vector<std::string> cut;
        for (const form::Form::Instance& i : s.form().instances()) testing_support::cutTexts(*i.control, cut);
        ASSERT_TRUE(cut.empty()) << cut.size() << " texts cut, the first: " << cut.front();

        for (size_t i = 0; i < s.bindings().parameters().size(); ++i) {
            const form::FormParameter& p = s.parameter(i);
            SCOPED_TRACE(p.symbol);
            if (p.output)
                showEveryEnd(s, i);
            else if (p.toggled)
                toggleBothWays(s, i);
            else
                slideEverywhere(s, i);
            if (HasFatalFailure()) return;
        }
        const auto& ps = s.bindings().parameters();
        if (std::any_of(ps.begin(), ps.end(), [](const form::FormParameter& p) { return !p.output; })) {
            EXPECT_GT(s.sent, 0);  // what the user did reached the plugin
        }
    }
    EXPECT_GT(made, 0);
}

const Family Families[] = {
    {"mda", "http://drobilla.net/plugins/mda/"},
    {"x42", "http://gareus.org/oss/lv2/"},
    {"swh", "http://plugin.org.uk/swh-plugins/"},
    {"invada", "http://invadarecords.com/plugins/lv2/"},
};

INSTANTIATE_TEST_SUITE_P(Families, InstalledPlugins, ::testing::ValuesIn(Families),
                         [](const ::testing::TestParamInfo<Family>& f) { return std::string(f.param.name); });

}  // namespace
