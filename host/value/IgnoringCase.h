// Comparison of names without regard to case, as member names, class names,
// property keys and registry entries are matched: ASCII letters only, every
// other byte (UTF-8 included) as it is.
#pragma once

#include <string>
#include <string_view>

namespace host {

constexpr bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// A name as equalsIgnoringCase sees it (ASCII letters in lower case), for
// indexes of names that match without regard to case.
inline std::string foldedCase(std::string_view s)
{
    std::string out(s);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return out;
}

}  // namespace host
