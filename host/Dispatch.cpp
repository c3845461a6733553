/*
 * Finds a class's members, events and bindings by scanning its tables, and runs one member of a
 * control by id. invoke joins two entries that share the id: the MemberInfo decides which forms
 * are allowed and what type a value takes, the MemberBinding holds the procedure to run. A refused
 * form or a failed conversion throws before that procedure is entered, so the control keeps its
 * state.
 */
#include "host/Dispatch.h"

#include <cstdio>

#include "host/PropertyBag.h"
#include "host/UserControl.h"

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

const MemberInfo* findMember(const ClassInfo& cls, DISPID id)
{
    for (const MemberInfo& m : cls.members)
        if (m.id == id) return &m;
    return nullptr;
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

// Ids may be negative; the cast prints them in two's complement, so -512 gives 0xFFFFFE00. Ten
// characters and the terminator fit the buffer.
std::string hexId(DISPID id)
{
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", static_cast<unsigned>(id));
    return buf;
}

const MemberBinding* findBinding(const ClassInfo& cls, DISPID id)
{
    for (const MemberBinding& b : cls.bindings)
        if (b.id == id) return &b;
    return nullptr;
}

[[noreturn]] void unsupported(const ClassInfo& cls, const MemberInfo& m, std::string_view what)
{
    throw Error(err::NotSupported, std::string(cls.name) + "." + std::string(m.name) + " " + std::string(what));
}

}  // namespace

Variant invoke(Object& control, DISPID id, InvokeKind kind, const Variant& argument)
{
    const ClassInfo& cls = control.classInfo();
    const MemberInfo* m = findMember(cls, id);
    const MemberBinding* b = findBinding(cls, id);
    // An id must be in both tables; one that is declared but has no binding is reported as
    // unknown.
    if (!m || !b) throw Error(err::NotSupported, std::string(cls.name) + " has no member with id " + hexId(id));
    switch (kind) {
    case InvokeKind::Get:
        if (m->kind == MemberKind::Method || !b->get) unsupported(cls, *m, "is a method, not a property");
        return b->get(control, m->type);
    case InvokeKind::Put:
        // Tested before the general case so that an object property gets a message pointing to the
        // by-reference form.
        if (m->kind == MemberKind::GetPutRef) unsupported(cls, *m, "is assigned by reference only");
        if (m->kind != MemberKind::GetPut || !b->put) unsupported(cls, *m, "cannot be assigned");
        // The conversion finishes before the setter starts, so a value that does not convert
        // leaves the property unchanged.
        b->put(control, argument.convertedTo(m->type));
        return {};
    case InvokeKind::PutRef:
        if (m->kind != MemberKind::GetPutRef || !b->put) unsupported(cls, *m, "cannot be assigned by reference");
        if (!argument.isObject()) throw Error(err::ObjectRequired, std::string(m->name) + " takes an object");
        b->put(control, argument.convertedTo(m->type));
        return {};
    case InvokeKind::Call:
        if (m->kind != MemberKind::Method || !b->call) unsupported(cls, *m, "is a property, not a method");
        b->call(control);
        return {};
    }
    return {};
}

}  // namespace host
