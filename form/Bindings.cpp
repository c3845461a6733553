/*
 * Keeps a form's parameters and the controls bound to them in step, in both directions. A
 * control's event reaches fromControl, which turns the control's value into a parameter value,
 * stores and reports it, then calls apply to write the result into every control bound to that
 * parameter. Values from outside enter through set and take the same last step without the report.
 * The flag applying_ is up during these puts, so the events they raise are not taken for the
 * user's.
 */
#include "form/Bindings.h"

#include <algorithm>
#include <cmath>

#include "form/Form.h"
#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"

namespace form {

using host::InvokeKind;
using host::UserControl;
using host::Variant;

namespace {

Variant get(UserControl& c, host::DISPID id) { return host::invoke(c, id, InvokeKind::Get); }

}  // namespace

Bindings::Bindings(Form& form, const FormDescription& d)
    : declared_(d.parameters), parameters_(d.parameters), touched_(d.parameters.size())
{
    // declared_ keeps the form's own units; only this copy is converted, and both share the same
    // indices.
    for (FormParameter& p : parameters_) p = atSampleRate(p, rate_);
    for (const FormControl& fc : d.controls) {
        if (fc.parameter.empty() && fc.action.empty()) continue;
        // Recorded even if the control is not found or its class cannot be bound, so that saveInto
        // can still write the binding back. A leading "!" marks an action.
        controlBindings_.emplace_back(fc.name, fc.action.empty() ? fc.parameter : "!" + fc.action);
        UserControl* c = form.find(fc.name);
        const BindableClass* cls = bindableClass(*fc.cls);
        if (!c || !cls) continue;
        if (fc.action == "reset") {
            c->connect(cls->changeEvent, [this] {
                if (!applying_) reset();
            });
        } else if (const std::optional<size_t> p = find(fc.parameter)) {
            bind(*c, *p, *cls);
        }
    }
    // bind has only set the ranges; the values go in once all controls are bound.
    for (size_t i = 0; i < parameters_.size(); ++i) apply(i);
}

std::optional<size_t> Bindings::find(std::string_view symbol) const
{
    for (size_t i = 0; i < parameters_.size(); ++i)
        if (parameters_[i].symbol == symbol) return i;
    return std::nullopt;
}

std::optional<size_t> Bindings::parameterOf(const UserControl& control) const
{
    const auto it = parameterOf_.find(&control);
    return it == parameterOf_.end() ? std::nullopt : std::optional<size_t>(it->second);
}

std::string Bindings::readout(size_t index) const
{
    const FormParameter& p = parameters_.at(index);
    return formatParameter(p, p.value);
}

void Bindings::bind(UserControl& c, size_t parameter, const BindableClass& cls)
{
    // The handler captures an index, not a pointer, because bound_ may reallocate as it grows.
    const size_t index = bound_.size();
    bound_.push_back({&c, parameter, &cls});
    parameterOf_.emplace(&c, parameter);
    if (cls.as == BoundAs::Slider) sliders_.emplace(&c, parameter);
    configure(bound_.back());
    if (cls.changeEvent) c.connect(cls.changeEvent, [this, index] { fromControl(index); });
}

void Bindings::configure(const Bound& b)
{
    // The earlier state is restored rather than false, so a nested call does not lower the flag
    // for the put around it.
    const bool was = applying_;
    applying_ = true;
    putRange(*b.control, *b.cls, parameters_[b.parameter]);
    applying_ = was;
}

void Bindings::apply(size_t index)
{
    const FormParameter& p = parameters_[index];
    const bool was = applying_;
    applying_ = true;
    for (Bound& b : bound_) {
        if (b.parameter != index) continue;
        putValue(*b.control, *b.cls, p, p.value);
        if (b.cls->as == BoundAs::Slider) {
            try {
                // Read back because the control may hold a rounded value; fromControl compares
                // with exactly this.
                b.lastPut = get(*b.control, *b.cls->value).toSingle();
            } catch (const host::Error&) {
            }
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
        if (b.cls->as == BoundAs::Toggle) {
            v = get(*b.control, *b.cls->value).toBoolean() ? p.maximum : p.minimum;
        } else {
            // Without this test, a place rounded to float could convert back to a slightly
            // different parameter and be reported as a change.
            const float s = get(*b.control, *b.cls->value).toSingle();
            // The slider still where our last put left it: nothing moved.
            if (s == b.lastPut) return;
            v = mappingOf(p).fromSlider(p, s);
        }
    } catch (const host::Error&) {
        return;
    }
    // An output or a non-finite value skips the store, but the apply below still puts the control
    // back.
    if (std::isfinite(v) && !p.output) {
        v = validValue(p, v);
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
        // Marked before the signal, so one gesture sends a single start for each parameter.
        touched_[index] = true;
        touch(index, true);
    }
    changed(index, parameters_[index].value);
}

bool Bindings::set(size_t index, double value)
{
    if (index >= parameters_.size()) return false;
    FormParameter& p = parameters_[index];
    const std::optional<double> v = valueFromOutside(p, value);
    if (!v) return false;
    p.value = *v;
    apply(index);
    return true;
}

bool Bindings::setSampleRate(double rate)
{
    if (!usableSampleRate(rate)) return false;
    if (rate == rate_) return true;
    for (size_t i = 0; i < parameters_.size(); ++i) {
        FormParameter& p = parameters_[i];
        if (!p.sampleRate) continue;
        // Taken before p is replaced and while rate_ is still the old rate: 12000 at 48000 is
        // 0.25, which becomes 24000 at 96000.
        const double fraction = p.value / rate_;
        p = atSampleRate(declared_[i], rate);
        p.value = validValue(p, fraction * rate);
    }
    rate_ = rate;
    // New ranges go in before the values that must fit them.
    for (const Bound& b : bound_) configure(b);
    for (size_t i = 0; i < parameters_.size(); ++i) apply(i);
    return true;
}

void Bindings::reset()
{
    // Goes through choose, which refuses outputs and does not report parameters already at their
    // default.
    for (size_t i = 0; i < parameters_.size(); ++i) choose(i, parameters_[i].defaultValue);
}

bool Bindings::choose(size_t index, double value)
{
    if (index >= parameters_.size() || !std::isfinite(value)) return false;
    FormParameter& p = parameters_[index];
    if (p.output) return false;
    const double v = validValue(p, value);
    if (v != p.value) {
        p.value = v;
        report(index);
    }
    // Also runs when the value is unchanged, so a control showing something else returns to the
    // parameter.
    apply(index);
    return true;
}

std::optional<Bindings::Slider> Bindings::sliderAt(const UserControl& w) const
{
    // Climbs from the part to its owners; the nearest bound slider wins.
    for (const UserControl* c = &w; c; c = c->owner())
        if (const auto it = sliders_.find(c); it != sliders_.end())
            return Slider{const_cast<UserControl*>(c), it->second};
    return std::nullopt;
}

void Bindings::beginGesture() { gesture_ = true; }

void Bindings::endGesture()
{
    // Lowered first, so a change made by a touch listener starts no new touch.
    gesture_ = false;
    for (size_t i = 0; i < touched_.size(); ++i)
        if (touched_[i]) {
            touched_[i] = false;
            touch(i, false);
        }
}

void Bindings::saveInto(FormDescription& d) const
{
    // Restores the form's own ranges; only the values come from the running parameters.
    d.parameters = declared_;
    for (size_t i = 0; i < d.parameters.size(); ++i) {
        FormParameter& p = d.parameters[i];
        p.value = parameters_[i].value;
        // Back to a fraction of the rate, within the range the form gives.
        if (p.sampleRate) p.value = std::clamp(p.value / rate_, p.minimum, p.maximum);
    }
    for (FormControl& c : d.controls)
        for (const auto& [name, what] : controlBindings_)
            if (host::equalsIgnoringCase(name, c.name)) {
                // "!reset" is saved as the action "reset".
                if (what.starts_with("!"))
                    c.action = what.substr(1);
                else
                    c.parameter = what;
            }
}

}  // namespace form
