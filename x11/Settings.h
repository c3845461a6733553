// The desktop's settings as an XSETTINGS manager publishes them (GNOME's
// settings daemon, xsettingsd): the owner of the selection _XSETTINGS_S<n>
// holds them in its property _XSETTINGS_SETTINGS, in the layout below.
//
//   bytes   what
//   1       byte order of the numbers: 0 least significant byte first, 1 most
//   3       unused
//   4       serial
//   4       the number of settings, then each setting:
//   1         type: 0 integer, 1 string, 2 colour
//   1         unused
//   2         the length of its name, then the name, padded to 4 bytes
//   4         the serial of its last change
//             its value: an integer (4 bytes); a string (a length of 4
//             bytes, the text padded to 4); a colour (four numbers of 2 bytes)
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace x11 {

// The integer setting `name` ("Gdk/WindowScalingFactor") of a property's
// bytes; none where it is not there, is not an integer, or the bytes are
// cut short or malformed before it.
std::optional<int32_t> xsettingsInteger(std::span<const uint8_t> property, std::string_view name);

}  // namespace x11
