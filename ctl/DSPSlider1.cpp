#include "ctl/DSPSlider1.h"

#include "ctl/TovraCtl.h"

namespace TovraCtl {

using namespace host;
namespace ids = DSPSlider1Ids;
namespace slider = Slider1Ids;
namespace label = Label1Ids;

constexpr OLE_COLOR EnabledText = 0x666666;
constexpr OLE_COLOR DisabledText = 0xD3D9DC;

DSPSlider1::DSPSlider1() : UserControl({.BackColor = 0xFFFFFF, .ScaleMode = ScaleTwips, .Width = 4695, .Height = 735})
{
}

// The children, back to front: the white frame over the whole area, the
// slider inside it, and the two labels in front of it. Places are twips
// from the top left of the window each is placed in.
std::span<const ChildDesign> DSPSlider1::Children()
{
    // clang-format off
    static const std::vector<ChildDesign> table = {
        {"Group11", "TovraCtl.Group1", "", 0, 0, 4695, 735,
         {{"BackColor", Variant::Color(0xFFFFFF)}, {"Font", Variant::Font(makeFont("MS Sans Serif", 8.25f, false, 204))}}},
        {"Slider11", "TovraCtl.Slider1", "Group11", 120, 360, 4455, 255, {{"BackColor", Variant::Color(0xEEEEEE)}}},
        {"LabelCaption", "TovraCtl.Label1", "", 100, 70, 3255, 255,
         {{"BackColor", Variant::Color(0xFFFFFF)},
          {"Font", Variant::Font(makeFont("Tahoma", 8.25f, true, 204))},
          {"BackStyle", Variant::Integer(1)},
          {"Caption", Variant::String("Slider")}}},
        {"LabelValue", "TovraCtl.Label1", "", 3360, 80, 1215, 255,
         {{"BackColor", Variant::Color(0xFFFFFF)},
          {"Font", Variant::Font(makeFont("MS Sans Serif", 8.25f, false, 204))},
          {"BackStyle", Variant::Integer(1)},
          {"Alignment", Variant::Integer(1)}}},
    };
    // clang-format on
    return table;
}

std::span<const HandlerDesign> DSPSlider1::Handlers()
{
    static const HandlerDesign table[] = {
        on<&DSPSlider1::Slider11_UpdateValue>("Slider11", slider::UpdateValue),
        on<&DSPSlider1::Slider11_Change>("Slider11", slider::Change),
    };
    return table;
}

// ---- Properties: every read asks the home, every write goes to it -----------

float DSPSlider1::sliderGet(DISPID id) const { return Child("Slider11").get(id).toSingle(); }

void DSPSlider1::sliderPut(DISPID id, float v, DISPID own)
{
    Child("Slider11").put(id, Variant::Single(v));
    PropertyChanged(own);
}

float DSPSlider1::get_Min() const { return sliderGet(slider::Min); }
void DSPSlider1::put_Min(float v) { sliderPut(slider::Min, v, ids::Min); }
float DSPSlider1::get_Max() const { return sliderGet(slider::Max); }
void DSPSlider1::put_Max(float v) { sliderPut(slider::Max, v, ids::Max); }
float DSPSlider1::get_Value() const { return sliderGet(slider::Value); }
float DSPSlider1::get_Gran() const { return sliderGet(slider::Gran); }
void DSPSlider1::put_Gran(float v) { sliderPut(slider::Gran, v, ids::Gran); }
float DSPSlider1::get_Step1() const { return sliderGet(slider::Step1); }
void DSPSlider1::put_Step1(float v) { sliderPut(slider::Step1, v, ids::Step1); }
float DSPSlider1::get_Step10() const { return sliderGet(slider::Step10); }
void DSPSlider1::put_Step10(float v) { sliderPut(slider::Step10, v, ids::Step10); }

// The slider may raise its own UpdateValue inside the put; the container then
// hears it twice, the forwarded one first.
void DSPSlider1::put_Value(float v)
{
    sliderPut(slider::Value, v, ids::Value);
    RaiseEvent(ids::UpdateValue);
}

std::string DSPSlider1::get_Caption() const { return Child("LabelCaption").get(label::Caption).toString(); }

void DSPSlider1::put_Caption(std::string v)
{
    Child("LabelCaption").put(label::Caption, Variant::String(std::move(v)));
    PropertyChanged(ids::Caption);
}

std::string DSPSlider1::get_ValueText() const { return Child("LabelValue").get(label::Caption).toString(); }

void DSPSlider1::put_ValueText(std::string v)
{
    Child("LabelValue").put(label::Caption, Variant::String(std::move(v)));
    PropertyChanged(ids::ValueText);
}

// The slider and both labels follow Enabled; the labels grey out while disabled.
void DSPSlider1::enableChildren(int16_t e)
{
    Child("Slider11").put(slider::Enabled, Variant::Boolean(e));
    Child("LabelCaption").put(label::Enabled, Variant::Boolean(e));
    Child("LabelValue").put(label::Enabled, Variant::Boolean(e));
    const OLE_COLOR text = e ? EnabledText : DisabledText;
    Child("LabelCaption").put(label::ForeColor, Variant::Color(text));
    Child("LabelValue").put(label::ForeColor, Variant::Color(text));
}

void DSPSlider1::put_Enabled(int16_t v)
{
    SetEnabled(v);
    PropertyChanged(ids::Enabled);
    enableChildren(v);
}

// ---- Handlers ---------------------------------------------------------------

void DSPSlider1::UserControl_Show()
{
    enableChildren(Enabled());
    Refresh();
    // A container that fills the read-out from this event shows it at once.
    RaiseEvent(ids::UpdateValue);
}

void DSPSlider1::UserControl_Paint()
{
    // The frame repaints itself; nothing else is drawn here.
    Child("Slider11").call(slider::Refresh);
    Child("LabelCaption").call(label::Refresh);
    Child("LabelValue").call(label::Refresh);
}

void DSPSlider1::UserControl_GotFocus() { Child("Slider11").SetFocus(); }

void DSPSlider1::Slider11_UpdateValue() { RaiseEvent(ids::UpdateValue); }

void DSPSlider1::Slider11_Change() { RaiseEvent(ids::Change); }

// ---- Persistence ------------------------------------------------------------
//
// Value is read at its place but reaches the slider after Gran: the slider
// snaps a Value put to the grid it has, so the other order would move a
// stored 0.3 on a grid of 10 to a whole number.

std::span<const StoredKey> DSPSlider1::StoredKeys()
{
    using C = DSPSlider1;
    using T = VarType;
    static const StoredKey table[] = {
        // The children follow Enabled at Show.
        stored<&C::Enabled, &C::SetEnabled>("Enabled", T::Boolean, Variant::Boolean(vbTrue)),
        stored<&C::get_Min, &C::restoreSlider<slider::Min>>("Min", T::Single, Variant::Integer(0)),
        stored<&C::get_Max, &C::restoreSlider<slider::Max>>("Max", T::Single, Variant::Integer(100)),
        stored<&C::get_Value, &C::restoreSlider<slider::Value>>("Value", T::Single, Variant::Integer(0), "Gran"),
        stored<&C::get_Gran, &C::restoreSlider<slider::Gran>>("Gran", T::Single, Variant::Integer(1)),
        stored<&C::get_Step1, &C::restoreSlider<slider::Step1>>("Step1", T::Single, Variant::Integer(1)),
        stored<&C::get_Caption, &C::restoreCaption>("Caption", T::String, Variant::String("Slider")),
        stored<&C::get_ValueText, &C::restoreValueText>("ValueText", T::String, Variant::String("")),
        stored<&C::get_Step10, &C::restoreSlider<slider::Step10>>("Step10", T::Single, Variant::Integer(10)),
    };
    return table;
}

template <DISPID Id> void DSPSlider1::restoreSlider(float v) { Child("Slider11").put(Id, Variant::Single(v)); }

void DSPSlider1::restoreCaption(std::string v)
{
    Child("LabelCaption").put(label::Caption, Variant::String(std::move(v)));
}

void DSPSlider1::restoreValueText(std::string v)
{
    Child("LabelValue").put(label::Caption, Variant::String(std::move(v)));
}

void DSPSlider1::UserControl_ReadProperties(PropertyBag& bag) { readKeys(*this, bag, StoredKeys()); }

void DSPSlider1::UserControl_WriteProperties(PropertyBag& bag) { writeKeys(*this, bag, StoredKeys()); }

}  // namespace TovraCtl
