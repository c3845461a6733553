// Controls of one's own: a class on the base every control of TovraCtl
// stands on (tovra::UserControl), its published members as rows, its
// painting and its input as handlers, registered from a library record of
// its own. Once its library is added, forms name the class by its ProgID
// ("MyLib.Meter"), the designer's toolbox lists it, and the accessibility
// tree shows it with the role its class gives.
//
//   class Meter : public tovra::UserControl {
//   public:
//       Meter() : UserControl({.BackColor = 0x202020, .ScaleMode = tovra::ScalePixels,
//                              .Width = 450, .Height = 1500, .CanGetFocus = false}) {}
//       float get_Level() const { return level_; }
//       void put_Level(float v) { level_ = std::clamp(v, 0.0f, 1.0f); PropertyChanged(LevelId); Refresh(); }
//   protected:
//       void UserControl_Paint() override {       // after the host has filled in BackColor
//           const float h = ScaleHeight() * level_;
//           Line(0, ScaleHeight() - h, ScaleWidth(), ScaleHeight(), 0x00C000, tovra::LineForm::BF);
//       }
//       void UserControl_ReadProperties(tovra::PropertyBag& bag) override {
//           level_ = bag.ReadProperty("Level", tovra::Variant::Single(0)).Single();
//       }
//       void UserControl_WriteProperties(tovra::PropertyBag& bag) override {
//           bag.WriteProperty("Level", tovra::Variant::Single(level_), tovra::Variant::Single(0));
//       }
//   private:
//       float level_ = 0;
//   };
//
//   constexpr tovra::MemberInfo meterMembers[] = {
//       tovra::property<&Meter::get_Level, &Meter::put_Level>("Level", LevelId, tovra::VarType::Single, "0 to 1")};
//   const tovra::ClassInfo meterClass{.name = "Meter", .progId = "MyLib.Meter",
//       .clsid = "{...}",  // made once (uuidgen), never changed: forms store it
//       .members = meterMembers, .paints = true, .create = &tovra::make<Meter>,
//       .accessible = {.role = "level bar", .value = LevelId}};
//   const tovra::ClassInfo* const myClasses[] = {&meterClass};
//   const tovra::LibraryInfo myLibrary{.name = "MyLib", .description = "My controls",
//       .classes = [] { return std::span<const tovra::ClassInfo* const>(myClasses); }};
//
//   tovra::addLibrary(myLibrary);   // before the forms that use it are read
//
// The base (host/runtime/UserControl.h) gives the surface and its drawing
// (Line in its three forms, Print, TextWidth, Refresh, the colours, font
// and picture), the container's services (PropertyChanged, RaiseEvent,
// Ambient, MsgBox, SetCapture), and the handlers the host fires, each
// doing nothing unless overridden: Initialize, InitProperties,
// ReadProperties, WriteProperties, Resize, Show, Paint, GotFocus,
// LostFocus, Click, DblClick, KeyPress, AccessKeyPress, MouseDown,
// MouseMove, MouseUp. Coordinates are in the surface's ScaleMode: twips
// (15 to a pixel) or pixels. A class's member rows (host/runtime/Dispatch.h)
// are the only place that names a member: its id, type, help string and
// procedures; containers, the designer and the accessibility tree reach the
// control through them alone. A table of stored keys (StoredKey, stored(),
// readKeys, writeKeys: host/runtime/StoredKeys.h) writes each saved key and
// its default once for both ReadProperties and WriteProperties.
//
// Errors: a property procedure refuses a value with
// `throw tovra::ControlError(tovra::err::InvalidPropertyValue)`; the call
// fails and the steps before it stay done.
#pragma once

#include <memory>
#include <span>
#include <string_view>

#include "host/com/Library.h"
#include "host/runtime/Painter.h"
#include "host/runtime/StoredKeys.h"
#include "host/runtime/UserControl.h"

namespace tovra {

// The base and what a control reaches through it.
using host::AmbientProperties;
using host::ChildDesign;
using host::FontSpec;
using host::LineForm;
using host::Painter;
using host::PropertyBag;
using host::ScalePixels;
using host::ScaleTwips;
using host::SurfaceDesign;
using host::UserControl;

// Values.
using host::DISPID;
using host::FontRef;
using host::OLE_COLOR;
using host::PictureRef;
using host::Variant;
using host::VarType;
using host::vbFalse;
using host::vbTrue;
using ControlError = host::Error;
namespace err = host::err;

// The class: its members as rows, its events, its stored keys.
using host::AccessibleInfo;
using host::ClassInfo;
using host::EventInfo;
using host::KeyDefault;
using host::MemberInfo;
using host::method;
using host::property;
using host::readKeys;
using host::stored;
using host::StoredKey;
using host::writeKeys;

// The library record.
using host::LibraryInfo;

// A member of any control by its member id: a get, put, putref or call (a
// container's one way to a control of TovraCtl, by the ids <ctl/TovraCtl.h>
// publishes). Errors as host::Error (tovra::ControlError).
using host::findMember;
using host::idOfName;
using host::invoke;
using host::InvokeKind;

// A class's factory: `.create = &tovra::make<Meter>`.
template <class C> std::unique_ptr<UserControl> make() { return std::make_unique<C>(); }

// Adds a library's classes to those of every form, the designer's toolbox
// and the accessibility tree of this process, after TovraCtl's. The record
// and its tables must live as long as the process (static tables). Refused
// with tovra::Error (nothing added) when the library has no name or no
// classes, its name is taken, or a class has no factory, a ProgID that is
// not NAME.CLASS, no class id in braces, or a ProgID or class id another
// class has. Adding the same record again does nothing. Safe from any
// thread.
void addLibrary(const LibraryInfo& library);

// A class of any library by ProgID or class id (TovraCtl's also by name
// alone), or null: for a composite's `findClass`, which finds its
// children's classes.
const ClassInfo* findClass(std::string_view name);

}  // namespace tovra
