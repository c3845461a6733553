// The bundle's `ports` file, written by `tovra lv2 bundle` (lv2/Bundle.h)
// and read by the UI library (lv2/Lv2Ui.cpp): one line for each port of the
// plugin,
//
//   INDEX SYMBOL [MINIMUM MAXIMUM]
//
// the range where the port has one (the shortest digits that read back to
// the same value). The UI finds its ports by symbol here where the host
// offers no ui:portMap, and keeps its writes within each port's range.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lv2ui {

struct PortLine {
    uint32_t index = 0;
    std::string symbol;
    std::optional<double> minimum, maximum;  // both or neither, minimum <= maximum
};

std::string portsText(const std::vector<PortLine>& ports);
// The lines that read: a line without an index and a symbol is left out, and
// so is a range that is not two finite numbers in order.
std::vector<PortLine> parsePorts(std::string_view text);

}  // namespace lv2ui
