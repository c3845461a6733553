/*
 * Turns a port list into text, one line per port, and back. The reader skips lines it cannot use
 * instead of failing, and reads in the classic locale so the user's decimal comma cannot change a
 * number.
 */
#include "lv2/PortsFile.h"

#include <cmath>
#include <sstream>

#include "host/value/Variant.h"

namespace lv2ui {

std::string portsText(const std::vector<PortLine>& ports)
{
    std::string out;
    for (const PortLine& p : ports) {
        // Piece by piece (GCC 12 misreads a chain of + at -O3).
        out += std::to_string(p.index);
        out += ' ';
        out += p.symbol;
        // A NaN bound fails the comparison too, so the port is written without a range.
        if (p.minimum && p.maximum && *p.minimum <= *p.maximum) {
            out += ' ';
            out += host::shortestText(*p.minimum);
            out += ' ';
            out += host::shortestText(*p.maximum);
        }
        out += '\n';
    }
    return out;
}

std::vector<PortLine> parsePorts(std::string_view text)
{
    std::vector<PortLine> ports;
    std::istringstream in{std::string(text)};
    in.imbue(std::locale::classic());
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        unsigned long index;
        std::string symbol;
        // The largest 32-bit value is LV2's invalid port index, so "4294967295 gain" is skipped.
        if (!(fields >> index >> symbol) || index >= 0xFFFFFFFFul) continue;
        PortLine port{uint32_t(index), symbol, {}, {}};
        double lo, hi;
        // "3 gain 1 0" keeps port 3 but drops its reversed range.
        if (fields >> lo >> hi && std::isfinite(lo) && std::isfinite(hi) && lo <= hi) {
            port.minimum = lo;
            port.maximum = hi;
        }
        ports.push_back(std::move(port));
    }
    return ports;
}

}  // namespace lv2ui
