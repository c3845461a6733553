/*
 * Carries property values between a bag and a control by walking a table of keys. Reading converts
 * each value, then sets it or holds it back until the key it depends on is set; writing takes each
 * value from its getter and leaves the comparison with the default to the bag.
 */
#include "host/runtime/StoredKeys.h"

#include <vector>

#include "host/runtime/UserControl.h"

namespace host {

// Looked up at each call, so a font is compared with, or replaced by, the ambient one of that
// moment.
Variant KeyDefault::of(const UserControl& c) const { return ambientFont ? Variant::Font(c.Ambient().Font) : value; }

namespace {

// The value read as the key's declared type, with StoredProperty's errors.
Variant readAs(const StoredProperty& p, VarType type)
{
    switch (type) {
    case VarType::Boolean: return Variant::Boolean(p.Boolean());
    case VarType::Integer: return Variant::Integer(p.Integer());
    case VarType::Long: return Variant::Long(p.Long());
    case VarType::Single: return Variant::Single(p.Single());
    case VarType::Color: return Variant::Color(p.Color());
    case VarType::String: return Variant::String(p.String());
    case VarType::Font: return Variant::Font(p.Font());
    case VarType::Picture: return Variant::Picture(p.Picture());
    default: return p.value().convertedTo(type);
    }
}

}  // namespace

void readKeys(UserControl& c, const PropertyBag& bag, std::span<const StoredKey> keys)
{
    struct Pending {
        const StoredKey* key;
        Variant value;
    };
    std::vector<Pending> pending;
    for (const StoredKey& key : keys) {
        Variant value = readAs(bag.ReadProperty(key.name, key.defaultValue.of(c)), key.type);
        if (!key.after.empty()) {
            pending.push_back({&key, std::move(value)});
            continue;
        }
        key.set(c, value);
        // For a table of A (after B), B, C, the control gets B, A, C. Only a key without an after
        // of its own releases others here.
        for (auto it = pending.begin(); it != pending.end();) {
            if (it->key->after == key.name) {
                it->key->set(c, it->value);
                it = pending.erase(it);
            } else {
                ++it;
            }
        }
    }
    // One that waits for a key the table does not hold comes last.
    for (const Pending& p : pending) p.key->set(c, p.value);
}

void writeKeys(UserControl& c, PropertyBag& bag, std::span<const StoredKey> keys)
{
    for (const StoredKey& key : keys) bag.WriteProperty(key.name, key.get(c, key.type), key.defaultValue.of(c));
}

}  // namespace host
