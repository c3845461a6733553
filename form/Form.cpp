/*
 * Builds controls from a FormDescription on a runtime, lets them be shown, drawn, clicked and
 * paged, and describes them again in save. The constructor checks the pixel budget first, then
 * sets the ambient font, creates and restores the instances one after another, and last makes the
 * bindings and pages, which need the instances in place. The instances_ list is the shared state:
 * its order is the drawing order, and showPage, composeInto, show and save walk it. A restore that
 * fails in a control's own code becomes a warning, its key found by replaying the restore on
 * scratch instances; other failures while the controls are made undo them.
 */
#include "form/Form.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "form/Bindings.h"
#include "form/ParameterMapping.h"
#include "form/PropertyJson.h"
#include "host/runtime/Desktop.h"
#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"

namespace form {

using host::UserControl;

// ---- The running form -----------------------------------------------------------------

using host::twipsToPixels;

// A picture that several keys hold counts once.
void checkSurfaces(const host::Runtime& runtime, const FormDescription& d, std::string_view file)
{
    const uint64_t limit = runtime.surfacePixelLimit();
    const std::string beyond = " pixels, beyond the limit of " + std::to_string(limit);
    const std::string surfaces = beyond + " for all surfaces at once";
    uint64_t total = runtime.surfacePixels() + host::Runtime::pixelsAt(d.width, d.height);
    if (total > limit)
        throw FormError(file, "",
                        "the form's area of " + std::to_string(twipsToPixels(d.width)) + "x" +
                            std::to_string(twipsToPixels(d.height)) + " pixels brings the surfaces to " +
                            std::to_string(total) + surfaces);
    // Pictures are told apart by address, so two picture objects with equal pixels count twice.
    std::unordered_set<const host::StdPicture*> counted;
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const FormControl& fc = d.controls[i];
        const uint64_t own = host::Runtime::pixelsOf(*fc.cls, fc.width, fc.height);
        // Surfaces are charged before pictures: with a limit of 1000, 900 so far, a control of 80
        // and a new picture of 30, the total passes at 980 and is refused at 1010, naming the
        // pictures.
        total += own;
        if (total > limit)
            throw FormError(file, controlPlace(i, fc.name),
                            "its surfaces of " + std::to_string(own) + " pixels bring the form's to " +
                                std::to_string(total) + surfaces);
        uint64_t pictures = 0;
        for (const auto& [key, value] : fc.properties.entries())
            if (value.type() == host::VarType::Picture && value.toPicture() &&
                counted.insert(value.toPicture().get()).second)
                pictures += value.toPicture()->pixels().size();
        total += pictures;
        if (total > limit)
            throw FormError(file, controlPlace(i, fc.name),
                            "its pictures of " + std::to_string(pictures) +
                                " pixels bring the form's surfaces and pictures to " + std::to_string(total) + beyond);
    }
}

namespace {

// A restore of a fresh instance of the control from `bag`, seen by no one:
// how many reads it made when it failed, nothing when it succeeded.
std::optional<size_t> failedRestore(host::Runtime& runtime, const FormControl& fc, const host::PropertyBag& bag)
{
    const host::Runtime::Quiet unobserved(runtime);
    const std::unique_ptr<UserControl> scratch = runtime.create(*fc.cls, "restore", fc.width, fc.height);
    host::PropertyBag copy = bag;
    try {
        runtime.readProperties(*scratch, copy);
    } catch (const host::Error&) {
        return copy.readCount();
    }
    return std::nullopt;
}

// The key a failed restore failed on. A control may read a key and apply it
// later, after reading others (a slider's Value waits for its Gran), so the
// last key read is not always the one: the stored key whose value, left out,
// lets a fresh instance restore past the point of failure is, taken from the
// last read back. Failing that, the last key read.
std::string failingKey(host::Runtime& runtime, const FormControl& fc, const host::PropertyBag& failed)
{
    const std::vector<std::string>& read = failed.storedKeysRead();
    std::vector<std::string> tried;
    // Suppose the keys read were A, then B, and the restore failed after the second read. B is
    // left out first; if the fresh instance still fails by the second read, A is left out instead,
    // and if that restore succeeds or gets as far as a third read, A is the key returned.
    for (auto it = read.rbegin(); it != read.rend(); ++it) {
        // A key read twice is tried once, since a second try would make another instance for the
        // same answer.
        if (std::find(tried.begin(), tried.end(), *it) != tried.end()) continue;
        tried.push_back(*it);
        std::optional<size_t> reads;
        try {
            reads = failedRestore(runtime, fc, failed.without(*it));
        } catch (const host::Error&) {
            break;  // no room for a fresh instance: the last key read it is
        }
        if (!reads || *reads > failed.readCount()) return *it;
    }
    return failed.lastKeyRead();
}

}  // namespace

Form::Form(host::Runtime& runtime, const FormDescription& d, std::string_view file, std::string_view prefix)
    : runtime_(runtime), title_(d.title), backColor_(d.backColor), width_(d.width), height_(d.height)
{
    checkSurfaces(runtime, d, file);
    const host::FontRef ambient = runtime.ambient().Font;
    // The clone keeps the runtime's font apart from the description's. The font is set before the
    // first control is created, so each one finds it as its ambient font.
    if (d.font) runtime.ambient().Font = d.font->clone();
    instances_.reserve(d.controls.size());
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const FormControl& fc = d.controls[i];
        try {
            std::unique_ptr<UserControl> c =
                runtime.create(*fc.cls, std::string(prefix) + fc.name, fc.width, fc.height);
            // Restoring works on a copy, which records the keys read; failingKey needs that
            // record, and the description stays as it was given.
            host::PropertyBag bag = fc.properties;
            try {
                runtime.readProperties(*c, bag);
            } catch (const host::StoredProperty::ConversionError&) {
                throw;
            } catch (const host::Error& e) {
                // The control's own code refused a value it was given: the
                // steps before stay done, as after any failing call.
                if (e.number() == host::err::TypeMismatch) throw;
                const std::string key = failingKey(runtime, fc, bag);
                warnings_.push_back(std::string(file) + ": " + controlPlace(i, fc.name) + ": " +
                                    (key.empty() ? "" : "key " + jsonString(key) + ": ") + "error " +
                                    std::to_string(e.number()) + " " + e.what());
            }
            // Reached after a warning too, so a half-restored control still gets its size and its
            // place in the list.
            runtime.resize(*c, fc.width, fc.height);
            instances_.push_back({fc.name, std::move(c), fc.left, fc.top, twipsToPixels(fc.left), twipsToPixels(fc.top),
                                  fc.page, pageOfAction(fc.action)});
        } catch (const host::Error& e) {
            // The instances go before the old font comes back, so none of them is left when the
            // ambient font changes under the runtime.
            instances_.clear();
            runtime.ambient().Font = ambient;
            throw FormError(file, controlPlace(i, fc.name),
                            std::string(fc.cls->progId) + " refuses its properties: error " +
                                std::to_string(e.number()) + " " + e.what());
        } catch (...) {
            // Out of memory: the container's font is its own again.
            instances_.clear();
            runtime.ambient().Font = ambient;
            throw;
        }
    }
    if (!d.parameters.empty()) bindings_ = std::make_unique<Bindings>(*this, d);
    makePages();
}

void Form::makePages()
{
    // Pages come from both sides: controls on pages 2 and 1 and a button for page 3 give 1, 2, 3,
    // and page 1 is shown. The binary search in showPage needs this sorted list.
    for (const Instance& i : instances_)
        for (const int n : {i.page, i.shows})
            if (n) pages_.push_back(n);
    std::sort(pages_.begin(), pages_.end());
    pages_.erase(std::unique(pages_.begin(), pages_.end()), pages_.end());
    if (pages_.empty()) return;
    const BindableClass& button = *bindableClass("Button1");  // Down, and the Click after a press
    // The handler holds this, which stays valid because a Form is neither copied nor moved and
    // owns the controls it connects to.
    for (Instance& i : instances_)
        if (i.shows) i.control->connect(button.changeEvent, [this, n = i.shows] { showPage(n); });
    showPage(pages_.front());
}

bool Form::showPage(int n)
{
    if (!std::binary_search(pages_.begin(), pages_.end(), n)) return false;
    page_ = n;
    const BindableClass& button = *bindableClass("Button1");
    for (Instance& i : instances_) {
        // Page 0 means a control without a page, which stays visible. With buttons for pages 1 and
        // 2, showPage(2) puts False into the first and True into the second.
        i.control->setHidden(i.page != 0 && i.page != n);
        if (i.shows)
            host::invoke(*i.control, *button.value, host::InvokeKind::Put,
                         host::Variant::Boolean(i.shows == n ? host::vbTrue : host::vbFalse));
    }
    return true;
}

Form::Form(host::Runtime& runtime, const host::ClassInfo& cls) : runtime_(runtime)
{
    std::string name = std::string(cls.name) + "1";
    std::unique_ptr<UserControl> c = runtime.createNew(cls, name);
    width_ = int(c->Width());
    height_ = int(c->Height());
    runtime.resize(*c, width_, height_);
    instances_.push_back({std::move(name), std::move(c), 0, 0, 0, 0});
}

Form::~Form() = default;

int Form::widthPixels() const { return twipsToPixels(width_); }
int Form::heightPixels() const { return twipsToPixels(height_); }

UserControl* Form::find(std::string_view name) const
{
    // The first match wins; parseForm refuses names that differ in case alone, so a parsed form
    // has one match at most.
    for (const Instance& i : instances_)
        if (host::equalsIgnoringCase(i.name, name)) return i.control.get();
    return nullptr;
}

void Form::show()
{
    for (Instance& i : instances_) {
        runtime_.desktop().place(i.control->hWnd(), i.x, i.y);
        runtime_.showFirstTime(*i.control);
    }
}

host::Bitmap Form::compose() const
{
    host::Bitmap out(widthPixels(), heightPixels());
    composeInto(host::PixelView::of(out), out.bounds());
    return out;
}

void Form::composeInto(const host::PixelView& target, const host::Rect& r) const
{
    // The back colour only where no opaque instance covers the form.
    const host::Rect area = r.intersected(target.bounds()).intersected({0, 0, widthPixels(), heightPixels()});
    if (area.empty()) return;
    // One opaque, visible instance must hold the whole area: for the area 10,10 to 30,30, one from
    // 0,0 to 100,50 does. Two that cover it together do not count, and the fill is then merely
    // drawn over.
    bool covered = false;
    for (const Instance& i : instances_) {
        const host::Bitmap& image = i.control->image();
        const host::Rect place{i.x, i.y, i.x + image.width(), i.y + image.height()};
        if (!i.control->hidden() && image.opaque() && place.intersected(area).width() == area.width() &&
            place.intersected(area).height() == area.height())
            covered = true;
    }
    if (!covered) host::fillRect(target, area, host::toPixel(backColor_));
    for (const Instance& i : instances_) host::composeWindow(target, *i.control, i.x, i.y, area);
}

void Form::pointer(host::PointerAction action, int16_t button, int x, int y)
{
    runtime_.desktop().pointer(action, button, x, y);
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
        // The place is taken from the stored twips, not from the pixels, so loading and saving
        // does not shift it by rounding; the size comes from the control, which may have changed
        // it.
        FormControl c{i.name, &i.control->classInfo(), i.left, i.top, int(i.control->Width()), int(i.control->Height()),
                      {}};
        runtime_.writeProperties(*i.control, c.properties);
        c.page = i.page;
        if (i.shows) c.action = pageAction(i.shows);
        d.controls.push_back(std::move(c));
    }
    if (bindings_) bindings_->saveInto(d);
    return d;
}

}  // namespace form
