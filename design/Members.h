// The members of a class as the property browser lists them. Every read of
// the catalogue's member table goes through membersOf, so that a change in
// the table's shape is met in one place.
#pragma once

#include <string_view>
#include <vector>

#include "host/Dispatch.h"

namespace design {

struct MemberRow {
    std::string_view name;
    host::MemberKind kind;
    host::VarType type;
    host::DISPID id;
    std::string_view help;
};

// The class's members in their declared order.
std::vector<MemberRow> membersOf(const host::ClassInfo& cls);

// The properties a designer can set: members that are not methods and not
// read-only.
bool settable(const MemberRow& m);

}  // namespace design
