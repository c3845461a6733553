#include "ctl/Gradient1.h"

#include <algorithm>
#include <vector>

#include "ctl/TovraCtl.h"

namespace TovraCtl {

using namespace host;
namespace ids = Gradient1Ids;

PictureRef CaptionBarGradient()
{
    // The bands span 8001 logical units at 2540 per inch (80.01 × 30.01 mm),
    // drawn at 96 pixels per inch; each pixel takes the band under its centre.
    static const PictureRef picture = [] {
        constexpr double units = 8001, bands = 102;
        const int width = static_cast<int>(roundHalfEven(units / 2540 * 96));    // 302
        const int height = static_cast<int>(roundHalfEven(3001.0 / 2540 * 96));  // 113
        std::vector<uint32_t> row(static_cast<size_t>(width));
        for (int x = 0; x < width; ++x) {
            const double u = (x + 0.5) * units / width;
            const int band = std::min(101, static_cast<int>(u / (units / bands)));
            const uint32_t level = band == 0 ? 255 : 256 - band;
            row[static_cast<size_t>(x)] = 0xFF000000u | level << 16 | level << 8 | level;
        }
        std::vector<uint32_t> pixels;
        pixels.reserve(row.size() * static_cast<size_t>(height));
        for (int y = 0; y < height; ++y) pixels.insert(pixels.end(), row.begin(), row.end());
        return std::make_shared<StdPicture>(width, height, std::move(pixels));
    }();
    return picture;
}

// Label2 stands 6 pixels from the left and 4 from the top (90 and 60 twips).
Gradient1::Gradient1()
    : CaptionControl({.BackColor = 0xD3D9DC,
                      .ScaleMode = ScalePixels,
                      .Width = 5100,
                      .Height = 360,
                      .Font = FontSpec{"Tahoma", 8.25f, true},
                      .CanGetFocus = false},
                     {ids::BackColor, ids::ForeColor, ids::Enabled, ids::Font, ids::BackStyle, ids::BorderStyle,
                      ids::Caption, ids::Alignment, ids::Click, ids::DblClick},
                     6, 4, 329, 17)
{
    SetPicture(CaptionBarGradient());
}

// Margins of 6 pixels left and right and 4 top and bottom. A bar too small
// for them gives Label2 no room rather than a negative size.
void Gradient1::layout()
{
    Label2.SetWidth(std::max(0.0f, Width() / TwipsPerPixel - 12));
    Label2.SetHeight(std::max(0.0f, Height() / TwipsPerPixel - 8));
}

// The picture is neither saved nor restored: every bar shows the gradient.
void Gradient1::UserControl_ReadProperties(PropertyBag& bag) { readKeys(*this, bag, SharedKeys()); }

void Gradient1::UserControl_WriteProperties(PropertyBag& bag) { writeKeys(*this, bag, SharedKeys()); }

}  // namespace TovraCtl
