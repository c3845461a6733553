// The members of a class as the property browser lists them: the catalogue's
// member rows themselves, in their declared order; and the classes the
// toolbox offers.
#pragma once

#include <span>
#include <vector>

#include "host/com/Library.h"
#include "host/runtime/Dispatch.h"

namespace design {

using MemberRow = host::MemberInfo;

// The class's members in their declared order.
inline std::span<const MemberRow> membersOf(const host::ClassInfo& cls) { return cls.members; }

// The properties a designer can set: members that are not methods and not
// read-only.
bool settable(const MemberRow& m);

// A class the toolbox offers, with the library whose toolbox bitmaps it has.
struct ToolboxClass {
    const host::ClassInfo* cls;
    const host::LibraryInfo* library;
};
// TovraCtl's classes in its order, then those of each library added to the
// process (form/Libraries.h: a developer's own), in theirs.
std::vector<ToolboxClass> toolboxClasses();

}  // namespace design
