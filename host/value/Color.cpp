/*
 * Resolves system colour references to ordinary colours through one constant table, which callers
 * can also read whole as a span.
 */
#include "host/value/Color.h"

#include <array>

namespace host {

namespace {
// An entry's position is its system colour number, so inserting or moving one changes what the
// numbers after it resolve to.
constexpr std::array<SystemColor, 31> table{{
    {"scroll bars", 0xC8C8C8},
    {"desktop", 0x000000},
    {"active title bar", 0xD1B499},
    {"inactive title bar", 0xDBCDBF},
    {"menu bar", 0xF0F0F0},
    {"window background", 0xFFFFFF},
    {"window frame", 0x646464},
    {"menu text", 0x000000},
    {"window text", 0x000000},
    {"caption text", 0xFFFFFF},
    {"active border", 0xB4B4B4},
    {"inactive border", 0xFCF7F4},
    {"application workspace", 0xABABAB},
    {"highlight", 0xFF9933},
    {"highlight text", 0xFFFFFF},
    {"button face", 0xF0F0F0},
    {"button shadow", 0xA0A0A0},
    {"grey text", 0x6D6D6D},
    {"button text", 0x000000},
    {"inactive caption text", 0x000000},
    {"button highlight", 0xFFFFFF},
    {"button dark shadow", 0x696969},
    {"button light shadow", 0xE3E3E3},
    {"tooltip text", 0x000000},
    {"tooltip background", 0xE1FFFF},
    {"unused", 0x000000},
    {"hot light", 0xCC6600},
    {"active title gradient", 0xEAD1B9},
    {"inactive title gradient", 0xF2E4D7},
    {"menu highlight", 0xFF9933},
    {"flat menu bar", 0xF0F0F0},
}};
}  // namespace

std::span<const SystemColor> systemColors() { return table; }

OLE_COLOR resolveColor(OLE_COLOR c)
{
    if (!isSystemColor(c)) return c & 0xFFFFFFu;
    // Only the top bit is cleared, so other high bits stay in the index and push it past the
    // table: 0x8000000F gives 15, button face, while 0x8100000F gives black.
    const uint32_t index = c & 0x7FFFFFFFu;
    return index < table.size() ? table[index].color : 0x000000;
}

}  // namespace host
