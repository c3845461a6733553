// TovraPanel: the sample panel, the library's controls together as they
// appear on the control screen: two buttons, a captioned frame holding a
// labelled slider and a plain slider. Its enabled button shows a message
// box; the labelled slider's read-out shows its value with a percent sign.
#pragma once

#include <span>

#include "host/runtime/UserControl.h"

namespace TovraCtl {

class TovraPanel : public host::UserControl {
public:
    TovraPanel();

    static std::span<const host::ChildDesign> Children();
    static std::span<const host::HandlerDesign> Handlers();

    // ---- Events of the children ----
    void Button12_Click();
    void DSPSlider11_UpdateValue();
};

}  // namespace TovraCtl
