// What a control class looks like to a screen reader: its role, where its
// name comes from, whether it has a value, an action, pressed and checked
// states, and the keys that move it. One row per class of the catalogue, all
// of it data keyed by the classes' member ids: the tree (a11y/Tree.h) reads
// those members by dispatch. A class of another library (a developer's own)
// gets its row from its class's AccessibleInfo.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/runtime/Dispatch.h"

namespace a11y {

// AT-SPI's role numbers, for the roles this tree uses.
enum class Role : uint32_t {
    Alert = 2,
    CheckBox = 7,
    Dial = 15,
    Frame = 23,
    Image = 27,
    Label = 29,
    Panel = 39,
    ProgressBar = 42,
    PushButton = 43,
    Slider = 51,
    ToggleButton = 62,
    Application = 75,
    LevelBar = 103,
};

// AT-SPI's state numbers, for the states this tree uses.
enum class State : uint32_t {
    Active = 1,
    Checked = 4,
    Enabled = 8,
    Focusable = 11,
    Focused = 12,
    Horizontal = 14,
    Modal = 16,
    Pressed = 20,
    Sensitive = 24,
    Showing = 25,
    Visible = 30,
    Checkable = 41,
};

// AT-SPI's relation numbers, for the relations this tree uses.
enum class Relation : uint32_t {
    LabelFor = 1,
    LabelledBy = 2,
};

// What a node's one action does.
enum class Action {
    None,
    Press,  // types Enter at the control, as a key does (a push button's Click)
    Click,  // a press and a release at the control's centre, as a click does (a latching button flips)
};

// An action as AT-SPI answers for it: its name ("click", as GTK names a
// button's), what it does and its key.
struct ActionInfo {
    std::string_view name, description, keyBinding;
};
const ActionInfo& actionInfo(Action a);

// AT-SPI's name of a role ("push button") and of a state ("focusable"); the
// role of a name (Panel for a name this tree has no role of).
std::string_view roleName(Role r);
Role roleNamed(std::string_view name);
std::string_view stateName(State s);
std::string_view relationName(Relation r);

// The members a value is read from (and put through, for Value); a range
// member a class lacks reads as 0.
struct ValueMembers {
    host::DISPID value;
    std::optional<host::DISPID> min, max, gran;
};

struct ClassRole {
    std::string_view cls;  // the class name, "Button1"
    Role role;
    std::optional<host::DISPID> name = {};  // the member holding the name (Caption), or none
    // A latching button: while this Boolean member is True the role is
    // `latchedRole` and `down` reads as checked rather than pressed.
    std::optional<host::DISPID> latch = {};
    Role latchedRole = Role::PushButton;
    std::optional<host::DISPID> down = {};  // Boolean member: pressed (or checked when latched)
    Action action = Action::None;           // its action, and the one while it latches
    Action latchedAction = Action::None;
    // The keys that move its value, as the description tells them ("+ and -").
    std::string_view keys = {};
    // A value: its members, and the member holding the value's text (none:
    // the value itself as text).
    std::optional<ValueMembers> value = {};
    std::optional<host::DISPID> valueText = {};
    // A composite whose name and value a constituent child presents: that
    // child (a labelled slider's slider) takes them, by its name here, and
    // the composite's own node is a group without a name, so that a screen
    // reader entering it does not say the name twice.
    std::string_view presenter = {};
    // The constituent child that labels the presenter (a labelled slider's
    // caption label): the two are related as labelled by and label for.
    std::string_view label = {};
    // Without a name the control is only a frame around its children: they
    // take its place in the tree.
    bool transparentUnnamed = false;
};

// Every row, one per class of the catalogue.
std::span<const ClassRole> classRoles();
// The row of a class by class name; a class the table lacks is an unnamed panel.
const ClassRole& classRole(std::string_view cls);
// The row of a class: the catalogue's for a class of TovraCtl, else the one
// its AccessibleInfo gives (made once, kept for the process).
const ClassRole& classRole(const host::ClassInfo& cls);

}  // namespace a11y
