// Label1: a caption over a plain background. The surface gives the
// background (colour, optional picture, optional border) and the inner text
// element Label2, stretched over the whole control, draws the caption.
#pragma once

#include <span>

#include "ctl/CaptionControl.h"

namespace TovraCtl {

class Label1 : public CaptionControl {
public:
    Label1();

    host::PictureRef get_Picture() const { return Picture(); }
    void putref_Picture(host::PictureRef v);

    // The keys of the property set after the shared ones, in the order read and written.
    static std::span<const host::StoredKey> StoredKeys();

protected:
    void layout() override;
    void UserControl_ReadProperties(host::PropertyBag& bag) override;
    void UserControl_WriteProperties(host::PropertyBag& bag) override;
};

}  // namespace TovraCtl
