// What installed plugins declare, through the bundle generator and the
// bindings: forms made from mda Combo, swh triplePara, swh gate, swh sc4,
// Invada's compressor and x42 tuna, read back as the UI reads them and run,
// driven by keys and drags at their sliders. Each case is skipped where its
// plugin (or lilv) is not installed.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "form/Bindings.h"
#include "form/Form.h"
#include "host/runtime/Desktop.h"
#include "lv2/Bundle.h"

namespace {

using host::Variant;

Variant get(host::UserControl& c, std::string_view member)
{
    return host::invoke(c, host::idOfName(c.classInfo(), member), host::InvokeKind::Get);
}

// The generated form of an installed plugin, running at a sample rate.
class PluginScreen {
public:
    explicit PluginScreen(const std::string& uri, double rate = 44100)
    {
        try {
            plugin_ = lv2ui::readPlugin(uri);
        } catch (const lv2ui::BundleError& e) {
            missing_ = e.what();
            return;
        }
        const form::FormDescription d = form::parseForm(form::formText(lv2ui::generateForm(plugin_)), "ui.form");
        form_ = std::make_unique<form::Form>(runtime_, d, "ui.form");
        bindings().setSampleRate(rate);
        changes_ = bindings().changed.connect(
            [this](size_t i, double v) { sent.emplace_back(bindings().parameters()[i].symbol, v); });
        form_->show();
    }

    const std::string& missing() const { return missing_; }
    form::Bindings& bindings() { return *form_->bindings(); }
    size_t index(std::string_view symbol) { return *bindings().find(symbol); }
    double value(std::string_view symbol) { return bindings().value(index(symbol)); }
    const form::FormParameter& parameter(std::string_view symbol) { return bindings().parameters()[index(symbol)]; }
    host::UserControl& control(std::string_view symbol) { return *form_->find("P_" + std::string(symbol)); }
    // The slider that moves it: a labelled slider's, or a wide slider
    // itself (with its read-out beside it, "V_" and the symbol).
    host::UserControl& slider(std::string_view symbol)
    {
        host::UserControl& c = control(symbol);
        return c.child("Slider11") ? *c.child("Slider11") : c;
    }
    // What the control shows: a labelled slider's read-out, a label's caption.
    std::string readout(std::string_view symbol)
    {
        host::UserControl& c = control(symbol);
        if (c.classInfo().name == "Slider1") return get(*form_->find("V_" + std::string(symbol)), "Caption").toString();
        return get(c, c.classInfo().name == "Label1" ? "Caption" : "ValueText").toString();
    }
    void key(std::string_view symbol, int16_t code) { runtime_.keyPress(slider(symbol), code); }
    // A press on the slider's track, a move by `dx` pixels, a release.
    void drag(std::string_view symbol, int dx)
    {
        host::UserControl& slider = this->slider(symbol);
        int x = 0, y = 0;
        host::Desktop::origin(slider, x, y);
        for (const auto& i : form_->instances())
            if (i.control.get() == &control(symbol)) x += i.x, y += i.y;
        x += 20;
        y += slider.image().height() / 2;
        runtime_.desktop().advance(1000);
        form_->pointer(host::PointerAction::Move, 0, x, y);
        form_->pointer(host::PointerAction::Down, 1, x, y);
        form_->pointer(host::PointerAction::Move, 1, x + dx, y);
        form_->pointer(host::PointerAction::Up, 1, x + dx, y);
    }
    int track(std::string_view symbol)
    {
        host::UserControl& slider = this->slider(symbol);
        return slider.image().width() - int(std::lround(slider.image().height() * 1.5));
    }

    std::vector<std::pair<std::string, double>> sent;

private:
    std::string missing_;
    lv2ui::PluginInfo plugin_;
    host::Runtime runtime_;
    std::unique_ptr<form::Form> form_;
    host::Connection changes_;  // goes before the form
};

#define SKIP_IF_MISSING(screen)                                                                                        \
    if (!(screen).missing().empty()) GTEST_SKIP() << (screen).missing()

// mda Combo's Model: seven labelled values between 0 and 1, each chosen by
// keys and by a drag.
TEST(PluginValues, MdaCombosSevenModelsAreEachReachedByKeysAndByDrag)
{
    PluginScreen s("http://drobilla.net/plugins/mda/Combo");
    SKIP_IF_MISSING(s);
    const form::FormParameter& model = s.parameter("model");
    ASSERT_EQ(model.labels.size(), 7u);
    std::vector<form::ParameterLabel> labels = model.labels;
    std::sort(labels.begin(), labels.end(), [](const auto& a, const auto& b) { return a.value < b.value; });
    EXPECT_EQ(s.readout("model"), labels.back().label);  // the default, 1
    for (size_t i = labels.size() - 1; i-- > 0;) {
        s.key("model", '-');
        EXPECT_EQ(s.value("model"), labels[i].value) << i;
        EXPECT_EQ(s.readout("model"), labels[i].label);
    }
    for (size_t k = 0; k < labels.size(); ++k) {
        s.bindings().set(s.index("model"), 0);
        s.drag("model", int(std::lround(double(s.track("model")) * double(k) / 6)));
        EXPECT_EQ(s.value("model"), labels[k].value) << k;
        EXPECT_EQ(s.readout("model"), labels[k].label);
    }
}

// swh triplePara's band frequencies are fractions of the sample rate: shown
// and written in Hz at the host's rate.
TEST(PluginValues, SwhTripleParasBandsReadAndWriteHz)
{
    PluginScreen s("http://plugin.org.uk/swh-plugins/triplePara", 44100);
    SKIP_IF_MISSING(s);
    const form::FormParameter& band = s.parameter("fc_1");
    EXPECT_TRUE(band.sampleRate);
    EXPECT_TRUE(band.logarithmic);
    EXPECT_NEAR(band.minimum, 4.41, 1e-3);
    EXPECT_NEAR(band.maximum, 21609, 1e-2);
    EXPECT_NEAR(s.value("fc_1"), 0.122575 * 44100, 1e-2);
    EXPECT_EQ(s.readout("fc_1"), "5405.6 Hz");
    s.bindings().set(s.index("fc_1"), 1000);  // the host's Hz
    EXPECT_EQ(s.readout("fc_1"), "1000 Hz");
    s.key("fc_1", '+');
    s.drag("fc_H", -40);
    ASSERT_EQ(s.sent.size(), 2u);
    EXPECT_EQ(s.sent[0].first, "fc_1");
    EXPECT_GT(s.sent[0].second, 1000);
    EXPECT_LT(s.sent[0].second, 1200);
    EXPECT_EQ(s.sent[1].first, "fc_H");
    EXPECT_GT(s.sent[1].second, 4.41);
    EXPECT_LT(s.sent[1].second, 21609);
}

// A logarithmic range reads with the decimals of its smallest values: swh
// gate's Attack (0.01 to 1000 ms) reads "0.1" at its default.
TEST(PluginValues, SwhGatesAttackReadsItsDefault)
{
    PluginScreen s("http://plugin.org.uk/swh-plugins/gate");
    SKIP_IF_MISSING(s);
    EXPECT_EQ(s.readout("attack"), "0.1");
    EXPECT_EQ(s.readout("hold"), "50");
    s.bindings().set(s.index("attack"), 0.01);
    EXPECT_EQ(s.readout("attack"), "0.01");
    s.bindings().set(s.index("attack"), 250);
    EXPECT_EQ(s.readout("attack"), "250");
}

// Invada's compressor marks Attack and Release with the legacy
// extportinfo#logarithmic.
TEST(PluginValues, TheLegacyLogarithmicPropertyIsLogarithmic)
{
    PluginScreen s("http://invadarecords.com/plugins/lv2/compressor/mono");
    SKIP_IF_MISSING(s);
    EXPECT_TRUE(s.parameter("attack").logarithmic);
    EXPECT_TRUE(s.parameter("release").logarithmic);
    EXPECT_FALSE(s.parameter("ratio").logarithmic);
}

// Meters: a silent one's -inf shows as its minimum, and a value that rounds
// to zero reads without a minus sign (swh sc4's gain reduction).
TEST(PluginValues, MetersShowSilenceAsTheirMinimumAndNoNegativeZero)
{
    PluginScreen s("http://plugin.org.uk/swh-plugins/sc4");
    SKIP_IF_MISSING(s);
    EXPECT_TRUE(s.bindings().set(s.index("gain_red"), -0.01));
    EXPECT_EQ(s.readout("gain_red"), "0.0");
    EXPECT_TRUE(s.bindings().set(s.index("amplitude"), -INFINITY));
    EXPECT_EQ(s.value("amplitude"), -40);
    EXPECT_EQ(s.readout("amplitude"), "-40.0");
    EXPECT_TRUE(s.sent.empty());
}

// x42 tuna's scale points on ports that are no enumerations: the read-out
// shows a point's label at its value, and the number elsewhere.
TEST(PluginValues, X42TunasPointsAreShownAtTheirValues)
{
    PluginScreen s("http://gareus.org/oss/lv2/tuna#one");
    SKIP_IF_MISSING(s);
    EXPECT_EQ(s.readout("mode"), "auto");
    s.key("mode", '+');
    EXPECT_EQ(s.value("mode"), 1);
    EXPECT_EQ(s.readout("mode"), "1");
    s.bindings().set(s.index("mode"), 440);
    EXPECT_EQ(s.readout("mode"), "A4");
    EXPECT_EQ(s.readout("tuning"), "standard");
    EXPECT_EQ(s.readout("freq_out"), "no signal");
    s.bindings().set(s.index("freq_out"), 441);
    EXPECT_EQ(s.readout("freq_out"), "441 Hz");
    s.bindings().set(s.index("rms"), -INFINITY);
    EXPECT_EQ(s.readout("rms"), "-100 dB");
}

}  // namespace
