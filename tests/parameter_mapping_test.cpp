// The one mapping of parameters onto bound controls (form/ParameterMapping.h),
// without a surface: which kind takes a parameter and the slider's range and
// grid it gives, values both ways, valid values, values from outside, the
// sample rate, read-outs and message numbers, and the table of bindable
// classes against the catalogue.
#include "form/ParameterMapping.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "ctl/TovraCtl.h"

namespace {

using form::FormParameter;

// The value and default start at the minimum, and `more` runs last, so it can override anything
// set here. It is a plain function pointer, so the lambdas passed in must not capture. Without it
// the result is a parameter with no flags, labels, points or format set here.
FormParameter parameter(double minimum, double maximum, void (*more)(FormParameter&) = nullptr)
{
    FormParameter p;
    p.symbol = p.name = "p";
    p.minimum = minimum;
    p.maximum = maximum;
    p.defaultValue = p.value = minimum;
    if (more) more(p);
    return p;
}

// mda Combo's Model: seven labelled values between 0 and 1, as lilv lists
// them (not in the order of their values).
FormParameter comboModel()
{
    return parameter(0, 1, [](FormParameter& p) {
        // The digits matter: other tests compare with these values exactly, so 0.833333333 has to
        // be written the same way wherever it is expected.
        p.labels = {{0.16666666, "Tradtional speaker simulator"}, {0.0, "D.I. (flat frequency response)"},
                    {0.33333333, "Small radio speaker"},          {0.5, "Small combo (close mic)"},
                    {0.66666666, "Small combo (far mic)"},        {0.833333333, "Large stack (front mic)"},
                    {1.0, "Large stack (side mic, scooped mids)"}};
    });
}

// One row of the table: a parameter, the name of the kind it must be given, and the slider range
// in the order min, max, gran, step1, step10.
struct KindCase {
    const char* what;
    FormParameter p;
    const char* kind;
    form::SliderRange range;
};

TEST(ParameterMapping, EachParameterTakesTheFirstKindThatFitsAndItsRangeAndGrid)
{
    // Over a logarithm the slider holds natural logarithms. For 0.1 to 10 the ends are about
    // -2.303 and 2.303 and the span is 4.605, which gives a grid of about 2171, a Step1 of 0.046
    // and a Step10 of 0.46.
    const float ln01 = float(std::log(0.1)), ln10 = float(std::log(10.0)), lnSpan = float(std::log(100.0));
    // In the linear rows Step1 is near a hundredth of the span but a round number: 0.6 becomes 0.5
    // for the decibels and 199.8 becomes 200 for the frequency. The normalised rows are those a
    // Single cannot hold: 1e39 is above its largest value, at 1e7 neighbouring Singles are a whole
    // 1 apart, and whole numbers are exact only up to 16777216. There the slider runs from 0 to 1
    // instead.
    const KindCase cases[] = {
        {"a toggle", parameter(0, 1, [](FormParameter& p) { p.toggled = true; }), "toggle", {0, 1, 1, 1, 1}},
        {"a toggle at the ends of the doubles",
         parameter(1e308, 1.7e308, [](FormParameter& p) { p.toggled = true; }),
         "toggle",
         {0, 1, 1, 1, 1}},
        {"an enumeration over fractions", comboModel(), "index", {0, 6, 1, 1, 1}},
        {"an enumeration of 31 labels",
         parameter(0, 30,
                   [](FormParameter& p) {
                       // Both ends are included, so 0 to 30 makes 31 labels on places 0 to 30,
                       // enough for Step10 to grow from 1 to 3.
                       for (int i = 0; i <= 30; ++i) p.labels.push_back({double(i), std::to_string(i)});
                   }),
         "index",
         {0, 30, 1, 1, 3}},
        {"logarithmic seconds",
         parameter(0.1, 10, [](FormParameter& p) { p.logarithmic = true; }),
         "logarithmic",
         {ln01, ln10, 10000 / lnSpan, lnSpan / 100, lnSpan / 10}},
        {"logarithmic from 1E-300",
         parameter(1e-300, 1, [](FormParameter& p) { p.logarithmic = true; }),
         "logarithmic",
         {float(std::log(1e-300)), 0, float(10000 / -std::log(1e-300)), float(-std::log(1e-300) / 100),
          float(-std::log(1e-300) / 10)}},
        {"whole milliseconds",
         parameter(0, 200, [](FormParameter& p) { p.integer = true; }),
         "integer",
         {0, 200, 1, 1, 20}},
        {"a plain fraction", parameter(0, 1), "linear", {0, 1, 1000, 0.01f, 0.1f}},
        {"percent", parameter(0, 100), "linear", {0, 100, 10, 1, 10}},
        {"seconds from 0.1 to 10", parameter(0.1, 10), "linear", {0.1f, 10, 1000, 0.1f, 1}},
        {"decibels", parameter(-60, 0), "linear", {-60, 0, 100, 0.5f, 5}},
        {"a frequency", parameter(20, 20000), "linear", {20, 20000, 0.1f, 200, 2000}},
        {"the widest range", parameter(-1e300, 1e300), "normalised", {0, 1, 10000, 0.01f, 0.1f}},
        {"beyond a Single", parameter(0, 1e39), "normalised", {0, 1, 10000, 0.01f, 0.1f}},
        {"a fine grid far from 0", parameter(1e7, 1e7 + 1), "normalised", {0, 1, 10000, 0.01f, 0.1f}},
        {"beyond a Single's whole numbers",
         parameter(-1e9, 1e9, [](FormParameter& p) { p.integer = true; }),
         "normalised",
         {0, 1, 10000, 0.01f, 0.1f}},
        {"a span too fine for a Single's grid", parameter(0, 1e-30), "normalised", {0, 1, 10000, 0.01f, 0.1f}},
    };
    for (const KindCase& c : cases) {
        SCOPED_TRACE(c.what);
        const form::MappingKind& kind = form::mappingOf(c.p);
        EXPECT_EQ(kind.name, c.kind);
        const form::SliderRange r = kind.range(c.p);
        EXPECT_FLOAT_EQ(r.min, c.range.min);
        EXPECT_FLOAT_EQ(r.max, c.range.max);
        EXPECT_FLOAT_EQ(r.gran, c.range.gran);
        EXPECT_FLOAT_EQ(r.step1, c.range.step1);
        EXPECT_FLOAT_EQ(r.step10, c.range.step10);
        // Every number a slider is given is a finite Single, and its grid's
        // product with an end stays within the slider's snapping.
        for (float f : {r.min, r.max, r.gran, r.step1, r.step10}) EXPECT_TRUE(std::isfinite(f)) << f;
        // Widening to double before multiplying keeps the product itself from being rounded to a
        // Single. The limit is the largest signed 32-bit integer; the rows here reach about 10000,
        // as with a normalised 1 times 10000.
        EXPECT_LE(std::fabs(double(r.min) * r.gran), 2147483647.0);
        EXPECT_LE(std::fabs(double(r.max) * r.gran), 2147483647.0);
    }
}

// Each valid value goes onto the slider within its range, and back to itself.
TEST(ParameterMapping, ValidValuesGoOntoTheSliderAndBack)
{
    // The rows take in the toggle, index, logarithmic, integer, linear and normalised kinds. In
    // the last one the ends do not fit a Single, but their logarithms, about -690.8 and 690.8, do.
    const std::vector<FormParameter> ps = {
        parameter(0, 1, [](FormParameter& p) { p.toggled = true; }),
        parameter(1e308, 1.7e308, [](FormParameter& p) { p.toggled = true; }),
        comboModel(),
        parameter(0.1, 10, [](FormParameter& p) { p.logarithmic = true; }),
        parameter(0, 200, [](FormParameter& p) { p.integer = true; }),
        parameter(0, 1),
        parameter(-60, 0),
        parameter(-1e300, 1e300),
        parameter(-1e9, 1e9, [](FormParameter& p) { p.integer = true; }),
        parameter(1e-300, 1e300, [](FormParameter& p) { p.logarithmic = true; }),
    };
    for (const FormParameter& p : ps) {
        const form::MappingKind& kind = form::mappingOf(p);
        const form::SliderRange r = kind.range(p);
        SCOPED_TRACE(std::string(kind.name) + " " + form::numberText(p.minimum) + ".." + form::numberText(p.maximum));
        // Tries both ends, the middle and the value of each label.
        std::vector<double> values = {p.minimum, p.maximum, form::midpoint(p.minimum, p.maximum)};
        for (const form::ParameterLabel& l : p.labels) values.push_back(l.value);
        for (double v : values) {
            // The midpoint need not be a valid value: a toggle from 1e308 to 1.7e308 has 1.35e308
            // in the middle, which must first become one of the two ends, or the way back could
            // not match it.
            v = form::validValue(p, v);
            const double place = kind.toSlider(p, v);
            ASSERT_TRUE(std::isfinite(place)) << v;
            EXPECT_GE(float(place), r.min) << v;
            EXPECT_LE(float(place), r.max) << v;
            // The place is narrowed to a Single before the way back, since that is all the slider
            // keeps. Making the result valid again removes small overshoots, such as 0.1f being
            // slightly more than 0.1.
            const double back = form::validValue(p, kind.fromSlider(p, float(place)));
            // Exactly, or as near as the Single's place can say: a ten-millionth
            // of the span, a ten-thousandth of the value over a logarithm.
            const std::string_view name = kind.name;
            // Near 690.8 neighbouring Singles are about 0.00006 apart, so a rounded logarithm can
            // be off by 0.00003 and the value by the same fraction, which is within 1e-4. For the
            // normalised range of -1e9 to 1e9 the tolerance is 200. Halving each end before
            // subtracting keeps the span from overflowing.
            if (name == "normalised")
                EXPECT_NEAR(back, v, (p.maximum / 2 - p.minimum / 2) * 2e-7) << v;
            else if (name == "logarithmic")
                EXPECT_NEAR(back, v, std::fabs(v) * 1e-4) << v;
            else
                EXPECT_EQ(back, v);
        }
        // Whatever the slider holds comes back as a value in range.
        for (double place : {double(r.min) - 5, double(r.max) + 5, 0.0, 0.5, 1.0, 3.7}) {
            // The places include some 5 beyond either end and fractions such as 3.7 that fall
            // between whole steps. On a logarithmic slider 5 below the minimum means a value about
            // 148 times smaller, which must be brought back to the minimum.
            const double v = form::validValue(p, kind.fromSlider(p, place));
            EXPECT_TRUE(std::isfinite(v)) << place;
            EXPECT_GE(v, p.minimum) << place;
            EXPECT_LE(v, p.maximum) << place;
        }
    }
}

TEST(ParameterMapping, AnEnumerationMovesALabelAStepInTheOrderOfItsValues)
{
    const FormParameter p = comboModel();
    const form::MappingKind& kind = form::mappingOf(p);
    const double inOrder[] = {0.0, 0.16666666, 0.33333333, 0.5, 0.66666666, 0.833333333, 1.0};
    // Places count from 0 in ascending order of value, not in list order: the list starts with
    // 0.16666666, yet that label sits at place 1. The stored value has to come back exactly,
    // without arithmetic on it.
    for (int place = 0; place < 7; ++place) {
        EXPECT_EQ(kind.fromSlider(p, place), inOrder[place]);
        EXPECT_EQ(kind.toSlider(p, inOrder[place]), place);
    }
    // Place 2.4 rounds to 2. The value 0.4 is about 0.067 from 0.33333333 and 0.1 from 0.5, so it
    // also belongs to place 2.
    EXPECT_EQ(kind.fromSlider(p, 2.4), 0.33333333);  // the nearest place
    EXPECT_EQ(kind.toSlider(p, 0.4), 2);             // the nearest label
}

TEST(ParameterMapping, AValueSetAtALinearSliderIsTheDecimalItShows)
{
    const FormParameter p = parameter(0, 1);
    // Widened to a double, 0.3f is about 0.300000012, so passing it through unchanged would fail
    // here. The result has to be the double nearest to the short decimal.
    EXPECT_EQ(form::mappingOf(p).fromSlider(p, 0.3f), 0.3);
    EXPECT_EQ(form::mappingOf(p).fromSlider(p, 0.31f), 0.31);
}

TEST(ParameterMapping, ValidValuesAndValuesFromOutside)
{
    // The two ends add up to 2.7e308, more than a double can hold, so a middle found by adding
    // first and halving afterwards would be infinite.
    const FormParameter toggle = parameter(1e308, 1.7e308, [](FormParameter& p) { p.toggled = true; });
    const FormParameter whole = parameter(0, 200, [](FormParameter& p) { p.integer = true; });
    const FormParameter meter = parameter(-60, 0, [](FormParameter& p) { p.output = true; });
    const FormParameter input = parameter(-60, 0);
    struct Case {
        const char* what;
        // A reference is enough even for the temporary made by comboModel(): brace-initialising an
        // aggregate extends the temporary's life to that of the array. Giving this struct a
        // constructor would end that and leave the reference dangling.
        const FormParameter& p;
        double v;
        std::optional<double> taken;
    };
    // Only an output takes infinities, clamped to the nearer end, so a meter at minus infinity
    // reads -60. An input refuses them, and NaN gives no value. Finite numbers are made valid:
    // 33.4 becomes 33, 900 becomes 200, and 0.45 goes to the label at 0.5.
    const Case cases[] = {
        {"a toggle's maximum at the ends of the doubles", toggle, 1.7e308, 1.7e308},
        {"a toggle's upper half", toggle, 1.4e308, 1.7e308},
        {"a toggle's lower half", toggle, 1.3e308, 1e308},
        {"the nearest label", comboModel(), 0.45, 0.5},
        {"whole", whole, 33.4, 33},
        {"clamped", whole, 900, 200},
        {"no number", input, NAN, std::nullopt},
        {"an input's infinity", input, -INFINITY, std::nullopt},
        {"a silent meter", meter, -INFINITY, -60},
        {"a meter beyond its top", meter, INFINITY, 0},
        {"a meter's number", meter, -12.25, -12.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(form::valueFromOutside(c.p, c.v), c.taken);
    }
    // Exact comparison is meant: the middle must neither overflow nor pick up a rounding error,
    // even at these sizes.
    EXPECT_EQ(form::midpoint(1e308, 1.7e308), 1.35e308);
    EXPECT_EQ(form::midpoint(-1e300, 1e300), 0);
}

TEST(ParameterMapping, TheSampleRateScalesWhatIsGivenInFractionsOfIt)
{
    FormParameter band = parameter(0.0001, 0.49, [](FormParameter& p) {
        p.sampleRate = p.logarithmic = true;
        p.defaultValue = p.value = 0.245;
    });
    // Minimum, maximum and default are all multiplied by the rate: 0.0001, 0.49 and 0.245 times
    // 44100 give 4.41, 21609 and 10804.5. Going back with the same rate restores 0.49.
    const FormParameter hz = form::atSampleRate(band, 44100);
    EXPECT_DOUBLE_EQ(hz.minimum, 4.41);
    EXPECT_DOUBLE_EQ(hz.maximum, 21609);
    EXPECT_DOUBLE_EQ(hz.defaultValue, 10804.5);
    EXPECT_DOUBLE_EQ(form::fromSampleRate(hz, 44100).maximum, 0.49);
    const FormParameter plain = parameter(0, 1);
    // Without the sampleRate flag the range stays as it is.
    EXPECT_EQ(form::atSampleRate(plain, 44100).maximum, 1);
    // A rate must be finite, positive and below some ceiling; these rows place the ceiling above
    // 192000 and no higher than 1e8.
    for (double rate : {0.0, -48000.0, double(NAN), double(INFINITY), 1e8})
        EXPECT_FALSE(form::usableSampleRate(rate)) << rate;
    for (double rate : {1.0, 44100.0, 192000.0}) EXPECT_TRUE(form::usableSampleRate(rate)) << rate;
}

TEST(ParameterMapping, ReadOutsAndNumbers)
{
    const FormParameter gain = parameter(-10, 10, [](FormParameter& p) { p.format = "%.1f dB"; });
    const FormParameter signedGain = parameter(-10, 10, [](FormParameter& p) { p.format = "%+.1f dB"; });
    const FormParameter tuna = parameter(-128, 8000, [](FormParameter& p) {
        p.integer = true;
        p.format = "%.0f Hz";
        p.points = {{0, "auto"}, {220, "A2"}};
    });
    struct Case {
        const char* what;
        const FormParameter& p;
        double v;
        const char* text;
    };
    // 2.25 is exact in binary, so printf rounds the tie to the even digit and gives 2.2. A value
    // that rounds to zero loses its minus sign, so -0.04 reads 0.0, while -0.06 rounds to -0.1 and
    // keeps it. A point's label is shown only at its own value: 220 reads A2, 221 reads as a
    // number.
    const Case cases[] = {
        {"a number", gain, 2.25, "2.2 dB"},
        {"no negative zero", gain, -0.04, "0.0 dB"},
        {"a negative zero itself", gain, -0.0, "0.0 dB"},
        {"a negative number", gain, -0.06, "-0.1 dB"},
        {"a signed zero", signedGain, -0.04, "+0.0 dB"},
        {"a point's label at its value", tuna, 0, "auto"},
        {"another point", tuna, 220, "A2"},
        {"between the points", tuna, 221, "221 Hz"},
        {"an enumeration's label", comboModel(), 0.5, "Small combo (close mic)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(form::formatParameter(c.p, c.v), c.text);
    }
    // At most six significant digits, with an exponent from a million up, as printf's %g gives:
    // 123456789 becomes 1.23457e+08.
    EXPECT_EQ(form::numberText(0.1), "0.1");
    EXPECT_EQ(form::numberText(1e6), "1e+06");
    EXPECT_EQ(form::numberText(-2.5), "-2.5");
    EXPECT_EQ(form::numberText(123456789), "1.23457e+08");
    EXPECT_EQ(form::numberText(INFINITY), "inf");
}

// A value typed for a parameter, in the terms of its read-out.
TEST(ParameterMapping, TypedValuesInTheReadOutsTerms)
{
    const FormParameter decay = parameter(0.1, 10, [](FormParameter& p) {
        p.format = "%.1f s";
        p.logarithmic = true;
    });
    const FormParameter delay = parameter(0, 200, [](FormParameter& p) { p.format = "%.0f ms"; });
    const FormParameter freq = parameter(20, 20000, [](FormParameter& p) { p.format = "%.0f Hz"; });
    // The read-out shows the value times the scale, so typed numbers are divided by it: 30 means
    // 0.3, with or without the percent sign.
    const FormParameter mix = parameter(0, 1, [](FormParameter& p) {
        p.format = "%.0f %%";
        p.scale = 100;  // shown as a percentage
    });
    const FormParameter gain = parameter(-24, 24, [](FormParameter& p) { p.format = "%+.1f dB"; });
    const FormParameter bypass = parameter(0, 1, [](FormParameter& p) { p.toggled = true; });
    const FormParameter plain = parameter(0, 10);
    struct Case {
        const FormParameter& p;
        const char* typed;
        std::optional<double> value;
    };
    // A number without a unit is taken in the read-out's own. A prefixed unit is converted first
    // and clamped after: 0.5 MHz is 500000 Hz and ends at 20000. The prefix is case-sensitive, so
    // 100000 mHz is 100 Hz. Text for on, off and labels ignores case, and a number typed for an
    // enumeration goes to the nearest label. Infinity and overflow, such as 1e400, are refused,
    // not clamped.
    const Case cases[] = {
        {decay, "1.8 s", 1.8},
        {decay, "1.8", 1.8},
        {decay, " 1.8s ", 1.8},
        {decay, "2500 ms", 2.5},
        {decay, "2,5", 2.5},
        {decay, "+2.5", 2.5},
        {decay, "20 s", 10},  // as far as it goes
        {decay, "20 Hz", std::nullopt},
        {decay, "1.8 S", std::nullopt},  // another unit
        {decay, "fast", std::nullopt},
        {decay, "", std::nullopt},
        {decay, "inf", std::nullopt},
        {decay, "1e400", std::nullopt},
        {delay, "20 ms", 20},
        {delay, "0.05 s", 50},
        {delay, "20", 20},
        {freq, "2 kHz", 2000},
        {freq, "1.5k", std::nullopt},  // a prefix alone is no unit
        {freq, "0.5 MHz", 20000},
        {freq, "100000 mHz", 100},
        {mix, "30 %", 0.3},
        {mix, "30%", 0.3},
        {mix, "30", 0.3},
        {gain, "-3 dB", -3},
        {gain, "-3", -3},
        {gain, "3 B", std::nullopt},
        {bypass, "on", 1},
        {bypass, "OFF", 0},
        {bypass, "1", 1},
        {comboModel(), "small radio speaker", 0.33333333},
        {comboModel(), "0.4", 0.33333333},
        {plain, "4.5", 4.5},
        {plain, "4.5 s", std::nullopt},
    };
    for (const Case& c : cases) {
        const std::optional<double> v = form::typedValue(c.p, c.typed);
        // Asserted first, because the comparison below reads both values and may do so only when
        // both are there.
        ASSERT_EQ(v.has_value(), c.value.has_value()) << c.p.format << " \"" << c.typed << "\"";
        if (v) {
            EXPECT_NEAR(*v, *c.value, 1e-9) << c.p.format << " \"" << c.typed << "\"";
        }
    }
    EXPECT_EQ(form::unitOf(decay), "s");
    EXPECT_EQ(form::unitOf(mix), "%");
    EXPECT_EQ(form::unitOf(plain), "");
    // The unit is what follows the number's conversion, with doubled percent signs read as one.
    // The leading %% is literal text before the number and must not be taken for the conversion.
    EXPECT_EQ(form::unitOf(parameter(0, 1, [](FormParameter& p) { p.format = "%%%.1f%% wet"; })), "% wet");
}

// Steps along a slider: Step1 or Step10 of its mapping, made valid, over
// the logarithm and over an enumeration's labels too.
TEST(ParameterMapping, StepsAlongTheSlider)
{
    const FormParameter decay = parameter(0.1, 10, [](FormParameter& p) { p.logarithmic = true; });
    const FormParameter size = parameter(0, 100, [](FormParameter& p) { p.integer = true; });
    // A step adds to the logarithm and so multiplies the value: one Step1 is a factor of 100^0.01,
    // about 1.047, and one Step10 down is 100^-0.1, about 0.631. The sign of the count gives the
    // direction and the last argument selects Step10.
    EXPECT_NEAR(form::steppedValue(decay, 1, 1), std::pow(100.0, 0.01), 1e-6);
    EXPECT_NEAR(form::steppedValue(decay, 1, -1, true), std::pow(100.0, -0.1), 1e-6);
    EXPECT_EQ(form::steppedValue(size, 50, 1), 51);
    EXPECT_EQ(form::steppedValue(size, 50, 1, true), 60);
    // Steps stop at the ends: 99 and three steps gives 100, not 102.
    EXPECT_EQ(form::steppedValue(size, 99, 3), 100);
    EXPECT_EQ(form::steppedValue(size, 1, -3), 0);
    // mda Combo's models, a label a step in the order of their values.
    EXPECT_NEAR(form::steppedValue(comboModel(), 0.16666666, 1), 0.33333333, 1e-9);
    // The labels do not wrap round either; a step beyond the last one stays at 1.
    EXPECT_EQ(form::steppedValue(comboModel(), 0.16666666, -1), 0);
    EXPECT_EQ(form::steppedValue(comboModel(), 1, 1), 1);
}

// Each row of the bindable classes names a class of the catalogue and only
// members that class has, readable and settable as a binding uses them.
TEST(BindableClasses, EachRowNamesRealMembersOfItsClass)
{
    for (const form::BindableClass& c : form::bindableClasses()) {
        SCOPED_TRACE(std::string(c.cls));
        const host::ClassInfo* cls = TovraCtl::findClass(c.cls);
        ASSERT_NE(cls, nullptr);
        // A member the class does not have is left unset in its row and skipped; any that is set
        // must exist and be both readable and writable.
        for (const std::optional<host::DISPID>& id :
             {c.value, c.min, c.max, c.gran, c.step1, c.step10, c.readout, c.latch}) {
            if (!id) continue;
            const host::MemberInfo* m = host::findMember(*cls, *id);
            ASSERT_NE(m, nullptr) << *id;
            EXPECT_EQ(m->kind, host::MemberKind::GetPut) << m->name;
        }
        if (c.changeEvent) {
            EXPECT_NE(host::findEvent(*cls, c.changeEvent), nullptr);
        }
        // This holds in both directions: a slider row needs all five range members, and a row that
        // has all five must be bound as a slider.
        EXPECT_EQ(c.as == form::BoundAs::Slider, c.min && c.max && c.gran && c.step1 && c.step10);
        // Compares addresses, so the lookup must return the very row in the table. A second row
        // with the same class name would fail here.
        EXPECT_EQ(form::bindableClass(c.cls), &c);
    }
    EXPECT_EQ(form::bindableClass("Gradient1"), nullptr);
    // Pins the wording and the order of the names, so adding a bindable class means changing this
    // text too.
    EXPECT_EQ(form::bindableList(), "DSPSlider1, Slider1, Label1 and a latching Button1");
    const form::BindableClass& dsp = *form::bindableClass("DSPSlider1");
    // A binding writes the slider's ValueText but leaves its Caption alone.
    EXPECT_TRUE(form::bindingSets(dsp, TovraCtl::DSPSlider1Ids::ValueText));
    EXPECT_FALSE(form::bindingSets(dsp, TovraCtl::DSPSlider1Ids::Caption));
}

}  // namespace
