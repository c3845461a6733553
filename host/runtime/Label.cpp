/*
 * Keeps a label's settings and paints them onto its parent's image. Each setter stores its value,
 * then has the parent invalidated, so the change shows only when the parent next paints and calls
 * draw. The member table at the end binds the same setters, so a put by member id through invoke
 * also repaints.
 */
#include "host/runtime/Label.h"

#include "host/gfx/Text.h"
#include "host/runtime/UserControl.h"

namespace host {

// The parent is kept by reference, so it must outlive the label.
Label::Label(UserControl& parent, std::string name) : parent_(parent), name_(std::move(name)) {}

void Label::changed() { parent_.invalidate(); }

void Label::SetCaption(std::string v)
{
    caption_ = std::move(v);
    changed();
}
void Label::SetAlignment(int16_t v)
{
    alignment_ = v;
    changed();
}
void Label::SetForeColor(OLE_COLOR v)
{
    foreColor_ = v;
    changed();
}
void Label::SetBackColor(OLE_COLOR v)
{
    backColor_ = v;
    changed();
}
void Label::SetBackStyle(int16_t v)
{
    backStyle_ = v;
    changed();
}
void Label::SetLeft(float v)
{
    left_ = v;
    changed();
}
void Label::SetTop(float v)
{
    top_ = v;
    changed();
}
void Label::SetWidth(float v)
{
    width_ = v;
    changed();
}
void Label::SetHeight(float v)
{
    height_ = v;
    changed();
}

FontRef Label::Font() const { return font_ ? font_ : parent_.Font(); }

void Label::SetFont(FontRef f)
{
    // A null font is refused before anything is stored: the font in use stays, and a label given
    // its own font cannot return to following the parent's this way.
    if (!f) throw Error(err::InvalidPropertyValue, "a font object is required");
    font_ = std::move(f);
    changed();
}

// In a box from 10 to 110, text 40 wide starts at 70 for alignment 1 and at 40 for 2. Text wider
// than the box gives an x left of it, which draw relies on its clip to cut.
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
    const Rect clip = box.intersected(client);
    if (clip.empty()) return;
    if (backStyle_) image.fill(clip.left, clip.top, clip.right - 1, clip.bottom - 1, toPixel(backColor_), clip);
    const StdFont& font = *Font();
    const int lineHeight = textMetrics(font).height;
    const uint32_t color = toPixel(foreColor_);
    // Lines count from the box's top, not the clip's, so a label partly above the client area
    // keeps its lines in place.
    int y = box.top;
    size_t start = 0;
    const std::string_view text = caption_;
    while (start <= text.size() && y < clip.bottom) {
        size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view line = text.substr(start, end - start);
        if (!line.empty()) {
            const int x = alignment_ == 0 ? box.left : alignedX(alignment_, box.left, box.right, textWidth(font, line));
            drawText(image, clip, font, x, y, line, color);
        }
        // Empty lines advance too, which keeps blank lines in the caption.
        y += lineHeight;
        if (end == text.size()) break;
        // A CR LF pair is one break: in "a\r\nb" end is 1 and the next line starts at 3.
        start = end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
    }
}

// ---- Dispatch ---------------------------------------------------------------

namespace {

// Font's value type makes its row a putref, so invoke refuses a plain put of it.
constexpr MemberInfo labelMembers[] = {
    property<&Label::Caption, &Label::SetCaption>("Caption", 1, VarType::String),
    property<&Label::Alignment, &Label::SetAlignment>("Alignment", 2, VarType::Integer),
    property<&Label::ForeColor, &Label::SetForeColor>("ForeColor", 3, VarType::Color),
    property<&Label::BackColor, &Label::SetBackColor>("BackColor", 4, VarType::Color),
    property<&Label::BackStyle, &Label::SetBackStyle>("BackStyle", 5, VarType::Integer),
    property<&Label::Font, &Label::SetFont>("Font", -512, VarType::Font),
    property<&Label::Left, &Label::SetLeft>("Left", 6, VarType::Single),
    property<&Label::Top, &Label::SetTop>("Top", 7, VarType::Single),
    property<&Label::Width, &Label::SetWidth>("Width", 8, VarType::Single),
    property<&Label::Height, &Label::SetHeight>("Height", 9, VarType::Single),
};

const ClassInfo labelClass{.name = "Label", .progId = "Label", .members = labelMembers};

}  // namespace

const ClassInfo& Label::classInfo() const { return labelClass; }

}  // namespace host
