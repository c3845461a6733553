/*
 * Picks the whole number a form is enlarged by. desktopScale takes the first source with a usable
 * value and caps it; fittingScale steps a wanted scale down until framePixels fits the room.
 * Nothing here keeps state between calls.
 */
#include "form/Scale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>

namespace form {

namespace {

// Xft.dpi: at the start of a line of the database's text.
double xftDpi(std::string_view resources)
{
    constexpr std::string_view Key = "Xft.dpi:";
    for (size_t at = resources.find(Key); at != std::string_view::npos; at = resources.find(Key, at + 1)) {
        // A match inside a line, as in "*Xft.dpi:", is passed over.
        if (at != 0 && resources[at - 1] != '\n') continue;
        const size_t end = resources.find('\n', at);
        const std::string value(
            resources.substr(at + Key.size(), end == std::string_view::npos ? end : end - at - Key.size()));
        return std::strtod(value.c_str(), nullptr);
    }
    return 0;
}

}  // namespace

int desktopScale(double asked, const char* gdkScale, std::string_view resources, int settings)
{
    // Capped before the cast, since a huge double would not fit an int.
    if (std::isfinite(asked) && asked >= 1) return int(std::min<double>(MaxScale, std::round(asked)));
    if (gdkScale && *gdkScale) {
        const std::string_view s(gdkScale);
        long n = 0;
        const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), n);
        // Text such as "2x" or an overflowing number is ignored whole, and the next source
        // decides.
        if (error == std::errc() && end == s.data() + s.size() && n >= 1) return int(std::min<long>(n, MaxScale));
    }
    if (settings >= 1) return std::min(settings, MaxScale);
    const double dpi = xftDpi(resources);
    // The cast drops the fraction: 240 / 96 = 2.5 gives 2.
    if (std::isfinite(dpi) && dpi >= 192) return int(std::min<double>(MaxScale, dpi / 96));
    return 1;
}

uint64_t framePixels(int width, int height, int n)
{
    const uint64_t area = uint64_t(std::max(0, width)) * uint64_t(std::max(0, height));
    // 100 × 50 at scale 2 takes 5000 * 4 + 5000 = 25000.
    return area * uint64_t(n) * uint64_t(n) + (n > 1 ? area : 0);
}

int fittingScale(int width, int height, int n, uint64_t room)
{
    while (n > 1 && framePixels(width, height, n) > room) --n;
    return std::max(n, 1);
}

}  // namespace form
