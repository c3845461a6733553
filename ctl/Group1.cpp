/*
 * Keeps a frame's colours, font and picture on the control surface and its caption in a field, and
 * draws from them at paint time. A property put stores the value and notifies the container but
 * asks for no repaint, so the change shows at the next paint, such as the one Resize or Show
 * requests. One key table serves both loading and saving.
 */
#include "ctl/Group1.h"

#include "ctl/TovraCtl.h"
#include "host/runtime/Painter.h"

namespace TovraCtl {

using namespace host;
namespace ids = Group1Ids;

Group1::Group1()
    : UserControl({.BackColor = 0xD3D9DC,
                   .ForeColor = 0x777777,
                   .ScaleMode = ScalePixels,
                   .Width = 6210,
                   .Height = 3810,
                   .Font = FontSpec{"Tahoma", 8.25f, true},
                   .CanGetFocus = false})
{
}

// ---- Property procedures: none repaints the frame ---------------------------

void Group1::put_BackColor(OLE_COLOR v)
{
    SetBackColor(v);
    PropertyChanged(ids::BackColor);
}

void Group1::putref_Font(FontRef v)
{
    SetFont(std::move(v));
    PropertyChanged(ids::Font);
}

void Group1::put_ForeColor(OLE_COLOR v)
{
    SetForeColor(v);
    PropertyChanged(ids::ForeColor);
}

void Group1::put_Caption(std::string v)
{
    StoredCaption = std::move(v);  // shown at the next paint
    PropertyChanged(ids::Caption);
}

void Group1::putref_Picture(PictureRef v)
{
    SetPicture(std::move(v));
    PropertyChanged(ids::Picture);
}

// ---- Persistence and lifecycle ----------------------------------------------

void Group1::UserControl_InitProperties()
{
    // Replaces the Tahoma given in the constructor with the container's font, as the Font key's
    // default does.
    SetFont(Ambient().Font);
    StoredCaption = "";
}

std::span<const StoredKey> Group1::StoredKeys()
{
    using C = Group1;
    using T = VarType;
    static const StoredKey table[] = {
        stored<&C::BackColor, &C::SetBackColor>("BackColor", T::Color, Variant::Color(0xD3D9DC)),
        stored<&C::Font, &C::SetFont>("Font", T::Font, KeyDefault::AmbientFont()),
        stored<&C::ForeColor, &C::SetForeColor>("ForeColor", T::Color, Variant::Color(0x80000012)),
        stored<&C::StoredCaption>("Caption", T::String, Variant::String("")),
        stored<&C::Picture, &C::putref_Picture>("Picture", T::Picture, Variant::Nothing()),  // notifies "Picture"
    };
    return table;
}

void Group1::UserControl_ReadProperties(PropertyBag& bag) { readKeys(*this, bag, StoredKeys()); }

void Group1::UserControl_WriteProperties(PropertyBag& bag) { writeKeys(*this, bag, StoredKeys()); }

// The frame is sized from the surface while painting, so a new size needs a full repaint.
void Group1::UserControl_Resize() { UserControl::Refresh(); }

void Group1::UserControl_Show() { UserControl::Refresh(); }

// ---- Painting ---------------------------------------------------------------

void Group1::UserControl_Paint()
{
    // These are pixels: at 6210 twips and 15 twips per pixel W is 414, so the right edge lies at
    // column 413.
    const float W = ScaleWidth(), H = ScaleHeight();
    const Painter paint(*this);
    paint.box(0, 0, W - 1, H - 1, ForeColor());
    if (StoredCaption == "") return;

    // The title bar, measured with the current font, then the caption in the
    // background colour through the ForeColor put (notified twice).
    paint.fill(0, 0, W - 1, TextHeight(StoredCaption) + 1, ForeColor());
    // Print draws in ForeColor, so it is swapped only after the outline and bar have used it, and
    // put back or the next paint would draw the frame in the background colour.
    const OLE_COLOR remembered = get_ForeColor();
    put_ForeColor(get_BackColor());
    SetCurrentX(6);
    SetCurrentY(1);
    Print(StoredCaption);
    put_ForeColor(remembered);
}

}  // namespace TovraCtl
