#include "ctl/TovraPanel.h"

#include "ctl/TovraCtl.h"

namespace TovraCtl {

using namespace host;

TovraPanel::TovraPanel()
    : UserControl({.BackColor = 0x80000009, .ScaleMode = ScaleTwips, .Width = 7335, .Height = 4740})
{
}

// Back to front: the frame, the two sliders inside it, then the buttons in
// front of the frame's lower right part (disabled one on the left). Places
// are twips from the top left of the window each is placed in.
std::span<const ChildDesign> TovraPanel::Children()
{
    // clang-format off
    static const std::vector<ChildDesign> table = {
        {"Group11", "TovraCtl.Group1", "", 600, 480, 6255, 3375,
         {{"Caption", Variant::String("Label")},
          {"ForeColor", Variant::Color(0x777777)},
          {"Font", Variant::Font(makeFont("MS Sans Serif", 8.25f, true, 204))}}},
        {"DSPSlider11", "TovraCtl.DSPSlider1", "Group11", 480, 1320, 4815, 855, {{"Caption", Variant::String("Volume")}}},
        {"Slider11", "TovraCtl.Slider1", "Group11", 1200, 840, 4215, 255,
         {{"BackColor", Variant::Color(0xEEEEEE)}, {"Value", Variant::Single(100)}}},
        {"Button11", "TovraCtl.Button1", "", 3960, 3240, 1215, 375, {{"Enabled", Variant::Boolean(vbFalse)}}},
        {"Button12", "TovraCtl.Button1", "", 5400, 3240, 1215, 375, {}},
    };
    // clang-format on
    return table;
}

std::span<const HandlerDesign> TovraPanel::Handlers()
{
    static const HandlerDesign table[] = {
        on<&TovraPanel::Button12_Click>("Button12", Button1Ids::Click),
        on<&TovraPanel::DSPSlider11_UpdateValue>("DSPSlider11", DSPSlider1Ids::UpdateValue),
    };
    return table;
}

// A new box on every click: OK only, no title (the host's default).
void TovraPanel::Button12_Click() { MsgBox("Click2", 0); }

// The read-out: the value as text (seven significant digits, the user's
// decimal separator), then "%".
void TovraPanel::DSPSlider11_UpdateValue()
{
    ChildRef dsp = Child("DSPSlider11");
    const float value = dsp.get(DSPSlider1Ids::Value).toSingle();
    dsp.put(DSPSlider1Ids::ValueText, Variant::String(singleToText(value) + "%"));
}

}  // namespace TovraCtl
