/*
 * Turns a form description, or a single class, into live controls on a runtime, then shows, draws,
 * feeds and saves them. The order of `instances_` is the stacking order: drawing goes forwards
 * through it and hit testing backwards. Places are kept both in twips, for saving, and in pixels,
 * for drawing and pointer input. Instances are added in the constructors alone, so the pointer
 * kept in `pressed_` stays valid between calls.
 */
#include "app/Form.h"

#include "app/Bindings.h"
#include "host/Desktop.h"
#include "host/Error.h"

namespace app {

using host::UserControl;

// ---- The running form -----------------------------------------------------------------

namespace {
// Dividing by a double keeps the fraction for the rounding; an integer division would drop it.
int toPixels(int twips) { return static_cast<int>(host::roundHalfEven(twips / double(host::TwipsPerPixel))); }

// The top-level window of a window's tree.
const UserControl& topOf(const UserControl& w)
{
    const UserControl* c = &w;
    while (c->container()) c = c->container();
    return *c;
}
}  // namespace

Form::Form(host::Runtime& runtime, const FormDescription& d, std::string_view file, std::string_view prefix)
    : runtime_(runtime), title_(d.title), backColor_(d.backColor), width_(d.width), height_(d.height)
{
    // Kept so that a refused form can put the old font back. When all controls are made, the
    // form's font stays ambient, and save reads it from there.
    const host::FontRef ambient = runtime.ambient().Font;
    if (d.font) runtime.ambient().Font = d.font->clone();
    instances_.reserve(d.controls.size());
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const FormControl& fc = d.controls[i];
        try {
            std::unique_ptr<UserControl> c =
                runtime.create(*fc.cls, std::string(prefix) + fc.name, fc.width, fc.height);
            // The description is const, so the control reads from a copy of its set.
            host::PropertyBag bag = fc.properties;
            runtime.readProperties(*c, bag);
            runtime.resize(*c, fc.width, fc.height);
            instances_.push_back({fc.name, std::move(c), fc.left, fc.top, toPixels(fc.left), toPixels(fc.top)});
        } catch (const host::Error& e) {
            // The controls already made go before the font is restored, so none of them is left on
            // the runtime under another form's font.
            instances_.clear();
            runtime.ambient().Font = ambient;
            throw FormError(std::string(file) + ": " + controlPlace(i, fc.name) + ": " +
                   std::string(fc.cls->progId) + " refuses its properties: error " + std::to_string(e.number()) +
                       " " + e.what());
        }
    }
    // Made last, since the bindings are handed this form and need its controls in place.
    if (!d.parameters.empty()) bindings_ = std::make_unique<Bindings>(*this, d);
}

Form::Form(host::Runtime& runtime, const host::ClassInfo& cls) : runtime_(runtime)
{
    std::string name = std::string(cls.name) + "1";
    std::unique_ptr<UserControl> c = runtime.create(cls, name, 0, 0);
    runtime.initProperties(*c);
    // Created with a size of 0, the control has its own design size, and the form takes that size
    // so the image fits it exactly.
    width_ = int(c->Width());
    height_ = int(c->Height());
    runtime.resize(*c, width_, height_);
    instances_.push_back({std::move(name), std::move(c), 0, 0, 0, 0});
}

// Defined here because the header just declares Bindings, and deleting one needs the full type.
Form::~Form() = default;

int Form::widthPixels() const { return toPixels(width_); }
int Form::heightPixels() const { return toPixels(height_); }

UserControl* Form::find(std::string_view name) const
{
    for (const Instance& i : instances_)
        if (host::equalsIgnoringCase(i.name, name)) return i.control.get();
    return nullptr;
}

void Form::show()
{
    for (Instance& i : instances_) runtime_.showFirstTime(*i.control);
}

host::Bitmap Form::compose() const
{
    host::Bitmap out(widthPixels(), heightPixels(), host::toPixel(backColor_));
    for (const Instance& i : instances_) host::Desktop::composeInto(*i.control, out, i.x, i.y, out.bounds());
    return out;
}

Form::Instance* Form::instanceOf(const UserControl& w)
{
    // A window nested inside a control belongs to the instance at the top of its tree.
    const UserControl& top = topOf(w);
    for (Instance& i : instances_)
        if (i.control.get() == &top) return &i;
    return nullptr;
}

Form::Instance* Form::instanceAt(int x, int y)
{
    // Searched from the back because later instances are drawn over earlier ones.
    for (auto it = instances_.rbegin(); it != instances_.rend(); ++it)
        if (it->control->image().bounds().contains(x - it->x, y - it->y)) return &*it;
    return nullptr;
}

void Form::pointer(host::PointerAction action, int16_t button, int x, int y)
{
    // The desktop routes within one tree; the form picks the tree: the one
    // holding the capture, else the one a held button went down on, else the
    // one under the pointer.
    Instance* target = nullptr;
    // The capture may belong to a window outside this form; instanceOf then gives null and the
    // next choice applies.
    if (const UserControl* capture = runtime_.desktop().capture()) target = instanceOf(*capture);
    if (!target) target = pressed_;
    if (!target) target = instanceAt(x, y);
    if (action == host::PointerAction::Down) {
        buttons_ = int16_t(buttons_ | button);
        // The first press fixes the target until all buttons are up. Left then right makes 1 | 2 =
        // 3; releasing left leaves 2 and keeps `pressed_`, and releasing right gives 0 and clears
        // it.
        if (!pressed_) pressed_ = target;
    } else if (action == host::PointerAction::Up) {
        buttons_ = int16_t(buttons_ & ~button);
        if (buttons_ == 0) pressed_ = nullptr;
    }
    // `target` was chosen before the release cleared `pressed_`, so the last button-up still
    // reaches the control that was pressed.
    if (target) runtime_.desktop().pointer(*target->control, action, button, x - target->x, y - target->y);
}

FormDescription Form::save() const
{
    FormDescription d;
    d.title = title_;
    d.width = width_;
    d.height = height_;
    d.backColor = backColor_;
    d.font = runtime_.ambient().Font;
    for (const Instance& i : instances_) {
        // The place comes from the stored twips, not the rounded pixels, so saving does not shift
        // a control; the size is the control's present one.
        FormControl c{i.name, &i.control->classInfo(), i.left, i.top, int(i.control->Width()), int(i.control->Height()),
                      {}};
        runtime_.writeProperties(*i.control, c.properties);
        d.controls.push_back(std::move(c));
    }
    if (bindings_) bindings_->saveInto(d);
    return d;
}

}  // namespace app
