#include "host/runtime/PropertyBag.h"

#include "host/gfx/Font.h"
#include "host/gfx/Picture.h"
#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"

namespace host {

template <class F> auto StoredProperty::convert(F&& f, std::string_view type) const -> decltype(f())
{
    try {
        return f();
    } catch (const Error& e) {
        throw ConversionError(e.number(), "the stored \"" + key_ + "\" (" + std::string(typeName(value_.type())) +
                                              ") cannot be read as " + std::string(type));
    }
}

int16_t StoredProperty::Boolean() const
{
    return convert([&] { return value_.toBoolean(); }, "Boolean");
}
int16_t StoredProperty::Integer() const
{
    return convert([&] { return value_.toInteger(); }, "Integer");
}
int32_t StoredProperty::Long() const
{
    return convert([&] { return value_.toLong(); }, "Long");
}
float StoredProperty::Single() const
{
    return convert([&] { return value_.toSingle(); }, "Single");
}
OLE_COLOR StoredProperty::Color() const
{
    return convert([&] { return value_.toColor(); }, "a colour");
}
std::string StoredProperty::String() const
{
    return convert([&] { return value_.toString(); }, "String");
}

FontRef StoredProperty::Font() const
{
    FontRef f = convert([&] { return value_.toFont(); }, "a font");
    if (!f) throw ConversionError(err::TypeMismatch, "the stored \"" + key_ + "\" holds no font");
    return stored_ ? f->clone() : f;
}

PictureRef StoredProperty::Picture() const
{
    return convert([&] { return value_.toPicture(); }, "a picture");
}

const Variant* PropertyBag::find(std::string_view key) const
{
    const size_t at = place(key);
    return at == entries_.size() ? nullptr : &entries_[at].second;
}

size_t PropertyBag::place(std::string_view key) const
{
    const auto same = [&](size_t i) { return equalsIgnoringCase(entries_[i].first, key); };
    if (!index_.active()) {
        for (size_t i = 0; i < entries_.size(); ++i)
            if (same(i)) return i;
        return entries_.size();
    }
    const size_t at = index_.find(textHash(key, true), same);
    return at == HashIndex::NotFound ? entries_.size() : at;
}

StoredProperty PropertyBag::ReadProperty(std::string_view key, const Variant& defaultValue) const
{
    lastKeyRead_.assign(key);
    ++readCount_;
    const size_t at = place(key);
    const Variant* v = at < entries_.size() ? &entries_[at].second : nullptr;
    if (v) storedRead_.push_back(entries_[at].first);
    return StoredProperty(key, v ? *v : defaultValue, v != nullptr);
}

PropertyBag PropertyBag::without(std::string_view key) const
{
    PropertyBag out;
    for (const auto& [k, v] : entries_)
        if (!equalsIgnoringCase(k, key)) out.set(k, v);
    return out;
}

void PropertyBag::WriteProperty(std::string_view key, const Variant& value, const Variant& defaultValue)
{
    // A Boolean is stored as True (-1) or False, as a form file holds it: a
    // 5 that tests True saves as the default True does, and reads back as it.
    if (value.type() == VarType::Boolean && value.toBoolean() != vbFalse && value.toBoolean() != vbTrue)
        return WriteProperty(key, Variant::Boolean(vbTrue), defaultValue);
    if (sameValue(value, defaultValue)) return;
    // Objects by value: a later change to the live object must not reach the set.
    if (value.type() == VarType::Font && value.toFont()) return set(key, Variant::Font(value.toFont()->clone()));
    set(key, value);
}

void PropertyBag::set(std::string_view key, Variant value)
{
    // A key written again keeps its place and the spelling it was first written with.
    if (const size_t at = place(key); at < entries_.size()) {
        entries_[at].second = std::move(value);
        return;
    }
    entries_.emplace_back(std::string(key), std::move(value));
    try {
        index_.added(entries_.size(), [&](size_t i) { return textHash(entries_[i].first, true); });
    } catch (...) {
        index_.clear();  // the set stays whole; it is scanned again until it is indexed
        entries_.pop_back();
        throw;
    }
}

}  // namespace host
