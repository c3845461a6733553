#include "form/Bindings.h"

#include <algorithm>
#include <cmath>

#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "host/value/Error.h"

namespace form {

using host::InvokeKind;
using host::UserControl;
using host::Variant;
namespace slider = TovraCtl::Slider1Ids;
namespace dsp = TovraCtl::DSPSlider1Ids;
namespace button = TovraCtl::Button1Ids;
namespace label = TovraCtl::Label1Ids;

namespace {

// The slider's place of a value, and back.
double place(const FormParameter& p, double v) { return p.logarithmic ? std::log(v) : v; }
double unplace(const FormParameter& p, double s) { return p.logarithmic ? std::exp(s) : s; }

// A put of ours. The values are valid ones, so a control refusing one is a
// control's own limit (a grid that overflows): the control keeps its value.
void put(UserControl& c, host::DISPID id, const Variant& v)
{
    try {
        host::invoke(c, id, InvokeKind::Put, v);
    } catch (const host::Error&) {
    }
}

Variant get(UserControl& c, host::DISPID id) { return host::invoke(c, id, InvokeKind::Get); }

}  // namespace

double Bindings::valid(const FormParameter& p, double v)
{
    v = std::clamp(v, p.minimum, p.maximum);
    if (p.toggled) return v >= (p.minimum + p.maximum) / 2 ? p.maximum : p.minimum;
    if (!p.labels.empty()) {
        const ParameterLabel* best = &p.labels.front();
        for (const ParameterLabel& l : p.labels)
            if (std::fabs(l.value - v) < std::fabs(best->value - v)) best = &l;
        return best->value;
    }
    if (p.integer) v = std::clamp(std::round(v), std::ceil(p.minimum), std::floor(p.maximum));
    return v;
}

Bindings::Bindings(Form& form, const FormDescription& d) : parameters_(d.parameters), touched_(d.parameters.size())
{
    for (const FormControl& fc : d.controls) {
        if (fc.parameter.empty() && fc.action.empty()) continue;
        controlBindings_.emplace_back(fc.name, fc.action.empty() ? fc.parameter : "!" + fc.action);
        UserControl* c = form.find(fc.name);
        if (!c) continue;
        if (fc.action == "reset") {
            c->connect(button::Click, [this] {
                if (!applying_) reset();
            });
        } else if (const std::optional<size_t> p = find(fc.parameter)) {
            bind(*c, *p, fc);
        }
    }
    for (size_t i = 0; i < parameters_.size(); ++i) apply(i);
}

std::optional<size_t> Bindings::find(std::string_view symbol) const
{
    for (size_t i = 0; i < parameters_.size(); ++i)
        if (parameters_[i].symbol == symbol) return i;
    return std::nullopt;
}

std::string Bindings::readout(size_t index) const
{
    const FormParameter& p = parameters_.at(index);
    return formatParameter(p, p.value);
}

void Bindings::bind(UserControl& c, size_t parameter, const FormControl& fc)
{
    const std::string_view cls = fc.cls->name;
    const Bound::Kind kind = cls == "DSPSlider1" ? Bound::DSPSlider
                             : cls == "Slider1"  ? Bound::Slider
                             : cls == "Button1"  ? Bound::Toggle
                                                 : Bound::Label;
    const size_t index = bound_.size();
    bound_.push_back({&c, parameter, kind});
    configure(bound_.back());
    if (kind == Bound::Slider || kind == Bound::DSPSlider)
        c.connect(slider::UpdateValue, [this, index] { fromControl(index); });
    else if (kind == Bound::Toggle)
        c.connect(button::Click, [this, index] { fromControl(index); });
}

// A slider's range is the parameter's, over the logarithm where it is
// logarithmic; a logarithmic one gets a fine grid and keys stepping a
// hundredth and a tenth of the way, an integer one whole steps.
void Bindings::configure(const Bound& b)
{
    if (b.kind != Bound::Slider && b.kind != Bound::DSPSlider) return;
    const FormParameter& p = parameters_[b.parameter];
    const bool dspSlider = b.kind == Bound::DSPSlider;
    const double lo = place(p, p.minimum), hi = place(p, p.maximum), span = hi - lo;
    applying_ = true;
    put(*b.control, dspSlider ? dsp::Min : slider::Min, Variant::Single(float(lo)));
    put(*b.control, dspSlider ? dsp::Max : slider::Max, Variant::Single(float(hi)));
    if (p.logarithmic) {
        put(*b.control, dspSlider ? dsp::Gran : slider::Gran, Variant::Single(float(10000 / span)));
        put(*b.control, dspSlider ? dsp::Step1 : slider::Step1, Variant::Single(float(span / 100)));
        put(*b.control, dspSlider ? dsp::Step10 : slider::Step10, Variant::Single(float(span / 10)));
    } else if (p.integer || p.toggled) {
        put(*b.control, dspSlider ? dsp::Gran : slider::Gran, Variant::Single(1));
        put(*b.control, dspSlider ? dsp::Step1 : slider::Step1, Variant::Single(1));
        put(*b.control, dspSlider ? dsp::Step10 : slider::Step10,
            Variant::Single(float(std::max(1.0, std::round(span / 10)))));
    }
    applying_ = false;
}

void Bindings::apply(size_t index)
{
    const FormParameter& p = parameters_[index];
    const bool was = applying_;
    applying_ = true;
    for (Bound& b : bound_) {
        if (b.parameter != index) continue;
        switch (b.kind) {
        case Bound::Slider:
        case Bound::DSPSlider: {
            const host::DISPID value = b.kind == Bound::DSPSlider ? dsp::Value : slider::Value;
            put(*b.control, value, Variant::Single(float(place(p, p.value))));
            try {
                b.lastPut = get(*b.control, value).toSingle();
            } catch (const host::Error&) {
            }
            if (b.kind == Bound::DSPSlider)
                put(*b.control, dsp::ValueText, Variant::String(formatParameter(p, p.value)));
            break;
        }
        case Bound::Toggle: put(*b.control, button::Down, Variant::Boolean(p.value >= p.maximum)); break;
        case Bound::Label: put(*b.control, label::Caption, Variant::String(formatParameter(p, p.value))); break;
        }
    }
    applying_ = was;
}

void Bindings::fromControl(size_t bound)
{
    if (applying_) return;
    const Bound& b = bound_[bound];
    FormParameter& p = parameters_[b.parameter];
    double v;
    try {
        if (b.kind == Bound::Toggle) {
            v = get(*b.control, button::Down).toBoolean() ? p.maximum : p.minimum;
        } else {
            const float s = get(*b.control, b.kind == Bound::DSPSlider ? dsp::Value : slider::Value).toSingle();
            // The slider still where our last put left it: nothing moved.
            if (s == b.lastPut) return;
            v = unplace(p, s);
        }
    } catch (const host::Error&) {
        return;
    }
    if (std::isfinite(v) && !p.output) {
        v = valid(p, v);
        if (v != p.value) {
            p.value = v;
            report(b.parameter);
        }
    }
    apply(b.parameter);  // snapped values, read-outs and the other controls bound to it
}

void Bindings::report(size_t index)
{
    if (gesture_ && !touched_[index]) {
        touched_[index] = true;
        if (touch) touch(index, true);
    }
    if (changed) changed(index, parameters_[index].value);
}

bool Bindings::set(size_t index, double value)
{
    if (index >= parameters_.size() || !std::isfinite(value)) return false;
    FormParameter& p = parameters_[index];
    p.value = valid(p, value);
    apply(index);
    return true;
}

void Bindings::reset()
{
    for (size_t i = 0; i < parameters_.size(); ++i) {
        FormParameter& p = parameters_[i];
        if (p.output) continue;
        const double d = valid(p, p.defaultValue);
        if (d != p.value) {
            p.value = d;
            report(i);
        }
        apply(i);
    }
}

void Bindings::beginGesture() { gesture_ = true; }

void Bindings::endGesture()
{
    gesture_ = false;
    for (size_t i = 0; i < touched_.size(); ++i)
        if (touched_[i]) {
            touched_[i] = false;
            if (touch) touch(i, false);
        }
}

void Bindings::saveInto(FormDescription& d) const
{
    d.parameters = parameters_;
    for (FormControl& c : d.controls)
        for (const auto& [name, what] : controlBindings_)
            if (host::equalsIgnoringCase(name, c.name)) {
                if (what.starts_with("!"))
                    c.action = what.substr(1);
                else
                    c.parameter = what;
            }
}

}  // namespace form
