/*
 * Supplies what the property browser and the toolbox need to know about classes: which members can
 * be set, what help to show for them, and how typed text becomes a value. The functions keep no
 * state; they read the class tables of the host and one constant table of help strings. Typed text
 * goes through typedValue, which hands numeric types to numberFromText and lets its DesignError
 * pass to the caller.
 */
#include "design/Members.h"

#include <cmath>

#include "design/Document.h"
#include "form/Libraries.h"
#include "host/value/Variant.h"

namespace design {

namespace {

// The designer's help for members the catalogue leaves without a help string.
struct OwnHelp {
    std::string_view member, text;  // member: "Class.Member", or ".Member" for every class
};
// A leading dot makes an entry apply to that member name in whatever class has it. An entry with a
// class name is tried first, so a class can override the general text.
constexpr OwnHelp ownHelp[] = {
    {".Min", "Returns/sets the value at the left end of the track."},
    {".Max", "Returns/sets the value at the right end of the track (it may lie below Min: a reversed range)."},
    {".Gran", "Returns/sets the grid of the value, in steps per unit: the value lies on multiples of 1 / Gran (1 keeps "
              "whole numbers, 10 tenths, 0.5 multiples of 2)."},
    {".Step1", "Returns/sets the amount one \"+\" or \"-\" key press adds to or takes from the value."},
    {".Step10", "Returns/sets a larger step, stored and saved with the slider; the slider itself does not use it."},
    {".Value", "Returns/sets the value, on the Gran grid; a drag and the keys keep it between Min and Max."},
    {"Slider1.Hover", "Returns whether the mouse pointer is over the slider (its hover look)."},
    {"Slider1.Focused", "Returns whether the slider has the keyboard focus (its focus look); it cannot be set."},
    {"Group1.Caption", "Returns/sets the text of the frame's title bar; empty for a frame without one."},
    {"Button1.Hover", "Returns whether the mouse pointer is over the button (its hover look); it cannot be set."},
    {"Button1.Caption", "Returns/sets the text on the button."},
    {"Button1.Down", "Returns/sets whether the button is down: pressed (a push button) or latched (a toggle button)."},
    {"Button1.ToggleFlag",
     "Returns/sets whether the button latches: True, each press flips Down; False, Down only while it is pressed."},
    {"Button1.Focused", "Returns whether the button has the keyboard focus (its focus look)."},
};

}  // namespace

bool settable(const MemberRow& m)
{
    return m.kind == host::MemberKind::GetPut || m.kind == host::MemberKind::GetPutRef;
}

// The returned view points into the member row or into the constant table, not into the string
// built here, so it stays valid after the call.
std::string_view memberHelp(const host::ClassInfo& cls, const MemberRow& m)
{
    if (!m.help.empty()) return m.help;
    const std::string own = std::string(cls.name) + "." + std::string(m.name);
    // Exact entries first. For Slider1.Value none matches, so the second pass finds .Value.
    for (const OwnHelp& h : ownHelp)
        if (h.member == own) return h.text;
    // The check for the dot keeps a class-specific entry from serving another class.
    for (const OwnHelp& h : ownHelp)
        if (h.member.substr(1) == m.name && h.member.front() == '.') return h.text;
    return {};
}

double numberFromText(const std::string& text)
{
    double d = 0;
    // A NaN is refused here, before the test for infinity, so that it gets the message for text
    // that is no number.
    if (!host::parseNumber(text, d) || std::isnan(d)) throw DesignError("\"" + text + "\" is not a number");
    if (!std::isfinite(d)) throw DesignError("\"" + text + "\" is not a finite number");
    return d;
}

host::Variant typedValue(const std::string& text, host::VarType type)
{
    // Numeric types all give a Double, so 1.5 typed for a Long leaves here as 1.5: nothing is
    // rounded or range-checked at this point.
    switch (type) {
    case host::VarType::Integer:
    case host::VarType::Long:
    case host::VarType::Single:
    case host::VarType::Double: return host::Variant::Double(numberFromText(text));
    default: return host::Variant::String(text);
    }
}

std::vector<ToolboxClass> toolboxClasses()
{
    std::vector<ToolboxClass> out;
    for (const host::LibraryInfo* lib : form::libraries())
        for (const host::ClassInfo* c : lib->classes()) out.push_back({c, lib});
    return out;
}

}  // namespace design
