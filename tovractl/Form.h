// A form: what a screen shows, as a form file describes it (the controls,
// each with its class, name, place and stored properties; the form's size,
// title and colour; the parameters of an effect and the controls bound to
// them). Read one from a file or from text, or build one in code with
// FormBuilder; then run it on a tovra::Screen (<tovractl/Screen.h>).
//
//   tovra::Form form = tovra::Form::read("ui.form");
//
//   tovra::Form built = tovra::FormBuilder(340, 120)
//       .title("Echo")
//       .parameter({.symbol = "time", .name = "Time", .minimum = 0.01, .maximum = 2,
//                   .defaultValue = 0.3, .format = "%.2f s", .logarithmic = true})
//       .add("TovraCtl.DSPSlider1", "Time", {8, 8, 321, 57}, {{"Caption", "Time"}})
//       .bind("Time", "time")
//       .build();
//
// A form that cannot be read is refused whole, with a FormError naming the
// file, the place in it and what was wrong; a built form is checked exactly
// as a file is. A Form is a value: copies share the description, which
// nothing changes, so one form may run on several screens at once.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace form {
struct FormDescription;
}

namespace tovra {

// ---- Errors --------------------------------------------------------------------------

// Something of the screen API that cannot be done (a form that cannot run, a
// display that cannot be opened); the message says what and why.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A form that cannot be read: what() is "FILE: PLACE: FAULT" (without the
// place for the file as a whole), and the three parts apart. The place is
// the line and column of a syntax error, or the control and the key:
// `controls[2] ("Size"): key "Gran"`, `parameters[0] ("decay")`.
class FormError : public Error {
public:
    FormError(std::string file, std::string place, std::string fault);

    const std::string& file() const { return file_; }
    const std::string& place() const { return place_; }
    const std::string& fault() const { return fault_; }

private:
    std::string file_, place_, fault_;
};

// ---- Parameters ------------------------------------------------------------------------

// The rate a screen assumes for parameters given in fractions of the
// sample rate until its host gives one (Screen::setSampleRate).
constexpr double DefaultSampleRate = 48000;

// One labelled value of a parameter: an enumeration's value, or a point of
// another parameter shown by name ("off" at 0).
struct Label {
    double value = 0;
    std::string text = {};
};

// A value of the effect that controls are bound to, as the form file's
// "parameters" give it. In a plugin, the symbol is the port's symbol.
struct Parameter {
    std::string symbol = {};  // a letter or _, then letters, digits or _
    std::string name = {};    // for people; empty: the symbol
    double minimum = 0, maximum = 1;
    double defaultValue = 0;
    // The read-out: printf-style with one number ("%.1f s", "%d %%");
    // empty: "%g". The number shown is the value times `scale`.
    std::string format = {};
    std::vector<Label> labels = {};  // an enumeration: its values, each with its read-out
    std::vector<Label> points = {};  // labelled values of a parameter that is no enumeration
    double scale = 1;
    bool toggled = false;      // off (the minimum) or on (the maximum)
    bool integer = false;      // whole numbers only
    bool logarithmic = false;  // moved on a logarithmic scale (the minimum above 0)
    bool output = false;       // the effect's own read-out (a meter): controls follow it only
    bool sampleRate = false;   // the range is in fractions of the sample rate; a screen runs it in Hz

    enum class Kind { Linear, Logarithmic, Integer, Toggle, Enumeration };
    // What it is, the first that holds: a toggle, an enumeration (it has
    // labels), an integer, a logarithmic one, a linear one.
    Kind kind() const;
    // The unit the read-out shows after its number, trimmed: "s" of
    // "%.1f s", "%" of "%d %%"; empty for an enumeration or a bare number.
    std::string unit() const;
};

// ---- The form ---------------------------------------------------------------------------

class Form {
public:
    // Reads and checks a form file (at most 64 MiB; a FIFO or a device is
    // refused, not waited on). Throws FormError.
    static Form read(const std::string& path);
    // Parses and checks the text of a form; `name` stands for the file in
    // messages. Throws FormError.
    static Form parse(std::string_view text, std::string_view name = "form");

    const std::string& name() const;   // the file, or the name given
    const std::string& title() const;  // empty: untitled
    int width() const;                 // pixels
    int height() const;
    std::vector<Parameter> parameters() const;  // as the form gives them (fractions of the rate for sampleRate)
    // The form's text, as a form file holds it (a built form, saved).
    std::string text() const;

    // For the screen that runs it.
    const form::FormDescription& description() const { return *description_; }

private:
    Form(std::shared_ptr<const form::FormDescription> d, std::string name);
    friend class FormBuilder;

    std::shared_ptr<const form::FormDescription> description_;
    std::string name_;
};

// ---- Building one in code ----------------------------------------------------------------

// A place on the form, pixels from its top left (a form file holds twips,
// 15 to a pixel).
struct Place {
    int left = 0, top = 0, width = 0, height = 0;
};

// One stored property of a control, by its key in the control's property
// set (as its WriteProperties writes it: "Caption", "Min", "ToggleFlag"):
// a Boolean, a number, a text, or any value as the JSON a form file holds
// for it (a font: Property::json("Font", R"({"type": "font", "name": "Tahoma", "size": 9})")).
class Property {
public:
    Property(std::string key, bool value);
    Property(std::string key, int value);
    Property(std::string key, double value);
    Property(std::string key, const char* text);
    Property(std::string key, std::string text);
    static Property json(std::string key, std::string json);

    const std::string& key() const { return key_; }
    const std::string& jsonValue() const { return json_; }

private:
    Property() = default;
    std::string key_, json_;
};

class FormBuilder {
public:
    // A form of that size in pixels, on the button face, untitled.
    FormBuilder(int width, int height);

    FormBuilder& title(std::string title);
    FormBuilder& backColor(uint32_t color);  // an OLE_COLOR: 0x00BBGGRR, or a system colour 0x800000NN
    FormBuilder& parameter(Parameter p);
    // A control of a class ("TovraCtl.DSPSlider1", "MyLib.Meter") at a
    // place, with stored properties; in front of those added before.
    FormBuilder& add(std::string_view cls, std::string_view name, Place place, std::vector<Property> properties = {});
    // Binds the control of that name to a parameter.
    FormBuilder& bind(std::string_view control, std::string_view parameter);
    // Makes the push button of that name put every parameter to its default.
    FormBuilder& resets(std::string_view control);

    // The form, checked as the reader checks a file; `name` stands for the
    // file in messages. Throws FormError.
    Form build(std::string_view name = "built form") const;

private:
    struct Added {
        std::string cls, name;
        Place place;
        std::vector<Property> properties;
        std::string parameter, action;
    };
    Added& control(std::string_view name);

    int width_, height_;
    std::string title_;
    std::optional<uint32_t> backColor_;
    std::vector<Parameter> parameters_;
    std::vector<Added> controls_;
};

}  // namespace tovra
