/*
 * Describes the library's seven control classes as constant data that the runtime can read: member
 * tables, event tables and one ClassInfo record per class. The tables pair each name and member id
 * with pointers to the class's own procedures, and each record joins its tables to identities and
 * a factory function. The records are gathered in one array, which classes() exposes as a whole
 * and findClass() searches by name. Each record also carries a pointer to findClass, so whoever
 * holds one class can look up its siblings.
 */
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
#include "host/value/IgnoringCase.h"

namespace TovraCtl {

using namespace host;

namespace {

// Identities issued once for the library and its classes; never change them:
// containers store the class id with every saved instance.
//   class              class id                                default interface                       event interface
//   DSPSlider1  {206CA3FB-8056-4067-B765-0969477281AA}  {ADA08315-A2F8-42D4-A48D-4253A15D0E6B}
//   {57421BAB-925E-43DF-97A5-98552A2FBA47} Slider1     {E89801E2-614C-4DCB-9872-DB84F3AADDA8}
//   {F82E7BFE-5468-4348-9598-7EE15DEFBE4A}  {3CA4CC18-BC2E-4D35-9C64-38237801B66A} Gradient1
//   {83413C3B-3910-4C6F-81C6-B546F25933E1}  {694D6C95-8BD7-43F3-8148-CB39FEE44389}
//   {2CB6A3C9-D3FE-423A-B9DE-7D67C5F095EA} Label1      {8765798E-41D3-448F-8094-787D4056A5F1}
//   {26C873A1-7449-43CB-8DB5-68602E25D6BE}  {444F19F8-57C6-47BB-8D92-F589C09C9DA6} Group1
//   {3400CE5A-AC7F-4981-8279-49395A6E4E27}  {37B0BFAF-8C36-4530-9C14-C67E9690FACD}
//   {D34DF87D-0EC3-411B-B37C-421A3B7F8B2A} Button1     {EA4413DE-B646-4BFD-94BF-0193C871ACFF}
//   {48BAC12A-677A-464E-A95C-8104B9A452F2}  {68F2DD9A-0AC3-4D0D-B292-41482FA65348} TovraPanel
//   {E2DF0928-FBB0-4153-B1D0-C165EECA8DD3}  {EC9D0EC6-1E51-4D45-AEF1-DA44E3BAC819}
//   {9528CC92-D22D-486D-8A59-56E57D84AA0A}
// Library id {2F5A25A8-D258-4FFC-BB72-1A03CC29160B}, version 23.0, locale 0x409.

constexpr std::string_view HelpEnabled =
    "Returns/sets a value that determines whether an object can respond to user-generated events.";
// This text and the other shared help strings serve several classes, so a change of wording shows
// up in each table that names the constant.
constexpr std::string_view HelpBackColor =
    "Returns/sets the background color used to display text and graphics in an object.";
constexpr std::string_view HelpForeColor =
    "Returns/sets the foreground color used to display text and graphics in an object.";
constexpr std::string_view HelpPicture = "Returns/sets a graphic to be displayed in a control.";
constexpr std::string_view HelpBackStyle =
    "Indicates whether a Label or the background of a Shape is transparent or opaque.";
constexpr std::string_view HelpBorderStyle = "Returns/sets the border style for an object.";
constexpr std::string_view HelpRefresh = "Forces a complete repaint of a object.";

using T = VarType;

// Each class's members in declared order, one row each: name, member id,
// declared type, help string and procedures.

namespace s = Slider1Ids;
using S = Slider1;
// Ids come from Slider1Ids rather than from a row's position, so moving a row changes the declared
// order but not the id callers dispatch on. Hover is given a getter and no setter, which makes it
// read-only here, while Focused can be written. Picture is set through a putref procedure because
// it holds an object reference.
constexpr MemberInfo slider1Members[] = {
    property<&S::get_BackColor, &S::put_BackColor>("BackColor", s::BackColor, T::Color, HelpBackColor),
    property<&S::get_ForeColor, &S::put_ForeColor>("ForeColor", s::ForeColor, T::Color, HelpForeColor),
    property<&S::get_Enabled, &S::put_Enabled>("Enabled", s::Enabled, T::Boolean, HelpEnabled),
    property<&S::get_BackStyle, &S::put_BackStyle>("BackStyle", s::BackStyle, T::Integer, HelpBackStyle),
    property<&S::get_BorderStyle, &S::put_BorderStyle>("BorderStyle", s::BorderStyle, T::Integer, HelpBorderStyle),
    method<&S::Refresh>("Refresh", s::Refresh, HelpRefresh),
    property<&S::get_Picture, &S::putref_Picture>("Picture", s::Picture, T::Picture, HelpPicture),
    property<&S::get_Min, &S::put_Min>("Min", s::Min, T::Single),
    property<&S::get_Max, &S::put_Max>("Max", s::Max, T::Single),
    property<&S::get_Gran, &S::put_Gran>("Gran", s::Gran, T::Single),
    property<&S::get_Step1, &S::put_Step1>("Step1", s::Step1, T::Single),
    property<&S::get_Step10, &S::put_Step10>("Step10", s::Step10, T::Single),
    property<&S::get_Value, &S::put_Value>("Value", s::Value, T::Single),
    property<&S::get_Hover>("Hover", s::Hover, T::Boolean),
    property<&S::get_Focused, &S::put_Focused>("Focused", s::Focused, T::Boolean),
};
// The numbers behind these rows, 1 and 2, are what an event sink receives, so they have to stay
// equal to the constants in Slider1Ids. The empty third field means that no help text is given.
constexpr EventInfo slider1Events[] = {
    {"UpdateValue", s::UpdateValue, ""},
    {"Change", s::Change, ""},
};

namespace b = Button1Ids;
using B = Button1;
// The Click event of this class is listed separately below; this table holds properties alone, and
// all six can be read and written.
constexpr MemberInfo button1Members[] = {
    property<&B::get_Hover, &B::put_Hover>("Hover", b::Hover, T::Boolean),
    property<&B::get_Caption, &B::put_Caption>("Caption", b::Caption, T::String),
    property<&B::get_Down, &B::put_Down>("Down", b::Down, T::Boolean),
    property<&B::get_ToggleFlag, &B::put_ToggleFlag>("ToggleFlag", b::ToggleFlag, T::Boolean),
    property<&B::get_Focused, &B::put_Focused>("Focused", b::Focused, T::Boolean),
    property<&B::get_Enabled, &B::put_Enabled>("Enabled", b::Enabled, T::Boolean, HelpEnabled),
};
constexpr EventInfo button1Events[] = {
    {"Click", b::Click, ""},
};

constexpr std::string_view HelpFont = "Returns a Font object.";

namespace g = Group1Ids;
using G = Group1;
// Font takes its id from DISPID_FONT instead of the 0x6803 series the other rows use, so a
// container that asks for the standard font id finds it.
constexpr MemberInfo group1Members[] = {
    property<&G::get_BackColor, &G::put_BackColor>("BackColor", g::BackColor, T::Color, HelpBackColor),
    property<&G::get_Font, &G::putref_Font>("Font", g::Font, T::Font, HelpFont),
    property<&G::get_ForeColor, &G::put_ForeColor>("ForeColor", g::ForeColor, T::Color, HelpForeColor),
    property<&G::get_Caption, &G::put_Caption>("Caption", g::Caption, T::String),
    property<&G::get_Picture, &G::putref_Picture>("Picture", g::Picture, T::Picture, HelpPicture),
};

// DSPSlider1 uses this text twice, for Caption and for ValueText.
constexpr std::string_view HelpCaption =
    "Returns/sets the text displayed in an object's title bar or below an object's icon.";
constexpr std::string_view HelpAlignment =
    "Returns/sets the alignment of a CheckBox or OptionButton, or a control's text.";
constexpr std::string_view HelpClick = "Occurs when the user presses and then releases a mouse button over an object.";
constexpr std::string_view HelpDblClick =
    "Occurs when the user presses and releases a mouse button and then presses and releases it again over an object.";

// The members Label1 and Gradient1 share, in declared order, under one
// class's ids: CaptionControl's procedures. Label1 declares Picture after them.
struct CaptionIds {
    // All nine fields have the same type and the callers fill them by position, so two ids swapped
    // in a call would still compile and would send one property's calls to another. Keep this
    // order and both initialiser lists in step.
    DISPID BackColor, ForeColor, Enabled, Font, BackStyle, BorderStyle, Refresh, Caption, Alignment;
};

// Builds the table at compile time: the nine shared rows first, then whatever rows the caller
// passes, in the order given. With no extra argument the result has 9 entries, with one it has 10.
template <class... More> constexpr auto captionMembers(const CaptionIds& i, const More&... more)
{
    using C = CaptionControl;
    // The 9 counts the fixed rows below. A row added without raising it makes too many
    // initialisers and stops the compilation; a row taken out without lowering it can leave a
    // blank entry at the end of the table.
    return std::array<MemberInfo, 9 + sizeof...(More)>{{
        property<&C::get_BackColor, &C::put_BackColor>("BackColor", i.BackColor, T::Color, HelpBackColor),
        property<&C::get_ForeColor, &C::put_ForeColor>("ForeColor", i.ForeColor, T::Color, HelpForeColor),
        property<&C::get_Enabled, &C::put_Enabled>("Enabled", i.Enabled, T::Boolean, HelpEnabled),
        property<&C::get_Font, &C::putref_Font>("Font", i.Font, T::Font, HelpFont),
        property<&C::get_BackStyle, &C::put_BackStyle>("BackStyle", i.BackStyle, T::Integer, HelpBackStyle),
        property<&C::get_BorderStyle, &C::put_BorderStyle>("BorderStyle", i.BorderStyle, T::Integer, HelpBorderStyle),
        method<&C::Refresh>("Refresh", i.Refresh, HelpRefresh),
        property<&C::get_Caption, &C::put_Caption>("Caption", i.Caption, T::String, HelpCaption),
        property<&C::get_Alignment, &C::put_Alignment>("Alignment", i.Alignment, T::Integer, HelpAlignment),
        more...,
    }};
}

namespace l = Label1Ids;
// Picture goes in as the extra row, so it lands tenth, after Alignment, and is bound to Label1's
// own procedures rather than to those of CaptionControl.
constexpr auto label1Members = captionMembers(
    {l::BackColor, l::ForeColor, l::Enabled, l::Font, l::BackStyle, l::BorderStyle, l::Refresh, l::Caption,
     l::Alignment},
    property<&Label1::get_Picture, &Label1::putref_Picture>("Picture", l::Picture, T::Picture, HelpPicture));
constexpr EventInfo label1Events[] = {
    {"Click", l::Click, HelpClick},
    {"DblClick", l::DblClick, HelpDblClick},
};

namespace gr = Gradient1Ids;
// Passes no extra row, so the table ends with Alignment at nine entries. The ids differ from
// Label1's for the same names: Caption is 0x68030001 here and 0x68030002 there, so the two sets
// cannot be exchanged.
constexpr auto gradient1Members = captionMembers({gr::BackColor, gr::ForeColor, gr::Enabled, gr::Font, gr::BackStyle,
                                                  gr::BorderStyle, gr::Refresh, gr::Caption, gr::Alignment});
constexpr EventInfo gradient1Events[] = {
    {"Click", gr::Click, HelpClick},
    {"DblClick", gr::DblClick, HelpDblClick},
};

namespace d = DSPSlider1Ids;
using D = DSPSlider1;
// Value stands before Gran and Step10 comes last, unlike in Slider1, and the ids differ too: Min
// is 0x68030007 in both, but Value is 0x68030005 here and 0x68030002 there. A caller has to use
// the ids of the class it is talking to.
constexpr MemberInfo dspSlider1Members[] = {
    property<&D::get_Enabled, &D::put_Enabled>("Enabled", d::Enabled, T::Boolean, HelpEnabled),
    method<&D::Refresh>("Refresh", d::Refresh, HelpRefresh),
    property<&D::get_Min, &D::put_Min>("Min", d::Min, T::Single),
    property<&D::get_Max, &D::put_Max>("Max", d::Max, T::Single),
    property<&D::get_Value, &D::put_Value>("Value", d::Value, T::Single),
    property<&D::get_Gran, &D::put_Gran>("Gran", d::Gran, T::Single),
    property<&D::get_Step1, &D::put_Step1>("Step1", d::Step1, T::Single),
    property<&D::get_Caption, &D::put_Caption>("Caption", d::Caption, T::String, HelpCaption),
    property<&D::get_ValueText, &D::put_ValueText>("ValueText", d::ValueText, T::String, HelpCaption),
    property<&D::get_Step10, &D::put_Step10>("Step10", d::Step10, T::Single),
};
constexpr EventInfo dspSlider1Events[] = {
    {"UpdateValue", d::UpdateValue, ""},
    {"Change", d::Change, ""},
};

// Gives each class a plain function with one common signature, whose address fits the create
// field. Every call builds a new instance that the caller owns; the class needs a default
// constructor and must derive from UserControl.
template <class C> std::unique_ptr<UserControl> make() { return std::make_unique<C>(); }

// Children() and Handlers() run once, when this record is initialised, so they should not depend
// on objects that another source file initialises at start-up. The toolboxBitmap number must match
// an entry of the bitmap table in TovraCtlServer.cpp, where an unknown id yields an empty span.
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
    .paints = true,
    .create = &make<DSPSlider1>,
    .children = DSPSlider1::Children(),
    .handlers = DSPSlider1::Handlers(),
    .findClass = &findClass,
};

// Names no children or handlers, so those fields keep the defaults of ClassInfo. Designated
// initialisers have to follow the order in which ClassInfo declares its fields, so a new one
// cannot be put just anywhere.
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
    .paints = true,
    .create = &make<Button1>,
    .findClass = &findClass,
};

// The event list is empty, yet the record still carries an event interface id.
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
    .paints = true,
    .create = &make<Group1>,
    .findClass = &findClass,
};

// Sets paints to false, as Label1 does; the other records that give this field set it to true.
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
    .paints = false,
    .create = &make<Label1>,
    .findClass = &findClass,
};

// Gives no members, events or paints, so these stay at the defaults of ClassInfo. Like DSPSlider1,
// it supplies children and handlers.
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

// The toolbox bitmap ids rise in this order, from 30000 for DSPSlider1 to 30006 for TovraPanel,
// although the records above are defined in another order. A new class needs its pointer here to
// be listed or found, and the 7 must match: a larger size would leave a null pointer at the end,
// which findClass would dereference.
const std::array<const ClassInfo*, 7> registrationOrder{&dspSlider1Class, &slider1Class, &gradient1Class, &label1Class,
                                                        &group1Class,     &button1Class, &tovraPanelClass};

}  // namespace

// The span points into the static array and owns nothing, so it stays valid for as long as the
// library is loaded.
std::span<const ClassInfo* const> classes() { return registrationOrder; }

// Returns a pointer to a static record that the caller must not delete. Interface ids are not
// compared, so passing an iid or eventIid gives null.
const ClassInfo* findClass(std::string_view name)
{
    // Whole strings are compared, so "slider1" passes over DSPSlider1 and stops at the second
    // record. No two records share a ProgID, name or class id, so the order affects how soon a
    // match is found, not which one.
    for (const ClassInfo* c : registrationOrder)
        if (equalsIgnoringCase(c->progId, name) || equalsIgnoringCase(c->name, name) ||
            equalsIgnoringCase(c->clsid, name))
            return c;
    return nullptr;
}

}  // namespace TovraCtl
