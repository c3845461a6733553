/*
 * Draws the property browser with Dear ImGui, rebuilding it from the document on each call of
 * draw. The selection decides the content: the form and its parameters when nothing is selected,
 * one control's name, place, binding and members, or the members that several controls share.
 * Editors report a new value only when the user has finished giving one; the drawing code then
 * passes it to the document, and a DesignError or host::Error becomes a message kept under the
 * field's name. Half-typed text, messages and the chosen help live in the browser between frames,
 * and draw drops them when the selection changes. The font, colour and picture popups also share
 * one set of working values among the fields that use them.
 */
#include "design/PropertyBrowser.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

#include "design/Members.h"
#include "form/ParameterMapping.h"
#include "host/gfx/Font.h"
#include "host/gfx/Picture.h"
#include "host/value/Color.h"
#include "host/value/Error.h"

namespace design {

using host::Variant;
using host::VarType;

namespace {

// The greys the controls paint with, and black and white.
constexpr host::OLE_COLOR Greys[] = {0xFFFFFF, 0xEEEEEE, 0xDDDDDD, 0xBBBBBB, 0xAAAAAA, 0x9B9B9B,
                                     0x888888, 0x777777, 0x666666, 0x404040, 0x000000};

// Dark red, used both for refused input and for properties that could not be read.
const ImVec4 ErrorColor{0.75f, 0.0f, 0.0f, 1.0f};

// Turns a colour into what ImGui paints. The lowest byte is red, so 0x0000FF gives {1, 0, 0, 1}.
// System colours are resolved to a real colour first, because their low bits are an index and not
// a colour.
ImVec4 swatch(host::OLE_COLOR c)
{
    const host::OLE_COLOR bgr = host::resolveColor(c);
    return {float(bgr & 0xFF) / 255, float((bgr >> 8) & 0xFF) / 255, float((bgr >> 16) & 0xFF) / 255, 1};
}

// A plain colour reads as eight hexadecimal digits, such as 0x00EEEEEE. A system colour gets its
// name in front, with the digits in brackets; the low 16 bits are its index, so 0x8000000F looks
// up entry 15.
std::string colorText(host::OLE_COLOR c)
{
    char text[32];
    std::snprintf(text, sizeof text, "0x%08X", c);
    if (host::isSystemColor(c)) {
        const auto table = host::systemColors();
        const unsigned index = c & 0xFFFF;
        // An index beyond the table has no name and falls through to the bare digits.
        if (index < table.size()) return std::string(table[index].name) + " (" + text + ")";
    }
    return text;
}

// The text a value has in a field or a read-only row. Text fields start from it, so for numbers
// and strings it must be a form that typedValue can read back.
std::string valueText(const Variant& v)
{
    switch (v.type()) {
    case VarType::Empty: return "";
    case VarType::Boolean: return v.toBoolean() ? "True" : "False";
    case VarType::Integer:
    case VarType::Long: return std::to_string(v.toLong());
    case VarType::Single: return host::shortestText(v.toSingle());
    case VarType::Double: return host::shortestText(v.toDouble());
    case VarType::Color: return colorText(v.toColor());
    case VarType::String: return v.toString();
    case VarType::Font: {
        const host::FontRef f = v.toFont();
        // The font may be null, and is then shown as Nothing.
        return f ? f->Name() + ", " + host::shortestText(f->Size()) + (f->Bold() ? ", bold" : "") : "Nothing";
    }
    case VarType::Picture: {
        const host::PictureRef p = v.toPicture();
        // A picture is shown by its size only, for instance 32×16.
        return p ? std::to_string(p->width()) + "\u00D7" + std::to_string(p->height()) : "(none)";
    }
    case VarType::Object: return "(object)";
    }
    return "";
}

std::string kindText(host::MemberKind k)
{
    switch (k) {
    case host::MemberKind::GetPut: return "property";
    case host::MemberKind::GetOnly: return "read-only property";
    case host::MemberKind::GetPutRef: return "object property";
    case host::MemberKind::Method: return "method";
    }
    return "";
}

// Puts the number in front of the message, as in: error 380 followed by the text of the exception.
std::string errorText(const host::Error& e) { return "error " + std::to_string(e.number()) + " " + e.what(); }

// Must name the same types that typedValue reads as numbers. The editor uses it to decide which
// members get a text field.
bool isNumber(VarType t)
{
    return t == VarType::Integer || t == VarType::Long || t == VarType::Single || t == VarType::Double;
}

// Typed text as a whole number of twips; DesignError otherwise.
int wholeTwips(const std::string& text)
{
    double d = 0;
    // The limit of 1e9 keeps the value within a 32-bit int, so the cast below cannot overflow.
    // 150.5 fails the comparison with its floor, and infinities and NaN fail isfinite. Negative
    // whole numbers pass; the document decides whether they make sense for the field.
    if (!host::parseNumber(text, d) || !std::isfinite(d) || std::fabs(d) > 1e9 || d != std::floor(d))
        throw DesignError("\"" + text + "\" is not a whole number of twips");
    return int(d);
}

}  // namespace

// The font families offered in the font popup, sorted and without duplicates. Fontconfig is asked
// once, on the first call, so fonts installed while the program runs do not appear until it is
// started again.
const std::vector<std::string>& fontFamilies()
{
    static const std::vector<std::string> families = [] {
        std::vector<std::string> out;
        // An empty pattern matches every font, and the object set asks for the family property
        // alone.
        FcPattern* pattern = FcPatternCreate();
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
        if (FcFontSet* set = FcFontList(nullptr, pattern, objects)) {
            for (int i = 0; i < set->nfont; ++i) {
                FcChar8* family = nullptr;
                // Index 0 takes the first family name of a font that has several. The string
                // belongs to the font set, so it is copied into the list before the set is
                // destroyed.
                if (FcPatternGetString(set->fonts[i], FC_FAMILY, 0, &family) == FcResultMatch && family)
                    out.emplace_back(reinterpret_cast<const char*>(family));
            }
            FcFontSetDestroy(set);
        }
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);
        // These two names are offered whether or not fontconfig lists them. If it does, the step
        // below removes the second copy.
        for (const char* named : {"MS Sans Serif", "Tahoma"}) out.emplace_back(named);
        std::sort(out.begin(), out.end());
        // std::unique drops only neighbouring duplicates, so the list has to be sorted first.
        // Duplicates are normal here, since a family's regular and bold faces may each be listed.
        out.erase(std::unique(out.begin(), out.end()), out.end());
        return out;
    }();
    return families;
}

// ---- Rows and labels -----------------------------------------------------------------------

void PropertyBrowser::row(int index) { ImGui::SetCursorPos({8, RowsTop - RowsRegionTop + RowHeight * float(index)}); }

// Draws a row's name and leaves the cursor on the same line, where the caller's editor goes. A
// click copies the name, help and description into the browser, so the pane can still show them in
// later frames.
bool PropertyBrowser::label(const std::string& name, const std::string& help, const std::string& about)
{
    // The chosen row is known by its name alone, so names within one view need to differ for a
    // single row to be highlighted.
    const bool chosen = helpName_ == name;
    const bool clicked = ImGui::Selectable(name.c_str(), chosen, 0, {LabelWidth - 8, 0});
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s: %s", name.c_str(), about.c_str());
    if (clicked) {
        helpName_ = name;
        helpText_ = help;
        helpAbout_ = about;
    }
    ImGui::SameLine(LabelWidth + 8);
    return clicked;
}

// Marks a row whose field has a message. Call it after the row's editor, since the mark goes on
// the line of the last item drawn.
void PropertyBrowser::errorOf(const std::string& field)
{
    if (!errors_.count(field)) return;
    // The whole message is in the pane below the rows.
    ImGui::SameLine();
    ImGui::TextColored(ErrorColor, "(refused: see below)");
}

void PropertyBrowser::drawPane()
{
    // The pane sits at a fixed height above the bottom edge of the window. draw makes the rows
    // region that much shorter, so the two do not overlap.
    ImGui::SetCursorPos({0, ImGui::GetWindowHeight() - PaneHeight});
    ImGui::Separator();
    ImGui::BeginChild("##pane", {0, 0}, false);
    ImGui::PushTextWrapPos(ImGui::GetWindowContentRegionMax().x - 4);
    for (const auto& [field, message] : errors_) {
        // "parameter.Minimum" and "form.Width" by the names their rows show.
        const size_t dot = field.find('.');
        // Only the part up to the first dot is cut, so (every).Min shows as Min, and (Name), which
        // has no dot, stays whole.
        const std::string shown = dot == std::string::npos ? field : field.substr(dot + 1);
        ImGui::TextColored(ErrorColor, "%s: %s", shown.c_str(), message.c_str());
    }
    if (helpName_.empty()) {
        ImGui::TextDisabled("Click a property's name for its help.");
    } else {
        // Help and messages are passed as arguments to a %s format, because some of them contain
        // percent signs themselves, such as the help for Format.
        ImGui::Text("%s", helpName_.c_str());
        ImGui::SameLine();
        ImGui::TextDisabled("%s", helpAbout_.c_str());
        if (helpText_.empty())
            ImGui::TextDisabled("(no help string)");
        else
            ImGui::TextWrapped("%s", helpText_.c_str());
    }
    ImGui::PopTextWrapPos();
    ImGui::EndChild();
}

// ---- Editors ---------------------------------------------------------------------------------

bool PropertyBrowser::textField(const std::string& field, const std::string& value, std::string& out)
{
    std::string& buffer = buffers_[field];
    ImGui::PushID(field.c_str());
    ImGui::SetNextItemWidth(140);
    // A buffer starting with the byte 1 means the field was active in the last frame. The mark
    // tells a field the user has emptied, stored as the mark alone, from an idle one, stored as an
    // empty string, so clearing a field does not bring the old value back.
    const bool wasActive = buffer.size() > 0 && buffer[0] == '\x01';
    // A field shows the value unless it is being typed into.
    std::string text = wasActive ? buffer.substr(1) : value;
    const bool enter = ImGui::InputText("##v", &text, ImGuiInputTextFlags_EnterReturnsTrue);
    const bool left = ImGui::IsItemDeactivatedAfterEdit();
    // Stores the typed text while editing goes on. After Enter or on leaving, the buffer is
    // emptied, so the next frame shows the document's value, and refused text disappears from the
    // field.
    buffer = ImGui::IsItemActive() && !enter ? "\x01" + text : "";
    ImGui::PopID();
    if (enter || left) {
        out = text;
        return true;
    }
    return false;
}

// A swatch that opens a popup, followed by a text field; true when either gives a colour, which is
// then in out. The popup offers greys, system colours and a free mix. Text that is no colour is
// refused here, so a caller sees false and only has to show the mark.
bool PropertyBrowser::colorField(const std::string& field, host::OLE_COLOR value, host::OLE_COLOR& out)
{
    bool chosen = false;
    // The ID scope is part of the popup's identity, so each field opens its own popup although
    // they all use the same names.
    ImGui::PushID(field.c_str());
    if (ImGui::ColorButton("##swatch", swatch(value), ImGuiColorEditFlags_NoTooltip, {20, 18})) {
        const host::OLE_COLOR bgr = host::resolveColor(value);
        // The mixer starts from the field's present colour. rgb_ is filled only on opening, so
        // later frames keep what the user has mixed.
        rgb_[0] = float(bgr & 0xFF) / 255;
        rgb_[1] = float((bgr >> 8) & 0xFF) / 255;
        rgb_[2] = float((bgr >> 16) & 0xFF) / 255;
        ImGui::OpenPopup("colour");
    }
    ImGui::SameLine();
    std::string typedText;
    // The text has its own key in buffers_, while a refusal is recorded under the plain field
    // name, which is the one callers give to errorOf.
    if (textField(field + ".text", colorText(value), typedText)) {
        double d = 0;
        // The upper bound is the largest 32-bit value, so the cast cannot overflow. A NaN fails
        // both comparisons and is refused as well.
        if (host::parseNumber(typedText, d) && d >= 0 && d <= 4294967295.0) {
            out = host::OLE_COLOR(d);
            chosen = true;
        } else {
            refuse(field, "not a colour: 0x00BBGGRR or 0x800000nn");
        }
    }
    if (ImGui::BeginPopup("colour")) {
        ImGui::Text("Greys");
        for (size_t i = 0; i < std::size(Greys); ++i) {
            ImGui::PushID(int(i));
            // Six swatches to a line: entries 0 and 6 begin a new one, so the eleven greys stand
            // as six and five.
            if (i % 6) ImGui::SameLine();
            if (ImGui::ColorButton("##grey", swatch(Greys[i]), 0, {22, 22})) {
                out = Greys[i];
                chosen = true;
                ImGui::CloseCurrentPopup();
            }
            ImGui::PopID();
        }
        ImGui::Text("System colours");
        const auto table = host::systemColors();
        if (ImGui::BeginListBox("##system", {260, 140})) {
            for (size_t i = 0; i < table.size(); ++i) {
                // The high bit marks a system colour and the low bits are the index in the table,
                // so entry 5 becomes 0x80000005. The colour is stored as that reference and not as
                // the shade it resolves to.
                const host::OLE_COLOR c = 0x80000000u | host::OLE_COLOR(i);
                ImGui::PushID(int(i));
                ImGui::ColorButton("##s", swatch(c), ImGuiColorEditFlags_NoTooltip, {14, 14});
                ImGui::SameLine();
                if (ImGui::Selectable(table[i].name, value == c)) {
                    out = c;
                    chosen = true;
                    ImGui::CloseCurrentPopup();
                }
                ImGui::PopID();
            }
            ImGui::EndListBox();
        }
        ImGui::Text("Any colour");
        ImGui::ColorEdit3("##rgb", rgb_, ImGuiColorEditFlags_DisplayRGB);
        if (ImGui::Button("Use this colour")) {
            // Clamps, scales and rounds to the nearest whole number: 0.5 becomes 127.5, then 128,
            // and 1.0 becomes 255.5, which the cast cuts to 255. Without the clamp a number typed
            // outside the range could spill into the neighbouring byte.
            const auto byte = [](float f) { return host::OLE_COLOR(std::clamp(f, 0.0f, 1.0f) * 255 + 0.5f); };
            out = byte(rgb_[0]) | byte(rgb_[1]) << 8 | byte(rgb_[2]) << 16;
            chosen = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return chosen;
}

// A button showing the font, which opens a popup to change it. Edits go to the browser's own
// working values, so closing the popup without using the font leaves the control or form
// untouched.
bool PropertyBrowser::fontField(const std::string& field, const host::StdFont& value, host::FontRef& out)
{
    bool chosen = false;
    ImGui::PushID(field.c_str());
    const std::string text = value.Name() + ", " + host::shortestText(value.Size()) + (value.Bold() ? ", bold" : "") +
                             (value.Italic() ? ", italic" : "");
    if (ImGui::Button(text.c_str(), {200, 0})) {
        // Loaded only on opening. Doing this each frame would overwrite the user's choices with
        // the present font.
        fontName_ = value.Name();
        fontSize_ = value.Size();
        fontBold_ = value.Bold();
        fontItalic_ = value.Italic();
        fontUnderline_ = value.Underline();
        fontStrike_ = value.Strikethrough();
        ImGui::OpenPopup("font");
    }
    if (ImGui::BeginPopup("font")) {
        ImGui::SetNextItemWidth(220);
        if (ImGui::BeginCombo("Family", fontName_.c_str())) {
            for (const std::string& f : fontFamilies())
                if (ImGui::Selectable(f.c_str(), f == fontName_)) fontName_ = f;
            ImGui::EndCombo();
        }
        ImGui::SetNextItemWidth(100);
        ImGui::InputFloat("Size (points)", &fontSize_, 0.25f, 1.0f, "%.2f");
        ImGui::Checkbox("Bold", &fontBold_);
        ImGui::SameLine();
        ImGui::Checkbox("Italic", &fontItalic_);
        ImGui::Checkbox("Underline", &fontUnderline_);
        ImGui::SameLine();
        ImGui::Checkbox("Strikethrough", &fontStrike_);
        if (ImGui::Button("Use this font")) {
            // The changes go into a clone, because value is the font in use and is const here; the
            // caller decides what to do with the result.
            out = value.clone();
            out->setName(fontName_);
            // The size box accepts whatever number is typed, so the size is limited to 1 to 2048
            // points at this step.
            out->setSize(std::clamp(fontSize_, 1.0f, 2048.0f));
            out->setBold(fontBold_ ? host::vbTrue : host::vbFalse);
            out->setItalic(fontItalic_ ? host::vbTrue : host::vbFalse);
            out->setUnderline(fontUnderline_ ? host::vbTrue : host::vbFalse);
            out->setStrikethrough(fontStrike_ ? host::vbTrue : host::vbFalse);
            chosen = true;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return chosen;
}

// Returns 0 for no action, -1 to clear the picture and 1 when a file was chosen, with its name in
// path. Loading is left to the caller, which also deals with a file that cannot be read.
int PropertyBrowser::pictureField(const std::string& field, const host::PictureRef& value, std::string& path)
{
    int result = 0;
    ImGui::PushID(field.c_str());
    ImGui::Text("%s", value ? (std::to_string(value->width()) + "\u00D7" + std::to_string(value->height())).c_str()
                            : "(none)");
    ImGui::SameLine();
    if (ImGui::SmallButton("Open...")) ImGui::OpenPopup("picture");
    ImGui::SameLine();
    if (ImGui::SmallButton("Clear")) result = -1;
    if (ImGui::BeginPopup("picture")) {
        ImGui::Text("A PNG or BMP file:");
        ImGui::SetNextItemWidth(320);
        // picturePath_ is not reset on opening, so the path typed last is offered again, also for
        // another picture field.
        const bool enter = ImGui::InputText("##path", &picturePath_, ImGuiInputTextFlags_EnterReturnsTrue);
        if (ImGui::Button("Open") || enter) {
            path = picturePath_;
            result = 1;
            ImGui::CloseCurrentPopup();
        }
        ImGui::SameLine();
        if (ImGui::Button("Cancel")) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return result;
}

// ---- The browser ---------------------------------------------------------------------------------

void PropertyBrowser::draw(Document& doc)
{
    if (doc.selection() != shown_) {
        // Errors and help belong to the controls they were shown for.
        errors_.clear();
        buffers_.clear();
        helpName_.clear();
        shown_ = doc.selection();
    }
    ImGui::SetCursorPos({0, RowsRegionTop});
    // The height left for the rows is the window's less the space above them and the pane below.
    // EndChild has to be called whatever BeginChild returns.
    ImGui::BeginChild("##rows", {0, ImGui::GetWindowHeight() - RowsRegionTop - PaneHeight - 4}, false);
    if (doc.selection().size() > 1)
        drawSelection(doc);
    else if (doc.selection().size() == 1)
        drawControl(doc, doc.selection().front());
    else
        drawForm(doc);
    ImGui::EndChild();
    drawPane();
}

void PropertyBrowser::drawForm(Document& doc)
{
    const Header& h = doc.header();
    row(0);
    ImGui::Text("The form");
    std::string text;
    row(1);
    label("Title", "The text shown in the title bar of the form's window.", "String");
    if (textField("form.Title", h.title, text)) doc.setTitle(text);
    // One size row. The text is checked before set is called, so a refusal leaves the form's size
    // as it was, and a later accepted value goes through accept for the same field.
    const auto twips = [&](int index, const char* name, int value, auto set) {
        row(index);
        label(name, "The form's size in twips (15 twips a pixel).", "twips");
        std::string t;
        if (textField(std::string("form.") + name, std::to_string(value), t)) {
            try {
                set(wholeTwips(t));
                accept(std::string("form.") + name);
            } catch (const DesignError& e) {
                refuse(std::string("form.") + name, e.what());
            }
        }
        errorOf(std::string("form.") + name);
    };
    // The document takes both sizes at once, so each row passes the other size on unchanged.
    twips(2, "Width", h.width, [&](int v) { doc.setSize(v, h.height); });
    twips(3, "Height", h.height, [&](int v) { doc.setSize(h.width, v); });
    row(4);
    label("BackColor", "The colour of the form behind its controls.", "Color");
    host::OLE_COLOR c = 0;
    if (colorField("form.BackColor", h.backColor, c)) doc.setBackColor(c);
    errorOf("form.BackColor");
    row(5);
    label("Font", "The container's font: the font of every control that does not set its own.", "Font");
    host::FontRef f;
    // A form without a font shows the default StdFont as the starting point, and gets a font of
    // its own only when the user confirms one in the popup.
    if (fontField("form.Font", h.font ? *h.font : host::StdFont(), f)) doc.setFont(*f);

    // The form's own rows take 0 to 5, so the parameters begin at row 6.
    drawParameters(doc, 6);
}

// ---- Parameters and bindings -----------------------------------------------------------------

namespace {

// How many rows the list box covers. The fields of the chosen parameter start below it, so
// drawParameters uses this number for both the box's height and their first row.
constexpr int ParameterListRows = 4;

// Labelled values as "0=Off; 1=On", and back (DesignError for text that is not such a list).
std::string labelsText(const std::vector<form::ParameterLabel>& labels)
{
    std::string out;
    for (const form::ParameterLabel& l : labels)
        out += (out.empty() ? "" : "; ") + host::shortestText(l.value) + "=" + l.label;
    return out;
}

// For the text 0=Off; 1=On the first part ends at position 5 and gives {0, Off}; the second runs
// to the end of the text and gives {1, On}. Empty parts are skipped, so a trailing semicolon is
// allowed and empty text gives an empty list.
std::vector<form::ParameterLabel> parseLabels(const std::string& text)
{
    std::vector<form::ParameterLabel> out;
    size_t start = 0;
    // A last part without a semicolon ends at the size of the text, which puts start one past it
    // and ends the loop.
    while (start <= text.size()) {
        size_t end = text.find(';', start);
        if (end == std::string::npos) end = text.size();
        std::string part = text.substr(start, end - start);
        const auto blank = [](char c) { return c == ' ' || c == '\t'; };
        while (!part.empty() && blank(part.front())) part.erase(0, 1);
        while (!part.empty() && blank(part.back())) part.pop_back();
        if (!part.empty()) {
            const size_t eq = part.find('=');
            double v = 0;
            if (eq == std::string::npos || !host::parseNumber(part.substr(0, eq), v) || !std::isfinite(v))
                throw DesignError("\"" + part +
                                  "\" is not a labelled value: write value=label (a finite number), "
                                  "separated by ;");
            // Only the first equals sign separates, so 1=a=b has the label a=b. A semicolon cannot
            // be part of a label.
            out.push_back({v, part.substr(eq + 1)});
        }
        start = end + 1;
    }
    return out;
}

// One line of the list, for example: gain "Gain"  0 to 1, toggled. The name is left out when it
// equals the symbol.
std::string parameterLine(const form::FormParameter& p)
{
    std::string line = p.symbol;
    if (p.name != p.symbol) line += " \"" + p.name + "\"";
    line += "  " + host::shortestText(p.minimum) + " to " + host::shortestText(p.maximum);
    if (p.toggled) line += ", toggled";
    if (p.output) line += ", output";
    return line;
}

}  // namespace

// The list of parameters with its Add and Remove buttons, and below it the fields of the chosen
// one. parameter_ is the index of that choice, or -1 when there are none.
void PropertyBrowser::drawParameters(Document& doc, int first)
{
    const std::vector<form::FormParameter>& ps = doc.parameters();
    // The document's list can have become shorter since the last frame. The clamp keeps the index
    // inside it, and gives -1 for an empty list.
    if (parameter_ >= int(ps.size())) parameter_ = int(ps.size()) - 1;
    row(first);
    ImGui::Separator();
    row(first + 1);
    ImGui::Text("Parameters and bindings");
    ImGui::SameLine(LabelWidth + 100);
    if (ImGui::SmallButton("Add")) {
        try {
            form::FormParameter p;
            p.symbol = p.name = doc.freeSymbol();
            // The new parameter becomes the chosen one, so its fields appear at once.
            parameter_ = int(doc.addParameter(p));
            accept("parameters");
        } catch (const DesignError& e) {
            refuse("parameters", e.what());
        }
    }
    ImGui::SameLine();
    if (parameter_ >= 0 && ImGui::SmallButton("Remove")) {
        try {
            doc.removeParameter(size_t(parameter_));
            // Removing index 2 of three leaves two, so the choice moves to 1. Removing the only
            // one gives -1, which hides the fields below.
            parameter_ = std::min(parameter_, int(doc.parameters().size()) - 1);
            accept("parameters");
        } catch (const DesignError& e) {
            refuse("parameters", e.what());
        }
    }
    errorOf("parameters");

    row(first + 2);
    if (ImGui::BeginListBox("##parameters", {ImGui::GetWindowWidth() - 24, RowHeight * ParameterListRows - 4})) {
        if (ps.empty()) ImGui::TextDisabled("No parameters: Add makes one to bind controls to.");
        for (size_t i = 0; i < ps.size(); ++i) {
            ImGui::PushID(int(i));
            if (ImGui::Selectable(parameterLine(ps[i]).c_str(), parameter_ == int(i))) {
                if (parameter_ != int(i)) {
                    // A field's error belongs to the parameter it was shown for.
                    std::erase_if(errors_, [](const auto& e) { return e.first.starts_with("parameter."); });
                    // Fields are keyed by name and not by parameter, so text kept for the old one
                    // would otherwise show up in the new one.
                    buffers_.clear();
                }
                parameter_ = int(i);
            }
            ImGui::PopID();
        }
        ImGui::EndListBox();
    }
    // With first at 6 the list starts at row 8 and covers four rows, so the fields begin at row
    // 12.
    if (parameter_ >= 0) drawParameter(doc, size_t(parameter_), first + 2 + ParameterListRows);
}

// Edits one parameter through a table of text rows and a line of checkboxes. The rows differ only
// in how they show and parse their value; change does the rest the same way for each of them.
void PropertyBrowser::drawParameter(Document& doc, size_t index, int first)
{
    // A copy, since an accepted edit replaces the stored parameter while the remaining rows are
    // still being drawn from this one.
    const form::FormParameter current = doc.parameters()[index];
    // Each field hands over a changed copy of the parameter, which the
    // document takes or refuses as the form reader would. The form starts
    // at the defaults: the value follows the default.
    const auto change = [&](const std::string& field, const std::function<void(form::FormParameter&)>& edit) {
        try {
            form::FormParameter p = current;
            edit(p);
            // The parameter before the edit is passed along with the edited one, so the adjustment
            // can compare the two. This is what lets a minimum be typed that lies above the
            // present maximum.
            p = keptConsistent(current, p);  // the fields in any order
            p.value = p.defaultValue;
            doc.setParameter(index, p);
            accept(field);
        } catch (const DesignError& e) {
            refuse(field, e.what());
        }
    };
    struct TextRow {
        const char* name;
        const char* help;
        // The text is made anew each frame from the stored parameter; set puts the typed text into
        // the changed copy and may throw DesignError, which change catches.
        std::string value;
        std::function<void(form::FormParameter&, const std::string&)> set;
    };
    const TextRow rows[] = {
        {"Symbol",
         "The parameter's identity, which the effect and the controls' bindings name: a letter or _, then "
         "letters, digits or _; unique in the form.",
         current.symbol, [](auto& p, const std::string& t) { p.symbol = t; }},
        {"Name", "The parameter's name as people read it.", current.name,
         [](auto& p, const std::string& t) { p.name = t; }},
        {"Minimum",
         "The least value (above 0 for a logarithmic parameter). A minimum at or above the maximum takes the "
         "maximum along, and the default comes into the range.",
         host::shortestText(current.minimum), [](auto& p, const std::string& t) { p.minimum = numberFromText(t); }},
        {"Maximum",
         "The greatest value. A maximum at or below the minimum takes the minimum along, and the default comes "
         "into the range.",
         host::shortestText(current.maximum), [](auto& p, const std::string& t) { p.maximum = numberFromText(t); }},
        {"Default", "The value the form starts with and the reset button puts back.",
         host::shortestText(current.defaultValue),
         [](auto& p, const std::string& t) { p.defaultValue = numberFromText(t); }},
        {"Format",
         "The read-out: printf-style text with one number (%f %e %g %d %i; %% for a percent sign), "
         "such as \"%.1f s\"; empty for %g.",
         current.format, [](auto& p, const std::string& t) { p.format = t; }},
        {"Labels",
         "For an enumeration, the read-out of each value instead of the format: value=label, separated "
         "by ; (\"0=Off; 1=On\"); empty for none.",
         labelsText(current.labels), [](auto& p, const std::string& t) { p.labels = parseLabels(t); }},
        {"Points",
         "Labelled values of a parameter that is no enumeration: the read-out shows the label at that value, the "
         "format elsewhere (\"0=auto; 440=standard\"); empty for none.",
         labelsText(current.points), [](auto& p, const std::string& t) { p.points = parseLabels(t); }},
        {"Scale", "The read-out shows the value times the scale (100 for a fraction read as a percentage).",
         host::shortestText(current.scale), [](auto& p, const std::string& t) { p.scale = numberFromText(t); }},
    };
    int r = first;
    for (const TextRow& t : rows) {
        row(r++);
        label(t.name, t.help, "parameter");
        const std::string field = std::string("parameter.") + t.name;
        std::string text;
        if (textField(field, t.value, text)) change(field, [&](form::FormParameter& p) { t.set(p, text); });
        errorOf(field);
    }
    row(r);
    struct Flag {
        const char* name;
        bool form::FormParameter::*member;
    };
    const Flag flags[] = {{"Toggled", &form::FormParameter::toggled},
                          {"Integer", &form::FormParameter::integer},
                          {"Logarithmic", &form::FormParameter::logarithmic},
                          {"Output", &form::FormParameter::output},
                          {"Sample rate", &form::FormParameter::sampleRate}};
    // The flags share one line and one error field, so an accepted click on one also concerns the
    // message another left. A refused click needs no undoing: on is a local, and the next frame
    // reads the stored flag again.
    for (size_t k = 0; k < std::size(flags); ++k) {
        if (k) ImGui::SameLine();
        bool on = current.*flags[k].member;
        ImGui::PushID(flags[k].name);
        if (ImGui::Checkbox(flags[k].name, &on))
            change("parameter.flags", [&](form::FormParameter& p) { p.*flags[k].member = on; });
        ImGui::PopID();
    }
    errorOf("parameter.flags");
    row(r + 1);
    // Names the controls that follow this parameter, found by comparing symbols, as bindings refer
    // to a parameter by its symbol.
    std::string bound;
    for (const Document::Item& i : doc.items())
        if (i.parameter == current.symbol) bound += (bound.empty() ? "" : ", ") + i.name();
    ImGui::TextDisabled("Bound: %s", bound.empty() ? "(no control)" : bound.c_str());
}

// The row that ties a control to a parameter, or to the action of resetting them all. Classes that
// cannot be bound get a note in place of the list. The caller must have made sure that the control
// exists, as the item is used without a check.
void PropertyBrowser::drawBinding(Document& doc, Id id, int index)
{
    const Document::Item* item = doc.item(id);
    const std::string_view cls = item->control->classInfo().name;
    const form::BindableClass* bindable = form::bindableClass(item->control->classInfo());
    row(index);
    label("(Bound to)",
          "The parameter the control shows and sets, which gives it its range, grid, value and read-out: " +
              form::bindableList() +
              " can be bound (a latching button to a toggled parameter); a push Button1 may instead reset every "
              "parameter.",
          "binding");
    if (!bindable) {
        ImGui::TextDisabled("(a %s is not bound)", std::string(cls).c_str());
        return;
    }
    const std::string ResetText = "Reset every parameter";
    // An action takes precedence over a parameter in what is shown; with neither, the row reads
    // (none).
    const std::string shown = !item->action.empty()     ? ResetText
                              : item->parameter.empty() ? std::string("(none)")
                                                        : item->parameter;
    ImGui::SetNextItemWidth(200);
    ImGui::PushID("(Bound to)");
    // The choice is only noted inside the list and carried out after EndCombo and PopID. An
    // exception from the document then cannot skip those calls, and the parameters are not changed
    // while the loop goes through them.
    std::optional<std::function<void()>> chosen;
    if (ImGui::BeginCombo("##v", shown.c_str())) {
        if (ImGui::Selectable("(none)", shown == "(none)"))
            chosen = [&] {
                // No binding means neither an action nor a parameter, so both are cleared.
                doc.setAction(id, "");
                doc.bind(id, "");
            };
        for (const form::FormParameter& p : doc.parameters()) {
            const std::string text = p.symbol + (p.name != p.symbol ? " \"" + p.name + "\"" : "");
            if (ImGui::Selectable(text.c_str(), p.symbol == item->parameter)) {
                // The symbol is copied into the closure, which runs after the loop, when p is
                // gone.
                const std::string symbol = p.symbol;
                chosen = [&doc, id, symbol] { doc.bind(id, symbol); };
            }
        }
        if (bindable->resets && ImGui::Selectable(ResetText.c_str(), !item->action.empty()))
            chosen = [&doc, id] { doc.setAction(id, "reset"); };
        ImGui::EndCombo();
    }
    ImGui::PopID();
    if (chosen) {
        try {
            (*chosen)();
            accept("(Bound to)");
        } catch (const DesignError& e) {
            refuse("(Bound to)", e.what());
        }
    }
    errorOf("(Bound to)");
}

// One control from top to bottom: its class in row 0, name in 1, place and size in 2 to 5, binding
// in 6 and the class's members from 7 on. Each part that takes input catches its own refusals, so
// one bad field does not stop the rows after it.
void PropertyBrowser::drawControl(Document& doc, Id id)
{
    const Document::Item* item = doc.item(id);
    if (!item) return;
    const host::ClassInfo& cls = item->control->classInfo();
    row(0);
    ImGui::Text("%s", std::string(cls.progId).c_str());

    std::string text;
    row(1);
    label("(Name)", "The control's name in the form: a letter or _, then letters, digits or _; unique in the form.",
          "String");
    if (textField("(Name)", item->name(), text)) {
        try {
            doc.rename(id, text);
            accept("(Name)");
        } catch (const DesignError& e) {
            refuse("(Name)", e.what());
        }
    }
    errorOf("(Name)");

    const char* places[] = {"Left", "Top", "Width", "Height"};
    for (int k = 0; k < 4; ++k) {
        // Fetched again for each row, since the rename above or a change in an earlier row may
        // have altered the item.
        item = doc.item(id);
        const int values[] = {item->left, item->top, item->width(), item->height()};
        row(2 + k);
        label(places[k], "The control's place and size on the form, in twips (15 twips a pixel).", "twips");
        const std::string field = std::string("(") + places[k] + ")";
        if (textField(field, std::to_string(values[k]), text)) {
            try {
                // All four numbers go to the document together. Typing 300 for Top replaces v[1]
                // and passes the other three as they are.
                int v[] = {values[0], values[1], values[2], values[3]};
                v[k] = wholeTwips(text);
                doc.setBounds(id, v[0], v[1], v[2], v[3]);
                accept(field);
            } catch (const DesignError& e) {
                refuse(field, e.what());
            }
        }
        errorOf(field);
    }
    drawBinding(doc, id, 6);

    const std::span<const MemberRow> members = membersOf(cls);
    for (size_t i = 0; i < members.size(); ++i) drawMember(doc, id, members[i], int(7 + i));
}

// Chooses the editor by the member's type and returns the new value, or nothing in a frame without
// a finished edit. With known false the value is not used for the editable types and the editor
// starts blank: an empty field, an unticked box, colour 0, a default font or no picture. A
// DesignError from typed text passes to the caller.
std::optional<Variant> PropertyBrowser::editor(const std::string& field, const MemberRow& m, const Variant& value,
                                               bool known)
{
    std::string text;
    if (m.type == VarType::Boolean) {
        bool on = known && value.toBoolean() != 0;
        ImGui::PushID(field.c_str());
        const bool clicked = ImGui::Checkbox("##v", &on);
        ImGui::PopID();
        if (clicked) return Variant::Boolean(on);
    } else if (isNumber(m.type) || m.type == VarType::String) {
        if (textField(field, known ? valueText(value) : "", text)) return typedValue(text, m.type);
    } else if (m.type == VarType::Color) {
        host::OLE_COLOR c = 0;
        if (colorField(field, known ? value.toColor() : 0, c)) return Variant::Color(c);
    } else if (m.type == VarType::Font) {
        host::FontRef f;
        const host::FontRef current = known ? value.toFont() : nullptr;
        if (fontField(field, current ? *current : host::StdFont(), f)) return Variant::Font(f);
    } else if (m.type == VarType::Picture) {
        std::string path;
        const int r = pictureField(field, known ? value.toPicture() : nullptr, path);
        // Clear gives the member the value Nothing, which differs from returning no value at all.
        if (r < 0) return Variant::Nothing();
        // pictureField has already closed its popup and ID scope, so an exception from loading
        // leaves ImGui's stacks balanced.
        if (r > 0) return Variant::Picture(host::loadPicture(path));
    } else {
        ImGui::TextDisabled("%s", valueText(value).c_str());
    }
    return std::nullopt;
}

// One member's row. The cases that cannot be edited are settled first and return early: methods,
// properties that cannot be read, read-only ones and those a binding sets. What is left goes to
// editor, and its value to the document.
void PropertyBrowser::drawMember(Document& doc, Id id, const MemberRow& m, int index)
{
    const std::string name(m.name);
    row(index);
    label(name, std::string(memberHelp(doc.item(id)->control->classInfo(), m)),
          m.kind == host::MemberKind::Method ? kindText(m.kind)
                                             : std::string(host::typeName(m.type)) + ", " + kindText(m.kind));
    if (m.kind == host::MemberKind::Method) {
        ImGui::TextDisabled("(method)");
        return;
    }
    Variant value;
    try {
        value = doc.property(id, name);
    } catch (const host::Error& e) {
        ImGui::TextColored(ErrorColor, "%s", errorText(e).c_str());
        return;
    }
    if (m.kind == host::MemberKind::GetOnly) {
        ImGui::TextDisabled("%s", valueText(value).c_str());
        return;
    }
    // What a binding sets is its parameter's, as the control will run.
    if (const std::string symbol = doc.boundBy(id, m.id); !symbol.empty()) {
        try {
            // Replaces the value read above, so the row shows what the parameter gives the control
            // and not what is stored for the control itself.
            value = doc.shownProperty(id, name);
        } catch (const host::Error& e) {
            ImGui::TextColored(ErrorColor, "%s", errorText(e).c_str());
            return;
        }
        // Shown as plain text, because the value is to be changed at the parameter named beside
        // it.
        ImGui::TextDisabled("%s", valueText(value).c_str());
        ImGui::SameLine();
        ImGui::TextDisabled("(from parameter %s)", symbol.c_str());
        return;
    }
    // Each editor gives a new value, which the control takes or refuses.
    try {
        if (const std::optional<Variant> given = editor(name, m, value, true)) {
            doc.setProperty(id, name, *given);
            // Reached only if setProperty did not throw, so a message from an earlier attempt is
            // not dropped by a refused one.
            accept(name);
        }
    } catch (const host::Error& e) {
        refuse(name, errorText(e));
    } catch (const DesignError& e) {
        refuse(name, e.what());  // a value the control's binding does not allow, a number that is none
    }
    errorOf(name);
}

// The members that all selected controls have, one row each, where an edit is given to the whole
// selection in one call. draw comes here with two or more controls, so taking the first one is
// valid.
void PropertyBrowser::drawSelection(Document& doc)
{
    const std::vector<Id>& ids = doc.selection();
    row(0);
    ImGui::Text("%zu controls selected: what they all have", ids.size());
    int r = 1;
    for (const MemberRow* m : doc.commonMembers()) {
        const std::string name(m->name);
        row(r++);
        label(name, std::string(memberHelp(doc.item(ids.front())->control->classInfo(), *m)),
              std::string(host::typeName(m->type)) + ", " + kindText(m->kind) + ", of every selected control");
        // The value they share, or none where they differ; a member a
        // binding sets is the parameter's.
        bool known = true, bound = false;
        Variant value;
        try {
            value = doc.property(ids.front(), name);
            // The loop goes on after the first difference, because a later control may still have
            // the member bound. Values are no longer compared from then on. With 10, 10 and 20
            // known ends up false, and the field is shown blank.
            for (Id id : ids) {
                bound = bound || !doc.boundBy(id, m->id).empty();
                if (known && !sameValue(doc.property(id, name), value)) known = false;
            }
        } catch (const host::Error& e) {
            ImGui::TextColored(ErrorColor, "%s", errorText(e).c_str());
            // The row number has already moved on, so the next member is drawn below this message.
            continue;
        }
        // One bound control is enough to close the member for the whole selection, as its value
        // comes from the parameter.
        if (bound) {
            ImGui::TextDisabled("(from a parameter for a bound control)");
            continue;
        }
        // The prefix gives these fields keys of their own, apart from those of a single control's
        // members; drawPane cuts it off again for display.
        const std::string field = "(every)." + name;
        try {
            if (const std::optional<Variant> given = editor(field, *m, value, known)) {
                doc.setProperty(ids, name, *given);
                accept(field);
            }
        } catch (const host::Error& e) {
            refuse(field, errorText(e));
        } catch (const DesignError& e) {
            refuse(field, e.what());
        }
        errorOf(field);
    }
}

}  // namespace design
