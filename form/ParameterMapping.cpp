/*
 * Fits a parameter's values onto the controls that show them, and turns what the user steps or
 * types back into values. Two tables drive it: Bindable tells which members of a control class to
 * set, and Kinds, tried in order, tells how a value becomes a slider's place and back. putRange
 * and putValue write through these tables into a control. steppedValue goes from value to place,
 * moves there and comes back, while typedValue parses text. Values coming in are brought to ones
 * the parameter can take, mostly by validValue, before they are returned.
 */
#include "form/ParameterMapping.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <numeric>
#include <vector>

#include "ctl/TovraCtl.h"
#include "host/runtime/UserControl.h"
#include "host/value/Error.h"

namespace form {

using host::Variant;

// ---- The classes that can be bound ------------------------------------------------------

namespace {

namespace dsp = TovraCtl::DSPSlider1Ids;
namespace slider = TovraCtl::Slider1Ids;
namespace button = TovraCtl::Button1Ids;
namespace label = TovraCtl::Label1Ids;

// A member left out of a row stays empty, which put() skips and bindingSets() never matches. The
// order of the rows is the order in which bindableList() names them.
const BindableClass Bindable[] = {
    {.cls = "DSPSlider1",
     .as = BoundAs::Slider,
     .value = dsp::Value,
     .min = dsp::Min,
     .max = dsp::Max,
     .gran = dsp::Gran,
     .step1 = dsp::Step1,
     .step10 = dsp::Step10,
     .readout = dsp::ValueText,
     .changeEvent = dsp::UpdateValue,
     .keys = "+-"},
    {.cls = "Slider1",
     .as = BoundAs::Slider,
     .value = slider::Value,
     .min = slider::Min,
     .max = slider::Max,
     .gran = slider::Gran,
     .step1 = slider::Step1,
     .step10 = slider::Step10,
     .changeEvent = slider::UpdateValue,
     .keys = "+-"},
    {.cls = "Label1", .as = BoundAs::Label, .readout = label::Caption},
    {.cls = "Button1",
     .as = BoundAs::Toggle,
     .value = button::Down,
     .latch = button::ToggleFlag,
     .changeEvent = button::Click,
     .resets = true,
     .keys = "\r\x14"},  // Return, and Ctrl+T
};

}  // namespace

std::span<const BindableClass> bindableClasses() { return Bindable; }

const BindableClass* bindableClass(std::string_view cls)
{
    for (const BindableClass& c : Bindable)
        if (c.cls == cls) return &c;
    return nullptr;
}

// Matches by address in TovraCtl's own table first, so a class of another library that has the
// same name is not bindable.
const BindableClass* bindableClass(const host::ClassInfo& cls)
{
    for (const host::ClassInfo* c : TovraCtl::classes())
        if (c == &cls) return bindableClass(cls.name);
    return nullptr;
}

// Covers the members that putRange and putValue write; the latch and the change event are not
// among them.
bool bindingSets(const BindableClass& c, host::DISPID member)
{
    for (const std::optional<host::DISPID>& id : {c.value, c.min, c.max, c.gran, c.step1, c.step10, c.readout})
        if (id == member) return true;
    return false;
}

// Gives "DSPSlider1, Slider1, Label1 and a latching Button1".
std::string bindableList()
{
    std::string out;
    for (size_t i = 0; i < std::size(Bindable); ++i) {
        out += i == 0 ? "" : i + 1 == std::size(Bindable) ? " and " : ", ";
        out += std::string(Bindable[i].latch ? "a latching " : "") + std::string(Bindable[i].cls);
    }
    return out;
}

bool actsOnKey(std::string_view cls, int16_t keyAscii)
{
    const BindableClass* c = bindableClass(cls);
    // A class that is not bindable counts as acting on any key. The range is checked before the
    // cast because 299 would narrow to 43, which is '+'.
    return !c || (keyAscii > 0 && keyAscii < 256 && c->keys.find(char(keyAscii)) != std::string_view::npos);
}

// ---- Where a parameter's values lie on a slider -----------------------------------------

namespace {

// Slider numbers are put as Singles, which hold every whole number up to 2^24 but skip some
// beyond; more steps than that from zero would make neighbouring places fall together. The other
// two limits keep the ends, and the inverse of the step, well inside a Single's range.
constexpr double FarthestEnd = 1e30, FinestStep = 1e-30, MostSteps = 16777216;  // 2^24

// Whether a slider holds lo..hi with a grid of `step` as they are.
bool fits(double lo, double hi, double step)
{
    // The steps are counted from zero to the farther end, not across the range, since a Single's
    // precision depends on the size of the number: 1000000 to 1000001 in steps of 0.001 needs 1e9
    // and does not fit.
    const double far = std::max(std::fabs(lo), std::fabs(hi));
    return std::isfinite(far) && far <= FarthestEnd && std::isfinite(step) && step >= FinestStep &&
           far / step <= MostSteps;
}

bool overLogarithm(const FormParameter& p) { return p.logarithmic && p.minimum > 0; }

// The power of ten at or below a thousandth of the span: from 1000 to 10000 steps.
int linearExponent(double span) { return int(std::floor(std::log10(span / 1000) + 1e-9)); }
// A span of 10 gives a step of 0.01 and 1000 steps; a span of 50 also gives 0.01, and 5000 steps.
// The 1e-9 in the exponent keeps a logarithm that lands just under a whole number from dropping a
// power of ten. NAN for an empty or infinite span makes fits() refuse it.
double linearStep(double span) { return std::isfinite(span) && span > 0 ? std::pow(10.0, linearExponent(span)) : NAN; }

// The round number (1, 2 or 5 times a power of ten) nearest to x > 0.
double roundStep(double x)
{
    // The limits are the geometric means of neighbouring steps, so nearest is meant by ratio: 0.07
    // has m = 7, below √50 ≈ 7.07, and gives 0.05, while 0.08 gives 0.1.
    const double ten = std::pow(10.0, std::floor(std::log10(x)));
    const double m = x / ten;
    return (m < std::sqrt(2.0) ? 1 : m < std::sqrt(10.0) ? 2 : m < std::sqrt(50.0) ? 5 : 10) * ten;
}

// A Single's value as the shortest decimal that reads back to it (0.3, not
// 0.30000001192092896), so that a value set at a slider is the one it shows.
double shortestOf(double place)
{
    const float f = float(place);
    // A place that is not exactly a Single did not come from a slider as it is, and keeps its full
    // precision.
    if (!std::isfinite(f) || double(f) != place) return place;
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, f);
    double d = place;
    std::from_chars(text, written.ptr, d);
    return d;
}

// ---- toggle

bool takesToggle(const FormParameter& p) { return p.toggled; }
SliderRange toggleRange(const FormParameter&) { return {0, 1, 1, 1, 1}; }
// The midpoint itself counts as on: over 0 to 10, 5 gives 1 and 4.9 gives 0.
double toggleTo(const FormParameter& p, double v) { return v >= midpoint(p.minimum, p.maximum) ? 1 : 0; }
double toggleFrom(const FormParameter& p, double place) { return place >= 0.5 ? p.maximum : p.minimum; }

// ---- index

const ParameterLabel& nearestLabel(const FormParameter& p, double v)
{
    // Needs at least one label. On a tie the label listed first stays, as only a strictly nearer
    // one replaces it.
    const ParameterLabel* best = &p.labels.front();
    for (const ParameterLabel& l : p.labels)
        if (std::fabs(l.value - v) < std::fabs(best->value - v)) best = &l;
    return *best;
}

bool takesIndex(const FormParameter& p) { return !p.labels.empty(); }
SliderRange indexRange(const FormParameter& p)
{
    // The slider runs over ranks, not values: 41 labels give 0 to 40 with a large step of 4. With
    // 5 labels a tenth rounds to 0, so the step is held at 1.
    const double last = double(p.labels.size() - 1);
    return {0, float(last), 1, 1, float(std::max(1.0, std::round(last / 10)))};
}
// The place of the nearest label among the labels in the order of their values.
double indexTo(const FormParameter& p, double v)
{
    // Labels may be listed in any order, so the place is the count of smaller values. With labels
    // at 10, 0 and 5, the value 6 is nearest to 5, which has one label below it: place 1. Labels
    // of equal value share the lowest of their places.
    const double at = nearestLabel(p, v).value;
    return double(
        std::count_if(p.labels.begin(), p.labels.end(), [at](const ParameterLabel& l) { return l.value < at; }));
}
double indexFrom(const FormParameter& p, double place)
{
    // Sorted the same way as indexTo() counts, so that place 1 of the labels 10, 0 and 5 leads
    // back to 5.
    std::vector<double> values;
    values.reserve(p.labels.size());
    for (const ParameterLabel& l : p.labels) values.push_back(l.value);
    std::sort(values.begin(), values.end());
    const double rank = std::isfinite(place) ? std::clamp(std::round(place), 0.0, double(values.size() - 1)) : 0;
    return values[size_t(rank)];
}

// ---- logarithmic

double logSpan(const FormParameter& p) { return std::log(p.maximum) - std::log(p.minimum); }
bool takesLogarithmic(const FormParameter& p)
{
    // Fits a grid of 10000 steps over the logarithms. 20 to 20000 passes; 1000000 to 1000001 spans
    // only about 1e-6 at a logarithm near 13.8, needs over 1e11 steps from zero, and is left to a
    // later kind.
    return overLogarithm(p) && fits(std::log(p.minimum), std::log(p.maximum), logSpan(p) / 10000);
}
SliderRange logarithmicRange(const FormParameter& p)
{
    // The slider holds natural logarithms, so equal steps multiply the value by equal factors.
    // From 20 to 20000 the span is about 6.91, and a small step of 0.069 raises the value by some
    // 7 per cent.
    const double span = logSpan(p);
    return {float(std::log(p.minimum)), float(std::log(p.maximum)), float(10000 / span), float(span / 100),
            float(span / 10)};
}
double logarithmicTo(const FormParameter&, double v) { return std::log(v); }
double logarithmicFrom(const FormParameter&, double place) { return std::exp(place); }

// ---- integer

bool takesInteger(const FormParameter& p) { return p.integer && fits(p.minimum, p.maximum, 1); }
SliderRange integerRange(const FormParameter& p)
{
    // The large step is a tenth of the range in whole numbers, at least 1: 0 to 127 gives 13, 0 to
    // 3 gives 1.
    return {float(p.minimum), float(p.maximum), 1, 1, float(std::max(1.0, std::round((p.maximum - p.minimum) / 10)))};
}

// ---- linear

bool takesLinear(const FormParameter& p)
{
    // An integer or logarithmic parameter that its own kind refused is not taken here either, and
    // falls to the normalised kind.
    return !p.integer && !p.logarithmic && fits(p.minimum, p.maximum, linearStep(p.maximum - p.minimum));
}
SliderRange linearRange(const FormParameter& p)
{
    // gran is the number of grid steps in one unit, the inverse of linearStep(). For 0 to 10 it is
    // 100, with a small step of 0.1 and a large one of 1.
    const double span = p.maximum - p.minimum, key = roundStep(span / 100);
    return {float(p.minimum), float(p.maximum), float(std::pow(10.0, -linearExponent(span))), float(key),
            float(key * 10)};
}
double same(const FormParameter&, double v) { return v; }
double linearFrom(const FormParameter&, double place) { return shortestOf(place); }

// ---- normalised: the place from 0 to 1 over the value, or its logarithm

double scaleOf(const FormParameter& p, double v) { return overLogarithm(p) ? std::log(v) : v; }
bool takesAny(const FormParameter&) { return true; }
SliderRange normalisedRange(const FormParameter&) { return {0, 1, 10000, 0.01f, 0.1f}; }
double normalisedTo(const FormParameter& p, double v)
{
    // Halves first: neither difference can overflow.
    const double lo = scaleOf(p, p.minimum) / 2, hi = scaleOf(p, p.maximum) / 2, x = scaleOf(p, v) / 2;
    // Written as a negation so that a NaN end, like a range without width, gives 0 instead of a
    // division that has no answer.
    if (!(hi > lo)) return 0;
    return std::clamp((x - lo) / (hi - lo), 0.0, 1.0);
}
double normalisedFrom(const FormParameter& p, double place)
{
    // A place that is not finite is read as 0, the parameter's minimum.
    const double t = std::isfinite(place) ? std::clamp(place, 0.0, 1.0) : 0;
    const double x = t * scaleOf(p, p.maximum) + (1 - t) * scaleOf(p, p.minimum);  // between the two: no overflow
    return overLogarithm(p) ? std::exp(x) : x;
}

// The order decides, because several kinds may take the same parameter: a toggled one with labels
// is a toggle, and an integer one with labels goes by index. The last row takes whatever remains,
// so it has to stay last.
const MappingKind Kinds[] = {
    {"toggle", takesToggle, toggleRange, toggleTo, toggleFrom},
    {"index", takesIndex, indexRange, indexTo, indexFrom},
    {"logarithmic", takesLogarithmic, logarithmicRange, logarithmicTo, logarithmicFrom},
    {"integer", takesInteger, integerRange, same, same},
    {"linear", takesLinear, linearRange, same, linearFrom},
    {"normalised", takesAny, normalisedRange, normalisedTo, normalisedFrom},
};

}  // namespace

std::span<const MappingKind> mappingKinds() { return Kinds; }

const MappingKind& mappingOf(const FormParameter& p)
{
    for (const MappingKind& k : Kinds)
        if (k.takes(p)) return k;
    // Not reached while the last kind takes everything; the function needs a value to return here.
    return Kinds[std::size(Kinds) - 1];
}

// ---- Values -------------------------------------------------------------------------------

double midpoint(double a, double b) { return std::midpoint(a, b); }

double validValue(const FormParameter& p, double v)
{
    // std::clamp requires minimum <= maximum. The cases below run in the order of Kinds, toggle
    // before labels before integer, so a value is settled by the same rule that places it on the
    // slider.
    v = std::clamp(v, p.minimum, p.maximum);
    if (p.toggled) return v >= midpoint(p.minimum, p.maximum) ? p.maximum : p.minimum;
    if (!p.labels.empty()) return nearestLabel(p, v).value;
    if (p.integer) {
        // Whole numbers within the range, so rounding cannot leave it: over 0.5 to 3.7 the value
        // 3.7 rounds to 4 and is brought back to 3. Where no whole number lies between the ends,
        // as from 0.2 to 0.8, the value stays as clamped.
        const double lo = std::ceil(p.minimum), hi = std::floor(p.maximum);
        if (lo <= hi) v = std::clamp(std::round(v), lo, hi);
    }
    return v;
}

std::optional<double> valueFromOutside(const FormParameter& p, double v)
{
    if (std::isnan(v)) return std::nullopt;
    // An output may report an infinite value, which is shown as the end on its side; for an input
    // it is refused, as NaN is for both.
    if (std::isinf(v)) {
        if (!p.output) return std::nullopt;
        v = v < 0 ? p.minimum : p.maximum;
    }
    return validValue(p, v);
}

// ---- What the user does around a slider ---------------------------------------------------

double steppedValue(const FormParameter& p, double value, double steps, bool large)
{
    const MappingKind& kind = mappingOf(p);
    const SliderRange r = kind.range(p);
    const double step = large ? r.step10 : r.step1;
    const double lo = std::min(r.min, r.max), hi = std::max(r.min, r.max);
    // Moves on the slider's scale, so a step multiplies where the mapping is logarithmic and goes
    // to the next label where it is by index. An integer parameter of 0 to 127 at 120 goes one
    // large step to 133, which is clamped to 127.
    const double place = std::clamp(kind.toSlider(p, value) + steps * step, lo, hi);
    return validValue(p, kind.fromSlider(p, place));
}

// Reads the unit from the text after the number's conversion: "%.1f ms" gives "ms" and "%.0f %%"
// gives "%". A format without a conversion gives an empty unit.
std::string unitOf(const FormParameter& p)
{
    const std::string_view f = p.format;
    size_t at = 0;
    // Past the one conversion: its flags, width and precision, and its letter.
    for (; at < f.size(); ++at) {
        if (f[at] != '%') continue;
        // A doubled percent sign is literal text, so both characters are passed over and the
        // search goes on.
        if (at + 1 < f.size() && f[at + 1] == '%') {
            ++at;
            continue;
        }
        at = f.find_first_of("fFeEgGdi", at);
        break;
    }
    if (at >= f.size()) return {};
    std::string unit;
    for (size_t i = at + 1; i < f.size(); ++i) {
        unit += f[i];
        if (f[i] == '%' && i + 1 < f.size() && f[i + 1] == '%') ++i;
    }
    const size_t first = unit.find_first_not_of(' '), last = unit.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : unit.substr(first, last - first + 1);
}

namespace {

// The cast matters: std::isspace is undefined for negative values, which the bytes of a non-ASCII
// character have where char is signed.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool sameWord(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// The prefixes a unit may take, and what each multiplies by.
struct Prefix {
    std::string_view text;
    double factor;
};
// Compared with their case, since m and M differ by a factor of 1e9. Micro has two spellings, the
// letter u and its own sign.
constexpr Prefix Prefixes[] = {{"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6}, {"\u00B5", 1e-6},
                               {"m", 1e-3},  {"k", 1e3},  {"M", 1e6},  {"G", 1e9}};

// What `prefix` multiplies by (1 for none); 0 where it is no prefix.
double prefixFactor(std::string_view prefix)
{
    if (prefix.empty()) return 1;
    for (const Prefix& x : Prefixes)
        if (x.text == prefix) return x.factor;
    return 0;
}

// How many of the read-out's units `typed` is of: 1 for none or the unit
// itself, else the typed prefix over the unit's own ("ms" typed for "s":
// 0.001); 0 where `typed` is another unit.
double unitFactor(std::string_view typed, std::string_view unit)
{
    if (typed.empty() || typed == unit) return 1;
    if (unit.empty()) return 0;
    // The unit as it is, and without a prefix of its own ("ms": "s" at 0.001).
    struct Base {
        std::string_view text;
        double factor;
    };
    // With "ms" as the unit the bases are "ms" at 1 and "s" at 0.001. Typed "s" then gives 1 /
    // 0.001 = 1000, and typed "us" gives 1e-6 / 1e-3 = 0.001. The size test keeps a unit that is
    // just a prefix letter, such as "m", from leaving an empty base.
    std::vector<Base> bases{{unit, 1}};
    for (const Prefix& x : Prefixes)
        if (unit.size() > x.text.size() && unit.starts_with(x.text))
            bases.push_back({unit.substr(x.text.size()), x.factor});
    for (const Base& b : bases)
        if (typed.size() >= b.text.size() && typed.ends_with(b.text))
            if (const double f = prefixFactor(typed.substr(0, typed.size() - b.text.size()))) return f / b.factor;
    return 0;
}

}  // namespace

std::optional<double> typedValue(const FormParameter& p, std::string_view text)
{
    const std::string_view t = trimmed(text);
    if (t.empty()) return std::nullopt;
    // Label texts come before numbers, so a label such as "2x" is found by its name and not read
    // as 2 with an unknown unit.
    for (const std::vector<ParameterLabel>* list : {&p.labels, &p.points})
        for (const ParameterLabel& l : *list)
            if (sameWord(trimmed(l.label), t)) return validValue(p, l.value);
    if (p.toggled && (sameWord(t, "on") || sameWord(t, "off"))) return sameWord(t, "on") ? p.maximum : p.minimum;
    // std::from_chars accepts a minus sign but no leading plus, so the plus is dropped first.
    std::string number(t.substr(t.starts_with('+') ? 1 : 0));
    // A comma is the decimal sign only where there is no point: "2,5" is 2.5. In "1,000.5" the
    // number ends at the comma, the rest is no known unit, and the text is refused.
    if (number.find('.') == std::string::npos)
        if (const size_t comma = number.find(','); comma != std::string::npos) number[comma] = '.';
    double v = 0;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), v);
    // std::from_chars also reads "inf" and "nan", which the second test turns away.
    if (error != std::errc() || !std::isfinite(v)) return std::nullopt;
    const double factor = unitFactor(trimmed(std::string_view(end, number.data() + number.size())), unitOf(p));
    if (factor == 0 || p.scale == 0) return std::nullopt;
    // The typed number is in the read-out's units, which are scale times the value. With a scale
    // of 1000 and the unit "ms", "2 s" becomes 2 * 1000 / 1000 = 2.
    const double value = v * factor / p.scale;
    if (!std::isfinite(value)) return std::nullopt;
    return validValue(p, value);
}

// ---- The sample rate ---------------------------------------------------------------------

bool usableSampleRate(double rate) { return std::isfinite(rate) && rate >= 1 && rate <= 1e7; }

FormParameter atSampleRate(FormParameter p, double rate)
{
    if (!p.sampleRate) return p;
    // Such a parameter holds fractions of the sample rate: 0 to 0.5 at 48000 becomes 0 to 24000.
    // Labels and points are scaled with the range, or they would no longer match its values. The
    // parameter is a copy, so the caller's keeps its fractions.
    for (double* v : {&p.minimum, &p.maximum, &p.defaultValue, &p.value}) *v *= rate;
    for (std::vector<ParameterLabel>* list : {&p.labels, &p.points})
        for (ParameterLabel& l : *list) l.value *= rate;
    return p;
}

FormParameter fromSampleRate(FormParameter p, double rate)
{
    if (!p.sampleRate) return p;
    // Undoes atSampleRate() when given the same rate, which must not be 0; usableSampleRate()
    // admits none below 1.
    for (double* v : {&p.minimum, &p.maximum, &p.defaultValue, &p.value}) *v /= rate;
    for (std::vector<ParameterLabel>* list : {&p.labels, &p.points})
        for (ParameterLabel& l : *list) l.value /= rate;
    return p;
}

// ---- Numbers ------------------------------------------------------------------------------

std::string numberText(double v)
{
    char text[32];
    // Six significant digits whatever the locale: 0.1 + 0.2 gives "0.3" and 1234567 gives
    // "1.23457e+06".
    const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    return std::string(text, written.ptr);
}

// ---- Into a bound control -----------------------------------------------------------------

namespace {

// A put of ours. The values are valid ones, so a control refusing one is a
// control's own limit: the control keeps its value.
void put(host::UserControl& c, const std::optional<host::DISPID>& id, const Variant& v)
{
    // An empty id means that the class has no such member, so callers can put every member without
    // asking first.
    if (!id) return;
    try {
        host::invoke(c, *id, host::InvokeKind::Put, v);
    } catch (const host::Error&) {
    }
}

}  // namespace

void putRange(host::UserControl& control, const BindableClass& c, const FormParameter& p)
{
    if (c.as != BoundAs::Slider) return;
    // The same mapping that putValue() picks, so the range and the place set within it agree. Each
    // put stands alone: a refused one does not stop those after it.
    const SliderRange r = mappingOf(p).range(p);
    put(control, c.min, Variant::Single(r.min));
    put(control, c.max, Variant::Single(r.max));
    put(control, c.gran, Variant::Single(r.gran));
    put(control, c.step1, Variant::Single(r.step1));
    put(control, c.step10, Variant::Single(r.step10));
}

void putValue(host::UserControl& control, const BindableClass& c, const FormParameter& p, double value)
{
    switch (c.as) {
    case BoundAs::Slider: put(control, c.value, Variant::Single(float(mappingOf(p).toSlider(p, value)))); break;
    // A toggle is down only at the maximum itself, so the value should have been through
    // validValue(), which gives one of the two ends.
    case BoundAs::Toggle: put(control, c.value, Variant::Boolean(value >= p.maximum)); break;
    case BoundAs::Label: break;
    }
    // The text is made from the value, not from the slider's place, which may be a logarithm or a
    // rank. For a label this is the one thing set; a class without a read-out skips it.
    put(control, c.readout, Variant::String(formatParameter(p, value)));
}

}  // namespace form
