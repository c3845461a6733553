/*
 * Draws a windowless text label into its parent's image and publishes its properties for dispatch.
 * The label has no image of its own, so each setter stores its value and invalidates the parent;
 * Runtime::repaint then calls draw, after the parent's own painting. The tables at the end tie
 * each member id to a getter and setter for invoke.
 */
#include "host/Label.h"

#include "host/Text.h"
#include "host/UserControl.h"

namespace host {

Label::Label(UserControl& parent, std::string name) : parent_(parent), name_(std::move(name)) {}

void Label::changed() { parent_.invalidate(); }

void Label::SetCaption(std::string v) { caption_ = std::move(v); changed(); }
void Label::SetAlignment(int16_t v) { alignment_ = v; changed(); }
void Label::SetForeColor(OLE_COLOR v) { foreColor_ = v; changed(); }
void Label::SetBackColor(OLE_COLOR v) { backColor_ = v; changed(); }
void Label::SetBackStyle(int16_t v) { backStyle_ = v; changed(); }
void Label::SetLeft(float v) { left_ = v; changed(); }
void Label::SetTop(float v) { top_ = v; changed(); }
void Label::SetWidth(float v) { width_ = v; changed(); }
void Label::SetHeight(float v) { height_ = v; changed(); }

// Without a font of its own the label asks the parent on each call, so it follows a later change
// of the parent's font.
FontRef Label::Font() const { return font_ ? font_ : parent_.Font(); }

void Label::SetFont(FontRef f)
{
    if (!f) throw Error(err::InvalidPropertyValue, "a font object is required");
    font_ = std::move(f);
    changed();
}

// With left 10, right 110 and a text 30 wide, alignment 1 gives 80, 2 gives 45 and other values
// give 10. Text wider than the box gets a start left of it when centred or right-aligned; draw's
// clip cuts off the excess.
int alignedX(int16_t alignment, int left, int right, int textWidth)
{
    switch (alignment) {
    case 1: return right - textWidth;
    case 2: return left + (right - left - textWidth) / 2;
    default: return left;
    }
}

void Label::draw(Bitmap& image, const Rect& client) const
{
    const Rect box = parent_.toPixels(left_, top_, width_, height_);
    // Text is placed from the full box and only the output is limited to the clip, so a partly
    // hidden label does not shift its text.
    const Rect clip = box.intersected(client);
    if (clip.empty()) return;
    if (backStyle_) image.fill(clip.left, clip.top, clip.right - 1, clip.bottom - 1, toPixel(backColor_), clip);
    const StdFont& font = *Font();
    const int lineHeight = textMetrics(font).height;
    const uint32_t color = toPixel(foreColor_);
    int y = box.top;
    size_t start = 0;
    const std::string_view text = caption_;
    // Equality is let through so that an empty caption, or the empty line after a final break,
    // ends at the break below instead of needing its own case.
    while (start <= text.size() && y < clip.bottom) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        // An empty line draws nothing but still moves y down by one line.
        if (!line.empty()) {
            const int x = alignment_ == 0 ? box.left : alignedX(alignment_, box.left, box.right, textWidth(font, line));
            drawText(image, clip, font, x, y, line, color);
        }
        y += lineHeight;
        if (end == text.size()) break;
        // A CR LF pair counts as one break: in "A\r\nB" end is 1 and the next start is 3. In
        // "A\n\nB" the starts are 0, 2 and 3, which leaves a blank line between.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

// ---- Dispatch ---------------------------------------------------------------

namespace {

const MemberInfo labelMembers[] = {
    {"Caption", MemberKind::GetPut, VarType::String, 1, ""},
    {"Alignment", MemberKind::GetPut, VarType::Integer, 2, ""},
    {"ForeColor", MemberKind::GetPut, VarType::Color, 3, ""},
    {"BackColor", MemberKind::GetPut, VarType::Color, 4, ""},
    {"BackStyle", MemberKind::GetPut, VarType::Integer, 5, ""},
    {"Font", MemberKind::GetPutRef, VarType::Font, -512, ""},
    {"Left", MemberKind::GetPut, VarType::Single, 6, ""},
    {"Top", MemberKind::GetPut, VarType::Single, 7, ""},
    {"Width", MemberKind::GetPut, VarType::Single, 8, ""},
    {"Height", MemberKind::GetPut, VarType::Single, 9, ""},
};

// The ids must match those in labelMembers, and each declared type there must suit the setter,
// since invoke converts a put value to it first.
const MemberBinding labelBindings[] = {
    property<&Label::Caption, &Label::SetCaption>(1),
    property<&Label::Alignment, &Label::SetAlignment>(2),
    property<&Label::ForeColor, &Label::SetForeColor>(3),
    property<&Label::BackColor, &Label::SetBackColor>(4),
    property<&Label::BackStyle, &Label::SetBackStyle>(5),
    property<&Label::Font, &Label::SetFont>(-512),
    property<&Label::Left, &Label::SetLeft>(6),
    property<&Label::Top, &Label::SetTop>(7),
    property<&Label::Width, &Label::SetWidth>(8),
    property<&Label::Height, &Label::SetHeight>(9),
};

const ClassInfo labelClass{
    .name = "Label", .progId = "Label", .members = labelMembers, .bindings = labelBindings};

}  // namespace

const ClassInfo& Label::classInfo() const { return labelClass; }

}  // namespace host
