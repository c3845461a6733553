// The property browser of the designer (Dear ImGui): the selected control's
// name, place and size, then its members from the catalogue in their
// declared order with an editor by type, or the form's own settings when
// nothing is selected, with the form's parameters (a list to add to,
// choose from and remove from, and the chosen one's fields); for a control
// that can be bound, the parameter it is bound to (or a push Button1's
// reset action). With several controls selected, the members they all
// have, each set on all of them at once. Below the rows, a pane that does
// not scroll with them: every refusal in full (a field that refused a value
// is marked where it is, and the control keeps the value it had), then the
// help of the chosen member.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "design/Document.h"

namespace design {

class PropertyBrowser {
public:
    // Row places of the fixed layout, in pixels from the browser's top left
    // (the rows scroll inside their own region from RowsRegionTop).
    static constexpr float RowsTop = 40, RowHeight = 24, LabelWidth = 104;
    static constexpr float RowsRegionTop = 20, PaneHeight = 160;

    // Draws the browser's contents into the current ImGui window.
    void draw(Document& doc);

private:
    void drawForm(Document& doc);
    void drawControl(Document& doc, Id id);
    void drawSelection(Document& doc);
    void drawMember(Document& doc, Id id, const host::MemberInfo& m, int row);
    // The editor of a member's value by its type; the new value, if one was given.
    std::optional<host::Variant> editor(const std::string& field, const host::MemberInfo& m, const host::Variant& value,
                                        bool known);
    void drawParameters(Document& doc, int firstRow);
    void drawParameter(Document& doc, size_t index, int firstRow);
    void drawBinding(Document& doc, Id id, int row);
    void drawPane();

    void row(int index);
    bool label(const std::string& name, const std::string& help, const std::string& about);
    // Shows the error of a field beside it.
    void errorOf(const std::string& field);
    void refuse(const std::string& field, const std::string& message) { errors_[field] = message; }
    void accept(const std::string& field) { errors_.erase(field); }

    // Editors; each returns true when the user gave a new value.
    bool textField(const std::string& field, const std::string& value, std::string& out);
    bool colorField(const std::string& field, host::OLE_COLOR value, host::OLE_COLOR& out);
    bool fontField(const std::string& field, const host::StdFont& value, host::FontRef& out);
    // 1: a picture file chosen (in path), -1: cleared, 0: nothing.
    int pictureField(const std::string& field, const host::PictureRef& value, std::string& path);

    std::vector<Id> shown_;  // the controls whose fields the browser shows
    int parameter_ = -1;     // the parameter whose fields the browser shows
    std::map<std::string, std::string> errors_;
    std::map<std::string, std::string> buffers_;  // text being typed, by field
    std::string helpName_, helpText_, helpAbout_;
    // The editors of the open colour, font or picture popup.
    float rgb_[3] = {0, 0, 0};
    std::string fontName_;
    float fontSize_ = 8.25f;
    bool fontBold_ = false, fontItalic_ = false, fontUnderline_ = false, fontStrike_ = false;
    std::string picturePath_;
};

// The font families fontconfig knows, sorted, found once.
const std::vector<std::string>& fontFamilies();

}  // namespace design
