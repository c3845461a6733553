/*
 * Converts property sets to JSON text and back, including the fonts and pictures held in them.
 * Reading starts at bagFromJson, which turns each member into a Variant through valueFromJson and
 * hands font and picture objects to their own readers. Writing goes the other way, from bagToJson
 * through valueToJson to text built by hand. The checks here report a bad value as a
 * PropertyJsonError whose message starts with the caller's "where" text. A PicturesRead passed
 * down by the caller is the only state shared between reads; it lets equal picture data be decoded
 * once.
 */
#include "form/PropertyJson.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "host/value/Error.h"

namespace form {

using host::Json;
using host::Variant;

namespace {

// Being noreturn, this lets a function such as valueFromJson end on a failing branch without
// returning a value.
[[noreturn]] void fail(std::string_view where, std::string_view what)
{
    throw PropertyJsonError(std::string(where) + ": " + std::string(what));
}

[[noreturn]] void failField(std::string_view where, std::string_view field, std::string_view what)
{
    throw PropertyJsonError(std::string(where) + ": field \"" + std::string(field) + "\" " + std::string(what));
}

// An object with "type" equal to `type`.
void requireType(const Json& o, std::string_view type, std::string_view where)
{
    if (!o.is_object()) fail(where, "expected a " + std::string(type) + " object, not " + jsonKind(o));
    const auto t = o.find("type");
    // The order of the tests matters: get_ref throws nlohmann's own exception on a value that is
    // not a string, so is_string has to come first.
    if (t == o.end() || !t->is_string() || t->get_ref<const std::string&>() != type)
        fail(where, "expected \"type\": \"" + std::string(type) + "\"");
}

// Strict on purpose of the format: 0, 1 and "true" are refused, as nothing but a JSON Boolean
// passes.
bool flagField(const Json& v, std::string_view where, std::string_view field)
{
    if (!v.is_boolean()) failField(where, field, "must be true or false, not " + jsonKind(v));
    return v.get<bool>();
}

// Returns a reference into `v` itself, valid only as long as the JSON document is. pictureFromJson
// relies on this to keep a pointer to the data text instead of a copy.
const std::string& textField(const Json& v, std::string_view where, std::string_view field)
{
    if (!v.is_string()) failField(where, field, "must be a string, not " + jsonKind(v));
    return v.get_ref<const std::string&>();
}

// `s`, when it is no longer than MaxStringBytes.
std::string bounded(std::string s, std::string_view where)
{
    // The limit counts bytes, not characters, and a string of exactly MaxStringBytes still passes.
    // The shift by 20 turns bytes into MiB for the message.
    if (s.size() > MaxStringBytes)
        fail(where, "a string of " + std::to_string(s.size()) + " bytes is longer than the limit of " +
                        std::to_string(MaxStringBytes >> 20) + " MiB");
    return s;
}

float singleField(const Json& v, std::string_view where, std::string_view field)
{
    // Not finite, it is written as a string, as a Single value is.
    if (v.is_string())
        for (const float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                              -std::numeric_limits<float>::infinity()})
            if (v.get_ref<const std::string&>() == host::shortestText(x)) return x;
    // A string that spells none of the three values above ends here too, and is reported as "not a
    // string".
    if (!v.is_number()) failField(where, field, "must be a number, not " + jsonKind(v));
    const double d = v.get<double>();
    // Tested before the cast, because converting a double outside the range of float is undefined
    // behaviour.
    if (host::beyondSingle(d)) failField(where, field, "is beyond the range of a Single");
    return static_cast<float>(d);
}

int16_t integerField(const Json& v, std::string_view where, std::string_view field)
{
    if (!v.is_number()) failField(where, field, "must be a number, not " + jsonKind(v));
    const double d = v.get<double>();
    // The test is on the value, not its spelling: 400 and 400.0 both pass, 400.5 does not. It also
    // keeps the cast below within int16_t.
    if (d != std::floor(d) || d < -32768 || d > 32767)
        failField(where, field, "must be a whole number from -32768 to 32767");
    return static_cast<int16_t>(d);
}

// The narrowest type that holds a JSON number.
Variant numberFromJson(const Json& v)
{
    // By example: 5 becomes an Integer, 40000 a Long and -3000000000 a Double.
    auto narrowest = [](int64_t n) {
        if (n >= -32768 && n <= 32767) return Variant::Integer(static_cast<int16_t>(n));
        if (n >= std::numeric_limits<int32_t>::min() && n <= std::numeric_limits<int32_t>::max())
            return Variant::Long(static_cast<int32_t>(n));
        return Variant::Double(static_cast<double>(n));
    };
    // Has to come before the is_number_integer test, which is true for unsigned numbers as well.
    // The parser stores non-negative whole numbers as unsigned.
    if (v.is_number_unsigned()) {
        const uint64_t u = v.get<uint64_t>();
        // Compared while still unsigned: a number above the int64_t range would turn negative if
        // it were cast first. So 3000000000 goes straight to Double.
        return u <= uint64_t(std::numeric_limits<int32_t>::max()) ? narrowest(int64_t(u)) : Variant::Double(double(u));
    }
    if (v.is_number_integer()) return narrowest(v.get<int64_t>());
    // A number written with a fraction or exponent stays a Double even when it is whole: 5.0 is
    // not narrowed to an Integer.
    return Variant::Double(v.get<double>());
}

// `at()` makes the start of a message about the value; it is asked for only
// when there is one to make (or a font or picture to read).
template <class At> Variant valueFromJson(const Json& v, const At& at, PicturesRead* pictures)
{
    switch (v.type()) {
    case Json::value_t::null: return Variant::Nothing();
    case Json::value_t::boolean: return Variant::Boolean(v.get<bool>());
    case Json::value_t::string: {
        const std::string& s = v.get_ref<const std::string&>();
        // bounded is called only for a string already over the limit, so here it always throws;
        // at() is not run for strings that fit.
        return Variant::String(s.size() > MaxStringBytes ? bounded(s, at()) : s);
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return numberFromJson(v);
    case Json::value_t::object: {
        const auto t = v.find("type");
        // A "type" that is missing or not a string matches neither test below and ends in the
        // failure.
        const std::string type = t != v.end() && t->is_string() ? t->get<std::string>() : "";
        if (type == "font") return Variant::Font(fontFromJson(v, at()));
        // The false refuses "path": a picture inside a property set must carry its data and cannot
        // name a file to load.
        if (type == "picture") return Variant::Picture(pictureFromJson(v, at(), false, pictures));
        fail(at(), "an object must be a font or a picture ({\"type\":\"font\",...} or {\"type\":\"picture\",...})");
    }
    default: fail(at(), jsonKind(v) + " is not a property value");
    }
}

// Text of a floating value as a JSON number; JSON has no NaN or infinity, so
// those go as strings that read back as numbers. A negative zero is "-0.0":
// "-0" would read back as the integer 0.
template <class T> std::string floatJson(T x)
{
    if (!std::isfinite(x)) return jsonString(host::shortestText(x));
    return x == 0 && std::signbit(x) ? "-0.0" : host::shortestText(x);
}

const char* boolJson(int16_t v) { return v ? "true" : "false"; }

}  // namespace

// Quotes and escapes text on one line, leaving non-ASCII characters as UTF-8. With the replace
// handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
std::string jsonString(std::string_view text)
{
    return Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// ---- Fonts --------------------------------------------------------------------

host::FontRef fontFromJson(const Json& object, std::string_view where)
{
    requireType(object, "font", where);
    using FlagSetter = void (host::StdFont::*)(int16_t);
    static constexpr std::pair<std::string_view, FlagSetter> flags[] = {
        {"italic", &host::StdFont::setItalic},
        {"underline", &host::StdFont::setUnderline},
        {"strikethrough", &host::StdFont::setStrikethrough},
    };

    // Fields absent from the object keep the values a new StdFont starts with.
    auto font = std::make_shared<host::StdFont>();
    // Bold and weight are held back until the loop ends, so the result does not depend on which of
    // them is met first.
    std::optional<bool> bold;
    std::optional<int16_t> weight;
    for (const auto& [field, v] : object.items()) {
        if (field == "type") continue;
        if (field == "name")
            font->setName(bounded(textField(v, where, field), std::string(where) + ": field \"name\""));
        else if (field == "size")
            font->setSize(singleField(v, where, field));
        else if (field == "bold")
            bold = flagField(v, where, field);
        else if (field == "weight")
            weight = integerField(v, where, field);
        else if (field == "charset")
            font->setCharset(integerField(v, where, field));
        else {
            bool known = false;
            for (const auto& [name, set] : flags)
                if (field == name) {
                    (font.get()->*set)(flagField(v, where, field) ? host::vbTrue : host::vbFalse);
                    known = true;
                }
            // An unknown field is an error rather than ignored, so a misspelt "itallic" cannot
            // pass unnoticed.
            if (!known) failField(where, field, "is not a field of a font");
        }
    }
    // Bold and weight imply each other: the weight is kept where both agree,
    // and an explicit bold wins where they do not.
    if (weight) font->setWeight(*weight);
    // Compared after the weight is set: with "weight" 800 and "bold" true, a font that already
    // reports bold keeps its 800, as setBold is not called.
    if (bold && (font->Bold() != 0) != *bold) font->setBold(*bold ? host::vbTrue : host::vbFalse);
    return font;
}

// The field names must stay those fontFromJson accepts, as it refuses others. Bold and weight are
// both written from the same font.
std::string fontToJson(const host::StdFont& f)
{
    return R"({"type":"font","name":)" + jsonString(f.Name()) + R"(,"size":)" + floatJson(f.Size()) + R"(,"bold":)" +
           boolJson(f.Bold()) + R"(,"italic":)" + boolJson(f.Italic()) + R"(,"underline":)" + boolJson(f.Underline()) +
           R"(,"strikethrough":)" + boolJson(f.Strikethrough()) + R"(,"weight":)" + std::to_string(f.Weight()) +
           R"(,"charset":)" + std::to_string(f.Charset()) + "}";
}

// ---- Pictures -----------------------------------------------------------------

host::PictureRef PicturesRead::find(std::string_view data) const
{
    const auto it = byData_.find(data);
    return it == byData_.end() ? nullptr : it->second;
}

host::PictureRef pictureFromJson(const Json& object, std::string_view where, bool allowPath, PicturesRead* pictures)
{
    requireType(object, "picture", where);
    std::optional<std::string> format, path;
    // Points into `object`, which saves copying what may be a long base64 text.
    const std::string* data = nullptr;  // the text's own string
    for (const auto& [field, v] : object.items()) {
        if (field == "type") continue;
        if (field == "format")
            format = textField(v, where, field);
        else if (field == "data")
            data = &textField(v, where, field);
        else if (field == "path" && allowPath)
            path = textField(v, where, field);
        else
            failField(where, field, "is not a field of a picture");
    }
    // Set only where allowPath let the field through. This branch returns before the `pictures`
    // lookup, so files loaded by path are not remembered there.
    if (path) {
        if (format || data) fail(where, "a picture has either \"path\" or \"format\" and \"data\", not both");
        return host::loadPicture(*path);
    }
    if (!data) fail(where, allowPath ? "a picture needs \"data\" or \"path\"" : "a picture needs \"data\"");
    // The format may be left out. It is checked but not passed to decodePicture, which gets only
    // the bytes.
    if (format && *format != "png" && *format != "bmp")
        failField(where, "format", "must be \"png\" or \"bmp\", not " + jsonString(*format));
    // Looked up by the base64 text itself, so a repeated picture skips both decoding steps and
    // shares the earlier PictureRef.
    if (pictures)
        if (host::PictureRef known = pictures->find(*data)) return known;
    std::vector<uint8_t> bytes;
    if (!host::base64Decode(*data, bytes)) failField(where, "data", "is not valid base64");
    try {
        host::PictureRef picture = host::decodePicture(bytes, "the picture data");
        // Added only once decoding has succeeded, so data that fails is never remembered.
        if (pictures) pictures->add(*data, picture);
        return picture;
    } catch (const host::Error& e) {
        // Rethrown as a PropertyJsonError, so the message also says where in the JSON the picture
        // stands.
        fail(where, e.what());
    }
}

// Always writes PNG, so a picture read from "bmp" data comes back out as "png".
std::string pictureToJson(const host::StdPicture& p)
{
    return R"({"type":"picture","format":"png","data":")" + host::base64Encode(host::encodePng(p)) + "\"}";
}

// ---- Property sets ------------------------------------------------------------

host::PropertyBag bagFromJson(const Json& object, std::string_view where, PicturesRead* pictures)
{
    if (!object.is_object()) fail(where, "expected a JSON object of properties, not " + jsonKind(object));
    host::PropertyBag bag;
    for (const auto& [key, v] : object.items()) {
        // A lambda, so the message text is built only when needed. The key is captured by an
        // initialiser because C++17 does not let a lambda capture a structured binding by name.
        const auto at = [&, &key = key] { return std::string(where) + ": key " + jsonString(key); };
        // The bag matches keys without regard to case: "Value" and "value" are one key.
        if (bag.find(key)) fail(at(), "repeats a key (keys match without regard to case)");
        bag.set(key, valueFromJson(v, at, pictures));
    }
    return bag;
}

// The exact type is not kept: a Long of 5 is written as 5 and reads back as an Integer, and a
// Single as a Double. Empty and Object both become null, which reads back as Nothing.
std::string valueToJson(const Variant& v)
{
    switch (v.type()) {
    case host::VarType::Empty:
    case host::VarType::Object: return "null";
    case host::VarType::Boolean: return boolJson(v.toBoolean());
    case host::VarType::Integer: return std::to_string(v.toInteger());
    case host::VarType::Long: return std::to_string(v.toLong());
    case host::VarType::Color: return std::to_string(v.toColor());
    case host::VarType::Single: return floatJson(v.toSingle());
    case host::VarType::Double: return floatJson(v.toDouble());
    case host::VarType::String: return jsonString(v.toString());
    // A font Variant may hold no font; it is then written as null, as is a picture Variant without
    // a picture.
    case host::VarType::Font: return v.toFont() ? fontToJson(*v.toFont()) : "null";
    case host::VarType::Picture: return v.toPicture() ? pictureToJson(*v.toPicture()) : "null";
    }
    return "null";
}

std::string bagToJson(const host::PropertyBag& bag)
{
    std::string out = "{";
    for (const auto& [key, value] : bag.entries()) {
        // More than the opening brace means an entry is already there. The first entry gets no
        // comma, and an empty bag gives "{}".
        if (out.size() > 1) out += ',';
        out += jsonString(key) + ":" + valueToJson(value);
    }
    return out + "}";
}

// The article is part of each phrase, so that it fits straight into messages such as "must be a
// string, not an array".
std::string jsonKind(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::object: return "an object";
    case Json::value_t::array: return "an array";
    case Json::value_t::string: return "a string";
    case Json::value_t::boolean: return "a Boolean";
    case Json::value_t::null: return "null";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float: return "a number";
    default: return "a value of no JSON type";
    }
}

// Accepts an ASCII letter or underscore followed by letters, digits or underscores: "_a1" passes,
// "1a" and an empty text do not. The explicit ranges keep the answer independent of the locale.
bool isName(std::string_view s)
{
    auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
    // The empty test comes first because front() on an empty view is undefined.
    if (s.empty() || !letter(s.front())) return false;
    for (char c : s)
        if (!letter(c) && !(c >= '0' && c <= '9')) return false;
    return true;
}

}  // namespace form
