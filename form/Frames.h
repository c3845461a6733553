// Which controls of a form lie inside which Group1 frame, decided by their
// rectangles alone (the form file stays flat): a control is inside a frame
// when the frame is behind it (earlier in the form's back-to-front order)
// and the control's rectangle lies wholly within the frame's, edges
// included. Of several such frames the frontmost holds it, so a frame
// inside a frame holds what lies in it. The designer (a frame carries its
// controls) and the accessibility tree (a frame's children) read this one
// definition.
#pragma once

#include <span>
#include <vector>

#include "form/FormFile.h"

namespace form {

// A control's place and size (twips, or any one unit for all), and whether
// it is a frame.
struct Placed {
    int left = 0, top = 0, width = 0, height = 0;
    bool frame = false;
};

// Whether controls of this class are frames: Group1.
bool isFrame(const host::ClassInfo* cls);

// Whether `inner` lies wholly within `outer`, edges included.
bool within(const Placed& inner, const Placed& outer);

// For each control, back to front, the index of the frame that holds it,
// or -1.
std::vector<int> framesOf(std::span<const Placed> controls);
// The same for a form's controls, whose frames are its Group1 controls.
std::vector<int> framesOf(const FormDescription& form);

}  // namespace form
