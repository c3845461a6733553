// The members of a class as the property browser lists them: the catalogue's
// member rows themselves, in their declared order, with the help the browser
// shows for each, and the reading of what is typed into a field; and the
// classes the toolbox offers.
#pragma once

#include <span>
#include <string>
#include <string_view>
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

// The help the browser shows for a member: its help string in the
// catalogue, or, for a member the catalogue gives none (a slider's range,
// grid and value, a button's caption and states), the designer's own.
std::string_view memberHelp(const host::ClassInfo& cls, const MemberRow& m);

// Typed text as a number (the C locale's form, with blanks around it);
// DesignError for text that is none ("nan" is not a number, "inf" not a
// finite one).
double numberFromText(const std::string& text);
// Typed text for a member of type `type`: a number for a numeric member
// (numberFromText), the text for any other.
host::Variant typedValue(const std::string& text, host::VarType type);

// A class the toolbox offers, with the library whose toolbox bitmaps it has.
struct ToolboxClass {
    const host::ClassInfo* cls;
    const host::LibraryInfo* library;
};
// TovraCtl's classes in its order, then those of each library added to the
// process (form/Libraries.h: a developer's own), in theirs.
std::vector<ToolboxClass> toolboxClasses();

}  // namespace design
