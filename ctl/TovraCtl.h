// The TovraCtl library catalogue as containers and composite controls see it:
// member ids of each class's default interface and event ids of its event
// interface. These values are fixed; both sides of a dispatch call rely on them.
#pragma once

#include <span>
#include <string_view>

#include "host/runtime/Dispatch.h"

namespace TovraCtl {

using host::DISPID;

// `Font` has the standard font id in every class.
constexpr DISPID DISPID_FONT = static_cast<DISPID>(0xFFFFFE00);

namespace Slider1Ids {
constexpr DISPID BackColor = 0x6803000D;
constexpr DISPID ForeColor = 0x6803000C;
constexpr DISPID Enabled = 0x6803000B;
constexpr DISPID BackStyle = 0x6803000A;
constexpr DISPID BorderStyle = 0x68030009;
constexpr DISPID Refresh = 0x6003000E;
constexpr DISPID Picture = 0x68030008;
constexpr DISPID Min = 0x68030007;
constexpr DISPID Max = 0x68030006;
constexpr DISPID Gran = 0x68030005;
constexpr DISPID Step1 = 0x68030004;
constexpr DISPID Step10 = 0x68030003;
constexpr DISPID Value = 0x68030002;
constexpr DISPID Hover = 0x68030001;
constexpr DISPID Focused = 0x68030000;
// Events
constexpr int UpdateValue = 1;
constexpr int Change = 2;
}  // namespace Slider1Ids

namespace Button1Ids {
constexpr DISPID Hover = 0x68030005;
constexpr DISPID Caption = 0x68030004;
constexpr DISPID Down = 0x68030003;
constexpr DISPID ToggleFlag = 0x68030002;
constexpr DISPID Focused = 0x68030001;
constexpr DISPID Enabled = 0x68030000;
// Events
constexpr int Click = 1;
}  // namespace Button1Ids

namespace Group1Ids {
constexpr DISPID BackColor = 0x68030003;
constexpr DISPID Font = DISPID_FONT;
constexpr DISPID ForeColor = 0x68030002;
constexpr DISPID Caption = 0x68030001;
constexpr DISPID Picture = 0x68030000;
}  // namespace Group1Ids

namespace Label1Ids {
constexpr DISPID BackColor = 0x68030007;
constexpr DISPID ForeColor = 0x68030006;
constexpr DISPID Enabled = 0x68030005;
constexpr DISPID Font = DISPID_FONT;
constexpr DISPID BackStyle = 0x68030004;
constexpr DISPID BorderStyle = 0x68030003;
constexpr DISPID Refresh = 0x6003000A;
constexpr DISPID Caption = 0x68030002;
constexpr DISPID Alignment = 0x68030001;
constexpr DISPID Picture = 0x68030000;
// Events
constexpr int Click = 1;
constexpr int DblClick = 2;
}  // namespace Label1Ids

namespace Gradient1Ids {
constexpr DISPID BackColor = 0x68030006;
constexpr DISPID ForeColor = 0x68030005;
constexpr DISPID Enabled = 0x68030004;
constexpr DISPID Font = DISPID_FONT;
constexpr DISPID BackStyle = 0x68030003;
constexpr DISPID BorderStyle = 0x68030002;
constexpr DISPID Refresh = 0x60030009;
constexpr DISPID Caption = 0x68030001;
constexpr DISPID Alignment = 0x68030000;
// Events
constexpr int Click = 1;
constexpr int DblClick = 2;
}  // namespace Gradient1Ids

namespace DSPSlider1Ids {
constexpr DISPID Enabled = 0x68030008;
constexpr DISPID Refresh = 0x6003000A;
constexpr DISPID Min = 0x68030007;
constexpr DISPID Max = 0x68030006;
constexpr DISPID Value = 0x68030005;
constexpr DISPID Gran = 0x68030004;
constexpr DISPID Step1 = 0x68030003;
constexpr DISPID Caption = 0x68030002;
constexpr DISPID ValueText = 0x68030001;
constexpr DISPID Step10 = 0x68030000;
// Events
constexpr int UpdateValue = 1;
constexpr int Change = 2;
}  // namespace DSPSlider1Ids

// The classes of the library, in registration order.
std::span<const host::ClassInfo* const> classes();

// A class by ProgID ("TovraCtl.Slider1"), class name ("Slider1") or class id
// ("{...}"), without regard to case; null when the library has none.
const host::ClassInfo* findClass(std::string_view name);

}  // namespace TovraCtl
