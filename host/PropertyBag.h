// PropertyBag: one instance's stored property set, keys in the order written.
//
// ReadProperty gives the stored value or the default when the key is absent;
// WriteProperty stores a value unless it equals the default by value (a Single
// 0 equals an Integer 0). Keys match without regard to case. Objects are
// stored by value: a font or picture written is a copy, and reading it back
// gives a new object.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/IgnoringCase.h"  // keys match without regard to case
#include "host/Variant.h"

namespace host {

// A value read from a bag, converted to the type of its destination. A value
// that cannot be converted fails with error 13 (or 6) naming the key.
class StoredProperty {
public:
    StoredProperty(std::string_view key, Variant value, bool stored)
        : key_(key), value_(std::move(value)), stored_(stored)
    {
    }

    int16_t Boolean() const;
    int16_t Integer() const;
    int32_t Long() const;
    float Single() const;
    OLE_COLOR Color() const;
    std::string String() const;
    // A new font object with the stored attributes; the default's own object
    // when the key is absent.
    FontRef Font() const;
    PictureRef Picture() const;  // the stored picture, or no picture
    const Variant& value() const { return value_; }

private:
    template <class F> auto convert(F&& f, std::string_view type) const -> decltype(f());

    std::string key_;
    Variant value_;
    bool stored_;
};

class PropertyBag {
public:
    using Entry = std::pair<std::string, Variant>;

    StoredProperty ReadProperty(std::string_view key, const Variant& defaultValue) const;
    void WriteProperty(std::string_view key, const Variant& value, const Variant& defaultValue);

    // The stored entries, in the order written.
    const std::vector<Entry>& entries() const { return entries_; }
    const Variant* find(std::string_view key) const;
    // Stores a value as it is (for containers filling a bag from a file).
    void set(std::string_view key, Variant value);
    bool empty() const { return entries_.empty(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace host
