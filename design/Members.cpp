#include "design/Members.h"

namespace design {

bool settable(const MemberRow& m)
{
    return m.kind == host::MemberKind::GetPut || m.kind == host::MemberKind::GetPutRef;
}

}  // namespace design
