/*
 * Reads a form from JSON text into a FormDescription, writes one back as text, and saves the
 * bytes, beside the file if it changed or cannot be written. Reading goes from readFormFile to
 * parseForm: the nesting is checked, Reader builds the values, controls and then parameters are
 * converted, and the bindings between them are checked last. A fault on the way is thrown as a
 * FormError, whose place is carried down in an At. formText writes the fields in a fixed order
 * that parseForm accepts, and formatParameter turns a parameter's value into the text to show.
 */
#include "form/FormFile.h"

#include "host/value/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "form/Libraries.h"
#include "form/ParameterMapping.h"
#include "form/PropertyJson.h"
#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"
#include "host/value/JsonDepth.h"

namespace form {

using host::Json;
using host::UserControl;

namespace {

// Gives FILE: PLACE: FAULT, or FILE: FAULT for a fault of the form as a whole, where the place is
// empty.
std::string joined(std::string_view file, std::string_view place, std::string_view fault)
{
    std::string message(file);
    if (!place.empty()) message += ": " + std::string(place);
    return message + ": " + std::string(fault);
}

}  // namespace

FormError::FormError(std::string_view file, std::string_view place, std::string_view fault)
    : std::runtime_error(joined(file, place, fault)), file_(file), place_(place), fault_(fault)
{
}

namespace {

constexpr std::string_view Format = "tovra-form";
constexpr int Version = 1;

[[noreturn]] void refuse(std::string_view file, std::string_view place, std::string_view what)
{
    throw FormError(file, place, what);
}

// ---- Syntax ---------------------------------------------------------------------

// "line L, column C" of a byte offset; columns count characters, not bytes.
std::string lineColumn(std::string_view text, size_t offset)
{
    offset = std::min(offset, text.size());
    size_t line = 1, column = 1;
    for (size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            column = 1;
        } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
            ++column;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

// Refuses brackets nested deeper than the limit before the parser builds them.
void checkDepth(std::string_view text, std::string_view file)
{
    // The scan gives npos when the text stays within the limit; otherwise its offset becomes the
    // place of the refusal.
    if (const size_t at = host::jsonTooDeep(text, MaxFormJsonDepth); at != std::string_view::npos)
        refuse(file, lineColumn(text, at), "JSON nested deeper than " + std::to_string(MaxFormJsonDepth) + " levels");
}

// The reader of a form's text: nlohmann's parser, building the values as its
// own DOM reader does, that also refuses the first key an object repeats
// (nlohmann would keep the second silently), naming the object's path, and
// gives a syntax error its line and column. Each key is one look-up in its
// object's index, however many keys came before it.
class Reader : public nlohmann::json_sax<Json> {
public:
    // The reader keeps a view, so the text must outlive it. A handler that returns false stops the
    // parse, with place_ and problem_ filled in beforehand.
    explicit Reader(std::string_view text) : text_(text) {}

    bool null() override { return value(nullptr); }
    bool boolean(bool v) override { return value(v); }
    bool number_integer(number_integer_t v) override { return value(v); }
    bool number_unsigned(number_unsigned_t v) override { return value(v); }
    bool number_float(number_float_t v, const string_t&) override { return value(v); }
    bool string(string_t& v) override { return value(std::move(v)); }
    bool binary(binary_t& v) override { return value(Json::binary(std::move(v))); }
    bool start_object(std::size_t) override { return open(Json::object()); }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override
    {
        Frame& f = frames_.back();
        // A null stands in until the value arrives. When the key exists already, emplace leaves
        // its value alone and reports it, which is how a repeat is noticed.
        const auto [entry, added] = f.value->emplace(std::move(key), nullptr);
        if (!added) {
            const std::string path = pathOf(frames_.size());
            place_ = path;
            problem_ = "the key " + jsonString(entry.key()) + " appears twice";
            return false;
        }
        f.key = &entry.key();
        // Both pointers hold until the next key of this object; while the member's value is read,
        // nothing is added to the object that could move them.
        slot_ = &entry.value();
        return true;
    }
    bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) override
    {
        // nlohmann's text reads "[json.exception.parse_error.101] parse error
        // at line 1, column 2: WHY"; the place is given here instead.
        std::string_view why = e.what();
        // With a column in the text, the reason starts after the first colon that follows it;
        // without one, the bracketed prefix alone is cut off. A text without these marks stays
        // whole.
        if (const size_t column = why.find("column "); column != std::string_view::npos) {
            if (const size_t colon = why.find(": ", column); colon != std::string_view::npos)
                why.remove_prefix(colon + 2);
        } else if (const size_t bracket = why.find("] "); bracket != std::string_view::npos) {
            why.remove_prefix(bracket + 2);
        }
        // The parser counts the bytes it has read, so position 5 means the fifth byte, at offset
        // 4. Position 0 is kept from wrapping round below zero.
        place_ = lineColumn(text_, position == 0 ? 0 : position - 1);
        problem_ = "not valid JSON: " + std::string(why);
        return false;
    }

    const std::string& place() const { return place_; }
    const std::string& problem() const { return problem_; }
    Json& root() { return root_; }

private:
    // An object or array being read.
    struct Frame {
        Json* value;
        const std::string* key = nullptr;  // of the member being read, in `value`
        long index = -1;                   // of the element being read
    };

    // The path of the container read in the first `depth` frames:
    // "controls[2].properties". Made only for a message.
    std::string pathOf(size_t depth) const
    {
        std::string path;
        // Each frame names its child, so the loop looks one frame back. With the frames root,
        // array, object and object, the key controls, the index 2 and the key properties are
        // joined in turn; the member that the last frame is reading is not part of the path.
        for (size_t i = 1; i < depth; ++i) {
            const Frame& outer = frames_[i - 1];
            if (outer.value->is_array())
                path += "[" + std::to_string(outer.index) + "]";
            else
                path += (path.empty() ? "" : ".") + *outer.key;
        }
        return path;
    }

    // Where a value starting now goes: the root, the end of the array, or
    // the member whose key came last.
    Json* place(Json&& v)
    {
        if (frames_.empty()) return &(root_ = std::move(v));
        Frame& f = frames_.back();
        if (f.value->is_array()) {
            // The index starts at -1, so it is 0 while the first element is read, as a path such
            // as controls[0] needs.
            ++f.index;
            f.value->push_back(std::move(v));
            return &f.value->back();
        }
        *slot_ = std::move(v);
        return slot_;
    }
    bool value(Json&& v)
    {
        place(std::move(v));
        return true;
    }
    bool open(Json&& container)
    {
        // The container is placed in its parent before its own frame is pushed, as place looks at
        // the last frame. The frame's pointer stays good because the parent gets no further
        // element until this one is closed.
        frames_.push_back({place(std::move(container))});
        return true;
    }
    bool close()
    {
        frames_.pop_back();
        return true;
    }

    std::string_view text_;
    Json root_;
    std::vector<Frame> frames_;
    Json* slot_ = nullptr;
    std::string place_, problem_;
};

Json parseJson(std::string_view text, std::string_view file)
{
    checkDepth(text, file);
    Reader reader(text);
    // A refusal by the reader and a syntax error both end here as false, and the reader then holds
    // the place and the reason.
    if (!Json::sax_parse(text.begin(), text.end(), &reader)) refuse(file, reader.place(), reader.problem());
    return std::move(reader.root());
}

// ---- Fields -----------------------------------------------------------------------

// A place in a form file: every refusal names the file and the place.
struct At {
    std::string_view file;
    std::string place;  // empty for the form itself, else "controls[2] (\"Size\")"

    [[noreturn]] void refuse(std::string_view what) const { form::refuse(file, place, what); }

    // The field's value, or null when the object has no such field.
    static const Json* find(const Json& o, std::string_view name)
    {
        const auto it = o.find(name);
        return it == o.end() ? nullptr : &*it;
    }

    const Json& required(const Json& o, std::string_view name) const
    {
        const Json* v = find(o, name);
        if (!v) refuse("the field \"" + std::string(name) + "\" is missing");
        return *v;
    }

    // Refuses any field not in `known`, so that a misspelt one is not ignored.
    void onlyFields(const Json& o, std::initializer_list<std::string_view> known) const
    {
        for (const auto& [name, v] : o.items()) {
            if (std::find(known.begin(), known.end(), name) != known.end()) continue;
            std::string list;
            for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
            refuse("unknown field " + jsonString(name) + " (known: " + list + ")");
        }
    }

    // A whole number within [lo, hi].
    int64_t whole(const Json& v, std::string_view name, int64_t lo, int64_t hi, std::string_view unit = "") const
    {
        // Needs hi to be at least 0 and below the largest int64_t. With lo 0 and hi 100, an
        // unsigned value too big for int64_t becomes 101 instead of wrapping to a negative number,
        // and 1e300 is clamped to 101 before the cast, which would otherwise be undefined. 5.0
        // counts as 5, while 5.5 or a string leaves n empty. Of these, the test below lets just
        // the 5.0 pass.
        std::optional<int64_t> n;
        if (v.is_number_unsigned())
            n = v.get<uint64_t>() <= uint64_t(hi) ? int64_t(v.get<uint64_t>()) : hi + 1;
        else if (v.is_number_integer())
            n = v.get<int64_t>();
        else if (const double d = v.is_number_float() ? v.get<double>() : NAN; std::isfinite(d) && d == std::floor(d))
            n = static_cast<int64_t>(std::clamp(d, double(lo) - 1, double(hi) + 1));
        if (!n || *n < lo || *n > hi)
            refuse("\"" + std::string(name) + "\" must be a whole number" + std::string(unit) + " from " +
                   std::to_string(lo) + " to " + std::to_string(hi) + ", not " +
                   (v.is_number() ? v.dump() : jsonKind(v)));
        return *n;
    }

    int twips(const Json& o, std::string_view name, int least) const
    {
        return int(whole(required(o, name), name, least, MaxFormTwips, " of twips"));
    }

    std::string text(const Json& v, std::string_view name) const
    {
        if (!v.is_string()) refuse("\"" + std::string(name) + "\" must be a string, not " + jsonKind(v));
        return v.get<std::string>();
    }

    // A property set or font, whose own messages start with `where`.
    template <class F> auto nested(std::string_view name, F&& read) const
    {
        // For a fault in a control's properties in file f, where is f: controls[2] ("Size"):
        // "properties", and read is expected to start its messages with that. The prefix is then
        // cut off again, so that FormError holds file, place and fault apart.
        const std::string inside = (place.empty() ? "" : place + ": ") + "\"" + std::string(name) + "\"";
        const std::string where = std::string(file) + ": " + inside;
        try {
            return read(where);
        } catch (const PropertyJsonError& e) {
            // The set's or the font's own place is the field's: "properties", then its fault.
            const std::string_view message = e.what();
            // A message that does not start with where goes on unsplit, as its place cannot be
            // told from its fault.
            if (!message.starts_with(where + ": ")) throw FormError(e.what());
            throw FormError(file, inside, message.substr(where.size() + 2));
        }
    }
};

// ---- Parameters and bindings ------------------------------------------------------

// The one number conversion of a read-out format, or why there is none:
// flags, a width and a precision of at most two digits each, then f F e E g G
// d or i; %% writes a percent sign; nothing else may follow a %.
std::string formatProblem(std::string_view f, char* conversion = nullptr)
{
    // Keeps a format to what one number argument can fill: "%.1f s" passes, "100%%" is refused for
    // writing no number, and "%s", "%*d" and "%ld" are refused at the character that is no allowed
    // conversion.
    if (f.size() > 64) return "a format is at most 64 characters";
    int numbers = 0;
    for (size_t i = 0; i < f.size(); ++i) {
        if (f[i] != '%') continue;
        // Here i moves past the first %. A % that ends the format leaves i at the size, and the
        // conversion test below refuses it.
        if (++i < f.size() && f[i] == '%') continue;
        while (i < f.size() && std::string_view("-+ #0").find(f[i]) != std::string_view::npos) ++i;
        size_t digits = 0;
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i, ++digits;
        if (digits > 2) return "the width has more than two digits";
        if (i < f.size() && f[i] == '.') {
            digits = 0;
            for (++i; i < f.size() && f[i] >= '0' && f[i] <= '9'; ++i) ++digits;
            if (digits > 2) return "the precision has more than two digits";
        }
        if (i == f.size() || std::string_view("fFeEgGdi").find(f[i]) == std::string_view::npos)
            return "a % must start one number (%f, %e, %g, %d or %i, with flags, width and precision) or be %%";
        if (conversion) *conversion = f[i];
        ++numbers;
    }
    if (numbers != 1) return "a format writes exactly one number, not " + std::to_string(numbers);
    return "";
}

double finiteNumber(const At& at, const Json& v, std::string_view name)
{
    if (!v.is_number() || !std::isfinite(v.get<double>()))
        at.refuse("\"" + std::string(name) + "\" must be a finite number, not " +
                  (v.is_number() ? v.dump() : jsonKind(v)));
    return v.get<double>();
}

bool flag(const At& at, const Json& o, std::string_view name)
{
    const Json* v = At::find(o, name);
    if (!v) return false;
    if (!v->is_boolean()) at.refuse("\"" + std::string(name) + "\" must be true or false, not " + jsonKind(*v));
    return v->get<bool>();
}

std::string parameterPlace(size_t index, std::string_view symbol)
{
    std::string place = "parameters[" + std::to_string(index) + "]";
    return symbol.empty() ? place : place + " (" + jsonString(symbol) + ")";
}

std::string number(double v) { return numberText(v); }

// A list of labelled values [{"value": 0, "label": "Off"}, ...] within the
// parameter's range, each value labelled once.
std::vector<ParameterLabel> labelsFromJson(const Json& list, const FormParameter& p, std::string_view field,
                                           const At& at)
{
    // Needs p's minimum and maximum to be read already, since each value is held against them.
    if (list.empty()) at.refuse("\"" + std::string(field) + "\": a list of labelled values needs at least one");
    if (list.size() > MaxParameterLabels)
        at.refuse("\"" + std::string(field) + "\": " + std::to_string(list.size()) + " labelled values; at most " +
                  std::to_string(MaxParameterLabels));
    std::vector<ParameterLabel> out;
    for (size_t i = 0; i < list.size(); ++i) {
        const At item{at.file, at.place + ": \"" + std::string(field) + "\"[" + std::to_string(i) + "]"};
        const Json& l = list[i];
        if (!l.is_object()) item.refuse("a labelled value must be an object, not " + jsonKind(l));
        item.onlyFields(l, {"value", "label"});
        ParameterLabel label{finiteNumber(item, item.required(l, "value"), "value"),
                             item.text(item.required(l, "label"), "label")};
        if (label.value < p.minimum || label.value > p.maximum)
            item.refuse("\"value\" " + number(label.value) + " is outside " + number(p.minimum) + " to " +
                        number(p.maximum));
        // Equal values are refused because formatParameter shows the first label that matches, so
        // a second would be out of reach.
        for (const ParameterLabel& other : out)
            if (other.value == label.value) item.refuse("the value " + number(label.value) + " is labelled twice");
        out.push_back(std::move(label));
    }
    return out;
}

FormParameter parameterFromJson(const Json& o, size_t index, std::string_view file)
{
    // Until the symbol has been read and accepted, messages can give just the index.
    At at{file, parameterPlace(index, "")};
    if (!o.is_object()) at.refuse("a parameter must be an object, not " + jsonKind(o));
    FormParameter p;
    p.symbol = at.text(at.required(o, "symbol"), "symbol");
    if (!isName(p.symbol))
        at.refuse("\"symbol\" must be a letter or _, then letters, digits or _, not " + jsonString(p.symbol));
    at.place = parameterPlace(index, p.symbol);
    at.onlyFields(o, {"symbol", "name", "minimum", "maximum", "default", "value", "format", "points", "scale",
                      "toggled", "integer", "logarithmic", "output", "sampleRate"});
    p.name = p.symbol;
    if (const Json* n = At::find(o, "name")) p.name = at.text(*n, "name");
    p.toggled = flag(at, o, "toggled");
    p.integer = flag(at, o, "integer");
    p.logarithmic = flag(at, o, "logarithmic");
    p.output = flag(at, o, "output");
    p.sampleRate = flag(at, o, "sampleRate");
    p.minimum = finiteNumber(at, at.required(o, "minimum"), "minimum");
    p.maximum = finiteNumber(at, at.required(o, "maximum"), "maximum");
    // Equal bounds are refused too: a range needs some width, and a toggled parameter needs two
    // distinct ends for off and on.
    if (!(p.minimum < p.maximum))
        at.refuse("\"minimum\" " + number(p.minimum) + " must be less than \"maximum\" " + number(p.maximum));
    if (p.sampleRate && (p.minimum < -MaxSampleRateFraction || p.maximum > MaxSampleRateFraction))
        at.refuse("a parameter in fractions of the sample rate needs its range within " +
                  number(-MaxSampleRateFraction) + " to " + number(MaxSampleRateFraction));
    if (p.logarithmic && p.minimum <= 0)
        at.refuse("a logarithmic parameter needs a \"minimum\" above 0, not " + number(p.minimum));
    if (p.logarithmic && p.toggled) at.refuse("a toggled parameter cannot be logarithmic");
    // A missing default becomes the minimum and a missing value becomes the default: a minimum of
    // 2 with neither gives 2 for both, and a default of 5 alone gives 5 for both.
    const Json* d = At::find(o, "default");
    p.defaultValue = d ? finiteNumber(at, *d, "default") : p.minimum;
    const Json* v = At::find(o, "value");
    p.value = v ? finiteNumber(at, *v, "value") : p.defaultValue;
    // Filled-in numbers are checked as well: an integer parameter with a minimum of 0.5 and no
    // default is refused, because its default would be 0.5.
    for (auto [name, x] : {std::pair<std::string_view, double>{"default", p.defaultValue}, {"value", p.value}}) {
        if (x < p.minimum || x > p.maximum)
            at.refuse("\"" + std::string(name) + "\" " + number(x) + " is outside " + number(p.minimum) + " to " +
                      number(p.maximum));
        if (p.integer && x != std::floor(x))
            at.refuse("\"" + std::string(name) + "\" " + number(x) + " of an integer parameter must be whole");
        if (p.toggled && x != p.minimum && x != p.maximum)
            at.refuse("\"" + std::string(name) + "\" " + number(x) + " of a toggled parameter must be " +
                      number(p.minimum) + " (off) or " + number(p.maximum) + " (on)");
    }
    if (const Json* s = At::find(o, "scale")) {
        p.scale = finiteNumber(at, *s, "scale");
        // formatParameter multiplies by the scale, so 0 would show each number as zero.
        if (p.scale == 0) at.refuse("\"scale\" must not be 0");
    }
    if (const Json* f = At::find(o, "format")) {
        // A string fills format and a list fills labels, so at most one of the two is set;
        // parameterToJson relies on this when it writes one "format" field.
        if (f->is_string()) {
            p.format = f->get<std::string>();
            if (const std::string why = formatProblem(p.format); !why.empty())
                at.refuse("\"format\" " + jsonString(p.format) + ": " + why);
        } else if (f->is_array()) {
            p.labels = labelsFromJson(*f, p, "format", at);
        } else {
            at.refuse("\"format\" must be a string such as \"%.1f s\" or a list of labelled values, not " +
                      jsonKind(*f));
        }
    }
    if (const Json* points = At::find(o, "points")) {
        if (!points->is_array()) at.refuse("\"points\" must be a list of labelled values, not " + jsonKind(*points));
        if (!p.labels.empty()) at.refuse("\"points\": an enumeration labels its values in \"format\" alone");
        p.points = labelsFromJson(*points, p, "points", at);
    }
    return p;
}

void parametersFromJson(const Json& root, FormDescription& form, std::string_view file)
{
    const Json* list = At::find(root, "parameters");
    // Without the field the form declares no parameters, and checkBindings then refuses a control
    // that names one.
    if (!list) return;
    const At at{file, ""};
    if (!list->is_array()) at.refuse("\"parameters\" must be an array, not " + jsonKind(*list));
    if (list->size() > MaxFormParameters)
        at.refuse(std::to_string(list->size()) + " parameters; a form holds at most " +
                  std::to_string(MaxFormParameters));
    for (size_t i = 0; i < list->size(); ++i) {
        FormParameter p = parameterFromJson((*list)[i], i, file);
        // Symbols are compared exactly, unlike control names: "gain" and "Gain" are two
        // parameters. The search through the earlier ones is bounded by MaxFormParameters.
        for (size_t j = 0; j < form.parameters.size(); ++j)
            if (form.parameters[j].symbol == p.symbol)
                refuse(file, parameterPlace(i, p.symbol),
                       "the symbol is taken by parameters[" + std::to_string(j) + "]");
        form.parameters.push_back(std::move(p));
    }
}

// A control's "parameter" and "action", read with the control.
void bindingFromJson(const Json& c, FormControl& out, const At& at)
{
    if (const Json* p = At::find(c, "parameter")) {
        out.parameter = at.text(*p, "parameter");
        if (out.parameter.empty()) at.refuse("\"parameter\" must name a parameter, not be empty");
    }
    if (const Json* a = At::find(c, "action")) {
        out.action = at.text(*a, "action");
        if (out.action != "reset" && !pageOfAction(out.action))
            at.refuse("\"action\" must be \"reset\" or \"page N\" (N from 1 to " + std::to_string(MaxFormPages) +
                      "), not " + jsonString(out.action));
    }
    // 0 is refused in a file, since it stands for a control without a page.
    if (const Json* p = At::find(c, "page")) out.page = int(at.whole(*p, "page", 1, MaxFormPages));
}

// Every binding names a declared parameter and suits its control's class.
void checkBindings(const FormDescription& form, std::string_view file)
{
    for (size_t i = 0; i < form.controls.size(); ++i) {
        const FormControl& c = form.controls[i];
        const At at{file, controlPlace(i, c.name)};
        const std::string_view cls = c.cls->name;
        // Null for a class that cannot be bound. Such a control may still stand in the form, as
        // long as it has no parameter and no action.
        const BindableClass* bindable = bindableClass(*c.cls);
        // The latch is read from the stored set, under its member's name.
        const host::MemberInfo* latch =
            bindable && bindable->latch ? host::findMember(*c.cls, *bindable->latch) : nullptr;
        // A latch member missing from the stored set counts as False. A true latching implies that
        // bindable is not null, which the page test below depends on.
        const bool latching =
            latch && c.properties.ReadProperty(latch->name, host::Variant::Boolean(false)).value().toBoolean();
        if (pageOfAction(c.action)) {
            if (!latching || !bindable->resets) at.refuse("\"action\": only a latching Button1 shows a page");
            if (!c.parameter.empty()) at.refuse("a page button shows a page; it is not bound to \"parameter\"");
        } else if (!c.action.empty()) {
            if (!bindable || !bindable->resets || latching)
                at.refuse("\"action\": only a push Button1 can reset the parameters");
            if (!c.parameter.empty()) at.refuse("a reset button is bound to every parameter, not to \"parameter\"");
        }
        // What follows concerns bound controls alone; reset and page buttons with a parameter were
        // refused above.
        if (c.parameter.empty()) continue;
        const auto p = std::find_if(form.parameters.begin(), form.parameters.end(),
                                    [&](const FormParameter& fp) { return fp.symbol == c.parameter; });
        if (p == form.parameters.end())
            at.refuse("\"parameter\": no parameter " + jsonString(c.parameter) + " in \"parameters\"");
        if (!bindable)
            at.refuse("\"parameter\": a " + std::string(cls) + " cannot be bound (" + bindableList() + " can)");
        // Two cases are refused: a class with a latch member whose stored latch is not True, and a
        // class bound as a toggle whose parameter is not toggled, for example a range of 0 to 10
        // without "toggled".
        if ((latch && !latching) || (bindable->as == BoundAs::Toggle && !p->toggled))
            at.refuse("\"parameter\": a " + std::string(cls) + " is bound only as a latching button (" +
                      std::string(latch ? latch->name : "") + " true) to a toggled parameter");
    }
}

std::string labelsToJson(const std::vector<ParameterLabel>& labels)
{
    std::string out = "[";
    for (size_t i = 0; i < labels.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"value\": " + valueToJson(host::Variant::Double(labels[i].value)) +
               ", \"label\": " + jsonString(labels[i].label) + "}";
    return out + "]";
}

}  // namespace

std::string parameterToJson(const FormParameter& p)
{
    // Name, default and value are written even where reading would fill them in; a scale of 1,
    // false flags and empty lists are left out. parameterFromJson refuses fields it does not know,
    // so a field added here must be added to its list as well.
    std::string out = "{\"symbol\": " + jsonString(p.symbol) + ", \"name\": " + jsonString(p.name) +
                      ", \"minimum\": " + valueToJson(host::Variant::Double(p.minimum)) +
                      ", \"maximum\": " + valueToJson(host::Variant::Double(p.maximum)) +
                      ", \"default\": " + valueToJson(host::Variant::Double(p.defaultValue)) +
                      ", \"value\": " + valueToJson(host::Variant::Double(p.value));
    if (!p.labels.empty()) {
        out += ", \"format\": " + labelsToJson(p.labels);
    } else if (!p.format.empty()) {
        out += ", \"format\": " + jsonString(p.format);
    }
    if (!p.points.empty()) out += ", \"points\": " + labelsToJson(p.points);
    if (p.scale != 1) out += ", \"scale\": " + valueToJson(host::Variant::Double(p.scale));
    for (auto [name, on] : {std::pair<const char*, bool>{"toggled", p.toggled},
                            {"integer", p.integer},
                            {"logarithmic", p.logarithmic},
                            {"output", p.output},
                            {"sampleRate", p.sampleRate}})
        if (on) out += std::string(", \"") + name + "\": true";
    return out + "}";
}

namespace {

// The class that "class" (a ProgID) and "clsid" name; both must name one.
const host::ClassInfo* classOf(const Json& c, const At& at)
{
    const Json* byName = At::find(c, "class");
    const Json* byId = At::find(c, "clsid");
    if (!byName && !byId) at.refuse("the field \"class\" (a ProgID) or \"clsid\" is missing");
    const host::ClassInfo* named = nullptr;
    const host::ClassInfo* identified = nullptr;
    if (byName) {
        const std::string progId = at.text(*byName, "class");
        // findClass is asked for both kinds of name, so the brace tells them apart: a clsid in
        // "class" or a ProgID in "clsid" is refused rather than looked up.
        named = progId.starts_with("{") ? nullptr : findClass(progId);
        if (!named) at.refuse("\"class\": no class " + jsonString(progId) + " in the library");
    }
    if (byId) {
        const std::string clsid = at.text(*byId, "clsid");
        identified = clsid.starts_with("{") ? findClass(clsid) : nullptr;
        if (!identified) at.refuse("\"clsid\": no class " + jsonString(clsid) + " in the library");
    }
    if (named && identified && named != identified)
        at.refuse("\"class\" names " + std::string(named->progId) + " but \"clsid\" names " +
                  std::string(identified->progId));
    return named ? named : identified;
}

FormControl controlFromJson(const Json& c, size_t index, std::string_view file, PicturesRead& pictures)
{
    At at{file, controlPlace(index, "")};
    if (!c.is_object()) at.refuse("a control must be an object, not " + jsonKind(c));
    FormControl out;
    // The name is read first, so that the faults after it can name the control and not just its
    // index.
    out.name = at.text(at.required(c, "name"), "name");
    if (!isName(out.name))
        at.refuse("\"name\" must be a letter or _, then letters, digits or _, not " + jsonString(out.name));
    at.place = controlPlace(index, out.name);
    at.onlyFields(
        c, {"name", "class", "clsid", "left", "top", "width", "height", "properties", "parameter", "action", "page"});
    out.cls = classOf(c, at);
    out.left = at.twips(c, "left", 0);
    out.top = at.twips(c, "top", 0);
    out.width = at.twips(c, "width", 1);
    out.height = at.twips(c, "height", 1);
    if (const Json* p = At::find(c, "properties"))
        out.properties =
            at.nested("properties", [&](const std::string& where) { return bagFromJson(*p, where, &pictures); });
    bindingFromJson(c, out, at);
    return out;
}

std::string errnoText(int e) { return std::strerror(e); }

}  // namespace

// "page 3" gives 3, while "page 03", "page 0", "page " and "reset" give 0, which callers read as
// no page action. pageAction is the way back.
int pageOfAction(std::string_view action)
{
    // "page N", N in its shortest digits: one action, one spelling.
    constexpr std::string_view word = "page ";
    if (!action.starts_with(word)) return 0;
    const std::string_view digits = action.substr(word.size());
    // Nine digits at most fit an int (999999999), so stoi cannot overflow and throw before the
    // page limit is tested.
    if (digits.empty() || digits.size() > 9 || digits[0] == '0' ||
        digits.find_first_not_of("0123456789") != std::string_view::npos)
        return 0;
    const int n = std::stoi(std::string(digits));
    return n <= MaxFormPages ? n : 0;
}

std::string pageAction(int page) { return "page " + std::to_string(page); }

// "controls[2] (\"Size\")" once the name is known, "controls[2]" before.
std::string controlPlace(size_t index, std::string_view name)
{
    std::string place = "controls[" + std::to_string(index) + "]";
    return name.empty() ? place : place + " (" + jsonString(name) + ")";
}

// ---- Reading ------------------------------------------------------------------------

FormDescription parseForm(std::string_view text, std::string_view file)
{
    const Json root = parseJson(text, file);
    const At at{file, ""};
    if (!root.is_object()) at.refuse("a form must be a JSON object, not " + jsonKind(root));
    at.onlyFields(root,
                  {"format", "version", "title", "width", "height", "backcolor", "font", "parameters", "controls"});
    const Json& format = at.required(root, "format");
    if (format != Format)
        at.refuse("\"format\" must be \"tovra-form\", not " + (format.is_string() ? format.dump() : jsonKind(format)));
    const Json& version = at.required(root, "version");
    // The parser keeps 1.0 as a floating-point number, so it is refused like the string "1"; the
    // whole number 1 passes.
    if (!version.is_number_integer() || version != Version)
        at.refuse("\"version\" " + (version.is_number() ? version.dump() : jsonKind(version)) +
                  " is not supported (this program reads version 1)");

    FormDescription form;
    if (const Json* t = At::find(root, "title")) form.title = at.text(*t, "title");
    form.width = at.twips(root, "width", 1);
    form.height = at.twips(root, "height", 1);
    for (const auto& [name, twips] : {std::pair{"width", form.width}, std::pair{"height", form.height}})
        if (host::twipsToPixels(twips) < 1)
            at.refuse("\"" + std::string(name) + "\" " + std::to_string(twips) +
                      " twips is less than a pixel: a form is at least " + std::to_string(MinFormTwips) +
                      " twips (one pixel) wide and high");
    // All 32 bits are allowed, for colours with the top bit set: 0x8000000F, the running form's
    // own default, stands in the file as 2147483663.
    if (const Json* b = At::find(root, "backcolor"))
        form.backColor = host::OLE_COLOR(at.whole(*b, "backcolor", 0, 0xFFFFFFFF));
    if (const Json* f = At::find(root, "font"))
        form.font = at.nested("font", [&](const std::string& where) { return fontFromJson(*f, where); });

    const Json& controls = at.required(root, "controls");
    if (!controls.is_array()) at.refuse("\"controls\" must be an array, not " + jsonKind(controls));
    if (controls.size() > MaxFormControls)
        at.refuse(std::to_string(controls.size()) + " controls; a form holds at most " +
                  std::to_string(MaxFormControls));
    form.controls.reserve(controls.size());
    std::unordered_map<std::string, size_t> taken;  // case-folded name -> the control holding it
    taken.reserve(controls.size());
    PicturesRead pictures;  // the same picture data, however often, decoded once
    for (size_t i = 0; i < controls.size(); ++i) {
        FormControl c = controlFromJson(controls[i], i, file, pictures);
        // try_emplace leaves the first holder in place, so after "Size" at index 0, a "size" at
        // index 3 is refused naming controls[0].
        if (const auto [holder, added] = taken.try_emplace(host::foldedCase(c.name), i); !added)
            refuse(file, controlPlace(i, c.name),
                   "the name is taken by controls[" + std::to_string(holder->second) +
                       "] (names match without regard to case)");
        form.controls.push_back(std::move(c));
    }
    parametersFromJson(root, form, file);
    // Comes last because a control may name a parameter, and the parameters are known only now.
    checkBindings(form, file);
    return form;
}

FormDescription readFormFile(const std::string& path, host::FileStamp* stamp, bool followLinks)
{
    struct stat st {};
    const int fd = host::openRegularFile(path, followLinks, st);
    // A negative descriptor with errno 0 means something other than a regular file was found, and
    // st then tells its kind. This test must come before the next one, which would report an errno
    // of 0.
    if (fd < 0 && errno == 0) refuse(path, "", "is " + std::string(host::fileKind(st.st_mode)) + ", not a form file");
    if (fd < 0) refuse(path, "", "cannot open: " + errnoText(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    const auto tooLarge = [&](uintmax_t size) {
        refuse(path, "",
               "the file is " + std::to_string(size) + " bytes; form files are limited to " +
                   std::to_string(MaxFormFileBytes >> 20) + " MiB");
    };
    if (uintmax_t(st.st_size) > MaxFormFileBytes) tooLarge(uintmax_t(st.st_size));
    // To the end, whatever size the file claimed: it may grow while read.
    std::string text(size_t(st.st_size) + 1, '\0');
    // The spare byte lets a file of the expected size end without growing the buffer: for 100
    // bytes, a first read of 100 leaves one byte free, and the second read returns 0 and stops the
    // loop.
    size_t total = 0;
    for (;;) {
        // A read with no room would return 0 and look like the end of the file, so a full buffer
        // grows first. Its size is capped at one byte past the limit; that byte is enough to tell
        // a file that is too large from one exactly at the limit.
        if (total == text.size()) {
            if (total > MaxFormFileBytes) tooLarge(total);
            text.resize(std::min<size_t>(total * 2 + 4096, MaxFormFileBytes + 1));
        }
        const ssize_t n = ::read(fd, text.data() + total, text.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) refuse(path, "", "cannot read: " + errnoText(errno));
        if (n == 0) break;
        total += size_t(n);
    }
    text.resize(total);
    // st was taken at opening, before the bytes were read, so a write during the reading can show
    // up as a changed stamp in saveUnlessChanged.
    if (stamp) *stamp = host::fileStamp(st);
    // Dropped before parsing, so columns count from the first real character.
    if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);  // a UTF-8 byte order mark
    return parseForm(text, path);
}

// ---- Writing ------------------------------------------------------------------------

std::string formText(const FormDescription& form)
{
    std::string out = "{\n";
    // Each field ends with a comma unless it is marked last, so the caller must know which one
    // closes an object; for a control that is "properties", written even when empty.
    auto line = [&out](int indent, std::string_view key, const std::string& value, bool last = false) {
        out += std::string(size_t(indent), ' ') + jsonString(key) + ": " + value + (last ? "\n" : ",\n");
    };
    line(2, "format", jsonString(Format));
    line(2, "version", std::to_string(Version));
    if (!form.title.empty()) line(2, "title", jsonString(form.title));
    line(2, "width", std::to_string(form.width));
    line(2, "height", std::to_string(form.height));
    line(2, "backcolor", std::to_string(form.backColor));
    if (form.font) line(2, "font", fontToJson(*form.font));
    if (!form.parameters.empty()) {
        out += "  \"parameters\": [\n";
        for (size_t i = 0; i < form.parameters.size(); ++i)
            out += "    " + parameterToJson(form.parameters[i]) + (i + 1 == form.parameters.size() ? "\n" : ",\n");
        out += "  ],\n";
    }
    out += "  \"controls\": [";
    for (size_t i = 0; i < form.controls.size(); ++i) {
        const FormControl& c = form.controls[i];
        // The separator goes before each control but the first, so the loop can end without a
        // comma; the closing bracket takes a line of its own when there were controls.
        out += i == 0 ? "\n    {\n" : ",\n    {\n";
        line(6, "name", jsonString(c.name));
        // Both names are written from the same ClassInfo, so classOf finds them agreeing when the
        // form is read again.
        line(6, "class", jsonString(c.cls->progId));
        line(6, "clsid", jsonString(c.cls->clsid));
        line(6, "left", std::to_string(c.left));
        line(6, "top", std::to_string(c.top));
        line(6, "width", std::to_string(c.width));
        line(6, "height", std::to_string(c.height));
        if (!c.parameter.empty()) line(6, "parameter", jsonString(c.parameter));
        if (!c.action.empty()) line(6, "action", jsonString(c.action));
        if (c.page) line(6, "page", std::to_string(c.page));
        const auto& entries = c.properties.entries();
        if (entries.empty()) {
            line(6, "properties", "{}", true);
        } else {
            out += "      \"properties\": {\n";
            for (size_t k = 0; k < entries.size(); ++k)
                line(8, entries[k].first, valueToJson(entries[k].second), k + 1 == entries.size());
            out += "      }\n";
        }
        out += "    }";
    }
    out += form.controls.empty() ? "]\n}\n" : "\n  ]\n}\n";
    return out;
}

void writeFileAtomically(const std::string& path, std::string_view bytes)
{
    if (const std::string why = host::replaceFile(path, bytes); !why.empty())
        throw FormError("cannot save \"" + host::printablePath(path) + "\": " + why);
}

std::string conflictPath(const std::string& path, std::time_t when, int n, std::string_view why)
{
    // For the word conflict, knob.form becomes knob.conflict-YYYYMMDD-HHMMSS.form in the same
    // directory, in local time; an n of 2 adds -2 before the extension. A name without an
    // extension gets .form.
    const std::filesystem::path p(path);
    const std::string ext = p.has_extension() ? p.extension().string() : ".form";
    std::tm t{};
    ::localtime_r(&when, &t);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &t);
    std::string name =
        p.stem().string() + "." + std::string(why) + "-" + stamp + (n > 1 ? "-" + std::to_string(n) : "") + ext;
    return (p.parent_path() / name).string();
}

namespace {

// The bytes in a new file beside `path`, under the first free name of
// conflictPath's; its path. Throws FormError, after `problem`, when none can
// be written.
std::string keepBeside(const std::string& path, std::string_view bytes, std::string_view word,
                       const std::string& problem)
{
    // The time is taken once, so the tries differ in their number alone.
    const std::time_t now = std::time(nullptr);
    for (int n = 1;; ++n) {
        const std::string beside = conflictPath(path, now, n, word);
        const std::string why = host::createFile(beside, bytes);
        if (why.empty()) return beside;
        // A name already taken moves on to the next number, up to 100; another failure, such as a
        // full disk, would likely meet the next name too and ends the search. createFile reports
        // in words, hence the comparison with the system's text for EEXIST.
        if (why != std::strerror(EEXIST) || n == 100)
            throw FormError(problem + ", and the form cannot be saved beside it as \"" + host::printablePath(beside) +
                            "\" either: " + why);
    }
}

}  // namespace

SavedBeside saveUnlessChanged(const std::string& path, std::string_view bytes, const host::FileStamp& read)
{
    // A differing stamp means the file is no longer the one that was read, so it is left untouched
    // and the form goes beside it. The result then carries the new path and the reason; an empty
    // result means the form was saved in place.
    if (host::fileStamp(path) != read) {
        const std::string why = "\"" + host::printablePath(path) + "\" changed on disk since it was read";
        return {keepBeside(path, bytes, "conflict", why), why};
    }
    try {
        writeFileAtomically(path, bytes);
        return {};
    } catch (const FormError& e) {
        // Refused (a file its user may not write, a full disk): the form as
        // it stands is kept all the same.
        return {keepBeside(path, bytes, "unsaved", e.what()), e.what()};
    }
}

namespace {

// "-0.0" as "0.0" (or "+0.0" where the format asks for a sign): a number
// that rounds to zero is no negative number.
void dropNegativeZero(std::string& text, std::string_view format)
{
    // With "%.1f s", "-0.0 s" becomes "0.0 s". "-0.5" has a digit other than 0 and stays, and a
    // hyphen with no digits after it is passed over.
    for (size_t minus = text.find('-'); minus != std::string::npos; minus = text.find('-', minus + 1)) {
        bool digits = false, nonZero = false;
        for (size_t i = minus + 1; i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.'); ++i) {
            digits = digits || text[i] != '.';
            nonZero = nonZero || (text[i] >= '1' && text[i] <= '9');
        }
        if (!digits || nonZero) continue;  // not a number, or not zero
        // The flags of the format's one conversion.
        size_t at = format.find('%');
        // Skips pairs of percent signs: in "%%%+.1f" the first pair ends before offset 2, where
        // the conversion starts.
        while (at != std::string_view::npos && at + 1 < format.size() && format[at + 1] == '%')
            at = format.find('%', at + 2);
        std::string_view flags;
        if (at != std::string_view::npos) {
            const std::string_view rest = format.substr(at + 1);
            flags = rest.substr(0, rest.find_first_not_of("-+ #0"));
        }
        // With these flags the sign is replaced rather than removed, which keeps the text's
        // length; + wins over a blank, as it does in printf.
        if (flags.find('+') != std::string_view::npos)
            text[minus] = '+';
        else if (flags.find(' ') != std::string_view::npos)
            text[minus] = ' ';
        else
            text.erase(minus, 1);
        return;
    }
}

}  // namespace

std::string formatParameter(const FormParameter& p, double value)
{
    // Values match by exact equality, and labels are searched before points. A value between two
    // points gets no label and goes on to the formatting below.
    for (const std::vector<ParameterLabel>* list : {&p.labels, &p.points})
        for (const ParameterLabel& l : *list)
            if (l.value == value) return l.label;
    // A toggled value short of the maximum reads as off, even one between the two ends.
    if (p.toggled && p.format.empty()) return value >= p.maximum ? "on" : "off";
    const std::string format = p.format.empty() ? "%g" : p.format;
    char conversion = 'g';
    // Checked again, as the description may not have come from parseForm; a format that fails
    // gives the plain number instead of reaching snprintf.
    if (!formatProblem(format, &conversion).empty()) return number(value);
    // 0.25 with a scale of 100 and the format "%.0f %%" shows as "25 %". Labels are compared
    // before this, with the unscaled value.
    const double shown = value * p.scale;
    char buffer[160];
    // For %d and %i the argument must be an int, so the number is rounded and clamped first: 2.6
    // gives 3 and 1e12 gives 2147483647. The other conversions take the double as it is.
    int n;
    // The format was checked: one number conversion, of the type passed here.
    if (conversion == 'd' || conversion == 'i')
        n = std::snprintf(buffer, sizeof buffer, format.c_str(),
                          int(std::clamp(std::round(shown), -2147483647.0, 2147483647.0)));
    else
        n = std::snprintf(buffer, sizeof buffer, format.c_str(), shown);
    if (n < 0) return number(value);
    // snprintf returns the length the full text would have, which may pass the buffer; a longer
    // text is cut to its first 159 characters.
    std::string text(buffer, std::min(size_t(n), sizeof buffer - 1));
    dropNegativeZero(text, format);
    return text;
}

bool isFormArgument(const std::string& arg)
{
    // The error code overload keeps a missing or unreadable path from throwing. A name with one of
    // the two endings counts even when no such file exists.
    std::error_code ec;
    return std::filesystem::is_regular_file(arg, ec) || arg.ends_with(".form") || arg.ends_with(".json");
}

}  // namespace form
