// OLE_COLOR values: 0x00BBGGRR for an ordinary colour, 0x800000nn for entry nn
// of the system colour table. Surfaces hold pixels as 0xAARRGGBB.
#pragma once

#include <cstdint>
#include <span>

namespace host {

using OLE_COLOR = uint32_t;

struct SystemColor {
    const char* name;
    OLE_COLOR color;  // 0x00BBGGRR
};

// The fixed system colour table (the usual desktop scheme), by index.
std::span<const SystemColor> systemColors();

constexpr bool isSystemColor(OLE_COLOR c) { return (c & 0x80000000u) != 0; }

// An ordinary colour for any OLE_COLOR: system colours are looked up in the
// table (an index beyond it gives black); the high byte is otherwise ignored.
OLE_COLOR resolveColor(OLE_COLOR c);

// The opaque pixel of an OLE_COLOR.
inline uint32_t toPixel(OLE_COLOR c)
{
    const OLE_COLOR bgr = isSystemColor(c) ? resolveColor(c) : c;
    return 0xFF000000u | ((bgr & 0xFFu) << 16) | (bgr & 0xFF00u) | ((bgr >> 16) & 0xFFu);
}

// The 0x00BBGGRR colour of a pixel (its alpha dropped).
constexpr OLE_COLOR fromPixel(uint32_t argb)
{
    return ((argb & 0xFFu) << 16) | (argb & 0xFF00u) | ((argb >> 16) & 0xFFu);
}

}  // namespace host
