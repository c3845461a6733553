// The accessibility tree of a running form: the form as a frame with its
// title, each window of each instance as a node with a role, a name, states,
// extents and, for sliders, a value, all read by dispatch through the class
// table (a11y/Roles.h). The bus (a11y/Bus.h) serves it and `tovra describe
// --accessibility` prints it, both from this one tree.
//
// A tree is a snapshot: it is built again whenever the form may have changed,
// and two snapshots of one form have the same nodes in the same places, so a
// node's index names it across snapshots (the message box's alert is last).
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "a11y/Roles.h"

namespace host {
class UserControl;
}
namespace form {
class Form;
}

namespace a11y {

struct Rect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Rect&) const = default;
};

struct Value {
    double current = 0, minimum = 0, maximum = 0, increment = 0;
    std::string text;
    bool operator==(const Value&) const = default;
};

struct Node {
    Role role = Role::Panel;
    std::string name;
    std::string description;
    std::string id;       // the control's path ("Panel1.Group11.Button12"); empty for the frame and the alert
    std::string cls;      // the control's class name
    uint64_t states = 0;  // a bit per State
    Rect extents;         // pixels of the form
    std::optional<Value> value;
    bool press = false;  // has the press action
    int parent = -1;     // -1: the application
    // For a control of the form itself: the node of the Group1 frame it is
    // drawn inside (form/Frames.h), or -1. Not yet the tree's structure.
    int frame = -1;
    std::vector<int> children;
    std::vector<std::pair<Relation, int>> relations;  // to other nodes
    host::UserControl* control = nullptr;             // the window the node presents
    host::UserControl* valueHome = nullptr;           // whose members hold the value (a composite for its presenter)

    bool has(State s) const { return (states >> uint32_t(s)) & 1; }
};

// A message box on the screen, shown as an alert.
struct Alert {
    std::string prompt;
    std::string title;
};

struct Tree {
    std::vector<Node> nodes;  // nodes[0] is the frame
    std::vector<int> top;     // the application's children: the frame, then the alert
};

Tree buildTree(const form::Form& form, std::string_view title, const std::optional<Alert>& alert = std::nullopt);

// The tree as text, one node a line, children indented by two spaces:
//   slider "Volume" (Panel1.Group11.DSPSlider11.Slider11) enabled ... at 40,96 297x17 value 0 of 0..100 step 1 "0%"
//     labelled by Panel1.Group11.DSPSlider11.LabelCaption
std::string treeText(const Tree& tree);
std::string nodeLine(const Node& n);

// Puts a new value through the member id of the node's Value, as a
// container does. A number outside Min..Max is refused with error 380 and a
// number that is no number or infinite with the put's own error; nothing
// changes then. Throws host::Error.
void setValue(const Node& n, double v);

}  // namespace a11y
