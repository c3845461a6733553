// How deep JSON text nests, found before a parser builds it: a deep enough
// text would exhaust the stack of whatever walks it (the parser, a writer,
// a destructor).
#pragma once

#include <cstddef>
#include <string_view>

namespace host {

// The offset of the first '{' or '[' nested deeper than `limit` (brackets in
// strings do not count), or std::string_view::npos when there is none.
inline size_t jsonTooDeep(std::string_view text, int limit)
{
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit) return i;
        } else if (c == '}' || c == ']') {
            --depth;
        }
    }
    return std::string_view::npos;
}

}  // namespace host
