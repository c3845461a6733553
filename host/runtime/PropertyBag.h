// PropertyBag: one instance's stored property set, keys in the order written.
//
// ReadProperty gives the stored value or the default when the key is absent;
// WriteProperty stores a value unless it equals the default by value (a Single
// 0 equals an Integer 0); a Boolean is stored as True (-1) or False (0).
// Keys match without regard to case. Objects are
// stored by value: a font or picture written is a copy, and reading it back
// gives a new object.
//
// A set of more than a few keys indexes them by their case-folded name, so
// that reading or writing one key costs the same in a set of ten keys as in
// one of a hundred thousand. The bag remembers what was read from it: a
// container that sees a restore fail can name the key it failed on.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/value/Error.h"
#include "host/value/HashIndex.h"
#include "host/value/Variant.h"

namespace host {

// A value read from a bag, converted to the type of its destination. A value
// that cannot be converted fails with error 13 (or 6) naming the key.
class StoredProperty {
public:
    StoredProperty(std::string_view key, Variant value, bool stored)
        : key_(key), value_(std::move(value)), stored_(stored)
    {
    }

    // A stored value that cannot be read as its destination's type: the
    // bag's refusal, not the control's.
    class ConversionError;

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

    // What the readers asked for, so that a container that sees a restore
    // fail can tell which key it failed on: the key of the last ReadProperty
    // as the reader spelt it (empty before the first), how many reads there
    // were, and the stored keys read, in the order read (as stored).
    const std::string& lastKeyRead() const { return lastKeyRead_; }
    size_t readCount() const { return readCount_; }
    const std::vector<std::string>& storedKeysRead() const { return storedRead_; }
    // The same set without one key.
    PropertyBag without(std::string_view key) const;

private:
    // The place of a key in entries_, or entries_.size().
    size_t place(std::string_view key) const;

    std::vector<Entry> entries_;
    HashIndex index_;  // by the case-folded key, once there are more than a few
    mutable std::string lastKeyRead_;
    mutable size_t readCount_ = 0;
    mutable std::vector<std::string> storedRead_;
};

class StoredProperty::ConversionError : public Error {
public:
    using Error::Error;
};

}  // namespace host
