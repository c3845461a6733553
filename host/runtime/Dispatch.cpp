#include "host/runtime/Dispatch.h"

#include <cstdio>
#include <mutex>

#include "host/runtime/UserControl.h"
#include "host/value/IgnoringCase.h"

namespace host {

std::string_view kindName(MemberKind k)
{
    switch (k) {
    case MemberKind::GetPut: return "get/put";
    case MemberKind::GetOnly: return "get";
    case MemberKind::GetPutRef: return "get/putref";
    case MemberKind::Method: return "method";
    }
    return "?";
}

const MemberInfo* findMember(const ClassInfo& cls, std::string_view name)
{
    for (const MemberInfo& m : cls.members)
        if (equalsIgnoringCase(m.name, name)) return &m;
    return nullptr;
}

const EventInfo* findEvent(const ClassInfo& cls, int id)
{
    for (const EventInfo& e : cls.events)
        if (e.id == id) return &e;
    return nullptr;
}

DISPID idOfName(const ClassInfo& cls, std::string_view name)
{
    if (const MemberInfo* m = findMember(cls, name)) return m->id;
    throw Error(err::NotSupported, std::string(cls.name) + " has no member \"" + std::string(name) + "\"");
}

namespace {

std::string hexId(DISPID id)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(id));
    return buf;
}

}  // namespace

// A table of 2^bits slots in which member id `id` sits at slot
// (id × multiplier) >> (32 − bits), no two ids sharing one: a lookup by id is
// one multiplication and one comparison, wherever the member is declared.
struct detail::DispatchIndex {
    struct Slot {
        DISPID id = 0;
        const MemberInfo* member = nullptr;  // null in an empty slot
    };
    uint32_t multiplier = 1;
    int shift = 31;
    std::vector<Slot> slots;

    size_t slotOf(DISPID id) const { return (static_cast<uint32_t>(id) * multiplier) >> shift; }
};

namespace {

using detail::DispatchIndex;

std::unique_ptr<DispatchIndex> buildIndex(const ClassInfo& cls)
{
    // Each id once, the first member declared with it winning, as a scan of
    // the rows would find it.
    std::vector<DispatchIndex::Slot> entries;
    for (const MemberInfo& m : cls.members) {
        bool seen = false;
        for (const DispatchIndex::Slot& e : entries) seen = seen || e.id == m.id;
        if (!seen) entries.push_back({m.id, &m});
    }
    // Odd multipliers in turn, at twice as many slots as ids and more, until
    // one spreads the ids without a collision. Distinct ids always part at
    // some size; a class's few ids do at the first or second.
    auto index = std::make_unique<DispatchIndex>();
    for (int bits = 1; bits < 31; ++bits) {
        if ((size_t{1} << bits) < 2 * entries.size()) continue;
        index->slots.assign(size_t{1} << bits, {});
        index->shift = 32 - bits;
        for (uint32_t k = 0; k < 64; ++k) {
            index->multiplier = 0x9E3779B1u * (2 * k + 1);
            std::fill(index->slots.begin(), index->slots.end(), DispatchIndex::Slot{});
            bool collides = false;
            for (const DispatchIndex::Slot& e : entries) {
                DispatchIndex::Slot& slot = index->slots[index->slotOf(e.id)];
                collides = collides || slot.member;
                slot = e;
            }
            if (!collides) return index;
        }
    }
    throw Error(err::InvalidProcedureCall, std::string(cls.name) + ": no table for its member ids");
}

// The indexes made so far, owned here; when they go at the end of the
// program (or the unloading of the library file) their classes forget them.
struct Indexes {
    std::mutex mutex;
    std::vector<std::pair<const ClassInfo*, std::unique_ptr<DispatchIndex>>> made;
    ~Indexes()
    {
        for (const auto& [cls, index] : made) cls->dispatchIndex.store(nullptr);
    }
};

[[gnu::noinline]] const DispatchIndex& makeIndex(const ClassInfo& cls)
{
    static Indexes indexes;
    const std::lock_guard lock(indexes.mutex);
    if (const DispatchIndex* made = cls.dispatchIndex.load(std::memory_order_acquire)) return *made;
    indexes.made.emplace_back(&cls, buildIndex(cls));
    cls.dispatchIndex.store(indexes.made.back().second.get(), std::memory_order_release);
    return *indexes.made.back().second;
}

}  // namespace

const MemberInfo* findMember(const ClassInfo& cls, DISPID id)
{
    const DispatchIndex* index = cls.dispatchIndex.load(std::memory_order_acquire);
    if (!index) index = &makeIndex(cls);
    const DispatchIndex::Slot& slot = index->slots[index->slotOf(id)];
    return slot.id == id ? slot.member : nullptr;
}

namespace {

// The refusals build their messages out of the way of the calls that succeed.
[[noreturn, gnu::cold, gnu::noinline]] void noMember(const ClassInfo& cls, DISPID id)
{
    throw Error(err::NotSupported, std::string(cls.name) + " has no member with id " + hexId(id));
}

[[noreturn, gnu::cold, gnu::noinline]] void unsupported(const ClassInfo& cls, const MemberInfo& m,
                                                        std::string_view what)
{
    throw Error(err::NotSupported, std::string(cls.name) + "." + std::string(m.name) + " " + std::string(what));
}

[[noreturn, gnu::cold, gnu::noinline]] void objectRequired(const MemberInfo& m)
{
    throw Error(err::ObjectRequired, std::string(m.name) + " takes an object");
}

}  // namespace

Variant invoke(Object& control, DISPID id, InvokeKind kind, const Variant& argument)
{
    const ClassInfo& cls = control.classInfo();
    const MemberInfo* m = findMember(cls, id);
    if (!m) noMember(cls, id);
    switch (kind) {
    case InvokeKind::Get:
        if (!m->get) unsupported(cls, *m, "is a method, not a property");
        return m->get(control, m->type);
    case InvokeKind::Put:
        if (m->kind == MemberKind::GetPutRef) unsupported(cls, *m, "is assigned by reference only");
        if (m->kind != MemberKind::GetPut) unsupported(cls, *m, "cannot be assigned");
        // An argument of the member's type goes as it is, without a copy.
        if (argument.type() == m->type)
            m->put(control, argument);
        else
            m->put(control, argument.convertedTo(m->type));
        return {};
    case InvokeKind::PutRef:
        if (m->kind != MemberKind::GetPutRef) unsupported(cls, *m, "cannot be assigned by reference");
        if (!argument.isObject()) objectRequired(*m);
        m->put(control, argument.convertedTo(m->type));
        return {};
    case InvokeKind::Call:
        if (!m->call) unsupported(cls, *m, "is a property, not a method");
        m->call(control);
        return {};
    }
    return {};
}

}  // namespace host
