// The keys a control keeps in its property set, as one table per control:
// each key's name, declared type and default, and where its value comes from
// and goes to. ReadProperties and WriteProperties both follow the table, in
// its order, so a key and its default are written once.
//
//   stored<&C::Field>("Name", VarType::Single, Variant::Integer(0))
//   stored<&C::Getter, &C::Setter>("Name", VarType::Color, Variant::Color(0x8000000F))
//
// A read converts the stored value (or the default) to the declared type, as
// StoredProperty does, and hands it to the setter or field; a write gives the
// getter's or field's value in the declared type with the default beside it.
#pragma once

#include <span>
#include <string_view>

#include "host/runtime/Dispatch.h"
#include "host/runtime/PropertyBag.h"

namespace host {

class UserControl;

// A key's default: a value, or the container's ambient font.
struct KeyDefault {
    KeyDefault(Variant v) : value(std::move(v)) {}  // NOLINT: a value stands for its default
    static KeyDefault AmbientFont()
    {
        KeyDefault d{Variant()};
        d.ambientFont = true;
        return d;
    }
    Variant of(const UserControl& c) const;

    Variant value;
    bool ambientFont = false;
};

struct StoredKey {
    std::string_view name;
    VarType type;
    KeyDefault defaultValue;
    MemberInfo::Get get;
    MemberInfo::Put set;
    // Read at its place but given to the control only after the key named
    // here has been: for a value that depends on another one read later.
    std::string_view after = {};
};

// A key whose value lives in a field, or behind a getter and a setter.
template <auto Get, auto Set = Get>
StoredKey stored(std::string_view name, VarType type, KeyDefault defaultValue, std::string_view after = {})
{
    return {name, type, std::move(defaultValue), &detail::callGet<Get>, &detail::callPut<Set>, after};
}

// Restores the keys of `keys` from the bag, in table order. A stored value
// that cannot be read as its key's type fails with error 13 (or 6) naming the
// key; the keys before it have been restored.
void readKeys(UserControl& c, const PropertyBag& bag, std::span<const StoredKey> keys);

// Writes the keys of `keys` into the bag, in table order; a value equal to
// its default is left out.
void writeKeys(UserControl& c, PropertyBag& bag, std::span<const StoredKey> keys);

}  // namespace host
