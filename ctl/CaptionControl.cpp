/*
 * Keeps the properties of a captioned control in two homes: the surface holds BackColor, Enabled,
 * BackStyle and BorderStyle, while Label2 holds ForeColor, Font, Caption and Alignment. Each put
 * stores in its home and then notifies under an id taken from the table given at construction, so
 * the same code serves controls that number their members differently. The key table names the
 * same eight values for saving and restoring, and pairs each getter with a setter other than the
 * notifying put.
 */
#include "ctl/CaptionControl.h"

namespace TovraCtl {

using namespace host;

CaptionControl::CaptionControl(const SurfaceDesign& design, const Ids& ids, float left, float top, float width,
                               float height)
    : UserControl(design), Label2(addLabel("Label2")), ids_(ids)
{
    // The label is set directly, not through the puts, so construction sends no PropertyChanged.
    Label2.SetCaption("Label2");
    Label2.SetForeColor(0x666666);
    // Style 0 is transparent: the label leaves the surface visible behind its text.
    Label2.SetBackStyle(0);
    Label2.SetLeft(left);
    Label2.SetTop(top);
    Label2.SetWidth(width);
    Label2.SetHeight(height);
}

// Each assignment stores in the home first; a home that refuses the value
// ends the call before anything is notified.

void CaptionControl::put_BackColor(OLE_COLOR v)
{
    SetBackColor(v);
    PropertyChanged(ids_.BackColor);
}

void CaptionControl::put_ForeColor(OLE_COLOR v)
{
    Label2.SetForeColor(v);
    PropertyChanged(ids_.ForeColor);
}

void CaptionControl::put_Enabled(int16_t v)
{
    SetEnabled(v);
    PropertyChanged(ids_.Enabled);
}

void CaptionControl::putref_Font(FontRef v)
{
    Label2.SetFont(std::move(v));
    PropertyChanged(ids_.Font);
}

void CaptionControl::put_BackStyle(int16_t v)
{
    SetBackStyle(v);
    PropertyChanged(ids_.BackStyle);
}

void CaptionControl::put_BorderStyle(int16_t v)
{
    SetBorderStyle(v);
    PropertyChanged(ids_.BorderStyle);
}

void CaptionControl::put_Caption(std::string v)
{
    Label2.SetCaption(std::move(v));
    PropertyChanged(ids_.Caption);
}

void CaptionControl::put_Alignment(int16_t v)
{
    Label2.SetAlignment(v);
    PropertyChanged(ids_.Alignment);
}

// Defaults shared by both: the surface's button face and transparency, the
// label's grey caption "Label2" and the container's font.
std::span<const StoredKey> CaptionControl::SharedKeys()
{
    using C = CaptionControl;
    using T = VarType;
    // Static, so the returned span stays valid after the call. The ForeColor and Caption defaults
    // repeat the constructor's 0x666666 and "Label2"; change them together.
    static const StoredKey table[] = {
        stored<&C::BackColor, &C::SetBackColor>("BackColor", T::Color, Variant::Color(0x8000000F)),
        stored<&C::get_ForeColor, &C::restoreForeColor>("ForeColor", T::Color, Variant::Color(0x666666)),
        stored<&C::Enabled, &C::SetEnabled>("Enabled", T::Boolean, Variant::Boolean(vbTrue)),
        stored<&C::get_Font, &C::restoreFont>("Font", T::Font, KeyDefault::AmbientFont()),
        stored<&C::BackStyle, &C::SetBackStyle>("BackStyle", T::Integer, Variant::Integer(0)),
        stored<&C::BorderStyle, &C::SetBorderStyle>("BorderStyle", T::Integer, Variant::Integer(0)),
        stored<&C::get_Caption, &C::restoreCaption>("Caption", T::String, Variant::String("Label2")),
        stored<&C::get_Alignment, &C::restoreAlignment>("Alignment", T::Integer, Variant::Integer(0)),
    };
    return table;
}

}  // namespace TovraCtl
