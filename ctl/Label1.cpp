/*
 * Sets up a caption control whose text fills its whole surface, and adds a picture to the shared
 * properties. The base class calls layout at initialization and on every resize. Saved values pass
 * through two key tables, the shared one first.
 */
#include "ctl/Label1.h"

#include "ctl/TovraCtl.h"

namespace TovraCtl {

using namespace host;
namespace ids = Label1Ids;

// Label2's 2535 by 1815 lasts only until the first layout; its 0, 0 corner stays, since layout
// sets no position.
Label1::Label1()
    : CaptionControl({.BackColor = 0xD3D9DC,
                      .ScaleMode = ScaleTwips,
                      .Width = 5235,
                      .Height = 3450,
                      .Font = FontSpec{"Tahoma", 8.25f, true},
                      .CanGetFocus = false},
                     {ids::BackColor, ids::ForeColor, ids::Enabled, ids::Font, ids::BackStyle, ids::BorderStyle,
                      ids::Caption, ids::Alignment, ids::Click, ids::DblClick},
                     0, 0, 2535, 1815)
{
}

void Label1::putref_Picture(PictureRef v)
{
    SetPicture(std::move(v));
    PropertyChanged(ids::Picture);
}

// Label2 covers the whole control, under a border too.
void Label1::layout()
{
    // The surface scale is twips, so the outer size needs no division by TwipsPerPixel as in
    // Gradient1.
    Label2.SetWidth(Width());
    Label2.SetHeight(Height());
}

// The shared keys, then the picture.
std::span<const StoredKey> Label1::StoredKeys()
{
    static const StoredKey table[] = {
        stored<&Label1::Picture, &Label1::putref_Picture>("Picture", VarType::Picture, Variant::Nothing()),  // notifies
    };
    return table;
}

void Label1::UserControl_ReadProperties(PropertyBag& bag)
{
    readKeys(*this, bag, SharedKeys());
    readKeys(*this, bag, StoredKeys());
}

void Label1::UserControl_WriteProperties(PropertyBag& bag)
{
    writeKeys(*this, bag, SharedKeys());
    writeKeys(*this, bag, StoredKeys());
}

}  // namespace TovraCtl
