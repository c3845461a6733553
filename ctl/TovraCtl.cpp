#include "ctl/TovraCtl.h"

#include <array>
#include <memory>

#include "ctl/Button1.h"
#include "ctl/DSPSlider1.h"
#include "ctl/Gradient1.h"
#include "ctl/Group1.h"
#include "ctl/Label1.h"
#include "ctl/Slider1.h"
#include "ctl/TovraPanel.h"
#include "host/PropertyBag.h"

namespace TovraCtl {

using namespace host;

namespace {

// Identities issued once for the library and its classes; never change them:
// containers store the class id with every saved instance.
//   class              class id                                default interface                       event interface
//   DSPSlider1  {206CA3FB-8056-4067-B765-0969477281AA}  {ADA08315-A2F8-42D4-A48D-4253A15D0E6B}  {57421BAB-925E-43DF-97A5-98552A2FBA47}
//   Slider1     {E89801E2-614C-4DCB-9872-DB84F3AADDA8}  {F82E7BFE-5468-4348-9598-7EE15DEFBE4A}  {3CA4CC18-BC2E-4D35-9C64-38237801B66A}
//   Gradient1   {83413C3B-3910-4C6F-81C6-B546F25933E1}  {694D6C95-8BD7-43F3-8148-CB39FEE44389}  {2CB6A3C9-D3FE-423A-B9DE-7D67C5F095EA}
//   Label1      {8765798E-41D3-448F-8094-787D4056A5F1}  {26C873A1-7449-43CB-8DB5-68602E25D6BE}  {444F19F8-57C6-47BB-8D92-F589C09C9DA6}
//   Group1      {3400CE5A-AC7F-4981-8279-49395A6E4E27}  {37B0BFAF-8C36-4530-9C14-C67E9690FACD}  {D34DF87D-0EC3-411B-B37C-421A3B7F8B2A}
//   Button1     {EA4413DE-B646-4BFD-94BF-0193C871ACFF}  {48BAC12A-677A-464E-A95C-8104B9A452F2}  {68F2DD9A-0AC3-4D0D-B292-41482FA65348}
//   TovraPanel  {E2DF0928-FBB0-4153-B1D0-C165EECA8DD3}  {EC9D0EC6-1E51-4D45-AEF1-DA44E3BAC819}  {9528CC92-D22D-486D-8A59-56E57D84AA0A}
// Library id {2F5A25A8-D258-4FFC-BB72-1A03CC29160B}, version 23.0, locale 0x409.

constexpr std::string_view HelpEnabled =
    "Returns/sets a value that determines whether an object can respond to user-generated events.";
constexpr std::string_view HelpBackColor = "Returns/sets the background color used to display text and graphics in an object.";
constexpr std::string_view HelpForeColor = "Returns/sets the foreground color used to display text and graphics in an object.";
constexpr std::string_view HelpPicture = "Returns/sets a graphic to be displayed in a control.";
constexpr std::string_view HelpBackStyle = "Indicates whether a Label or the background of a Shape is transparent or opaque.";
constexpr std::string_view HelpBorderStyle = "Returns/sets the border style for an object.";
constexpr std::string_view HelpRefresh = "Forces a complete repaint of a object.";

using K = MemberKind;
using T = VarType;

namespace s = Slider1Ids;
constexpr MemberInfo slider1Members[] = {
    {"BackColor", K::GetPut, T::Color, s::BackColor, HelpBackColor},
    {"ForeColor", K::GetPut, T::Color, s::ForeColor, HelpForeColor},
    {"Enabled", K::GetPut, T::Boolean, s::Enabled, HelpEnabled},
    {"BackStyle", K::GetPut, T::Integer, s::BackStyle, HelpBackStyle},
    {"BorderStyle", K::GetPut, T::Integer, s::BorderStyle, HelpBorderStyle},
    {"Refresh", K::Method, T::Empty, s::Refresh, HelpRefresh},
    {"Picture", K::GetPutRef, T::Picture, s::Picture, HelpPicture},
    {"Min", K::GetPut, T::Single, s::Min, ""},
    {"Max", K::GetPut, T::Single, s::Max, ""},
    {"Gran", K::GetPut, T::Single, s::Gran, ""},
    {"Step1", K::GetPut, T::Single, s::Step1, ""},
    {"Step10", K::GetPut, T::Single, s::Step10, ""},
    {"Value", K::GetPut, T::Single, s::Value, ""},
    {"Hover", K::GetOnly, T::Boolean, s::Hover, ""},
    {"Focused", K::GetPut, T::Boolean, s::Focused, ""},
};
constexpr EventInfo slider1Events[] = {
    {"UpdateValue", s::UpdateValue, ""},
    {"Change", s::Change, ""},
};

namespace b = Button1Ids;
constexpr MemberInfo button1Members[] = {
    {"Hover", K::GetPut, T::Boolean, b::Hover, ""},
    {"Caption", K::GetPut, T::String, b::Caption, ""},
    {"Down", K::GetPut, T::Boolean, b::Down, ""},
    {"ToggleFlag", K::GetPut, T::Boolean, b::ToggleFlag, ""},
    {"Focused", K::GetPut, T::Boolean, b::Focused, ""},
    {"Enabled", K::GetPut, T::Boolean, b::Enabled, HelpEnabled},
};
constexpr EventInfo button1Events[] = {
    {"Click", b::Click, ""},
};

constexpr std::string_view HelpFont = "Returns a Font object.";

namespace g = Group1Ids;
constexpr MemberInfo group1Members[] = {
    {"BackColor", K::GetPut, T::Color, g::BackColor, HelpBackColor},
    {"Font", K::GetPutRef, T::Font, g::Font, HelpFont},
    {"ForeColor", K::GetPut, T::Color, g::ForeColor, HelpForeColor},
    {"Caption", K::GetPut, T::String, g::Caption, ""},
    {"Picture", K::GetPutRef, T::Picture, g::Picture, HelpPicture},
};

constexpr std::string_view HelpCaption = "Returns/sets the text displayed in an object's title bar or below an object's icon.";
constexpr std::string_view HelpAlignment = "Returns/sets the alignment of a CheckBox or OptionButton, or a control's text.";
constexpr std::string_view HelpClick = "Occurs when the user presses and then releases a mouse button over an object.";
constexpr std::string_view HelpDblClick =
    "Occurs when the user presses and releases a mouse button and then presses and releases it again over an object.";

namespace l = Label1Ids;
constexpr MemberInfo label1Members[] = {
    {"BackColor", K::GetPut, T::Color, l::BackColor, HelpBackColor},
    {"ForeColor", K::GetPut, T::Color, l::ForeColor, HelpForeColor},
    {"Enabled", K::GetPut, T::Boolean, l::Enabled, HelpEnabled},
    {"Font", K::GetPutRef, T::Font, l::Font, HelpFont},
    {"BackStyle", K::GetPut, T::Integer, l::BackStyle, HelpBackStyle},
    {"BorderStyle", K::GetPut, T::Integer, l::BorderStyle, HelpBorderStyle},
    {"Refresh", K::Method, T::Empty, l::Refresh, HelpRefresh},
    {"Caption", K::GetPut, T::String, l::Caption, HelpCaption},
    {"Alignment", K::GetPut, T::Integer, l::Alignment, HelpAlignment},
    {"Picture", K::GetPutRef, T::Picture, l::Picture, HelpPicture},
};
constexpr EventInfo label1Events[] = {
    {"Click", l::Click, HelpClick},
    {"DblClick", l::DblClick, HelpDblClick},
};

namespace gr = Gradient1Ids;
constexpr MemberInfo gradient1Members[] = {
    {"BackColor", K::GetPut, T::Color, gr::BackColor, HelpBackColor},
    {"ForeColor", K::GetPut, T::Color, gr::ForeColor, HelpForeColor},
    {"Enabled", K::GetPut, T::Boolean, gr::Enabled, HelpEnabled},
    {"Font", K::GetPutRef, T::Font, gr::Font, HelpFont},
    {"BackStyle", K::GetPut, T::Integer, gr::BackStyle, HelpBackStyle},
    {"BorderStyle", K::GetPut, T::Integer, gr::BorderStyle, HelpBorderStyle},
    {"Refresh", K::Method, T::Empty, gr::Refresh, HelpRefresh},
    {"Caption", K::GetPut, T::String, gr::Caption, HelpCaption},
    {"Alignment", K::GetPut, T::Integer, gr::Alignment, HelpAlignment},
};
constexpr EventInfo gradient1Events[] = {
    {"Click", gr::Click, HelpClick},
    {"DblClick", gr::DblClick, HelpDblClick},
};

namespace d = DSPSlider1Ids;
constexpr MemberInfo dspSlider1Members[] = {
    {"Enabled", K::GetPut, T::Boolean, d::Enabled, HelpEnabled},
    {"Refresh", K::Method, T::Empty, d::Refresh, HelpRefresh},
    {"Min", K::GetPut, T::Single, d::Min, ""},
    {"Max", K::GetPut, T::Single, d::Max, ""},
    {"Value", K::GetPut, T::Single, d::Value, ""},
    {"Gran", K::GetPut, T::Single, d::Gran, ""},
    {"Step1", K::GetPut, T::Single, d::Step1, ""},
    {"Caption", K::GetPut, T::String, d::Caption, HelpCaption},
    {"ValueText", K::GetPut, T::String, d::ValueText, HelpCaption},
    {"Step10", K::GetPut, T::Single, d::Step10, ""},
};
constexpr EventInfo dspSlider1Events[] = {
    {"UpdateValue", d::UpdateValue, ""},
    {"Change", d::Change, ""},
};

template <class C> std::unique_ptr<UserControl> make() { return std::make_unique<C>(); }

const ClassInfo dspSlider1Class{
    .name = "DSPSlider1",
    .progId = "TovraCtl.DSPSlider1",
    .clsid = "{206CA3FB-8056-4067-B765-0969477281AA}",
    .iid = "{ADA08315-A2F8-42D4-A48D-4253A15D0E6B}",
    .eventIid = "{57421BAB-925E-43DF-97A5-98552A2FBA47}",
    .toolboxBitmap = 30000,
    .miscStatus = 0x00030191,
    .members = dspSlider1Members,
    .events = dspSlider1Events,
    .bindings = DSPSlider1::Bindings(),
    .paints = true,
    .create = &make<DSPSlider1>,
    .children = DSPSlider1::Children(),
    .handlers = DSPSlider1::Handlers(),
    .findClass = &findClass,
};

const ClassInfo slider1Class{
    .name = "Slider1",
    .progId = "TovraCtl.Slider1",
    .clsid = "{E89801E2-614C-4DCB-9872-DB84F3AADDA8}",
    .iid = "{F82E7BFE-5468-4348-9598-7EE15DEFBE4A}",
    .eventIid = "{3CA4CC18-BC2E-4D35-9C64-38237801B66A}",
    .toolboxBitmap = 30001,
    .miscStatus = 0x00020191,
    .members = slider1Members,
    .events = slider1Events,
    .bindings = Slider1::Bindings(),
    .paints = true,
    .create = &make<Slider1>,
    .findClass = &findClass,
};

const ClassInfo button1Class{
    .name = "Button1",
    .progId = "TovraCtl.Button1",
    .clsid = "{EA4413DE-B646-4BFD-94BF-0193C871ACFF}",
    .iid = "{48BAC12A-677A-464E-A95C-8104B9A452F2}",
    .eventIid = "{68F2DD9A-0AC3-4D0D-B292-41482FA65348}",
    .toolboxBitmap = 30005,
    .miscStatus = 0x00020191,
    .members = button1Members,
    .events = button1Events,
    .bindings = Button1::Bindings(),
    .paints = true,
    .create = &make<Button1>,
    .findClass = &findClass,
};

const ClassInfo group1Class{
    .name = "Group1",
    .progId = "TovraCtl.Group1",
    .clsid = "{3400CE5A-AC7F-4981-8279-49395A6E4E27}",
    .iid = "{37B0BFAF-8C36-4530-9C14-C67E9690FACD}",
    .eventIid = "{D34DF87D-0EC3-411B-B37C-421A3B7F8B2A}",
    .toolboxBitmap = 30004,
    .miscStatus = 0x00034191,
    .members = group1Members,
    .events = {},
    .bindings = Group1::Bindings(),
    .paints = true,
    .create = &make<Group1>,
    .findClass = &findClass,
};

const ClassInfo gradient1Class{
    .name = "Gradient1",
    .progId = "TovraCtl.Gradient1",
    .clsid = "{83413C3B-3910-4C6F-81C6-B546F25933E1}",
    .iid = "{694D6C95-8BD7-43F3-8148-CB39FEE44389}",
    .eventIid = "{2CB6A3C9-D3FE-423A-B9DE-7D67C5F095EA}",
    .toolboxBitmap = 30002,
    .miscStatus = 0x00034191,
    .members = gradient1Members,
    .events = gradient1Events,
    .bindings = Gradient1::Bindings(),
    .paints = false,
    .create = &make<Gradient1>,
    .findClass = &findClass,
};

const ClassInfo label1Class{
    .name = "Label1",
    .progId = "TovraCtl.Label1",
    .clsid = "{8765798E-41D3-448F-8094-787D4056A5F1}",
    .iid = "{26C873A1-7449-43CB-8DB5-68602E25D6BE}",
    .eventIid = "{444F19F8-57C6-47BB-8D92-F589C09C9DA6}",
    .toolboxBitmap = 30003,
    .miscStatus = 0x00034191,
    .members = label1Members,
    .events = label1Events,
    .bindings = Label1::Bindings(),
    .paints = false,
    .create = &make<Label1>,
    .findClass = &findClass,
};

const ClassInfo tovraPanelClass{
    .name = "TovraPanel",
    .progId = "TovraCtl.TovraPanel",
    .clsid = "{E2DF0928-FBB0-4153-B1D0-C165EECA8DD3}",
    .iid = "{EC9D0EC6-1E51-4D45-AEF1-DA44E3BAC819}",
    .eventIid = "{9528CC92-D22D-486D-8A59-56E57D84AA0A}",
    .toolboxBitmap = 30006,
    .miscStatus = 0x00020191,
    .create = &make<TovraPanel>,
    .children = TovraPanel::Children(),
    .handlers = TovraPanel::Handlers(),
    .findClass = &findClass,
};

const std::array<const ClassInfo*, 7> registrationOrder{&dspSlider1Class, &slider1Class, &gradient1Class, &label1Class,
                                                        &group1Class,     &button1Class, &tovraPanelClass};

}  // namespace

std::span<const ClassInfo* const> classes() { return registrationOrder; }

const ClassInfo* findClass(std::string_view name)
{
    for (const ClassInfo* c : registrationOrder)
        if (equalsIgnoringCase(c->progId, name) || equalsIgnoringCase(c->name, name) ||
            equalsIgnoringCase(c->clsid, name))
            return c;
    return nullptr;
}

}  // namespace TovraCtl
