// Gradient1: a caption bar over the built-in caption bar gradient, white at
// the left to grey at the right, with the caption inset from the edges.
#pragma once

#include <span>

#include "ctl/CaptionControl.h"

namespace TovraCtl {

// The caption bar gradient at its natural size (4536 × 1701 twips): 102
// vertical bands, the first two white, each next one a level darker, down to
// 0x9B9B9B in the last.
host::PictureRef CaptionBarGradient();

class Gradient1 : public CaptionControl {
public:
    Gradient1();

protected:
    void layout() override;
    void UserControl_ReadProperties(host::PropertyBag& bag) override;
    void UserControl_WriteProperties(host::PropertyBag& bag) override;
};

}  // namespace TovraCtl
