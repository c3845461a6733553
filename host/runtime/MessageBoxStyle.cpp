/*
 * Looks up a style's low three bits in a table of button sets.
 */
#include "host/runtime/MessageBoxStyle.h"

#include <algorithm>
#include <iterator>

namespace host {

namespace {

constexpr BoxButtons ButtonSets[] = {
    {{{{"OK", 1}}}, 1, 0},
    {{{{"OK", 1}, {"Cancel", 2}}}, 2, 1},
    {{{{"Abort", 3}, {"Retry", 4}, {"Ignore", 5}}}, 3, -1},
    {{{{"Yes", 6}, {"No", 7}, {"Cancel", 2}}}, 3, 2},
    {{{{"Yes", 6}, {"No", 7}}}, 2, -1},
    {{{{"Retry", 4}, {"Cancel", 2}}}, 2, 1},
};

}  // namespace

BoxButtons boxButtons(int style)
{
    const unsigned set = unsigned(style & 7);
    BoxButtons b = ButtonSets[set < std::size(ButtonSets) ? set : 0];
    // Style 257 is set 1 with bits 8-9 giving 1: Cancel. Style 512 gives 2, cut to OK's 0.
    b.focus = std::min((style >> 8) & 3, b.count - 1);
    return b;
}

}  // namespace host
