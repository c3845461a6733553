// The members of a class as the property browser lists them: the catalogue's
// member rows themselves, in their declared order.
#pragma once

#include <span>

#include "host/runtime/Dispatch.h"

namespace design {

using MemberRow = host::MemberInfo;

// The class's members in their declared order.
inline std::span<const MemberRow> membersOf(const host::ClassInfo& cls) { return cls.members; }

// The properties a designer can set: members that are not methods and not
// read-only.
bool settable(const MemberRow& m);

}  // namespace design
