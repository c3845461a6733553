// The drawing steps several controls paint alike, in the control's scale
// units and colours, through its Line primitive: plain lines, outlined and
// filled boxes, and the bevelled frame of a highlighted box. A painting
// procedure makes one over its control and reads as its numbered steps:
//
//   const Painter paint(*this);
//   paint.fill(1, 1, W - 2, H - 2, BackColor());   // 1. Face.
//   paint.bevel(0, 0, W - 1, H - 1, 0x777777, 0xBBBBBB, 0xFFFFFF);  // 2. Frame.
#pragma once

#include "host/runtime/UserControl.h"

namespace host {

class Painter {
public:
    explicit Painter(UserControl& control) : c_(control) {}

    void line(float x1, float y1, float x2, float y2, OLE_COLOR colour) const { c_.Line(x1, y1, x2, y2, colour); }
    void box(float x1, float y1, float x2, float y2, OLE_COLOR colour) const
    {
        c_.Line(x1, y1, x2, y2, colour, LineForm::B);
    }
    void fill(float x1, float y1, float x2, float y2, OLE_COLOR colour) const
    {
        c_.Line(x1, y1, x2, y2, colour, LineForm::BF);
    }

    // The box (x1, y1)-(x2, y2) outlined, then a bevel one pixel inside it:
    // the bottom and right edges first, the top and left ones over their
    // corners. Light on top and left looks raised, light below looks sunk.
    void bevel(float x1, float y1, float x2, float y2, OLE_COLOR outline, OLE_COLOR bottomRight,
               OLE_COLOR topLeft) const
    {
        box(x1, y1, x2, y2, outline);
        line(x1 + 1, y2 - 1, x2 - 1, y2 - 1, bottomRight);
        line(x2 - 1, y1 + 1, x2 - 1, y2, bottomRight);
        line(x1 + 1, y1 + 1, x2, y1 + 1, topLeft);
        line(x1 + 1, y1 + 1, x1 + 1, y2, topLeft);
    }

private:
    UserControl& c_;
};

}  // namespace host
