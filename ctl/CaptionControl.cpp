#include "ctl/CaptionControl.h"

namespace TovraCtl {

using namespace host;

CaptionControl::CaptionControl(const SurfaceDesign& design, float left, float top, float width, float height)
    : UserControl(design), Label2(addLabel("Label2"))
{
    Label2.SetCaption("Label2");
    Label2.SetForeColor(0x666666);
    Label2.SetBackStyle(0);
    Label2.SetLeft(left);
    Label2.SetTop(top);
    Label2.SetWidth(width);
    Label2.SetHeight(height);
}

std::vector<MemberBinding> CaptionControl::sharedBindings(const Ids& ids)
{
    using C = CaptionControl;
    return {
        property<&C::get_BackColor, &C::put_BackColor>(ids.BackColor),
        property<&C::get_ForeColor, &C::put_ForeColor>(ids.ForeColor),
        property<&C::get_Enabled, &C::put_Enabled>(ids.Enabled),
        property<&C::get_Font, &C::putref_Font>(ids.Font),
        property<&C::get_BackStyle, &C::put_BackStyle>(ids.BackStyle),
        property<&C::get_BorderStyle, &C::put_BorderStyle>(ids.BorderStyle),
        method<&C::Refresh>(ids.Refresh),
        property<&C::get_Caption, &C::put_Caption>(ids.Caption),
        property<&C::get_Alignment, &C::put_Alignment>(ids.Alignment),
    };
}

// Each assignment stores in the home first; a home that refuses the value
// ends the call before anything is notified.

void CaptionControl::put_BackColor(OLE_COLOR v)
{
    SetBackColor(v);
    PropertyChanged("BackColor");
}

void CaptionControl::put_ForeColor(OLE_COLOR v)
{
    Label2.SetForeColor(v);
    PropertyChanged("ForeColor");
}

void CaptionControl::put_Enabled(int16_t v)
{
    SetEnabled(v);
    PropertyChanged("Enabled");
}

void CaptionControl::putref_Font(FontRef v)
{
    Label2.SetFont(std::move(v));
    PropertyChanged("Font");
}

void CaptionControl::put_BackStyle(int16_t v)
{
    SetBackStyle(v);
    PropertyChanged("BackStyle");
}

void CaptionControl::put_BorderStyle(int16_t v)
{
    SetBorderStyle(v);
    PropertyChanged("BorderStyle");
}

void CaptionControl::put_Caption(std::string v)
{
    Label2.SetCaption(std::move(v));
    PropertyChanged("Caption");
}

void CaptionControl::put_Alignment(int16_t v)
{
    Label2.SetAlignment(v);
    PropertyChanged("Alignment");
}

void CaptionControl::putref_Picture(PictureRef v)
{
    SetPicture(std::move(v));
    PropertyChanged("Picture");
}

// Defaults shared by both: the surface's button face and transparency, the
// label's grey caption "Label2" and the container's font.
void CaptionControl::readSharedKeys(PropertyBag& bag)
{
    SetBackColor(bag.ReadProperty("BackColor", Variant::Color(0x8000000F)).Color());
    Label2.SetForeColor(bag.ReadProperty("ForeColor", Variant::Color(0x666666)).Color());
    SetEnabled(bag.ReadProperty("Enabled", Variant::Boolean(vbTrue)).Boolean());
    Label2.SetFont(bag.ReadProperty("Font", Variant::Font(Ambient().Font)).Font());
    SetBackStyle(bag.ReadProperty("BackStyle", Variant::Integer(0)).Integer());
    SetBorderStyle(bag.ReadProperty("BorderStyle", Variant::Integer(0)).Integer());
    Label2.SetCaption(bag.ReadProperty("Caption", Variant::String("Label2")).String());
    Label2.SetAlignment(bag.ReadProperty("Alignment", Variant::Integer(0)).Integer());
}

void CaptionControl::writeSharedKeys(PropertyBag& bag)
{
    bag.WriteProperty("BackColor", Variant::Color(BackColor()), Variant::Color(0x8000000F));
    bag.WriteProperty("ForeColor", Variant::Color(Label2.ForeColor()), Variant::Color(0x666666));
    bag.WriteProperty("Enabled", Variant::Boolean(Enabled()), Variant::Boolean(vbTrue));
    bag.WriteProperty("Font", Variant::Font(Label2.Font()), Variant::Font(Ambient().Font));
    bag.WriteProperty("BackStyle", Variant::Integer(BackStyle()), Variant::Integer(0));
    bag.WriteProperty("BorderStyle", Variant::Integer(BorderStyle()), Variant::Integer(0));
    bag.WriteProperty("Caption", Variant::String(Label2.Caption()), Variant::String("Label2"));
    bag.WriteProperty("Alignment", Variant::Integer(Label2.Alignment()), Variant::Integer(0));
}

}  // namespace TovraCtl
