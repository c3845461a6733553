/*
 * Keeps property values under their keys and returns them converted to the type the reader asks
 * for. ReadProperty only picks the stored value or the default; conversion happens when a typed
 * method of the StoredProperty is called, so a bad value fails there. Entries are searched from
 * the front, and set replaces a matching one, so a key occurs once.
 */
#include "host/PropertyBag.h"

#include "host/Error.h"
#include "host/Font.h"
#include "host/Picture.h"

namespace host {

// Rethrows with the original error number, so callers can still tell the kinds of failure apart
// while the message gains the key.
template <class F> auto StoredProperty::convert(F&& f, std::string_view type) const -> decltype(f())
{
    try {
        return f();
    } catch (const Error& e) {
        throw Error(e.number(), "the stored \"" + key_ + "\" (" + std::string(typeName(value_.type())) +
                                    ") cannot be read as " + std::string(type));
    }
}

int16_t StoredProperty::Boolean() const { return convert([&] { return value_.toBoolean(); }, "Boolean"); }
int16_t StoredProperty::Integer() const { return convert([&] { return value_.toInteger(); }, "Integer"); }
int32_t StoredProperty::Long() const { return convert([&] { return value_.toLong(); }, "Long"); }
float StoredProperty::Single() const { return convert([&] { return value_.toSingle(); }, "Single"); }
OLE_COLOR StoredProperty::Color() const { return convert([&] { return value_.toColor(); }, "a colour"); }
std::string StoredProperty::String() const { return convert([&] { return value_.toString(); }, "String"); }

FontRef StoredProperty::Font() const
{
    FontRef f = convert([&] { return value_.toFont(); }, "a font");
    // An empty font reference can pass the conversion, so it is caught here before clone
    // dereferences it.
    if (!f) throw Error(err::TypeMismatch, "the stored \"" + key_ + "\" holds no font");
    return stored_ ? f->clone() : f;
}

PictureRef StoredProperty::Picture() const
{
    return convert([&] { return value_.toPicture(); }, "a picture");
}

// The pointer leads into the entry vector; a later set may move the entries and leave it dangling.
const Variant* PropertyBag::find(std::string_view key) const
{
    for (const auto& [k, v] : entries_)
        if (equalsIgnoringCase(k, key)) return &v;
    return nullptr;
}

StoredProperty PropertyBag::ReadProperty(std::string_view key, const Variant& defaultValue) const
{
    const Variant* v = find(key);
    return StoredProperty(key, v ? *v : defaultValue, v != nullptr);
}

void PropertyBag::WriteProperty(std::string_view key, const Variant& value, const Variant& defaultValue)
{
    // Nothing is stored for a default, so the reader must pass the same one: 10 written with
    // default 10 reads back as 5 if the reader's default is 5.
    if (sameValue(value, defaultValue)) return;
    // Objects by value: a later change to the live object must not reach the set.
    if (value.type() == VarType::Font && value.toFont()) return set(key, Variant::Font(value.toFont()->clone()));
    set(key, value);
}

void PropertyBag::set(std::string_view key, Variant value)
{
    for (auto& [k, v] : entries_)
        if (equalsIgnoringCase(k, key)) {
            // A replaced value keeps its place in the order and the key's first spelling.
            v = std::move(value);
            return;
        }
    entries_.emplace_back(std::string(key), std::move(value));
}

}  // namespace host
