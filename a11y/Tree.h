// The accessibility tree of a running form: the form as a frame with its
// title, each window of each instance as a node with a role, a name, states,
// extents and, for sliders, a value, all read by dispatch through the class
// table (a11y/Roles.h). The bus (a11y/Bus.h) serves it and `tovra describe
// --accessibility` prints it, both from this one tree.
//
// A control drawn inside a Group1 frame (form/Frames.h) is that frame's
// child. A slider bound to a parameter (form/Bindings.h) has the parameter's
// own value, range and read-out, in its units, whatever place on the slider
// the one mapping gives it (the logarithm of a decay, a label's index). A
// slider's description is its read-out and the keys that move it.
// Extents are pixels of the screen at the window's scale: a form shown at
// scale 2 has boxes twice the form's pixels.
//
// A tree is a snapshot: it is built again whenever the form may have changed,
// and two snapshots of one form have the same nodes in the same places, so a
// node's index names it across snapshots (the message box's alert and its
// children are last).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/Roles.h"

namespace host {
class Runtime;
class UserControl;
}  // namespace host
namespace form {
class Bindings;
class Form;
}  // namespace form

namespace a11y {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Value {
    double current = 0, minimum = 0, maximum = 0, increment = 0;
    std::string text;
    // The text is a read-out the screen shows ("1.8 s"), not the number
    // written out: screen readers speak it (the valuetext attribute).
    bool readout = false;
    bool operator==(const Value&) const = default;
};

struct Node {
    Role role = Role::Panel;
    std::string name;
    std::string description;
    std::string id;       // the control's path ("Panel1.Group11.Button12"); empty for the frame and the alert
    std::string cls;      // the control's class name
    uint64_t states = 0;  // a bit per State
    Rect extents;         // pixels of the screen, from the form's top left
    bool placed = true;   // has extents (the message box's parts, drawn by the window, have none here)
    std::optional<Value> value;
    Action action = Action::None;
    int parent = -1;  // -1: the application
    std::vector<int> children;
    std::vector<std::pair<Relation, int>> relations;  // to other nodes
    host::UserControl* control = nullptr;             // the window the node presents
    host::UserControl* valueHome = nullptr;           // whose members hold the value (a composite for its presenter)
    // The parameter the value is, where valueHome is bound to one.
    const form::Bindings* bindings = nullptr;
    size_t parameter = 0;

    bool has(State s) const { return (states >> uint32_t(s)) & 1; }
};

// A message box on the screen, shown as an alert named by its title with
// its prompt as a label and its buttons (by the style) below it, the
// default button focused.
struct Alert {
    std::string prompt;
    std::string title;
    int style = 0;
};

struct Tree {
    std::vector<Node> nodes;  // nodes[0] is the frame
    std::vector<int> top;     // the application's children: the frame, then the alert
};

// `scale`: the window shows each pixel of the form as scale × scale pixels.
// `active`: the window has the keyboard; the frame is active and the
// control with the focus focused only then, and not while a box is up.
Tree buildTree(const form::Form& form, std::string_view title, const std::optional<Alert>& alert = std::nullopt,
               int scale = 1, bool active = true);

// The tree as text, one node a line, children indented by two spaces: the
// role, the name, the control's path, the states, the extents, the value
// (its text, marked valuetext where it is a read-out), the action and the
// description, and below a node its relations:
//   slider "Volume" (Panel1.Group11.DSPSlider11.Slider11) enabled ... at 40,96 297x17 value 0 of 0..100 step 1
//   valuetext "0%" description "0%. + and - move it"
//       labelled by Panel1.Group11.DSPSlider11.LabelCaption
std::string treeText(const Tree& tree);
std::string nodeLine(const Node& n);

// Runs an action at a control as the window's input would: Press types
// Enter at it, Click hands it a press and a release of the left button at
// its centre (form::clickCentre: a latching button flips, raising Click).
void perform(host::Runtime& runtime, host::UserControl& control, Action action);

// A value set through the bus, in the node's own units, as GTK takes one: a
// number outside the range is clamped into it, one that is no number or
// infinite is ignored, and a put the control refuses leaves it as it was;
// the value read back tells what the control took. A bound slider takes the
// parameter's nearest valid value through the one mapping (form::putValue),
// so the bindings hear it as a change at the control; any other goes
// through the member id of its Value, as a container puts it. Throws
// host::Error only for a node that has no value.
void setValue(const Node& n, double v);

}  // namespace a11y
