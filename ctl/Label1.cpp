#include "ctl/Label1.h"

#include "ctl/TovraCtl.h"

namespace TovraCtl {

using namespace host;
namespace ids = Label1Ids;

Label1::Label1()
    : CaptionControl({.BackColor = 0xD3D9DC,
                      .ScaleMode = ScaleTwips,
                      .Width = 5235,
                      .Height = 3450,
                      .Font = FontSpec{"Tahoma", 8.25f, true},
                      .CanGetFocus = false},
                     0, 0, 2535, 1815)
{
}

std::span<const MemberBinding> Label1::Bindings()
{
    static const std::vector<MemberBinding> table = [] {
        auto t = sharedBindings({ids::BackColor, ids::ForeColor, ids::Enabled, ids::Font, ids::BackStyle,
                                 ids::BorderStyle, ids::Refresh, ids::Caption, ids::Alignment});
        t.push_back(property<&Label1::get_Picture, &Label1::putref_Picture>(ids::Picture));
        return t;
    }();
    return table;
}

// Label2 covers the whole control, under a border too.
void Label1::layout()
{
    Label2.SetWidth(Width());
    Label2.SetHeight(Height());
}

void Label1::UserControl_ReadProperties(PropertyBag& bag)
{
    readSharedKeys(bag);
    putref_Picture(bag.ReadProperty("Picture", Variant::Nothing()).Picture());  // notifies "Picture"
}

void Label1::UserControl_WriteProperties(PropertyBag& bag)
{
    writeSharedKeys(bag);
    bag.WriteProperty("Picture", Variant::Picture(Picture()), Variant::Nothing());
}

}  // namespace TovraCtl
