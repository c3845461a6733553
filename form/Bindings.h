// Bindings: a running form's controls bound to its parameters (the values of
// an effect). They live in the container and reach the controls only through
// their published members (by member id) and their events.
//
// What a bound control does (the classes and their members are the table of
// form/ParameterMapping.h, and so is where a value lies on a slider):
// - DSPSlider1 / Slider1: its Value is the parameter's place on the slider
//   (the parameter itself, its natural logarithm for a logarithmic one, a
//   label's place for an enumeration, ...), and its Min, Max, Gran, Step1
//   and Step10 are the parameter's range and grid there. On every
//   UpdateValue (a drag, a key, a put) the parameter takes the slider's
//   value: clamped, whole for an integer parameter, the nearest labelled
//   value for an enumeration, minimum or maximum for a toggled one. A
//   DSPSlider1's ValueText is the parameter's read-out ("1.8 s").
// - A latching Button1 bound to a toggled parameter: Down is the parameter
//   (True at the maximum); its Click sets it.
// - A Label1: its Caption is the read-out; it only follows.
// - A push Button1 with the action "reset": its Click puts every parameter
//   that is not an output to its default, as if the user had moved each.
//
// The rule of echoes: a change from outside (the host, automation, a
// preset: `set`) is put into the controls and never reported back out
// through `changed`. Only a change the user makes at a control (or the reset
// button) is reported, once per new value, and never for an output
// parameter, whose controls only follow it. A control moved while its
// parameter is an output is put back to the parameter.
//
// Gestures: between beginGesture and endGesture (a held pointer button), the
// first change of each parameter is preceded by touch(index, true) and
// endGesture reports touch(index, false) for each parameter touched.
//
// The sample rate: a parameter the form gives in fractions of the sample
// rate runs in Hz at the bindings' rate (form::DefaultSampleRate until
// setSampleRate): parameters(), value(), set() and changed all speak Hz,
// and saveInto writes fractions again.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "form/FormFile.h"
#include "form/ParameterMapping.h"
#include "host/value/Signal.h"

namespace host {
class UserControl;
}

namespace form {

class Form;

class Bindings {
public:
    // Binds the controls of a running form that the description binds.
    Bindings(Form& form, const FormDescription& description);
    Bindings(const Bindings&) = delete;
    Bindings& operator=(const Bindings&) = delete;

    const std::vector<FormParameter>& parameters() const { return parameters_; }
    std::optional<size_t> find(std::string_view symbol) const;
    // The parameter a control of the form is bound to, or none.
    std::optional<size_t> parameterOf(const host::UserControl& control) const;
    double value(size_t index) const { return parameters_.at(index).value; }
    std::string readout(size_t index) const;

    // A value from outside: made valid (clamped, snapped) and put into the
    // bound controls without being reported. NaN and infinities are refused
    // (false, nothing changes); so is an index out of range.
    bool set(size_t index, double value);
    // Every parameter to its default, reported like a change at a control.
    void reset();
    // A value the user chose around a control (a step, a typed value, the
    // default): made valid, put into the bound controls and reported like a
    // change at a control. An output, which the user does not set, and an
    // index out of range or a value that is not finite are refused (false).
    bool choose(size_t index, double value);

    // The control bound as a slider that `w` is, or is a part of (a
    // labelled slider's slider, labels and frame), with its parameter.
    struct Slider {
        host::UserControl* control;
        size_t parameter;
    };
    std::optional<Slider> sliderAt(const host::UserControl& w) const;
    // The host's sample rate (usableSampleRate), for the parameters given in
    // fractions of it: their ranges and values follow, nothing is reported.
    // An unusable rate is refused (false).
    bool setSampleRate(double rate);
    double sampleRate() const { return rate_; }

    void beginGesture();
    void endGesture();

    // A change made at the form, to send out: the parameter's index and value.
    host::Signal<size_t, double> changed;
    // A gesture's start (true) or end (false) for one parameter.
    host::Signal<size_t, bool> touch;

    // The parameters' values and the controls' bindings, into a description
    // that Form::save made.
    void saveInto(FormDescription& d) const;

private:
    struct Bound {
        host::UserControl* control;
        size_t parameter;
        const BindableClass* cls;
        float lastPut = 0;  // a slider's Value as our last put left it
    };

    void bind(host::UserControl& c, size_t parameter, const BindableClass& cls);
    void fromControl(size_t bound);
    void apply(size_t index);  // puts the parameter into every control bound to it
    void configure(const Bound& b);
    void report(size_t index);

    double rate_ = DefaultSampleRate;
    std::vector<FormParameter> declared_;    // as the form gives them
    std::vector<FormParameter> parameters_;  // at the rate
    std::vector<Bound> bound_;
    std::unordered_map<const host::UserControl*, size_t> parameterOf_;
    std::unordered_map<const host::UserControl*, size_t> sliders_;      // a bound slider's parameter
    std::vector<std::pair<std::string, std::string>> controlBindings_;  // name, parameter or "!reset"
    std::vector<bool> touched_;
    bool applying_ = false;  // puts of ours are under way: their events are not the user's
    bool gesture_ = false;
};

}  // namespace form
