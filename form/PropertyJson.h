// Property sets as JSON objects, as `tovra script` loads and saves them and as
// form files store them:
//
//   Integer, Long, Color   JSON integers (colours unsigned: 2147483663)
//   Single, Double         the shortest number that reads back to the same value
//   Boolean                true / false
//   String                 a JSON string
//   Font                   {"type":"font","name":..,"size":..,"bold":..,"italic":..,
//                           "underline":..,"strikethrough":..,"weight":..,"charset":..}
//   Picture                {"type":"picture","format":"png","data":BASE64}
//   Nothing, Empty         null
//
// Reading gives the narrowest type that holds a number: integers become Integer
// within 16 bits, Long within 32, else Double; other numbers Double. A Single
// that is not finite has no JSON number and is written as the string "NaN",
// "Infinity" or "-Infinity", which reads back as the same Single.
#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>

#include "host/gfx/Font.h"
#include "host/gfx/Picture.h"
#include "host/runtime/PropertyBag.h"
#include "host/value/HashIndex.h"
#include "host/value/Json.h"
#include "host/value/Variant.h"

namespace form {

// A JSON value that is not a property set, font or picture; the message names
// where it came from and the key or field at fault.
class PropertyJsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The longest string value (or font name) a property set may hold, in bytes
// of UTF-8; a longer one is refused with a message naming its key. Forms and
// `tovra script` read their property sets here.
constexpr size_t MaxStringBytes = size_t{16} << 20;

// The pictures by value read from one JSON text (a form): data met again is
// not decoded again, and every key that holds it holds the one picture.
// It keeps views of the text's strings, and lives no longer than they do.
class PicturesRead {
public:
    host::PictureRef find(std::string_view data) const;
    void add(std::string_view data, host::PictureRef picture) { byData_.emplace(data, std::move(picture)); }

private:
    struct Hash {
        size_t operator()(std::string_view s) const { return size_t(host::textHash(s)); }
    };
    std::unordered_map<std::string_view, host::PictureRef, Hash> byData_;
};

// A bag filled from a JSON object, keys in the object's order. `where` starts
// every error message ("JSON", "form.json: controls[2].properties").
host::PropertyBag bagFromJson(const host::Json& object, std::string_view where, PicturesRead* pictures = nullptr);
// The bag's entries as a compact JSON object, in the order written.
std::string bagToJson(const host::PropertyBag& bag);

// One stored value as JSON text.
std::string valueToJson(const host::Variant& value);

// A new font from a font object; fields left out keep StdFont's defaults.
host::FontRef fontFromJson(const host::Json& object, std::string_view where);
std::string fontToJson(const host::StdFont& font);

// A picture from a picture object by value ("format" and "data"); with
// `allowPath`, also {"type":"picture","path":FILE}, loaded from that file
// (which fails with host::Error 380 when the file cannot be read).
host::PictureRef pictureFromJson(const host::Json& object, std::string_view where, bool allowPath = false,
                                 PicturesRead* pictures = nullptr);
std::string pictureToJson(const host::StdPicture& picture);

// UTF-8 text as a JSON string; invalid bytes become U+FFFD.
std::string jsonString(std::string_view text);
// "a string", "an object", ... for messages about a JSON value of the wrong kind.
std::string jsonKind(const host::Json& v);
// A name of a control or an instance: a letter or _, then letters, digits or _.
bool isName(std::string_view s);

}  // namespace form
