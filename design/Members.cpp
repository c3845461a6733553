#include "design/Members.h"

namespace design {

std::vector<MemberRow> membersOf(const host::ClassInfo& cls)
{
    std::vector<MemberRow> rows;
    rows.reserve(cls.members.size());
    for (const host::MemberInfo& m : cls.members) rows.push_back({m.name, m.kind, m.type, m.id, m.help});
    return rows;
}

bool settable(const MemberRow& m) { return m.kind == host::MemberKind::GetPut || m.kind == host::MemberKind::GetPutRef; }

}  // namespace design
