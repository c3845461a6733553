/*
 * Puts the public screen API on top of a form::Screen, which the constructor makes and Impl owns.
 * What the user does travels from the core's signals, through the connections held in Impl, out to
 * valueSet, gesture and warned; values from the host go the other way, through set() into the
 * core's bindings. The first present() or input() shows the screen in pixels, and after that
 * setScale() throws. The constructor and set() turn the core's errors into tovra::Error, so
 * callers need not know the core's types.
 */
#include "tovractl/Screen.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "form/Bindings.h"
#include "form/Scale.h"
#include "host/value/Error.h"
#include "tovractl/Core.h"
#include "tovractl/ScreenImpl.h"

namespace tovra {

// The API's input is the core's (form/View.h), field by field: the same
// kinds, keys and bits, each in its place (the public header cannot bring the
// core's, so it says them again; this is where the two are held together).
namespace {
// The two halves of a pair are different enum types, so they are compared as numbers. Only the
// pairs listed are checked: a key or kind added to both enums needs its own pair below.
template <class... Pairs> constexpr bool same(Pairs... pairs)
{
    return ((uint8_t(pairs.first) == uint8_t(pairs.second)) && ...);
}
}  // namespace
static_assert(MaxScale == form::MaxScale);
static_assert(same(std::pair{Key::Char, form::Key::Char}, std::pair{Key::Tab, form::Key::Tab},
                   std::pair{Key::Return, form::Key::Return}, std::pair{Key::Escape, form::Key::Escape},
                   std::pair{Key::BackSpace, form::Key::BackSpace}, std::pair{Key::Space, form::Key::Space},
                   std::pair{Key::Left, form::Key::Left}, std::pair{Key::Right, form::Key::Right},
                   std::pair{Key::Up, form::Key::Up}, std::pair{Key::Down, form::Key::Down},
                   std::pair{Key::PageUp, form::Key::PageUp}, std::pair{Key::PageDown, form::Key::PageDown},
                   std::pair{Key::Home, form::Key::Home}, std::pair{Key::End, form::Key::End}));
static_assert(same(
    std::pair{Input::Kind::Press, form::Input::Kind::Press},
    std::pair{Input::Kind::Release, form::Input::Kind::Release}, std::pair{Input::Kind::Move, form::Input::Kind::Move},
    std::pair{Input::Kind::Leave, form::Input::Kind::Leave}, std::pair{Input::Kind::Wheel, form::Input::Kind::Wheel},
    std::pair{Input::Kind::Key, form::Input::Kind::Key}, std::pair{Input::Kind::Lost, form::Input::Kind::Lost}));
static_assert(mod::Shift == form::mod::Shift && mod::Control == form::mod::Control && mod::Alt == form::mod::Alt);
static_assert(sizeof(Input) == sizeof(form::Input), "a field of the core's input that the API's lacks");
static_assert(DefaultSampleRate == form::DefaultSampleRate);

form::Screen& core::of(Screen& screen) { return *screen.impl_->core; }

// Refills the vector that parameters() hands out by reference: the vector stays the same, but
// references to its elements do not survive. Without bindings it ends up empty.
void Screen::Impl::refreshParameters()
{
    parameters.clear();
    if (const form::Bindings* b = core->bindings())
        for (const form::FormParameter& p : b->parameters()) parameters.push_back(core::parameterOf(p));
}

void Screen::Impl::inPixels()
{
    // Also returns for a screen shown in a window, which then keeps its window and scale.
    if (shown != Shown::No) return;
    core->chooseScale(nullptr, "");
    core->show();
    // Set last, so that if show() throws, the screen still counts as not shown and the next call
    // tries again.
    shown = Shown::Pixels;
}

Screen::Screen(const Form& f) : impl_(std::make_unique<Impl>())
{
    try {
        impl_->core = std::make_unique<form::Screen>(f.description(), f.name());
    } catch (const form::FormError& e) {
        throw core::formError(e, f.name());
    } catch (const host::Error& e) {
        throw Error(f.name() + ": error " + std::to_string(e.number()) + " " + e.what());
    }
    form::Screen& s = *impl_->core;
    // The lambdas hold this, which stays valid because a Screen can be neither copied nor moved.
    impl_->connections.push_back(s.warned.connect([this](const std::string& m) { warned(m); }));
    if (form::Bindings* b = s.bindings()) {
        impl_->connections.push_back(b->changed.connect([this](size_t i, double v) { valueSet(i, v); }));
        impl_->connections.push_back(b->touch.connect([this](size_t i, bool begins) { gesture(i, begins); }));
    }
    impl_->refreshParameters();
}

Screen::~Screen()
{
    // A gesture under way ends with the screen (a plugin UI cleaned up
    // during a drag), while its subscribers are there to hear it; a window
    // ends its own as it goes.
    if (impl_->shown != Impl::Shown::Pixels) return;
    // A destructor must not let an exception out: the program would be terminated.
    try {
        impl_->core->input(form::Input::lost());
    } catch (const std::exception&) {  // a control's error in the release: nothing more to tell
    }
}

const std::string& Screen::title() const { return impl_->core->title(); }

// ---- Parameters -----------------------------------------------------------------------

const std::vector<Parameter>& Screen::parameters() const { return impl_->parameters; }

std::optional<size_t> Screen::find(std::string_view symbol) const
{
    const form::Bindings* b = impl_->core->bindings();
    return b ? b->find(symbol) : std::nullopt;
}

double Screen::value(size_t parameter) const
{
    const form::Bindings* b = impl_->core->bindings();
    // An index out of range and a form without bindings both give 0, which can also be a real
    // value; find() tells whether a symbol exists.
    return b && parameter < b->parameters().size() ? b->value(parameter) : 0;
}

std::string Screen::readout(size_t parameter) const
{
    const form::Bindings* b = impl_->core->bindings();
    return b && parameter < b->parameters().size() ? b->readout(parameter) : std::string();
}

bool Screen::set(size_t parameter, double value)
{
    form::Bindings* b = impl_->core->bindings();
    if (!b) return false;
    try {
        // The index is not checked here; the bindings' own answer decides. When they refuse, the
        // windows are left as they are.
        if (!b->set(parameter, value)) return false;
        impl_->core->runtime().updateWindows();
    } catch (const host::Error& e) {
        throw Error("error " + std::to_string(e.number()) + " " + e.what());
    }
    return true;
}

bool Screen::set(std::string_view symbol, double value)
{
    const std::optional<size_t> i = find(symbol);
    // Tests whether an index was found, not its value, so the first parameter, index 0, is set
    // like the others.
    return i && set(*i, value);
}

bool Screen::setSampleRate(double hz)
{
    form::Bindings* b = impl_->core->bindings();
    // Checked before the bindings, so an unusable rate gives false even for a form that has none.
    if (!form::usableSampleRate(hz)) return false;
    if (!b) return true;
    if (!b->setSampleRate(hz)) return false;
    impl_->core->runtime().updateWindows();
    // Ranges given in fractions of the rate have moved: a maximum of 0.5 is 24000 Hz at 48000 and
    // 48000 Hz at 96000.
    impl_->refreshParameters();
    return true;
}

UserControl* Screen::control(std::string_view name) const { return impl_->core->form().find(name); }

// ---- The frame ------------------------------------------------------------------------

void Screen::setScale(double factor)
{
    if (impl_->shown != Impl::Shown::No) throw Error(title() + ": the scale is chosen before the screen is shown");
    // Kept here as well as in the core, because width() and height() work from it until the screen
    // is shown.
    impl_->asked = factor;
    impl_->core->askScale(factor);
}

int Screen::scale() const { return impl_->core->scale(); }

// Before the first showing, at the scale asked for.
int Screen::width() const
{
    const Impl& m = *impl_;
    // Asking for the size does not show the screen, so setScale() may still follow. With a scale
    // of 2 asked for, a form 340 pixels wide gives 680.
    return m.shown == Impl::Shown::No ? m.core->form().widthPixels() * form::desktopScale(m.asked, nullptr, "")
                                      : m.core->width();
}

int Screen::height() const
{
    const Impl& m = *impl_;
    return m.shown == Impl::Shown::No ? m.core->form().heightPixels() * form::desktopScale(m.asked, nullptr, "")
                                      : m.core->height();
}

// ---- In pixels of your own ------------------------------------------------------------------

bool Screen::changed() const { return impl_->core->changed(); }

const std::vector<Rect>& Screen::present(const Frame& frame, bool all)
{
    Impl& m = *impl_;
    // Comes before the frame is checked, since the size to check against is settled by showing. A
    // refused frame therefore still leaves the screen shown.
    m.inPixels();
    form::Screen& s = *m.core;
    if (!frame.pixels || frame.width < s.width() || frame.height < s.height() || frame.stride < frame.width)
        throw Error(title() + ": a frame of " + std::to_string(frame.width) + "x" + std::to_string(frame.height) +
                    " pixels (" + std::to_string(frame.stride) + " a row) cannot hold the screen's " +
                    std::to_string(s.width()) + "x" + std::to_string(s.height()));
    // A larger frame is allowed: the core gets the screen's own size with the caller's stride, so
    // rows are stepped correctly and the rest of the frame is not part of the picture.
    s.present({frame.pixels, frame.stride, s.width(), s.height()}, all, m.pushed);
    m.drawn.clear();
    for (const host::Rect& r : m.pushed) m.drawn.push_back({r.left, r.top, r.right, r.bottom});
    return m.drawn;
}

bool Screen::input(const Input& in)
{
    impl_->inPixels();
    // Kinds and keys are cast by number, which the assertions at the top make valid. The fields
    // are filled by position, so their order must follow the core's Input.
    const form::Input core{form::Input::Kind(in.kind), in.button, in.x, in.y, in.modifiers, in.steps,
                           form::Key(in.key),          in.text};
    const bool used = impl_->core->input(core);
    // Runs after the answer is taken, so the result speaks for this input alone.
    impl_->core->idle(true);
    return used;
}

void Screen::advance(int ms) { impl_->core->advance(ms); }

}  // namespace tovra
