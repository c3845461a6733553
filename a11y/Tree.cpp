#include "a11y/Tree.h"

#include <cmath>

#include <nlohmann/json.hpp>

#include "form/Form.h"
#include "form/Frames.h"
#include "form/ParameterMapping.h"
#include "host/runtime/Desktop.h"
#include "host/runtime/Dispatch.h"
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
    if (v.text.empty()) v.text = text(home, m.value);
    return v;
}

// A window that takes the focus itself (a composite passes it on to its children).
bool focusable(const UserControl& w)
{
    if (!w.canGetFocus()) return false;
    for (const auto& child : w.children())
        if (child->canGetFocus()) return false;
    return true;
}

struct Builder {
    Tree& tree;
    const UserControl* focus;

    void add(int parent, UserControl& w, int formX, int formY)
    {
        const ClassRole& row = classRole(w.classInfo());
        UserControl* owner = w.owner();
        const ClassRole* ownerRow = owner ? &classRole(owner->classInfo()) : nullptr;
        const bool presents = ownerRow && !ownerRow->presenter.empty() && ownerRow->presenter == w.name();

        std::string name = presents ? text(*owner, ownerRow->name) : text(w, row.name);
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
        n.extents = {formX + x, formY + y, w.image().width(), w.image().height()};

        n.states = bit(State::Visible) | bit(State::Showing);
        if (host::Desktop::acceptsInput(w)) n.states |= bit(State::Enabled) | bit(State::Sensitive);
        if (focusable(w)) n.states |= bit(State::Focusable);
        if (focus == &w) n.states |= bit(State::Focused);
        if (row.down) {
            if (latched) n.states |= bit(State::Checkable);
            if (flag(w, row.down)) n.states |= bit(latched ? State::Checked : State::Pressed);
        }
        if (presents && ownerRow->value) {
            n.valueHome = owner;
            n.value = valueOf(*owner, *ownerRow);
        } else if (row.value && row.presenter.empty()) {
            n.valueHome = &w;
            n.value = valueOf(w, row);
        }
        if (n.role == Role::Slider) n.states |= bit(State::Horizontal);
        n.press = row.press;

        const int index = int(tree.nodes.size());
        tree.nodes.push_back(std::move(n));
        tree.nodes[size_t(parent)].children.push_back(index);
        for (UserControl* c : w.windows()) add(index, *c, formX, formY);
    }
};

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

Tree buildTree(const form::Form& form, std::string_view title, const std::optional<Alert>& alert)
{
    Tree t;
    Node frame;
    frame.role = Role::Frame;
    frame.name = std::string(title);
    frame.states =
        bit(State::Active) | bit(State::Enabled) | bit(State::Sensitive) | bit(State::Showing) | bit(State::Visible);
    frame.extents = {0, 0, form.widthPixels(), form.heightPixels()};
    t.nodes.push_back(std::move(frame));
    t.top.push_back(0);
    Builder b{t, form.runtime().desktop().focus()};
    // The node of each instance (none for a frame that only holds its children).
    std::vector<int> nodeOf;
    std::vector<form::Placed> placed;
    for (const form::Form::Instance& inst : form.instances()) {
        const size_t first = t.nodes.size();
        b.add(0, *inst.control, inst.x, inst.y);
        nodeOf.push_back(t.nodes.size() > first && t.nodes[first].control == inst.control.get() ? int(first) : -1);
        placed.push_back({inst.left, inst.top, int(inst.control->Width()), int(inst.control->Height()),
                          inst.control->classInfo().name == "Group1"});
    }
    const std::vector<int> frames = form::framesOf(placed);
    for (size_t i = 0; i < nodeOf.size(); ++i) {
        int holder = frames[i];
        while (holder >= 0 && nodeOf[size_t(holder)] < 0) holder = frames[size_t(holder)];
        if (nodeOf[i] >= 0 && holder >= 0) t.nodes[size_t(nodeOf[i])].frame = nodeOf[size_t(holder)];
    }
    relate(t);
    if (alert) {
        Node a;
        a.role = Role::Alert;
        a.name = alert->prompt;
        a.description = alert->title;
        a.states = bit(State::Active) | bit(State::Enabled) | bit(State::Sensitive) | bit(State::Modal) |
                   bit(State::Showing) | bit(State::Visible);
        t.top.push_back(int(t.nodes.size()));
        t.nodes.push_back(std::move(a));
    }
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
    if (n.role != Role::Alert) {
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
        put(" ");
        put(quoted(n.value->text));
    }
    if (n.press) put(" action press");
    return line;
}

std::string treeText(const Tree& t)
{
    std::string out;
    for (int i : t.top) appendLines(t, i, 0, out);
    return out;
}

void setValue(const Node& n, double v)
{
    if (!n.valueHome || !n.value) throw host::Error(host::err::NotSupported, "this object has no value");
    UserControl& home = *n.valueHome;
    const ClassRole& row = classRole(home.classInfo());
    if (!row.value) throw host::Error(host::err::NotSupported, "this object has no value");
    const host::DISPID id = row.value->value;
    // What is no number at all goes to the put, which refuses it with its own error.
    if (std::isfinite(v) && (v < n.value->minimum || v > n.value->maximum))
        throw host::Error(host::err::InvalidPropertyValue,
                          number(v) + " is outside " + number(n.value->minimum) + ".." + number(n.value->maximum));
    host::invoke(home, id, host::InvokeKind::Put, host::Variant::Double(v));
}

}  // namespace a11y
