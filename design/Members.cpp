#include "design/Members.h"

#include "form/Libraries.h"

namespace design {

bool settable(const MemberRow& m)
{
    return m.kind == host::MemberKind::GetPut || m.kind == host::MemberKind::GetPutRef;
}

std::vector<ToolboxClass> toolboxClasses()
{
    std::vector<ToolboxClass> out;
    for (const host::LibraryInfo* lib : form::libraries())
        for (const host::ClassInfo* c : lib->classes()) out.push_back({c, lib});
    return out;
}

}  // namespace design
