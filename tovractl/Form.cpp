/*
 * Reads, describes and builds forms for the API on top of the form core. A Form shares a constant
 * description made by parsing a file or text, and its getters translate from it on demand: twips
 * to pixels, core parameters to API ones. A FormBuilder gathers parameters, controls and bindings
 * without checking them, then writes them as JSON and hands that to Form::parse, so a built form
 * passes through the same parser as form text. Errors of the core's FormError type reach the
 * caller as the API's FormError.
 */
#include "tovractl/Form.h"

#include <cctype>

#include "form/FormFile.h"
#include "form/PropertyJson.h"
#include "host/value/Twips.h"
#include "host/value/Variant.h"
#include "tovractl/Core.h"

namespace tovra {

// ---- Errors ------------------------------------------------------------------------------

namespace {

// An empty place drops out with its separator, leaving "file: fault" instead of "file: place:
// fault".
std::string message(const std::string& file, const std::string& place, const std::string& fault)
{
    return file + (place.empty() ? "" : ": " + place) + ": " + fault;
}

}  // namespace

// The base class is initialised before the members, so message() reads the three strings before
// they are moved from.
FormError::FormError(std::string file, std::string place, std::string fault)
    : Error(message(file, place, fault)), file_(std::move(file)), place_(std::move(place)), fault_(std::move(fault))
{
}

FormError core::formError(const form::FormError& e, std::string_view file)
{
    if (!e.file().empty()) return FormError(e.file(), e.place(), e.fault());
    // A message of its own: the file leads it where it is named.
    std::string_view fault = e.what();
    // The FormError constructor puts the file in front again. Without removing it here, "a.form:
    // bad" would read "a.form: a.form: bad".
    const std::string lead = std::string(file) + ": ";
    if (fault.starts_with(lead)) fault.remove_prefix(lead.size());
    return FormError(std::string(file), "", std::string(fault));
}

// ---- Parameters ---------------------------------------------------------------------------

Parameter::Kind Parameter::kind() const
{
    // The order of the tests decides when several apply: a toggled parameter is a Toggle even with
    // labels, and an integer one with labels is an Enumeration.
    if (toggled) return Kind::Toggle;
    if (!labels.empty()) return Kind::Enumeration;
    if (integer) return Kind::Integer;
    if (logarithmic) return Kind::Logarithmic;
    return Kind::Linear;
}

std::string Parameter::unit() const
{
    // Labels take the place of the number, so there is no unit to show.
    if (!labels.empty()) return {};
    // What follows the one number conversion: flags, width, precision, a letter.
    std::string after;
    // Text before the conversion is dropped: "%.1f dB" gives "dB", and a format with no conversion
    // gives an empty unit.
    bool number = false;
    for (size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%') {
            if (number) after += format[i];
            continue;
        }
        // A doubled percent sign is literal text and must be tested before a conversion is
        // assumed: "%.0f %%" gives "%".
        if (i + 1 < format.size() && format[i + 1] == '%') {
            if (number) after += '%';
            ++i;
            continue;
        }
        while (i + 1 < format.size() && !std::isalpha(static_cast<unsigned char>(format[i + 1]))) ++i;
        // The loop above stops just before the letter. For "%.1f" this step lands on the f, and
        // the for loop then moves past it.
        ++i;  // the conversion's letter
        number = true;
    }
    // With nothing but spaces, or nothing at all, first is npos, and substr would throw on it;
    // hence the test below.
    const size_t first = after.find_first_not_of(' '), last = after.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : after.substr(first, last - first + 1);
}

Parameter core::parameterOf(const form::FormParameter& p)
{
    Parameter out{.symbol = p.symbol,
                  .name = p.name,
                  .minimum = p.minimum,
                  .maximum = p.maximum,
                  .defaultValue = p.defaultValue,
                  .format = p.format,
                  .scale = p.scale,
                  .toggled = p.toggled,
                  .integer = p.integer,
                  .logarithmic = p.logarithmic,
                  .output = p.output,
                  .sampleRate = p.sampleRate};
    // Labels and points are lists of a different type in the core, so they are copied item by
    // item.
    for (const form::ParameterLabel& l : p.labels) out.labels.push_back({l.value, l.label});
    for (const form::ParameterLabel& l : p.points) out.points.push_back({l.value, l.label});
    return out;
}

// ---- The form ------------------------------------------------------------------------------

Form::Form(std::shared_ptr<const form::FormDescription> d, std::string name)
    : description_(std::move(d)), name_(std::move(name))
{
}

Form Form::read(const std::string& path)
{
    try {
        // The path doubles as the form's name.
        return Form(std::make_shared<const form::FormDescription>(form::readFormFile(path)), path);
    } catch (const form::FormError& e) {
        throw core::formError(e, path);
    }
}

Form Form::parse(std::string_view text, std::string_view name)
{
    try {
        return Form(std::make_shared<const form::FormDescription>(form::parseForm(text, name)), std::string(name));
    } catch (const form::FormError& e) {
        // The given name stands where a file name would in the error.
        throw core::formError(e, name);
    }
}

const std::string& Form::name() const { return name_; }
const std::string& Form::title() const { return description_->title; }
int Form::width() const { return host::twipsToPixels(description_->width); }
int Form::height() const { return host::twipsToPixels(description_->height); }

// The list is translated afresh on each call, so a caller that loops over it should keep the
// result.
std::vector<Parameter> Form::parameters() const
{
    std::vector<Parameter> out;
    for (const form::FormParameter& p : description_->parameters) out.push_back(core::parameterOf(p));
    return out;
}

std::string Form::text() const { return form::formText(*description_); }

// ---- Building one --------------------------------------------------------------------------

namespace {

std::string number(double v) { return form::valueToJson(host::Variant::Double(v)); }

// A parameter as the form file holds it, its value its default.
std::string parameterJson(const Parameter& p)
{
    // An empty name falls back to the symbol.
    form::FormParameter f{.symbol = p.symbol,
                          .name = p.name.empty() ? p.symbol : p.name,
                          .minimum = p.minimum,
                          .maximum = p.maximum,
                          .defaultValue = p.defaultValue,
                          .value = p.defaultValue,
                          .format = p.format,
                          .labels = {},
                          .points = {},
                          .scale = p.scale,
                          .toggled = p.toggled,
                          .integer = p.integer,
                          .logarithmic = p.logarithmic,
                          .output = p.output,
                          .sampleRate = p.sampleRate};
    for (const Label& l : p.labels) f.labels.push_back({l.value, l.text});
    for (const Label& l : p.points) f.points.push_back({l.value, l.text});
    return form::parameterToJson(f);
}

// Pixels as twips; a side beyond what a form may hold stays beyond it, for
// the reader to refuse.
long long twips(int pixels) { return static_cast<long long>(pixels) * host::TwipsPerPixel; }

}  // namespace

// json_ holds finished JSON from here on, so build() can insert it without knowing the value's
// type.
Property::Property(std::string key, bool value) : key_(std::move(key)), json_(value ? "true" : "false") {}
Property::Property(std::string key, int value) : key_(std::move(key)), json_(std::to_string(value)) {}
Property::Property(std::string key, double value) : key_(std::move(key)), json_(number(value)) {}
// Without this overload a string literal would choose the bool constructor, since a pointer
// converts to bool before it converts to std::string. Null becomes empty text.
Property::Property(std::string key, const char* text) : Property(std::move(key), std::string(text ? text : "")) {}
Property::Property(std::string key, std::string text) : key_(std::move(key)), json_(form::jsonString(text)) {}

// The text is taken as it is, neither quoted nor checked, so it must be one complete JSON value.
// It is first parsed in build().
Property Property::json(std::string key, std::string json)
{
    Property p;
    p.key_ = std::move(key);
    p.json_ = std::move(json);
    return p;
}

FormBuilder::FormBuilder(int width, int height) : width_(width), height_(height) {}

FormBuilder& FormBuilder::title(std::string title)
{
    title_ = std::move(title);
    return *this;
}

FormBuilder& FormBuilder::backColor(uint32_t color)
{
    backColor_ = color;
    return *this;
}

FormBuilder& FormBuilder::parameter(Parameter p)
{
    parameters_.push_back(std::move(p));
    return *this;
}

FormBuilder& FormBuilder::add(std::string_view cls, std::string_view name, Place place,
                              std::vector<Property> properties)
{
    // The name is not compared with those already added. If two controls share one, bind() and
    // resets() reach the first.
    controls_.push_back({std::string(cls), std::string(name), place, std::move(properties), {}, {}});
    return *this;
}

// The control of that name, or one that the reader refuses by name (a
// binding of a control never added).
FormBuilder::Added& FormBuilder::control(std::string_view name)
{
    for (Added& a : controls_)
        if (a.name == name) return a;
    // Add a control before binding it. Binding first leaves this entry without a class, and a
    // later add() appends another entry instead of filling it in.
    controls_.push_back({"", std::string(name), {}, {}, {}, {}});
    return controls_.back();
}

FormBuilder& FormBuilder::bind(std::string_view control, std::string_view parameter)
{
    // this-> is needed because the argument hides the method of the same name. A second bind()
    // replaces the first.
    this->control(control).parameter = parameter;
    return *this;
}

FormBuilder& FormBuilder::resets(std::string_view control)
{
    this->control(control).action = "reset";
    return *this;
}

Form FormBuilder::build(std::string_view name) const
{
    std::string text = "{\"format\": \"tovra-form\", \"version\": 1";
    if (!title_.empty()) text += ", \"title\": " + form::jsonString(title_);
    // twips() widens before it multiplies, so a huge side does not overflow an int: 200000000
    // pixels become 3000000000 twips at 15 to a pixel.
    text += ", \"width\": " + std::to_string(twips(width_)) + ", \"height\": " + std::to_string(twips(height_));
    // This tests whether a colour was set, not its value, so black (0) is still written.
    if (backColor_) text += ", \"backcolor\": " + std::to_string(*backColor_);
    if (!parameters_.empty()) {
        text += ", \"parameters\": [";
        for (size_t i = 0; i < parameters_.size(); ++i) text += (i ? ", " : "") + parameterJson(parameters_[i]);
        text += "]";
    }
    text += ", \"controls\": [";
    for (size_t i = 0; i < controls_.size(); ++i) {
        const Added& c = controls_[i];
        // The std::string wrapper is needed because two plain literals cannot be joined with +.
        text += std::string(i ? ", " : "") + "{\"name\": " + form::jsonString(c.name) +
                ", \"class\": " + form::jsonString(c.cls) + ", \"left\": " + std::to_string(twips(c.place.left)) +
                ", \"top\": " + std::to_string(twips(c.place.top)) +
                ", \"width\": " + std::to_string(twips(c.place.width)) +
                ", \"height\": " + std::to_string(twips(c.place.height)) + ", \"properties\": {";
        // Keys are quoted here, but values go in unquoted because each Property already holds
        // JSON.
        for (size_t k = 0; k < c.properties.size(); ++k)
            text += (k ? ", " : "") + form::jsonString(c.properties[k].key()) + ": " + c.properties[k].jsonValue();
        text += "}";
        // A binding or action that was not set leaves its key out altogether.
        if (!c.parameter.empty()) text += ", \"parameter\": " + form::jsonString(c.parameter);
        if (!c.action.empty()) text += ", \"action\": " + form::jsonString(c.action);
        text += "}";
    }
    // The added text closes the controls list and the form object. Whatever the parser refuses is
    // thrown from here as a FormError under the given name, not from the earlier builder calls.
    return Form::parse(text + "]}", name);
}

}  // namespace tovra
