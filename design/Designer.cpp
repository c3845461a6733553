#include "design/Designer.h"

namespace design {
bool runDesigner(Session&, const std::string&, std::string& noDisplay, std::ostream&)
{
    noDisplay = "not yet";
    return false;
}
}  // namespace design
