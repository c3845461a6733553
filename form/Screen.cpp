#include "form/Screen.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "form/Bindings.h"
#include "form/Libraries.h"
#include "form/MessageBox.h"
#include "form/ParameterMapping.h"
#include "form/Scale.h"
#include "host/com/Library.h"
#include "host/gfx/Picture.h"
#include "host/gfx/Text.h"
#include "host/runtime/Dispatch.h"
#include "host/value/Color.h"
#include "host/value/Error.h"
#include "host/value/Twips.h"

namespace form {

// ---- The screen's own keys -------------------------------------------------------------------

namespace {
constexpr ScreenKey Keys[] = {
    {Key::Tab, 0, [](Screen& s) { return s.moveFocus(false); }},
    {Key::Tab, mod::Shift, [](Screen& s) { return s.moveFocus(true); }},
    {Key::Space, 0, [](Screen& s) { return s.toggleFocused(); }},
    {Key::Left, 0, [](Screen& s) { return s.stepFocused(-1, false); }},
    {Key::Down, 0, [](Screen& s) { return s.stepFocused(-1, false); }},
    {Key::Right, 0, [](Screen& s) { return s.stepFocused(1, false); }},
    {Key::Up, 0, [](Screen& s) { return s.stepFocused(1, false); }},
    {Key::PageDown, 0, [](Screen& s) { return s.stepFocused(-1, true); }},
    {Key::PageUp, 0, [](Screen& s) { return s.stepFocused(1, true); }},
    {Key::Home, 0, [](Screen& s) { return s.focusedToEnd(false); }},
    {Key::End, 0, [](Screen& s) { return s.focusedToEnd(true); }},
    {Key::Return, 0, [](Screen& s) { return s.editFocused(); }},
};
}  // namespace

std::span<const ScreenKey> screenKeys() { return Keys; }

bool Screen::moveFocus(bool backwards)
{
    runtime_.desktop().tab(backwards);
    return true;
}

bool Screen::toggleFocused()
{
    host::UserControl* focus = runtime_.desktop().focus();
    const BindableClass* cls = focus ? bindableClass(focus->classInfo().name) : nullptr;
    if (!cls || cls->as != BoundAs::Toggle || !cls->latch || !host::Desktop::acceptsInput(*focus)) return false;
    if (host::invoke(*focus, *cls->latch, host::InvokeKind::Get).toBoolean() == 0) return false;
    clickCentre(runtime_, *focus);
    return true;
}

void clickCentre(host::Runtime& runtime, host::UserControl& control)
{
    const host::Rect& client = control.clientRect();
    const float unit = control.ScaleMode() == host::ScaleTwips ? float(host::TwipsPerPixel) : 1.0f;
    const float x = float(client.width() / 2) * unit, y = float(client.height() / 2) * unit;
    const host::HWND h = control.hWnd();
    runtime.mouseDown(control, 1, 0, x, y);
    // Its handlers may have disabled or removed it.
    if (runtime.desktop().window(h) == &control && host::Desktop::acceptsInput(control))
        runtime.mouseUp(control, 1, 0, x, y);
}

bool Screen::stepFocused(double steps, bool large)
{
    const std::optional<Bindings::Slider> s = focusedSlider();
    if (!s) return false;
    const FormParameter& p = bindings()->parameters()[s->parameter];
    choose(s->parameter, steppedValue(p, p.value, steps, large));
    return true;
}

bool Screen::focusedToEnd(bool maximum)
{
    const std::optional<Bindings::Slider> s = focusedSlider();
    if (!s) return false;
    const FormParameter& p = bindings()->parameters()[s->parameter];
    choose(s->parameter, maximum ? p.maximum : p.minimum);
    return true;
}

bool Screen::editFocused()
{
    const std::optional<Bindings::Slider> s = focusedSlider();
    if (!s) return false;
    openEdit(*s);
    return true;
}

// ---- Making it --------------------------------------------------------------------------------

// Hears what the controls tell their container.
class Screen::Watcher final : public host::Observer {
public:
    explicit Watcher(Screen& s) : s_(s) {}
    void propertyChanged(host::UserControl& c, std::string_view name) override { s_.propertyChanged(c, name); }

private:
    Screen& s_;
};

// What the screen draws over the frame: at its place on the form (pixels),
// empty while it is not shown.
struct Screen::Overlay {
    host::Rect place;
    host::Bitmap image;
};

// The gestures' state between inputs.
struct Screen::Gestures {
    // A press of the left button on a bound slider, and the last click there.
    struct Click {
        host::UserControl* control;
        size_t parameter;
        int x, y;    // pixels of the form
        int64_t at;  // the desktop's clock
        bool moved;  // the pointer went farther than a click goes
    };
    std::optional<Click> press, last;
    bool dragging = false;  // a held button drags a bound slider
    int rawX = 0;           // the pointer's last x, pixels of the frame
    double handedX = 0;     // the x handed to the controls while dragging
    int16_t kept = 0;       // buttons whose press the screen kept from the controls

    struct Edit {
        Bindings::Slider slider;
        std::string text;
        bool fresh = true;     // the read-out as opened, selected: typing replaces it
        bool refused = false;  // the text says no value
    };
    std::optional<Edit> edit;
    Overlay editLook;

    struct Tip {
        host::UserControl* control = nullptr;  // the bound slider resting under the pointer
        size_t parameter = 0;
        int64_t since = 0;  // when the pointer came to rest there
        int x = 0, y = 0;   // where, pixels of the form
        std::string text;   // as shown
    };
    Tip tip;
    Overlay tipLook;
};

namespace {

// How far a click may move from its press, and the second of two from the
// first, in pixels of the form.
constexpr int ClickSlop = 3, DoubleClickSlop = 5;

std::string titleOf(const std::string& asked, const std::string& form)
{
    if (!asked.empty()) return asked;
    return form.empty() ? "TovraCtl" : form;
}
}  // namespace

Screen::Screen(const FormDescription& description, std::string_view file, std::string title)
    : form_(std::make_unique<Form>(runtime_, description, file)), title_(titleOf(title, form_->title())),
      damage_(runtime_), gestures_(std::make_unique<Gestures>())
{
    started();
}

Screen::Screen(const host::ClassInfo& cls, std::string title)
    : form_(std::make_unique<Form>(runtime_, cls)), title_(titleOf(title, form_->title())), damage_(runtime_),
      gestures_(std::make_unique<Gestures>())
{
    started();
}

void Screen::started()
{
    damage_.setArea(form_->widthPixels(), form_->heightPixels());
    watcher_ = std::make_unique<Watcher>(*this);
    connections_.push_back(runtime_.observe(*watcher_));
    connections_.push_back(runtime_.focusChanged.connect([this](host::UserControl* c) { focusChanged(c); }));
    connections_.push_back(
        runtime_.messageBox.connect([this](host::UserControl&, std::string_view prompt, int style,
                                           std::string_view title) { return messageBox(prompt, style, title); }));
    held_ = framePixels(form_->widthPixels(), form_->heightPixels(), 1);
    runtime_.holdPixels(title_ + ": the frame", 0, held_);
}

Screen::~Screen()
{
    connections_.clear();
    form_.reset();
}

Bindings* Screen::bindings() const { return form_->bindings(); }

uint32_t Screen::backColor() const { return host::toPixel(form_->backColor()) | host::Opaque; }

std::vector<uint32_t> Screen::icon(int& width, int& height) const
{
    // The main control's toolbox bitmap: the largest instance, the first of equals.
    width = height = 0;
    const host::UserControl* main = nullptr;
    long best = -1;
    for (const Form::Instance& i : form_->instances()) {
        const long area = long(i.control->image().width()) * i.control->image().height();
        if (area > best) best = area, main = i.control.get();
    }
    const host::LibraryInfo* library = main ? libraryOf(main->classInfo()) : nullptr;
    if (!library || !library->toolboxBitmap) return {};
    try {
        const host::PictureRef p =
            host::decodePicture(host::bitmapFile(library->toolboxBitmap(main->classInfo().toolboxBitmap)), "icon");
        width = p->width();
        height = p->height();
        return p->pixels();
    } catch (const host::Error&) {
        return {};  // a class without a bitmap that reads: no icon
    }
}

// ---- The scale and the frame ------------------------------------------------------------------

void Screen::chooseScale(const DisplayScale& display) { chooseScale(std::getenv("GDK_SCALE"), display); }

void Screen::chooseScale(const char* gdkScale, const std::string& resources)
{
    chooseScale(gdkScale, DisplayScale{resources});
}

void Screen::chooseScale(const char* gdkScale, const DisplayScale& display)
{
    const int w = form_->widthPixels(), h = form_->heightPixels();
    const int wanted = std::max(desktopScale(asked_, gdkScale, display.resources, display.settings),
                                std::clamp(display.hostUnit, 1, MaxScale));
    // The frame shares the surfaces' budget: where it would not fit, a lower scale.
    const uint64_t room = runtime_.surfacePixelLimit() - (runtime_.surfacePixels() - held_);
    const int n = fittingScale(w, h, wanted, room);
    if (n < wanted)
        warned("at scale " + std::to_string(wanted) + " the " + std::to_string(w) + "\u00D7" + std::to_string(h) +
               "-pixel form would take " + std::to_string(framePixels(w, h, wanted)) +
               " pixels beside its controls' surfaces, beyond the limit of " +
               std::to_string(runtime_.surfacePixelLimit()) + ": shown at scale " + std::to_string(n));
    const uint64_t pixels = framePixels(w, h, n);
    runtime_.holdPixels(title_ + ": the frame", held_, pixels);
    held_ = pixels;
    scale_ = n;
    picture_.assign(n > 1 ? size_t(w) * size_t(h) : 0, 0);
    damage_.addAll();
}

void Screen::show(View* view)
{
    view_ = view;
    if (shown_) return;
    shown_ = true;
    form_->show();
    runtime_.updateWindows();
    damage_.addAll();
    shown();
}

void Screen::origin(int& x, int& y)
{
    x = y = 0;
    if (view_) view_->origin(x, y);
}

void Screen::present(const host::PixelView& frame, bool all, std::vector<host::Rect>& pushed)
{
    runtime_.updateWindows();
    pushed.clear();
    if (!all && damage_.empty()) return;  // nothing changed: no work at all
    if (all) damage_.addAll();
    // A tooltip shows the read-out as it is now.
    if (!gestures_->tipLook.place.empty() && gestures_->tip.text != tooltipNow()) showTooltip();
    damage_.take(changed_);
    const int n = scale_, w = form_->widthPixels(), h = form_->heightPixels();
    const host::PixelView picture{picture_.data(), w, w, h};
    for (const host::Rect& r : changed_) {
        if (n == 1) {
            form_->composeInto(frame, r);
            drawOverlays(frame, r);
        } else {
            form_->composeInto(picture, r);
            drawOverlays(picture, r);
            host::enlarge(picture, r, n, frame);
        }
        pushed.push_back({r.left * n, r.top * n, r.right * n, r.bottom * n});
    }
}

long Screen::differences(const host::PixelView& frame)
{
    host::Bitmap all = form_->compose();
    drawOverlays(host::PixelView::of(all), all.bounds());
    const int n = scale_;
    long count = 0;
    for (int y = 0; y < all.height() && y * n < frame.height; ++y)
        for (int x = 0; x < all.width() && x * n < frame.width; ++x)
            count += ((frame.row(y * n)[x * n] ^ all.pixel(x, y)) & 0xFFFFFFu) != 0;
    return count;
}

// ---- Input --------------------------------------------------------------------------------

void Screen::pointer(host::PointerAction action, int16_t button, int x, int y)
{
    form_->pointer(action, button, floorDiv(x, scale_), floorDiv(y, scale_));
}

bool Screen::input(const Input& in)
{
    try {
        switch (in.kind) {
        case Input::Kind::Press: return press(in);
        case Input::Kind::Release: return release(in);
        case Input::Kind::Move: move(in); return true;
        case Input::Kind::Leave:
            hideTooltip();
            // The pointer left with no button held: the control whose capture
            // waits for that move (a hover look) gets one, outside.
            if (runtime_.desktop().buttons() == 0) form_->pointer(host::PointerAction::Move, 0, -1, -1);
            return true;
        case Input::Kind::Wheel: return wheel(in);
        case Input::Kind::Key: return key(in);
        case Input::Kind::Lost: lose(); return true;
        }
    } catch (const host::Error& e) {
        warned("input: error " + std::to_string(e.number()) + " " + e.what());
    }
    return true;
}

bool Screen::interceptKey(const DeviceKey& key) { return keyListener.ask(key).value_or(false); }

void Screen::keyboardFocus(bool has)
{
    if (has == active_) return;
    active_ = has;
    // The keyboard with no control to take it (a window just opened): the
    // first control in tab order takes it, as a dialog gives it.
    if (has && !boxUp_ && !runtime_.desktop().focus()) moveFocus(false);
    activated(has);
}

bool Screen::press(const Input& in)
{
    Gestures& g = *gestures_;
    host::Desktop& desktop = runtime_.desktop();
    const int x = floorDiv(in.x, scale_), y = floorDiv(in.y, scale_);
    hideTooltip();
    if (g.edit) {
        if (g.editLook.place.contains(x, y)) return true;  // on the field: its own
        closeEdit(true, false);                            // elsewhere: it takes what was typed
    }
    const std::optional<Bindings::Slider> s = sliderUnder(x, y, true);
    const bool first = desktop.buttons() == 0;
    // A right press on a bound slider opens its edit field; the slider never
    // hears of it (any button would start its drag).
    if (in.button == 2 && s && first && g.kept == 0) {
        g.kept = in.button;
        openEdit(*s);
        return true;
    }
    if (first) {
        // The first button down begins a gesture (the host's touch), the last one up ends it.
        g.dragging = s.has_value();
        g.rawX = in.x;
        g.handedX = in.x;
        g.press.reset();
        if (in.button == 1 && s) g.press = Gestures::Click{s->control, s->parameter, x, y, desktop.clock(), false};
        if (Bindings* b = bindings()) b->beginGesture();
    }
    pointer(host::PointerAction::Down, in.button, int(std::floor(g.handedX)), in.y);
    return true;
}

void Screen::move(const Input& in)
{
    Gestures& g = *gestures_;
    const bool held = runtime_.desktop().buttons() != 0;
    // While a bound slider is dragged with Shift held, the pointer's travel
    // reaches it a tenth as far.
    const int travel = in.x - g.rawX;
    g.rawX = in.x;
    g.handedX = held && g.dragging ? g.handedX + ((in.modifiers & mod::Shift) ? travel / 10.0 : travel) : in.x;
    const int x = floorDiv(in.x, scale_), y = floorDiv(in.y, scale_);
    if (g.press && (std::abs(x - g.press->x) > ClickSlop || std::abs(y - g.press->y) > ClickSlop))
        g.press->moved = true;
    pointer(host::PointerAction::Move, 0, int(std::floor(g.handedX)), in.y);
    if (!held && g.kept == 0) hover(x, y);
}

bool Screen::release(const Input& in)
{
    Gestures& g = *gestures_;
    host::Desktop& desktop = runtime_.desktop();
    if (g.kept & in.button) {
        g.kept = int16_t(g.kept & ~in.button);
        return true;
    }
    pointer(host::PointerAction::Up, in.button, int(std::floor(g.handedX)), in.y);
    if (desktop.buttons() != 0) return true;
    Bindings* b = bindings();
    if (b) b->endGesture();
    g.dragging = false;
    g.handedX = g.rawX = in.x;
    // Two clicks on one bound slider, without moving: its parameter to its default.
    const std::optional<Gestures::Click> click = g.press;
    g.press.reset();
    if (in.button != 1 || !click || click->moved) {
        g.last.reset();
        return true;
    }
    const std::optional<Gestures::Click> last = g.last;
    g.last = click;
    if (last && last->control == click->control && click->at - last->at <= host::Desktop::DoubleClickMs &&
        std::abs(click->x - last->x) <= DoubleClickSlop && std::abs(click->y - last->y) <= DoubleClickSlop) {
        g.last.reset();
        choose(click->parameter, b->parameters()[click->parameter].defaultValue);
    }
    return true;
}

bool Screen::wheel(const Input& in)
{
    const std::optional<Bindings::Slider> s = sliderUnder(floorDiv(in.x, scale_), floorDiv(in.y, scale_), true);
    if (!s || in.steps == 0) return false;
    const FormParameter& p = bindings()->parameters()[s->parameter];
    choose(s->parameter, steppedValue(p, p.value, in.steps));
    return true;
}

void Screen::lose()
{
    Gestures& g = *gestures_;
    hideTooltip();
    if (runtime_.desktop().buttons() == 0 && g.kept == 0) return;  // nothing was under way
    g.kept = 0;
    g.dragging = false;
    g.press.reset();
    g.last.reset();
    runtime_.desktop().loseButtons();
    if (Bindings* b = bindings()) b->endGesture();
}

bool Screen::key(const Input& in)
{
    hideTooltip();
    if (gestures_->edit) return editKey(in);
    constexpr uint8_t held = mod::Shift | mod::Control | mod::Alt;
    for (const ScreenKey& k : Keys)
        if (k.key == in.key && k.modifiers == (in.modifiers & held) && k.act(*this)) return true;
    // A key that types nothing a control takes (an arrow away from a slider)
    // and a chord (the host's shortcut) are not used.
    if (in.text == 0 || (in.modifiers & (mod::Control | mod::Alt))) return false;
    host::Desktop& desktop = runtime_.desktop();
    const host::UserControl* focus = desktop.focus();
    const bool used = focus && host::Desktop::acceptsInput(*focus) && actsOnKey(focus->classInfo().name, in.text);
    desktop.key(in.text, (in.modifiers & mod::Shift) != 0);
    return used;
}

std::optional<Bindings::Slider> Screen::sliderUnder(int x, int y, bool toSet) const
{
    const Bindings* b = bindings();
    if (!b) return std::nullopt;
    const host::UserControl* w = runtime_.desktop().hitTest(int64_t(x), int64_t(y));
    const std::optional<Bindings::Slider> s = w ? b->sliderAt(*w) : std::nullopt;
    if (!s || !host::Desktop::acceptsInput(*w) || !host::Desktop::acceptsInput(*s->control)) return std::nullopt;
    if (toSet && b->parameters()[s->parameter].output) return std::nullopt;
    return s;
}

std::optional<Bindings::Slider> Screen::focusedSlider() const
{
    const Bindings* b = bindings();
    const host::UserControl* focus = runtime_.desktop().focus();
    if (!b || !focus || !host::Desktop::acceptsInput(*focus)) return std::nullopt;
    const std::optional<Bindings::Slider> s = b->sliderAt(*focus);
    if (!s || b->parameters()[s->parameter].output) return std::nullopt;
    return s;
}

void Screen::choose(size_t parameter, double value)
{
    Bindings& b = *bindings();
    // Within a held button's gesture, a part of it; else one of its own.
    const bool own = runtime_.desktop().buttons() == 0;
    if (own) b.beginGesture();
    b.choose(parameter, value);
    if (own) b.endGesture();
    runtime_.updateWindows();
}

void Screen::advance(int64_t ms)
{
    if (ms > 0) runtime_.desktop().advance(ms);
    if (dueInMs() == 0) showTooltip();
}

int64_t Screen::dueInMs() const
{
    const Gestures::Tip& t = gestures_->tip;
    if (!t.control || !gestures_->tipLook.place.empty()) return -1;
    return std::max<int64_t>(0, t.since + TooltipMs - runtime_.desktop().clock());
}

// ---- The edit field and the tooltip -------------------------------------------------------

namespace {

// Where a window lies on the form, pixels.
host::Rect placeOn(const host::Desktop& desktop, const host::UserControl& w)
{
    int x = 0, y = 0;
    int64_t px = 0, py = 0;
    host::Desktop::origin(w, x, y);
    desktop.placeOf(w, px, py);
    const int left = int(px) + x, top = int(py) + y;
    return {left, top, left + w.image().width(), top + w.image().height()};
}

// `r` moved to lie within `area` where it can, its top left inside it.
host::Rect keptWithin(host::Rect r, const host::Rect& area)
{
    const int dx = std::max(area.left - r.left, std::min(0, area.right - r.right));
    const int dy = std::max(area.top - r.top, std::min(0, area.bottom - r.bottom));
    const int left = std::max(r.left + dx, area.left), top = std::max(r.top + dy, area.top);
    return {left, top, left + r.width(), top + r.height()};
}

// A character typed as KeyAscii (Latin-1), in UTF-8.
void appendLatin1(std::string& s, int16_t c)
{
    if (c < 0x80) {
        s += char(c);
    } else {
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    }
}

// The text without its last character.
void dropLast(std::string& s)
{
    while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
    if (!s.empty()) s.pop_back();
}

constexpr host::OLE_COLOR WindowBack = 0x80000005, WindowFrame = 0x80000006, WindowText = 0x80000008,
                          HighlightBack = 0x8000000D, HighlightText = 0x8000000E, TipText = 0x80000017,
                          TipBack = 0x80000018;
constexpr host::OLE_COLOR Refused = 0x0000C0;  // a dark red
constexpr size_t MostTyped = 64;               // bytes of an edit field's text

}  // namespace

const std::string& Screen::editText() const
{
    static const std::string none;
    return gestures_->edit ? gestures_->edit->text : none;
}

const std::string& Screen::tooltipText() const
{
    static const std::string none;
    return gestures_->tipLook.place.empty() ? none : gestures_->tip.text;
}

void Screen::openEdit(const Bindings::Slider& s)
{
    Gestures& g = *gestures_;
    closeEdit(false, false);
    g.edit = Gestures::Edit{s, bindings()->readout(s.parameter)};
    // Over the middle of the slider, as wide as it is.
    const host::StdFont& font = *runtime_.ambient().Font;
    const host::Rect control = placeOn(runtime_.desktop(), *s.control);
    const int h = host::textMetrics(font).height + 6, w = std::max(control.width(), 40);
    const int top = control.top + (control.height() - h) / 2;
    g.editLook.place = keptWithin({control.left, top, control.left + w, top + h}, damage_.area());
    redraw(g.editLook);
}

bool Screen::editKey(const Input& in)
{
    if (in.modifiers & (mod::Control | mod::Alt)) return false;  // the host's shortcut
    Gestures::Edit& e = *gestures_->edit;
    switch (in.key) {
    case Key::Return: closeEdit(true, true); return true;
    case Key::Escape: closeEdit(false, false); return true;
    case Key::Tab:
        closeEdit(true, true);
        if (!gestures_->edit) moveFocus((in.modifiers & mod::Shift) != 0);
        return true;
    case Key::BackSpace:
        if (e.fresh)
            e.text.clear();
        else
            dropLast(e.text);
        break;
    case Key::Char:
    case Key::Space:
        if (in.text < 32 || in.text == 127 || in.text > 255) return true;
        if (e.fresh) e.text.clear();
        if (e.text.size() < MostTyped) appendLatin1(e.text, in.text);
        break;
    default: return true;  // the field's, doing nothing
    }
    e.fresh = e.refused = false;
    redraw(gestures_->editLook);
    return true;
}

void Screen::closeEdit(bool take, bool stayIfRefused)
{
    Gestures& g = *gestures_;
    if (!g.edit) return;
    // A field left as it was opened takes nothing.
    if (take && !g.edit->fresh) {
        const size_t index = g.edit->slider.parameter;
        const std::optional<double> v = typedValue(bindings()->parameters()[index], g.edit->text);
        if (!v && stayIfRefused) {
            g.edit->refused = true;
            redraw(g.editLook);
            return;
        }
        if (v) choose(index, *v);
    }
    damage_.add(g.editLook.place);
    g.edit.reset();
    g.editLook = {};
}

void Screen::hover(int x, int y)
{
    Gestures::Tip& t = gestures_->tip;
    const std::optional<Bindings::Slider> s = sliderUnder(x, y, false);
    host::UserControl* control = s ? s->control : nullptr;
    if (control != t.control) hideTooltip();
    if (!control || !gestures_->tipLook.place.empty()) return;
    // Resting: the delay runs from the last move.
    t.control = control;
    t.parameter = s->parameter;
    t.since = runtime_.desktop().clock();
    t.x = x;
    t.y = y;
}

std::string Screen::tooltipNow() const
{
    const Gestures::Tip& t = gestures_->tip;
    const FormParameter& p = bindings()->parameters()[t.parameter];
    return (p.name.empty() ? p.symbol : p.name) + ": " + bindings()->readout(t.parameter);
}

void Screen::showTooltip()
{
    Gestures& g = *gestures_;
    g.tip.text = tooltipNow();
    const host::StdFont& font = *runtime_.ambient().Font;
    const int w = host::textWidth(font, g.tip.text) + 8, h = host::textMetrics(font).height + 4;
    // Below the pointer, or above it where the form ends.
    const host::Rect area = damage_.area();
    int top = g.tip.y + 20;
    if (top + h > area.bottom) top = g.tip.y - h - 4;
    damage_.add(g.tipLook.place);
    g.tipLook.place = keptWithin({g.tip.x, top, g.tip.x + w, top + h}, area);
    redraw(g.tipLook);
}

void Screen::hideTooltip()
{
    Gestures& g = *gestures_;
    g.tip.control = nullptr;
    damage_.add(g.tipLook.place);
    g.tipLook = {};
}

// An overlay's look drawn again, and its place damaged.
void Screen::redraw(Overlay& o)
{
    using host::toPixel;
    const Gestures& g = *gestures_;
    const host::StdFont& font = *runtime_.ambient().Font;
    const int w = o.place.width(), h = o.place.height(), lineHeight = host::textMetrics(font).height;
    const host::Rect all{0, 0, w, h};
    if (&o == &g.tipLook) {
        // The tooltip: its face, a frame, the text.
        o.image.resize(w, h, toPixel(TipBack));
        o.image.clear(toPixel(TipBack));
        o.image.box(0, 0, w - 1, h - 1, toPixel(TipText), all);
        host::drawText(o.image, all, font, 4, (h - lineHeight) / 2, g.tip.text, toPixel(TipText));
    } else if (g.edit) {
        // The edit field: its face, a frame, the text with its end in view
        // (selected while fresh, red while refused), the caret after it.
        const Gestures::Edit& e = *g.edit;
        o.image.resize(w, h, toPixel(WindowBack));
        o.image.clear(toPixel(WindowBack));
        o.image.box(0, 0, w - 1, h - 1, toPixel(WindowFrame), all);
        const host::Rect inside{1, 1, w - 1, h - 1};
        const int width = host::textWidth(font, e.text), ty = (h - lineHeight) / 2;
        const int tx = std::min(4, w - 6 - width);
        if (e.fresh && width > 0)
            o.image.fill(tx, ty, tx + width - 1, ty + lineHeight - 1, toPixel(HighlightBack), inside);
        const host::OLE_COLOR text = e.fresh ? HighlightText : e.refused ? Refused : WindowText;
        host::drawText(o.image, inside, font, tx, ty, e.text, toPixel(text));
        if (!e.fresh) o.image.vline(tx + width + 1, ty, ty + lineHeight - 1, toPixel(WindowText), inside);
    }
    damage_.add(o.place);
}

void Screen::drawOverlays(const host::PixelView& target, const host::Rect& r) const
{
    for (const Overlay* o : {&gestures_->editLook, &gestures_->tipLook})
        if (!o->place.empty()) host::drawImage(target, o->image, o->place.left, o->place.top, r.intersected(o->place));
}

// ---- The program's own work -------------------------------------------------------------------

host::Connection Screen::waitOn(int fd) { return fds_.add(fd); }

std::vector<int> Screen::waitFds() const
{
    std::vector<int> out;
    fds_.forEach([&](int fd) { out.push_back(fd); });
    return out;
}

void Screen::idle(bool input)
{
    runtime_.updateWindows();
    idled(input);
    runtime_.updateWindows();
}

// ---- The message box --------------------------------------------------------------------------

int Screen::messageBox(std::string_view prompt, int style, std::string_view title)
{
    host::Desktop& desktop = runtime_.desktop();
    const host::HWND focus = desktop.focus() ? desktop.focus()->hWnd() : 0;
    MessageBox box(*runtime_.ambient().Font, prompt, style, title.empty() ? title_ : std::string(title), scale_);
    boxShown({std::string(prompt), box.title(), style});
    const bool outer = std::exchange(boxUp_, true);
    const bool ran = view_ && view_->runBox(box);
    boxUp_ = outer;
    boxClosed();
    // The focus goes back to the control that had it.
    if (host::UserControl* had = desktop.window(focus); had && desktop.focus() != had) runtime_.setFocus(had);
    if (ran) return box.answer() > 0 ? box.answer() : box.fallback();
    warned("cannot show the message box \"" + std::string(prompt) + "\": answered OK");
    return 1;
}

}  // namespace form
