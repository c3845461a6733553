#include "a11y/Tree.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "form/Bindings.h"
#include "form/Captions.h"
#include "form/Form.h"
#include "form/Frames.h"
#include "form/ParameterMapping.h"
#include "form/Screen.h"
#include "host/runtime/Desktop.h"
#include "host/runtime/Dispatch.h"
#include "host/runtime/MessageBoxStyle.h"
#include "host/runtime/Runtime.h"
#include "host/runtime/UserControl.h"
#include "host/value/Error.h"

namespace a11y {

namespace {

using host::UserControl;

uint64_t bit(State s) { return uint64_t(1) << uint32_t(s); }

using Member = std::optional<host::DISPID>;

// A member read by id; no member, or a read that fails, reads as Empty.
host::Variant read(UserControl& c, Member member)
{
    if (!member) return {};
    try {
        return host::invoke(c, *member, host::InvokeKind::Get);
    } catch (const host::Error&) {
        return {};
    }
}

std::string text(UserControl& c, Member member)
{
    const host::Variant v = read(c, member);
    if (v.type() == host::VarType::Empty) return {};
    try {
        return v.toString();
    } catch (const host::Error&) {
        return {};
    }
}

bool flag(UserControl& c, Member member)
{
    const host::Variant v = read(c, member);
    if (v.type() == host::VarType::Empty) return false;
    try {
        return v.toBoolean() != 0;
    } catch (const host::Error&) {
        return false;
    }
}

double number(UserControl& c, Member member)
{
    const host::Variant v = read(c, member);
    if (v.type() == host::VarType::Empty) return 0;
    try {
        return v.toDouble();
    } catch (const host::Error&) {
        return 0;
    }
}

Value valueOf(UserControl& home, const ClassRole& row)
{
    const ValueMembers& m = *row.value;
    Value v;
    v.current = number(home, m.value);
    const double min = number(home, m.min), max = number(home, m.max);
    v.minimum = std::min(min, max);
    v.maximum = std::max(min, max);
    const double gran = number(home, m.gran);
    v.increment = gran != 0 && std::isfinite(gran) ? 1 / std::fabs(gran) : 0;
    // A read-out nobody has filled says nothing: the number says more.
    v.text = text(home, row.valueText);
    v.readout = !v.text.empty();
    if (v.text.empty()) v.text = text(home, m.value);
    return v;
}

// The step of the slider's grid in the parameter's own units where it is
// the same over the whole range (a linear or integer parameter, a toggle,
// evenly spaced labels), else 0: a logarithmic scale has no one step.
double unitStep(const form::FormParameter& p)
{
    const form::MappingKind& kind = form::mappingOf(p);
    const form::SliderRange r = kind.range(p);
    if (!(r.gran > 0) || !std::isfinite(r.gran)) return 0;
    const double step = 1 / double(r.gran);
    const double low = kind.fromSlider(p, r.min + step) - kind.fromSlider(p, r.min);
    const double high = kind.fromSlider(p, r.max) - kind.fromSlider(p, r.max - step);
    if (!std::isfinite(low) || !std::isfinite(high)) return 0;
    return std::fabs(low - high) <= 1e-6 * std::max(std::fabs(low), std::fabs(high)) ? std::fabs(low) : 0;
}

// A bound slider's value is its parameter, in the parameter's units.
Value boundValue(const form::Bindings& b, size_t index)
{
    const form::FormParameter& p = b.parameters()[index];
    Value v;
    v.current = p.value;
    v.minimum = std::min(p.minimum, p.maximum);
    v.maximum = std::max(p.minimum, p.maximum);
    v.increment = unitStep(p);
    v.text = b.readout(index);
    v.readout = true;
    return v;
}

// A slider's description: what its read-out shows and the keys that move it.
std::string sliderDescription(const Value& v, std::string_view keys)
{
    std::string d = v.readout ? v.text : std::string();
    if (!keys.empty()) {
        if (!d.empty()) d += ". ";
        d += std::string(keys) + " move it";
    }
    return d;
}

// A window that takes the focus itself (a composite passes it on to its children).
bool focusable(const UserControl& w)
{
    if (!w.canGetFocus()) return false;
    for (const auto& child : w.children())
        if (child->canGetFocus()) return false;
    return true;
}

// Drawn on the form: neither it nor a window it is placed in is hidden (a
// page not shown).
bool shown(const UserControl& w)
{
    for (const UserControl* c = &w; c; c = c->container())
        if (c->hidden()) return false;
    return true;
}

struct Builder {
    Tree& tree;
    const UserControl* focus;  // null while the window is not active
    const form::Bindings* bindings;
    int scale;

    Rect scaled(int x, int y, int width, int height) const
    {
        return {x * scale, y * scale, width * scale, height * scale};
    }

    // A bound control whose caption is shortened to fit, or that has no
    // caption, is named by its parameter: the name is whole.
    void nameByParameter(const UserControl& home, bool captioned, std::string& name) const
    {
        const std::optional<size_t> p = bindings ? bindings->parameterOf(home) : std::nullopt;
        if (!p) return;
        const std::string& full = bindings->parameters()[*p].name;
        if (!captioned || form::shortens(name, full)) name = full;
    }

    void add(int parent, UserControl& w, int formX, int formY)
    {
        const ClassRole& row = classRole(w.classInfo());
        UserControl* owner = w.owner();
        const ClassRole* ownerRow = owner ? &classRole(owner->classInfo()) : nullptr;
        const bool presents = ownerRow && !ownerRow->presenter.empty() && ownerRow->presenter == w.name();

        // A composite whose presenter carries its name has none of its own.
        std::string name;
        if (row.presenter.empty()) {
            name = presents ? text(*owner, ownerRow->name) : text(w, row.name);
            nameByParameter(presents ? *owner : w, presents || row.name, name);
        }
        if (row.transparentUnnamed && name.empty() && !presents) {
            for (UserControl* c : w.windows()) add(parent, *c, formX, formY);
            return;
        }

        Node n;
        const bool latched = row.latch && flag(w, row.latch);
        n.role = latched ? row.latchedRole : row.role;
        n.name = std::move(name);
        n.id = w.path();
        n.cls = std::string(w.classInfo().name);
        n.parent = parent;
        n.control = &w;
        int x = 0, y = 0;
        host::Desktop::origin(w, x, y);
        n.extents = scaled(formX + x, formY + y, w.image().width(), w.image().height());

        if (shown(w)) n.states = bit(State::Visible) | bit(State::Showing);
        if (host::Desktop::acceptsInput(w)) n.states |= bit(State::Enabled) | bit(State::Sensitive);
        if (focusable(w)) n.states |= bit(State::Focusable);
        if (focus == &w) n.states |= bit(State::Focused);
        if (row.down) {
            if (latched) n.states |= bit(State::Checkable);
            if (flag(w, row.down)) n.states |= bit(latched ? State::Checked : State::Pressed);
        }
        UserControl* home = presents && ownerRow->value ? owner : row.value && row.presenter.empty() ? &w : nullptr;
        if (home) {
            n.valueHome = home;
            const std::optional<size_t> bound = bindings ? bindings->parameterOf(*home) : std::nullopt;
            if (bound) {
                n.bindings = bindings;
                n.parameter = *bound;
                n.value = boundValue(*bindings, *bound);
            } else {
                n.value = valueOf(*home, presents ? *ownerRow : row);
            }
        }
        if (n.role == Role::Slider) {
            n.states |= bit(State::Horizontal);
            if (n.value) n.description = sliderDescription(*n.value, row.keys);
        }
        n.action = latched ? row.latchedAction : row.action;

        const int index = int(tree.nodes.size());
        tree.nodes.push_back(std::move(n));
        tree.nodes[size_t(parent)].children.push_back(index);
        for (UserControl* c : w.windows()) add(index, *c, formX, formY);
    }
};

// The message box: an alert named by its title, its prompt a label, its
// buttons below, the default one focused. The box is the window's own
// drawing, so its parts have no extents here.
void addAlert(Tree& t, const Alert& alert)
{
    const uint64_t shown = bit(State::Showing) | bit(State::Visible);
    const uint64_t enabled = bit(State::Enabled) | bit(State::Sensitive);
    const int a = int(t.nodes.size());
    Node box;
    box.role = Role::Alert;
    box.name = alert.title;
    box.states = shown | enabled | bit(State::Active) | bit(State::Modal);
    box.placed = false;
    t.top.push_back(a);
    t.nodes.push_back(std::move(box));
    const auto child = [&](Node n) {
        n.parent = a;
        n.placed = false;
        t.nodes[size_t(a)].children.push_back(int(t.nodes.size()));
        t.nodes.push_back(std::move(n));
    };
    Node prompt;
    prompt.role = Role::Label;
    prompt.name = alert.prompt;
    prompt.states = shown | enabled;
    child(std::move(prompt));
    const host::BoxButtons buttons = host::boxButtons(alert.style);
    for (int i = 0; i < buttons.count; ++i) {
        Node b;
        b.role = Role::PushButton;
        b.name = buttons.buttons[size_t(i)].text;
        b.states = shown | enabled | bit(State::Focusable) | (i == buttons.focus ? bit(State::Focused) : 0);
        child(std::move(b));
    }
}

// A presenter and the child that labels its composite, both ways.
void relate(Tree& t)
{
    for (size_t i = 0; i < t.nodes.size(); ++i) {
        const Node& n = t.nodes[i];
        UserControl* owner = n.control ? n.control->owner() : nullptr;
        if (!owner || n.valueHome != owner) continue;
        const ClassRole& row = classRole(owner->classInfo());
        const UserControl* label = row.label.empty() ? nullptr : owner->child(row.label);
        for (size_t j = 0; label && j < t.nodes.size(); ++j)
            if (t.nodes[j].control == label) {
                t.nodes[i].relations.push_back({Relation::LabelledBy, int(j)});
                t.nodes[j].relations.push_back({Relation::LabelFor, int(i)});
            }
    }
}

std::string number(double v) { return form::numberText(v); }

std::string quoted(const std::string& s)
{
    return nlohmann::json(s).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void appendLines(const Tree& t, int i, int depth, std::string& out)
{
    const std::string indent(size_t(depth) * 2, ' ');
    out += indent;
    out += nodeLine(t.nodes[size_t(i)]);
    out += "\n";
    for (const auto& [relation, other] : t.nodes[size_t(i)].relations) {
        out += indent;
        out += "    ";
        out += relationName(relation);
        out += " ";
        out += t.nodes[size_t(other)].id;
        out += "\n";
    }
    for (int c : t.nodes[size_t(i)].children) appendLines(t, c, depth + 1, out);
}

}  // namespace

Tree buildTree(const form::Form& form, std::string_view title, const std::optional<Alert>& alert, int scale,
               bool active)
{
    Tree t;
    scale = std::max(1, scale);
    // Active while the window has the keyboard, and a message box takes it;
    // a control is focused only while its window is active.
    active = active && !alert;
    Builder b{t, active ? form.runtime().desktop().focus() : nullptr, form.bindings(), scale};
    Node frame;
    frame.role = Role::Frame;
    frame.name = std::string(title);
    frame.states = (active ? bit(State::Active) : 0) | bit(State::Enabled) | bit(State::Sensitive) |
                   bit(State::Showing) | bit(State::Visible);
    frame.extents = b.scaled(0, 0, form.widthPixels(), form.heightPixels());
    t.nodes.push_back(std::move(frame));
    t.top.push_back(0);
    // Each control under the frame it is drawn inside, a frame being behind
    // what it holds; a frame without a node (no caption) passes its
    // controls on to the one that holds it.
    std::vector<form::Placed> placed;
    for (const form::Form::Instance& inst : form.instances())
        placed.push_back({inst.left, inst.top, int(inst.control->Width()), int(inst.control->Height()),
                          inst.control->classInfo().name == "Group1"});
    const std::vector<int> frames = form::framesOf(placed);
    std::vector<int> nodeOf;  // the node of each instance, or -1
    for (size_t i = 0; i < form.instances().size(); ++i) {
        const form::Form::Instance& inst = form.instances()[i];
        int holder = frames[i];
        while (holder >= 0 && nodeOf[size_t(holder)] < 0) holder = frames[size_t(holder)];
        const size_t first = t.nodes.size();
        b.add(holder >= 0 ? nodeOf[size_t(holder)] : 0, *inst.control, inst.x, inst.y);
        nodeOf.push_back(t.nodes.size() > first && t.nodes[first].control == inst.control.get() ? int(first) : -1);
    }
    relate(t);
    if (alert) addAlert(t, *alert);
    return t;
}

std::string nodeLine(const Node& n)
{
    std::string line;
    const auto put = [&line](std::string_view piece) { line.append(piece); };
    put(roleName(n.role));
    put(" ");
    put(quoted(n.name));
    if (!n.id.empty()) {
        put(" (");
        put(n.id);
        put(")");
    }
    for (uint32_t s = 0; s < 64; ++s)
        if ((n.states >> s) & 1) {
            put(" ");
            put(stateName(State(s)));
        }
    if (n.placed) {
        put(" at ");
        put(std::to_string(n.extents.x));
        put(",");
        put(std::to_string(n.extents.y));
        put(" ");
        put(std::to_string(n.extents.width));
        put("x");
        put(std::to_string(n.extents.height));
    }
    if (n.value) {
        put(" value ");
        put(number(n.value->current));
        put(" of ");
        put(number(n.value->minimum));
        put("..");
        put(number(n.value->maximum));
        put(" step ");
        put(number(n.value->increment));
        put(n.value->readout ? " valuetext " : " ");
        put(quoted(n.value->text));
    }
    if (n.action != Action::None) {
        put(" action ");
        put(actionInfo(n.action).name);
    }
    if (!n.description.empty()) {
        put(" description ");
        put(quoted(n.description));
    }
    return line;
}

std::string treeText(const Tree& t)
{
    std::string out;
    for (int i : t.top) appendLines(t, i, 0, out);
    return out;
}

void perform(host::Runtime& runtime, UserControl& control, Action action)
{
    if (action == Action::Press) {
        int16_t enter = 13;
        runtime.keyPress(control, enter);
        return;
    }
    if (action == Action::Click) form::clickCentre(runtime, control);
}

void setValue(const Node& n, double v)
{
    if (!n.valueHome || !n.value) throw host::Error(host::err::NotSupported, "this object has no value");
    if (!std::isfinite(v)) return;
    v = std::clamp(v, n.value->minimum, n.value->maximum);
    UserControl& home = *n.valueHome;
    if (n.bindings) {
        const form::FormParameter& p = n.bindings->parameters().at(n.parameter);
        if (const form::BindableClass* cls = form::bindableClass(home.classInfo()))
            form::putValue(home, *cls, p, form::validValue(p, v));
        return;
    }
    const ClassRole& row = classRole(home.classInfo());
    if (!row.value) throw host::Error(host::err::NotSupported, "this object has no value");
    try {
        host::invoke(home, row.value->value, host::InvokeKind::Put, host::Variant::Double(v));
    } catch (const host::Error&) {
        // The control keeps its value; reading it back says so.
    }
}

}  // namespace a11y
