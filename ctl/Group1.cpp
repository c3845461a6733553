#include "ctl/Group1.h"

#include "ctl/TovraCtl.h"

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

std::span<const MemberBinding> Group1::Bindings()
{
    static const MemberBinding table[] = {
        property<&Group1::get_BackColor, &Group1::put_BackColor>(ids::BackColor),
        property<&Group1::get_Font, &Group1::putref_Font>(ids::Font),
        property<&Group1::get_ForeColor, &Group1::put_ForeColor>(ids::ForeColor),
        property<&Group1::get_Caption, &Group1::put_Caption>(ids::Caption),
        property<&Group1::get_Picture, &Group1::putref_Picture>(ids::Picture),
    };
    return table;
}

// ---- Property procedures: none repaints the frame ---------------------------

void Group1::put_BackColor(OLE_COLOR v)
{
    SetBackColor(v);
    PropertyChanged("BackColor");
}

void Group1::putref_Font(FontRef v)
{
    SetFont(std::move(v));
    PropertyChanged("Font");
}

void Group1::put_ForeColor(OLE_COLOR v)
{
    SetForeColor(v);
    PropertyChanged("ForeColor");
}

void Group1::put_Caption(std::string v)
{
    StoredCaption = std::move(v);  // shown at the next paint
    PropertyChanged("Caption");
}

void Group1::putref_Picture(PictureRef v)
{
    SetPicture(std::move(v));
    PropertyChanged("Picture");
}

// ---- Persistence and lifecycle ----------------------------------------------

void Group1::UserControl_InitProperties()
{
    SetFont(Ambient().Font);
    StoredCaption = "";
}

void Group1::UserControl_ReadProperties(PropertyBag& bag)
{
    SetBackColor(bag.ReadProperty("BackColor", Variant::Color(0xD3D9DC)).Color());
    SetFont(bag.ReadProperty("Font", Variant::Font(Ambient().Font)).Font());
    SetForeColor(bag.ReadProperty("ForeColor", Variant::Color(0x80000012)).Color());
    StoredCaption = bag.ReadProperty("Caption", Variant::String("")).String();
    putref_Picture(bag.ReadProperty("Picture", Variant::Nothing()).Picture());
}

void Group1::UserControl_WriteProperties(PropertyBag& bag)
{
    bag.WriteProperty("BackColor", Variant::Color(BackColor()), Variant::Color(0xD3D9DC));
    bag.WriteProperty("Font", Variant::Font(Font()), Variant::Font(Ambient().Font));
    bag.WriteProperty("ForeColor", Variant::Color(ForeColor()), Variant::Color(0x80000012));
    bag.WriteProperty("Caption", Variant::String(StoredCaption), Variant::String(""));
    bag.WriteProperty("Picture", Variant::Picture(Picture()), Variant::Nothing());
}

void Group1::UserControl_Resize() { UserControl::Refresh(); }

void Group1::UserControl_Show() { UserControl::Refresh(); }

// ---- Painting ---------------------------------------------------------------

void Group1::UserControl_Paint()
{
    const float W = ScaleWidth(), H = ScaleHeight();
    Line(0, 0, W - 1, H - 1, ForeColor(), LineForm::B);
    if (StoredCaption == "") return;

    // The title bar, measured with the current font, then the caption in the
    // background colour through the ForeColor put (notified twice).
    Line(0, 0, W - 1, TextHeight(StoredCaption) + 1, ForeColor(), LineForm::BF);
    const OLE_COLOR remembered = get_ForeColor();
    put_ForeColor(get_BackColor());
    SetCurrentX(6);
    SetCurrentY(1);
    Print(StoredCaption);
    put_ForeColor(remembered);
}

}  // namespace TovraCtl
