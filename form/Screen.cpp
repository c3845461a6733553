#include "form/Screen.h"

#include <cstdlib>
#include <utility>

#include "form/Bindings.h"
#include "form/Libraries.h"
#include "form/MessageBox.h"
#include "form/ParameterMapping.h"
#include "form/Scale.h"
#include "host/com/Library.h"
#include "host/gfx/Picture.h"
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

// ---- Making it --------------------------------------------------------------------------------

// Hears what the controls tell their container.
class Screen::Watcher final : public host::Observer {
public:
    explicit Watcher(Screen& s) : s_(s) {}
    void propertyChanged(host::UserControl& c, std::string_view name) override { s_.propertyChanged(c, name); }

private:
    Screen& s_;
};

namespace {
std::string titleOf(const std::string& asked, const std::string& form)
{
    if (!asked.empty()) return asked;
    return form.empty() ? "TovraCtl" : form;
}
}  // namespace

Screen::Screen(const FormDescription& description, std::string_view file, std::string title)
    : form_(std::make_unique<Form>(runtime_, description, file)), title_(titleOf(title, form_->title())),
      damage_(runtime_)
{
    started();
}

Screen::Screen(const host::ClassInfo& cls, std::string title)
    : form_(std::make_unique<Form>(runtime_, cls)), title_(titleOf(title, form_->title())), damage_(runtime_)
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

void Screen::chooseScale(const std::string& resources) { chooseScale(std::getenv("GDK_SCALE"), resources); }

void Screen::chooseScale(const char* gdkScale, const std::string& resources)
{
    const int w = form_->widthPixels(), h = form_->heightPixels();
    const int wanted = desktopScale(asked_, gdkScale, resources);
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
    damage_.take(changed_);
    const int n = scale_, w = form_->widthPixels(), h = form_->heightPixels();
    const host::PixelView picture{picture_.data(), w, w, h};
    for (const host::Rect& r : changed_) {
        if (n == 1) {
            form_->composeInto(frame, r);
        } else {
            form_->composeInto(picture, r);
            host::enlarge(picture, r, n, frame);
        }
        pushed.push_back({r.left * n, r.top * n, r.right * n, r.bottom * n});
    }
}

long Screen::differences(const host::PixelView& frame)
{
    const host::Bitmap all = form_->compose();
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

bool Screen::key(const Input& in)
{
    constexpr uint8_t held = mod::Shift | mod::Control | mod::Alt;
    for (const ScreenKey& k : Keys)
        if (k.key == in.key && k.modifiers == (in.modifiers & held) && k.act(*this)) return true;
    // A key that types nothing a control takes (an arrow, Page Up) is not used.
    if (in.text == 0) return false;
    host::Desktop& desktop = runtime_.desktop();
    const host::UserControl* focus = desktop.focus();
    const bool taken = in.text == 9 || (focus && host::Desktop::acceptsInput(*focus));
    desktop.key(in.text, (in.modifiers & mod::Shift) != 0);
    return taken;
}

bool Screen::input(const Input& in)
{
    host::Desktop& desktop = runtime_.desktop();
    Bindings* b = bindings();
    try {
        switch (in.kind) {
        case Input::Kind::Press:
            // The first button down begins a gesture (the host's touch), the last one up ends it.
            if (desktop.buttons() == 0 && b) b->beginGesture();
            pointer(host::PointerAction::Down, in.button, in.x, in.y);
            return true;
        case Input::Kind::Release:
            pointer(host::PointerAction::Up, in.button, in.x, in.y);
            if (desktop.buttons() == 0 && b) b->endGesture();
            return true;
        case Input::Kind::Move: pointer(host::PointerAction::Move, 0, in.x, in.y); return true;
        case Input::Kind::Leave:
            // The pointer left with no button held: the control whose capture
            // waits for that move (a hover look) gets one, outside.
            if (desktop.buttons() == 0) form_->pointer(host::PointerAction::Move, 0, -1, -1);
            return true;
        case Input::Kind::Wheel: return false;  // no gesture of the screen's takes the wheel
        case Input::Kind::Key: return key(in);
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

void Screen::advance(int64_t ms)
{
    if (ms > 0) runtime_.desktop().advance(ms);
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
