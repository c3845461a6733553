/*
 * Keeps a control's pixel buffer in step with its outer size and draws on it, reporting to the
 * runtime as it goes. layout() derives image_ and client_ from the size in twips; Line and Print
 * turn scale units into image pixels through toPixelX and toPixelY, which add the client origin,
 * so drawing needs a layout() first. Painting, events and capture are also told to observers
 * through the runtime. runtime_ may be null, so calls to it are guarded and the control does
 * without it.
 */
#include "host/runtime/UserControl.h"

#include <algorithm>
#include <cmath>

#include "host/gfx/Text.h"
#include "host/runtime/Runtime.h"
#include "host/value/IgnoringCase.h"

namespace host {

// font_ stays null when the design names no font. Print, TextWidth and TextHeight dereference it,
// so a font must be set before they run.
UserControl::UserControl(const SurfaceDesign& design)
    : canGetFocus_(design.CanGetFocus), backColor_(design.BackColor), foreColor_(design.ForeColor),
      scaleMode_(design.ScaleMode), designFont_(design.Font), widthTwips_(design.Width), heightTwips_(design.Height)
{
    // The pixels wait for the runtime, which lays the window out at the size
    // it is made at (a child's is seldom its class's design size).
    if (designFont_) font_ = makeFont(designFont_->name, designFont_->size, designFont_->bold, designFont_->charset);
}

UserControl::~UserControl()
{
    // The body runs before the members are destroyed, so children_, windows_ and hwnd_ are still
    // intact while the desktop drops this window.
    if (runtime_) runtime_->desktop().remove(*this);
}

// Recurses up the owners: a child "B" of a top-level "A" gives "A.B".
std::string UserControl::path() const { return owner_ ? owner_->path() + "." + name_ : name_; }

UserControl* UserControl::child(std::string_view name) const
{
    // The first match in order of creation wins when names differ only in case.
    for (const auto& c : children_)
        if (equalsIgnoringCase(c->name(), name)) return c.get();
    return nullptr;
}

ChildRef UserControl::Child(std::string_view name) const
{
    UserControl* c = child(name);
    if (!c) throw Error(err::InvalidProcedureCall, path() + " has no child named \"" + std::string(name) + "\"");
    return ChildRef(*c);
}

Variant ChildRef::get(DISPID id) const { return invoke(c_, id, InvokeKind::Get); }
void ChildRef::put(DISPID id, const Variant& v) const { invoke(c_, id, InvokeKind::Put, v); }
void ChildRef::call(DISPID id) const { invoke(c_, id, InvokeKind::Call); }
void ChildRef::SetFocus() const
{
    if (c_.runtime_) c_.runtime_->setFocus(&c_);
}

void UserControl::SetBorderStyle(int16_t v)
{
    borderStyle_ = v;
    // The border is part of the outer size, so once laid out only client_ changes and the pixels
    // stay.
    layout();
}

void UserControl::SetFont(FontRef f)
{
    if (!f) throw Error(err::InvalidPropertyValue, "a font object is required");
    font_ = std::move(f);
}

// ---- Geometry ---------------------------------------------------------------

bool UserControl::layout()
{
    // The window is the outer size in whole pixels; a single border takes the
    // outermost pixel on each side out of the client area.
    const int w = std::max(0, twipsToPixels(widthTwips_));
    const int h = std::max(0, twipsToPixels(heightTwips_));
    const bool resized = w != image_.width() || h != image_.height();
    if (resized) {
        // A new size discards what was drawn: the whole buffer becomes BackColor. With the size
        // unchanged this is skipped and the drawing survives.
        image_.resize(w, h, toPixel(backColor_));
        if (runtime_) runtime_->desktop().resized(*this);
        if (runtime_) runtime_->drew(*this, true);
    }
    const int inset = borderStyle_ ? 1 : 0;
    // The max keeps a tiny bordered window from a negative client size: 10 by 1 pixels gives {1,
    // 1, 9, 1}, which is 8 wide and 0 high.
    client_ = {inset, inset, std::max(inset, w - inset), std::max(inset, h - inset)};
    return resized;
}

float UserControl::toScale(int pixels) const
{
    return scaleMode_ == ScaleTwips ? static_cast<float>(pixels * TwipsPerPixel) : static_cast<float>(pixels);
}

namespace {
// Coordinates far beyond any surface are held at a distance that keeps the
// integer arithmetic of the primitives safe; they draw nothing either way.
constexpr double Far = 1 << 24;
int clampToPixel(double v)
{
    // NaN passes through std::clamp unchanged, and converting it to int is undefined, so it is
    // caught first.
    if (std::isnan(v)) return static_cast<int>(-Far);
    return static_cast<int>(roundHalfEven(std::clamp(v, -Far, Far)));
}
}  // namespace

int UserControl::toPixelX(float x) const
{
    const double px = scaleMode_ == ScaleTwips ? x / double(TwipsPerPixel) : x;
    // Coordinate 0 is the first pixel inside the border: in pixel scale with a border, x = 5 lands
    // on image column 6.
    return clampToPixel(px) + client_.left;
}

int UserControl::toPixelY(float y) const
{
    const double py = scaleMode_ == ScaleTwips ? y / double(TwipsPerPixel) : y;
    return clampToPixel(py) + client_.top;
}

Rect UserControl::toPixels(float left, float top, float width, float height) const
{
    const int x = toPixelX(left), y = toPixelY(top);
    const double k = scaleMode_ == ScaleTwips ? 1.0 / TwipsPerPixel : 1.0;
    // The size is rounded apart from the position, so it doesn't vary with where the rectangle
    // sits: in pixels without a border, left 10.4 and width 20.4 give 10 to 30, though the right
    // edge 30.8 would round to 31. A negative size becomes 0.
    const int w = clampToPixel(std::max(0.0, width * k)), h = clampToPixel(std::max(0.0, height * k));
    return {x, y, x + w, y + h};
}

Label& UserControl::addLabel(std::string name)
{
    // Each label has its own allocation, so the returned reference stays valid when the vector
    // grows.
    labels_.push_back(std::make_unique<Label>(*this, std::move(name)));
    return *labels_.back();
}

Label* UserControl::label(std::string_view name) const
{
    for (const auto& l : labels_)
        if (equalsIgnoringCase(l->name(), name)) return l.get();
    return nullptr;
}

void UserControl::invalidate()
{
    // Only the first request reaches the runtime; repeats are absorbed until the flag is cleared.
    if (invalid_) return;
    invalid_ = true;
    if (runtime_) runtime_->invalidated(*this);
}

// ---- Drawing ----------------------------------------------------------------

void UserControl::Line(float x1, float y1, float x2, float y2, OLE_COLOR color, LineForm form)
{
    const int ax = toPixelX(x1), ay = toPixelY(y1), bx = toPixelX(x2), by = toPixelY(y2);
    const uint32_t px = toPixel(color);
    switch (form) {
    case LineForm::Plain: image_.line(ax, ay, bx, by, px, client_); break;
    case LineForm::B: image_.box(ax, ay, bx, by, px, client_); break;
    case LineForm::BF: image_.fill(ax, ay, bx, by, px, client_); break;
    }
    if (runtime_) runtime_->drew(*this, false);
}

namespace {
// Splits text at line breaks (CR LF, LF or CR) and calls f for each line.
template <class F> void forEachLine(std::string_view text, F&& f)
{
    // f also gets empty lines: "a\n" gives "a" and "", and an empty text gives one empty line.
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        f(text.substr(start, i - start));
        // Steps over the LF of a CR LF pair, which would otherwise count as a second break.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    f(text.substr(start));
}
}  // namespace

void UserControl::Print(std::string_view text)
{
    const int lineHeight = textMetrics(*font_).height;
    int x = toPixelX(currentX_);
    int y = toPixelY(currentY_);
    int lines = 0;
    const uint32_t color = toPixel(foreColor_);
    forEachLine(text, [&](std::string_view line) {
        drawText(image_, client_, *font_, x, y, line, color);
        y += lineHeight;
        // Only the first line starts at CurrentX; those after it start at the client area's left
        // edge.
        x = client_.left;
        ++lines;
    });
    // Like a printed line of text, the next output starts below it, at the left.
    currentX_ = 0;
    // currentY_ is in scale units, so the pixel height is converted back. An empty text still
    // moves down one line.
    currentY_ += toScale(lines * lineHeight);
    if (runtime_) runtime_->drew(*this, false);
}

float UserControl::TextWidth(std::string_view text) const
{
    int widest = 0;
    // Measures line by line, since the width of a text is that of its widest line, not their sum.
    forEachLine(text, [&](std::string_view line) { widest = std::max(widest, textWidth(*font_, line)); });
    return toScale(widest);
}

float UserControl::TextHeight(std::string_view text) const
{
    int lines = 0;
    // Counts lines exactly as Print does, so the result is the distance Print moves CurrentY.
    forEachLine(text, [&](std::string_view) { ++lines; });
    return toScale(lines * textMetrics(*font_).height);
}

void UserControl::Paint()
{
    // Observers hear of the painting before it happens, and only for a class marked as painting;
    // the handler below runs either way.
    if (runtime_ && class_ && class_->paints) runtime_->tellObservers([&](Observer& o) { o.painted(*this); });
    UserControl_Paint();
    if (runtime_) runtime_->drew(*this, false);
}

void UserControl::HoverStep(int16_t& Hover, bool inside, int16_t Button)
{
    if (inside && !Hover) {
        // Set before Paint, so that a painting procedure reading the caller's Hover sees the new
        // state.
        Hover = vbTrue;
        Paint();
        if (Button == 0) SetCapture(hWnd());
    } else if (!inside && Hover) {
        Hover = vbFalse;
        Paint();
        if (Button == 0) ReleaseCapture();
    }
}

void UserControl::Refresh()
{
    if (runtime_)
        runtime_->repaint(*this);
    else
        Paint();
}

void UserControl::setHidden(bool v)
{
    if (v == hidden_) return;
    hidden_ = v;
    if (runtime_) runtime_->drawn(*this, true);
}

void UserControl::ZOrder()
{
    if (container_) {
        // windows_ runs back to front, so moving the entry to the end puts it in front. Erasing
        // first keeps it from being listed twice.
        std::erase(container_->windows_, this);
        container_->windows_.push_back(this);
    } else if (runtime_) {
        runtime_->desktop().bringToFront(hwnd_);
    }
    if (runtime_) runtime_->drew(*this, true);
}

// ---- Container services -----------------------------------------------------

void UserControl::PropertyChanged(DISPID member)
{
    if (!runtime_ || !class_) return;
    // An id without a member row is ignored, whereas RaiseEvent throws for an unknown event.
    if (const MemberInfo* m = findMember(*class_, member))
        runtime_->tellObservers([&](Observer& o) { o.propertyChanged(*this, m->name); });
}

AmbientProperties UserControl::Ambient() const
{
    // A constituent child runs inside its composite: it is always running,
    // and its container's font is the composite's.
    if (owner_) return {vbTrue, owner_->Font()};
    // Without a runtime, each call makes a new default font object.
    return runtime_ ? runtime_->ambient() : AmbientProperties{vbTrue, makeFont("MS Sans Serif", 8.25f)};
}

void UserControl::RaiseEvent(int eventId)
{
    const EventInfo* info = class_ ? findEvent(*class_, eventId) : nullptr;
    // Checked before the runtime is looked at, so an undeclared event throws even in a control
    // that has none.
    if (!info) throw Error(err::InvalidProcedureCall, "no event " + std::to_string(eventId));
    if (runtime_) runtime_->tellObservers([&](Observer& o) { o.eventRaised(*this, *info); });
    // A handler may connect or disconnect others; run the ones bound now.
    std::vector<std::function<void()>> handlers;
    // The handlers are copied because connect() called from one of them may reallocate
    // connections_. They run in the order connected, after the observers; one added meanwhile
    // waits for the next event.
    for (const auto& [id, h] : connections_)
        if (id == eventId) handlers.push_back(h);
    for (const auto& h : handlers) h();
}

int UserControl::MsgBox(std::string_view prompt, int style, std::string_view title)
{
    if (!runtime_) return 1;
    // No answer counts as 1, the same result as having no runtime to ask.
    return runtime_->messageBox.ask(*this, prompt, style, title).value_or(1);
}

void UserControl::SetCapture(HWND hwnd)
{
    if (!runtime_) return;
    runtime_->desktop().setCapture(hwnd);
    // Observers are given this control, even if hwnd names another window.
    runtime_->tellObservers([&](Observer& o) { o.captureSet(*this); });
}

void UserControl::ReleaseCapture()
{
    if (!runtime_) return;
    runtime_->desktop().releaseCapture(hwnd_);
    runtime_->tellObservers([&](Observer& o) { o.captureReleased(*this); });
}

void UserControl::connect(int eventId, std::function<void()> handler)
{
    // Nothing is replaced: a handler connected twice to an event runs twice.
    connections_.emplace_back(eventId, std::move(handler));
}

}  // namespace host
