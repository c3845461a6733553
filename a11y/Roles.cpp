/*
 * Maps control classes to the rows a screen reader's view is built from, and translates role,
 * state and relation numbers to names. Catalogue classes are looked up in a constant table; other
 * classes get a row built from their AccessibleInfo on first request and cached for the process.
 * That cache is the one piece of mutable state here, and a mutex guards it. Lookups that find
 * nothing fall back to a panel or to "unknown" rather than fail.
 */
#include "a11y/Roles.h"

#include <map>
#include <mutex>
#include <span>

#include "ctl/TovraCtl.h"

namespace a11y {

namespace {

namespace slider = TovraCtl::Slider1Ids;
namespace button = TovraCtl::Button1Ids;
namespace group = TovraCtl::Group1Ids;
namespace label = TovraCtl::Label1Ids;
namespace gradient = TovraCtl::Gradient1Ids;
namespace dsp = TovraCtl::DSPSlider1Ids;

// Fields a row leaves out keep the defaults in ClassRole, so Gradient1 has neither value nor
// action. Designated initialisers must follow the order in which ClassRole declares its members.
constexpr ClassRole Classes[] = {
    {.cls = "Slider1",
     .role = Role::Slider,
     .keys = "+ and -",
     .value = ValueMembers{slider::Value, slider::Min, slider::Max, slider::Gran}},
    {.cls = "Button1",
     .role = Role::PushButton,
     .name = button::Caption,
     .latch = button::ToggleFlag,
     .latchedRole = Role::ToggleButton,
     .down = button::Down,
     .action = Action::Press,
     .latchedAction = Action::Click},
    {.cls = "Group1", .role = Role::Panel, .name = group::Caption, .transparentUnnamed = true},
    {.cls = "Label1", .role = Role::Label, .name = label::Caption},
    {.cls = "Gradient1", .role = Role::Label, .name = gradient::Caption},
    {.cls = "DSPSlider1",
     .role = Role::Panel,
     .name = dsp::Caption,
     .value = ValueMembers{dsp::Value, dsp::Min, dsp::Max, dsp::Gran},
     .valueText = dsp::ValueText,
     .presenter = "Slider11",
     .label = "LabelCaption"},
    {.cls = "TovraPanel", .role = Role::Panel},
};

// Has static storage because classRole returns a reference to it; its empty cls tells it from the
// TovraPanel row.
constexpr ClassRole Unknown{.cls = {}, .role = Role::Panel};

struct Named {
    uint32_t number;
    std::string_view name;
};

// Read in both directions, so numbers must match Role and names must be unique: "slider" gives 51,
// which is Role::Slider. A role missing here reads as "unknown" and cannot be reached by name.
constexpr Named RoleNames[] = {
    {2, "alert"},          {7, "check box"},    {15, "dial"},         {23, "frame"},       {27, "image"},
    {29, "label"},         {39, "panel"},       {42, "progress bar"}, {43, "push button"}, {51, "slider"},
    {62, "toggle button"}, {75, "application"}, {103, "level bar"},
};

constexpr Named StateNames[] = {
    {1, "active"}, {4, "checked"},  {8, "enabled"},    {11, "focusable"}, {12, "focused"}, {14, "horizontal"},
    {16, "modal"}, {20, "pressed"}, {24, "sensitive"}, {25, "showing"},   {30, "visible"}, {41, "checkable"},
};

std::string_view nameOf(std::span<const Named> table, uint32_t n)
{
    for (const Named& e : table)
        if (e.number == n) return e.name;
    return "unknown";
}

}  // namespace

std::string_view roleName(Role r) { return nameOf(RoleNames, uint32_t(r)); }

Role roleNamed(std::string_view name)
{
    for (const Named& e : RoleNames)
        if (e.name == name) return Role(e.number);
    return Role::Panel;
}
std::string_view stateName(State s) { return nameOf(StateNames, uint32_t(s)); }
std::string_view relationName(Relation r)
{
    static constexpr Named names[] = {{1, "label for"}, {2, "labelled by"}};
    return nameOf(names, uint32_t(r));
}

const ActionInfo& actionInfo(Action a)
{
    // Push buttons type Enter, as their Click comes from it; a latching
    // button flips only on a press of the mouse, so its action is a click,
    // which the screen gives it for Space too.
    static constexpr ActionInfo actions[] = {
        {},
        {"press", "Presses the button, as Enter does", "Return"},
        {"click", "Clicks the button, as Space does", "space"},
    };
    // Indexed by the enumerator's value, so the rows must keep the order of Action: None is 0 and
    // gets empty strings, Click is 2.
    return actions[size_t(a)];
}

std::span<const ClassRole> classRoles() { return Classes; }

const ClassRole& classRole(std::string_view cls)
{
    for (const ClassRole& c : Classes)
        if (c.cls == cls) return c;
    return Unknown;
}

const ClassRole& classRole(const host::ClassInfo& cls)
{
    // Compares addresses, not names, so another library's class that is also called "Button1" does
    // not pick up the catalogue's row.
    for (const host::ClassInfo* c : TovraCtl::classes())
        if (c == &cls) return classRole(cls.name);
    // Rows made from the classes' own accessible info, once each.
    static std::mutex mutex;
    // Map entries do not move on later insertions, so returned references stay valid after the
    // lock is released. Keys are addresses and rows hold string views, so a ClassInfo must live as
    // long as its row is used.
    static std::map<const host::ClassInfo*, ClassRole> made;
    const std::lock_guard hold(mutex);
    if (const auto it = made.find(&cls); it != made.end()) return it->second;
    const host::AccessibleInfo& a = cls.accessible;
    // The action stays None for these classes, and valueText is taken only along with a value.
    ClassRole row{.cls = cls.name, .role = roleNamed(a.role), .name = a.name};
    if (a.value) {
        row.value = ValueMembers{*a.value, a.min, a.max, a.gran};
        row.valueText = a.valueText;
    }
    return made.emplace(&cls, row).first->second;
}

}  // namespace a11y
