// The one mapping of a parameter onto a bound control: the classes that can
// be bound with the members a binding reads and sets, where a parameter's
// values lie on a slider (its Min, Max, Gran, Step1 and Step10, and its
// Value for each value of the parameter, both ways), the value a parameter
// takes nearest to any other, and the numbers of read-outs and messages.
//
// Kinds of mapping, the first row of the table that takes a parameter:
//
//   kind         takes                          the slider's Value   Min..Max  grid (Gran) and keys (Step1, Step10)
//   toggle       a toggled parameter            0 off, 1 on          0..1      whole steps
//   index        an enumeration                 the label's place    0..n-1    a label a step; Step10 a tenth of them
//   logarithmic  a logarithmic one that fits    ln(value)            ln range  10000 steps; a hundredth, a tenth
//   integer      an integer one that fits       the value            the range whole steps; a tenth of the range
//   linear       any other one that fits        the value            the range a power of ten of 1000 to 10000
//                                                                              steps; keys a round hundredth, tenth
//   normalised   what fits none of them         its place, 0 to 1    0..1      10000 steps; a hundredth, a tenth
//                                               (over the logarithm where it is logarithmic)
//
// A range "fits" a slider where a Single holds its ends and its grid as
// they are: ends within ±1E+30, a grid step from 1E-30 up, and at most
// 2^24 steps from 0 to the farther end (the Single's 24 bits resolve every
// step, and the slider's snapping product stays far inside its limits).
// Everything else, a range of -1E+300 to 1E+300 say, works in the
// normalised space, where no number overflows.
//
// Everything here but putRange and putValue is a pure function; those two
// are the only code that sets a bound control's range, grid and value.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "form/FormFile.h"
#include "host/runtime/Dispatch.h"

namespace host {
class UserControl;
}

namespace form {

// ---- The classes that can be bound ------------------------------------------------------

enum class BoundAs {
    Slider,  // its Value is the parameter's place on it; its Change of value sets the parameter
    Toggle,  // a latching button: down is the parameter at its maximum; its Click sets it
    Label,   // shows the read-out; only follows
};

// One class that can be bound, with the members a binding reads and sets.
struct BindableClass {
    std::string_view cls;  // the class name, "DSPSlider1"
    BoundAs as;
    std::optional<host::DISPID> value = {};  // a slider's Value, a toggle's Down
    std::optional<host::DISPID> min = {}, max = {}, gran = {}, step1 = {}, step10 = {};  // a slider's range and grid
    std::optional<host::DISPID> readout = {};  // the text member that shows the read-out
    // A Boolean member that must be True (in the stored set) for the control
    // to be bound: a Button1 is bound only as a latching button.
    std::optional<host::DISPID> latch = {};
    int changeEvent = 0;  // after which the control's value is read (0: it only follows)
    bool resets = false;  // a push button of the class may reset every parameter
    // The keys (KeyAscii) the class's own key handling does something with
    // (a step, a click); any other key typed into it is left to the host.
    std::string_view keys = {};
};

std::span<const BindableClass> bindableClasses();
// The row of a class by class name, or null: a class that cannot be bound.
const BindableClass* bindableClass(std::string_view cls);
// The row of a class of TovraCtl, or null: a class that cannot be bound (a
// class of another library, whatever its name).
const BindableClass* bindableClass(const host::ClassInfo& cls);
// Whether a binding sets that member of a control of the class.
bool bindingSets(const BindableClass& c, host::DISPID member);
// "DSPSlider1, Slider1, Label1 and a latching Button1", for messages.
std::string bindableList();
// Whether a control of the class acts on a key (KeyAscii) typed into it:
// one of the keys of its row; every key for a class without one.
bool actsOnKey(std::string_view cls, int16_t keyAscii);

// ---- Where a parameter's values lie on a slider -----------------------------------------

// A slider's range and grid, as its members take them.
struct SliderRange {
    float min = 0, max = 1, gran = 1, step1 = 1, step10 = 1;
    bool operator==(const SliderRange&) const = default;
};

// One way of laying a parameter onto a slider.
struct MappingKind {
    std::string_view name;
    bool (*takes)(const FormParameter& p);
    SliderRange (*range)(const FormParameter& p);
    // A value the parameter can take to the slider's Value, and any Value of
    // the slider back to a value (made valid with validValue after).
    double (*toSlider)(const FormParameter& p, double value);
    double (*fromSlider)(const FormParameter& p, double place);
};

std::span<const MappingKind> mappingKinds();
const MappingKind& mappingOf(const FormParameter& p);

// ---- Values -------------------------------------------------------------------------------

// The value `p` can take nearest to v (finite): clamped into its range; for
// a toggled parameter its minimum or its maximum, whichever half v lies in;
// for an enumeration its nearest labelled value; for an integer one the
// nearest whole number.
double validValue(const FormParameter& p, double v);

// A value from outside (a host, automation, a preset): NaN is none; an
// output's infinities are its ends (a silent meter's -inf shows as its
// minimum) and an input's are none; any other value is made valid.
std::optional<double> valueFromOutside(const FormParameter& p, double v);

// The middle of a and b, computed without overflow.
double midpoint(double a, double b);

// ---- What the user does around a slider ---------------------------------------------------

// The value `steps` key steps along the slider from `value`: the slider's
// Step1 each, or its Step10 with `large` (over the logarithm for a
// logarithmic parameter, a label a step for an enumeration), made valid.
double steppedValue(const FormParameter& p, double value, double steps, bool large = false);

// The unit of a parameter's read-out: the text after the number of its
// format ("s" of "%.1f s", "%" of "%.0f %%"); empty where it has none.
std::string unitOf(const FormParameter& p);

// The value a user means by typing `text` for `p`, made valid: one of its
// labels (without regard to case), "on" or "off" for a toggled one, or a
// number (the decimal point a point or a comma) in the read-out's terms:
// with no unit or the read-out's ("1.8", "1.8 s"), or another prefix of it
// ("20 ms" for a parameter shown in s, "2 kHz" for one in Hz). None where
// the text says none of these (another unit, not a number).
std::optional<double> typedValue(const FormParameter& p, std::string_view text);

// ---- The sample rate ---------------------------------------------------------------------

// The rate a screen assumes until its host gives one.
constexpr double DefaultSampleRate = 48000;
// A rate a screen takes: 1 Hz to 10 MHz.
bool usableSampleRate(double rate);
// A parameter given in fractions of the sample rate (sampleRate) with its
// range, default and value in Hz at `rate`; any other parameter as it is.
FormParameter atSampleRate(FormParameter p, double rate);
// And back to fractions of the rate, as a form file holds them.
FormParameter fromSampleRate(FormParameter p, double rate);

// ---- Numbers ------------------------------------------------------------------------------

// A number in a message or a read-out without a format: six significant
// digits as C's %g writes them in the C locale ("0.1", "1e+06", "inf").
std::string numberText(double v);

// ---- Into a bound control -----------------------------------------------------------------

// Puts the slider's range and grid for `p` into a control of class `c` (a
// slider; nothing for other classes). A value the control refuses (a grid
// that overflows its own arithmetic) is left as the control had it.
void putRange(host::UserControl& control, const BindableClass& c, const FormParameter& p);
// Puts `value` (valid for `p`) into the control: a slider's Value, a
// toggle's Down, the read-out's text. Refusals as for putRange.
void putValue(host::UserControl& control, const BindableClass& c, const FormParameter& p, double value);

}  // namespace form
