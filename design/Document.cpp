/*
 * Holds a form under design as live controls that the host runtime creates in design mode, and
 * records edits as steps that can be undone. An edit begins a step, touches what it is about to
 * change so that the state before is kept, makes the change, and commits; commit takes the state
 * after and drops a step that changed nothing. Undo and redo pass a step to apply, which builds
 * controls anew from their stored property sets. The list of controls runs from back to front, and
 * hit testing, frames, ordering and drawing rely on that. An edit that finds another step pending,
 * such as a drag, leaves the form as it is.
 */
#include "design/Document.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "design/Members.h"
#include "form/Form.h"
#include "form/Frames.h"
#include "form/ParameterMapping.h"
#include "form/PropertyJson.h"
#include "host/runtime/Desktop.h"
#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"

namespace design {

using form::FormControl;
using host::Rect;
using host::UserControl;

namespace {

// Halves go to the even pixel: 2.5 pixels' worth of twips gives 2, and 3.5 gives 4.
int toPixels(int twips) { return int(host::roundHalfEven(twips / double(host::TwipsPerPixel))); }

// The same font object, or none on both sides, is equal at once; one font against none differs;
// two separate objects are compared by contents, so a clone equals its source.
bool sameFont(const host::FontRef& a, const host::FontRef& b)
{
    if (a == b) return true;
    return a && b && sameContents(*a, *b);
}

// Commit uses this to drop a header change that came to nothing. A field added to Header has to be
// compared here too, or an edit of it alone would stay in the form without an undo step.
bool sameHeader(const Header& a, const Header& b)
{
    return a.title == b.title && a.width == b.width && a.height == b.height && a.backColor == b.backColor &&
           sameFont(a.font, b.font);
}

// With both ends given, std::equal answers false for lists of different length instead of reading
// past the shorter one.
bool sameLabels(const std::vector<form::ParameterLabel>& a, const std::vector<form::ParameterLabel>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](const auto& x, const auto& y) { return x.value == y.value && x.label == y.label; });
}

// Compares field by field. A field left out here would let commit take an edit of that field alone
// for no change, and the edit would stay without a step to undo it.
bool sameParameter(const form::FormParameter& a, const form::FormParameter& b)
{
    return sameLabels(a.labels, b.labels) && sameLabels(a.points, b.points) && a.symbol == b.symbol &&
           a.name == b.name && a.minimum == b.minimum && a.maximum == b.maximum && a.defaultValue == b.defaultValue &&
           a.value == b.value && a.format == b.format && a.scale == b.scale && a.toggled == b.toggled &&
           a.integer == b.integer && a.logarithmic == b.logarithmic && a.output == b.output &&
           a.sampleRate == b.sampleRate;
}

bool sameParameters(const std::vector<form::FormParameter>& a, const std::vector<form::FormParameter>& b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), sameParameter);
}

// Two stored values the file writes alike; strings byte for byte, pictures
// pixel for pixel (without encoding either).
bool sameStored(const host::Variant& a, const host::Variant& b)
{
    if (a.type() != b.type()) return false;
    if (a.type() == host::VarType::String || a.type() == host::VarType::Picture) return sameValue(a, b);
    // Other types are compared by what the file would hold, so two values that differ in memory
    // but are written alike make no step.
    return form::valueToJson(a) == form::valueToJson(b);
}

// Entries are compared pairwise by position, so the same keys in another order count as different.
// That is enough for two sets written by the same control, and it is stricter than differingKeys,
// which looks each key up.
bool sameProperties(const host::PropertyBag& a, const host::PropertyBag& b)
{
    const auto& x = a.entries();
    const auto& y = b.entries();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (x[i].first != y[i].first || !sameStored(x[i].second, y[i].second)) return false;
    return true;
}

// ---- What a step keeps ------------------------------------------------------------------

// The keys of `before` and `after` whose values differ or that one side lacks,
// in the order of `before`, then of `after`.
std::vector<std::string> differingKeys(const host::PropertyBag& before, const host::PropertyBag& after)
{
    std::vector<std::string> keys;
    for (const auto& [key, value] : before.entries())
        if (const host::Variant* other = after.find(key); !other || !sameStored(value, *other)) keys.push_back(key);
    // Keys on both sides were decided by the first loop, so only those that `before` lacks are
    // added here. From {A=1, B=2} to {A=1, C=3} the result is B, then C.
    for (const auto& [key, value] : after.entries())
        if (!before.find(key)) keys.push_back(key);
    return keys;
}

// The entries of `bag` under `keys`.
host::PropertyBag only(const host::PropertyBag& bag, const std::vector<std::string>& keys)
{
    host::PropertyBag out;
    // A key the bag lacks is passed over without an entry. Merged relies on this: a listed key
    // missing from the side's entries means that the side did not have it.
    for (const std::string& key : keys)
        if (const host::Variant* v = bag.find(key)) out.set(key, *v);
    return out;
}

// `current` with the entries under `keys` as `side` has them: the set a
// partial change stands for.
host::PropertyBag merged(const host::PropertyBag& current, const std::vector<std::string>& keys,
                         const host::PropertyBag& side)
{
    // With current {A=1, B=2, C=3}, keys B and D and a side of {D=4}, the result is {A=1, C=3,
    // D=4}: A and C are not listed and stay, B is listed but absent from the side and goes, and D
    // is new and comes last.
    const host::PropertyBag changed = only(side, keys);
    host::PropertyBag listed;  // the keys as a set, matched without regard to case
    for (const std::string& key : keys) listed.set(key, host::Variant());
    host::PropertyBag out;
    for (const auto& [key, value] : current.entries()) {
        if (!listed.find(key))
            out.set(key, value);
        else if (const host::Variant* v = changed.find(key))
            out.set(key, *v);
    }
    // Keys the current set does not have go to the end, so the order of entries may differ from
    // the one the control first wrote.
    for (const auto& [key, value] : changed.entries())
        if (!out.find(key)) out.set(key, value);
    return out;
}

// An estimate for the undo bound, not an exact count: a picture counts four bytes a pixel, a
// string its length, and numbers and the like a flat 16.
size_t bytesOf(const host::Variant& v)
{
    switch (v.type()) {
    case host::VarType::String: return v.toString().size();
    case host::VarType::Picture: return v.toPicture() ? v.toPicture()->pixels().size() * 4 : 0;
    case host::VarType::Font: return v.toFont() ? 64 + v.toFont()->Name().size() : 0;
    default: return 16;
    }
}

// A control absent on one side of a step, because the step made or deleted it, costs nothing
// there. Each property adds a flat 48 bytes to its key and value.
size_t bytesOf(const std::optional<FormControl>& c)
{
    if (!c) return 0;
    size_t n = sizeof(FormControl) + c->name.size() + c->parameter.size() + c->action.size();
    for (const auto& [key, value] : c->properties.entries()) n += 48 + key.size() + bytesOf(value);
    return n;
}

// No list at all means that the step did not touch the parameters, and it costs nothing; an empty
// list costs nothing either.
size_t bytesOf(const std::optional<std::vector<form::FormParameter>>& ps)
{
    if (!ps) return 0;
    size_t n = 0;
    for (const form::FormParameter& p : *ps) {
        n += sizeof p + p.symbol.size() + p.name.size() + p.format.size();
        for (const form::ParameterLabel& l : p.labels) n += sizeof l + l.label.size();
    }
    return n;
}

// Two absent sides are equal, so a control that was neither there before the step nor after it
// leaves no change behind. An absent and a present side always differ, which keeps creations and
// deletions.
bool sameControl(const std::optional<FormControl>& a, const std::optional<FormControl>& b)
{
    if (!a || !b) return !a && !b;
    return a->name == b->name && a->cls == b->cls && a->left == b->left && a->top == b->top && a->width == b->width &&
           a->height == b->height && a->parameter == b->parameter && a->action == b->action && a->page == b->page &&
           sameProperties(a->properties, b->properties);
}

// A number of the control's, by the name of a Single or Double property, or
// nothing when it has none.
std::optional<double> numberOf(const UserControl& c, std::string_view name)
{
    // Methods are left out because reading one through invoke would run it. The class's declared
    // type decides, not the value held, so an integer property gives nothing.
    const host::MemberInfo* m = host::findMember(c.classInfo(), name);
    if (!m || m->kind == host::MemberKind::Method ||
        (m->type != host::VarType::Single && m->type != host::VarType::Double))
        return std::nullopt;
    // Invoke takes a control it may change, hence the cast; only the property's Get is asked for
    // here.
    return host::invoke(const_cast<UserControl&>(c), m->id, host::InvokeKind::Get).toDouble();
}

// Why the control, just given `member`, could not be used, or empty: a
// number that is not finite; a grid (Gran, steps per unit) not above 0, or
// one on which the range's ends pass what the slider's snap can count
// (2147483647 steps from 0).
std::string unusable(const UserControl& c, std::string_view member)
{
    const std::optional<double> v = numberOf(c, member);
    if (!v) return "";
    // The spelling from the class's member table, so that the comparisons with Gran, Min and Max
    // below do not depend on how the caller wrote the name.
    const std::string name(host::findMember(c.classInfo(), member)->name);
    // Comes before the grid checks, so those never work with an infinite or undefined value of the
    // member just set.
    if (!std::isfinite(*v)) return name + " must be a finite number, not " + host::shortestText(*v);
    const std::optional<double> gran = numberOf(c, "Gran");
    // A class without Gran has no grid to check, and a number other than these three does not
    // affect it.
    if (!gran || (name != "Gran" && name != "Min" && name != "Max")) return "";
    if (name == "Gran" && !(*gran > 0))
        return "Gran must be above 0 (the steps per unit of the value's grid), not " + host::shortestText(*gran);
    // Both ends are checked whichever of the three was set, since a new Gran changes the step
    // count of both. A Max of 3000000000 with Gran 1 is 3000000000 steps and is refused; with Gran
    // 0.5 it is 1500000000 steps and passes.
    for (const char* end : {"Min", "Max"}) {
        const std::optional<double> e = numberOf(c, end);
        // The end that was not edited may hold a value that is not finite, and with Min or Max
        // edited the grid may not be above 0; such a pair is passed over, since the product would
        // mean nothing.
        if (e && std::isfinite(*e) && *gran > 0 && std::abs(*e * *gran) > 2147483647.0)
            return std::string(end) + " " + host::shortestText(*e) + " on a grid of " + host::shortestText(*gran) +
                   " steps per unit is more steps from 0 than a slider can count (2147483647)";
    }
    return "";
}

// Goes through the child windows at every depth, so a control built of others is repainted whole
// after a resize.
void repaintTree(host::Runtime& runtime, UserControl& w)
{
    runtime.repaint(w);
    for (UserControl* child : w.windows()) repaintTree(runtime, *child);
}

// Lets a band be drawn in any direction: from (300, 200) to (100, 50) gives left 100, top 50,
// right 300, bottom 200.
Rect normalized(int x0, int y0, int x1, int y1)
{
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

Rect rectOf(const Document::Item& i) { return {i.left, i.top, i.left + i.width(), i.top + i.height()}; }

// The grid's dots over `clip` of a background of colour `back`: one pixel a
// cell, a third of the way to black (to white on a dark background).
void dotGrid(host::Bitmap& image, const Rect& clip, uint32_t back)
{
    // Dots lie at multiples of the cell counted from the form's corner, not from the clip's, so a
    // part drawn again lines up with the dots around it. The clip must lie inside the image,
    // because the pixels are written straight into its rows.
    const int cell = Document::GridTwips / host::TwipsPerPixel;
    const unsigned r = (back >> 16) & 0xFF, g = (back >> 8) & 0xFF, b = back & 0xFF;
    // The weights 3, 6 and 1 add up to 10, so this asks whether the weighted brightness is below
    // 96 of 255. A grey of 95 gives 950, below 960, and is dark; a grey of 96 gives 960 and is
    // not.
    const bool dark = r * 3 + g * 6 + b < 10 * 96;
    // On white, 255 becomes 170; on black, 0 becomes 85.
    const auto toward = [dark](unsigned c) { return dark ? c + (255 - c) / 3 : c - c / 3; };
    const uint32_t dot = host::Opaque | toward(r) << 16 | toward(g) << 8 | toward(b);
    // Rounds up to the first multiple of the cell inside the clip: with a cell of 8 and a clip
    // from 10, (10 + 7) / 8 * 8 is 16.
    const int x0 = (clip.left + cell - 1) / cell * cell, y0 = (clip.top + cell - 1) / cell * cell;
    for (int y = y0; y < clip.bottom; y += cell) {
        uint32_t* row = image.row(y);
        for (int x = x0; x < clip.right; x += cell) row[x] = dot;
    }
}

// The snap of one axis: the shift that brings one of `moving` (edges and
// centre, after `shift`) onto the nearest of `fixed` within `reach`, or none.
std::optional<int> nearestEdge(const int (&moving)[3], int shift, const std::vector<int>& fixed, int reach, int& onto)
{
    // The result is added to `shift`, it does not replace it. With moving {100, 200, 300}, shift
    // 37, fixed {250} and reach 20, the centre stands at 237, so the result is 13 with `onto` 250,
    // and the caller moves by 50.
    std::optional<int> best;
    for (int m : moving)
        for (int f : fixed) {
            const int d = f - (m + shift);
            // The strict comparison keeps the first of two equally near lines. `onto` is written
            // only together with a result, so it means nothing when none is returned.
            if (std::abs(d) <= reach && (!best || std::abs(d) < std::abs(*best))) {
                best = d;
                onto = f;
            }
        }
    return best;
}

}  // namespace

// ---- Making the form ----------------------------------------------------------------

Document::Document()
{
    // Design mode is set before any control is created, since controls read the ambient settings
    // of their container.
    runtime_.ambient().UserMode = host::vbFalse;
    header_.font = runtime_.ambient().Font;
}

Document::Document(const form::FormDescription& form, std::string_view file)
{
    runtime_.ambient().UserMode = host::vbFalse;
    // The form whole, as show and render make it: one they refuse is not opened.
    form::checkSurfaces(runtime_, form, file);
    // The form's font has to be the ambient one before the loop makes the controls, which take it
    // as their default. The clone keeps the document's font apart from the description's.
    if (form.font) runtime_.ambient().Font = form.font->clone();
    header_ = {form.title, form.width, form.height, form.backColor, runtime_.ambient().Font};
    parameters_ = form.parameters;
    items_.reserve(form.controls.size());
    for (size_t i = 0; i < form.controls.size(); ++i) {
        const FormControl& fc = form.controls[i];
        try {
            // The description's order becomes the order from back to front, and each control gets
            // an id that stays with it when its position changes or it is made again.
            items_.push_back(make(nextId_++, fc));
        } catch (const host::Error& e) {
            items_.clear();
            // A control's refusal becomes a FormError that names the file, the control's place in
            // the list, its class and the error number, so the caller handles it like any other
            // unreadable form.
            throw form::FormError(std::string(file) + ": " + form::controlPlace(i, fc.name) + ": " +
                                  std::string(fc.cls->progId) + " refuses its properties: error " +
                                  std::to_string(e.number()) + " " + e.what());
        }
    }
}

Document::~Document() = default;

// Builds a control from its stored form; loading, undo, paste, rename and a change of font all
// come through here. The item returned is not yet in the list, so if a step throws, the form keeps
// what it had. The caller places the item and marks its area as damaged.
Document::Item Document::make(Id id, const FormControl& c)
{
    std::unique_ptr<UserControl> control = runtime_.create(*c.cls, c.name, c.width, c.height);
    // The set is copied because readProperties takes one it may change, while the caller's is
    // const.
    host::PropertyBag bag = c.properties;
    runtime_.readProperties(*control, bag);
    // Sized again after the properties are read, so that the recorded size holds whatever reading
    // them did to it.
    runtime_.resize(*control, c.width, c.height);
    showNew(*control);
    return {id, std::move(control), c.left, c.top, c.parameter, c.action, c.page};
}

// Matches by identity, not by name. A control still being made, or the second instance that shown
// draws, is not in the list and gives false with x and y left as they were.
bool Document::located(const UserControl& control, int& x, int& y) const
{
    for (const Item& i : items_)
        if (i.control.get() == &control) {
            x = toPixels(i.left), y = toPixels(i.top);
            return true;
        }
    return false;
}

void Document::showNew(UserControl& c) { runtime_.showFirstTime(c); }

// The pointer leads into the list itself: adding, deleting or reordering controls makes it stale,
// so keep the id across such calls and look it up again.
const Document::Item* Document::item(Id id) const
{
    for (const Item& i : items_)
        if (i.id == id) return &i;
    return nullptr;
}

Document::Item* Document::find(Id id) { return const_cast<Item*>(std::as_const(*this).item(id)); }

// Names match without regard to case, which is why freeName and rename treat "ok" and "OK" as the
// same name.
const Document::Item* Document::item(std::string_view name) const
{
    for (const Item& i : items_)
        if (host::equalsIgnoringCase(i.name(), name)) return &i;
    return nullptr;
}

int Document::indexOf(Id id) const
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].id == id) return int(i);
    return -1;
}

// The properties come from the live control, which writes them itself; the empty braces hold their
// place until then. The cast is needed because writeProperties is not const.
FormControl Document::stored(const Item& item) const
{
    FormControl c{item.name(),  &item.control->classInfo(),
                  item.left,    item.top,
                  item.width(), item.height(),
                  {},           item.parameter,
                  item.action,  item.page};
    const_cast<host::Runtime&>(runtime_).writeProperties(*item.control, c.properties);
    return c;
}

// An id without a control gives nothing, and that is how a step records that a control did not
// exist before it or no longer exists after it.
std::optional<FormControl> Document::snapshot(Id id) const
{
    const Item* i = item(id);
    if (!i) return std::nullopt;
    return stored(*i);
}

// Controls are written from back to front, so reading the text again restores which one covers
// which.
form::FormDescription Document::description() const
{
    form::FormDescription d;
    d.title = header_.title;
    d.width = header_.width;
    d.height = header_.height;
    d.backColor = header_.backColor;
    d.font = header_.font;
    d.parameters = parameters_;
    d.controls.reserve(items_.size());
    for (const Item& i : items_) d.controls.push_back(stored(i));
    return d;
}

std::string Document::text() const { return form::formText(description()); }

// ---- Selection ------------------------------------------------------------------------

bool Document::selected(Id id) const { return std::find(selection_.begin(), selection_.end(), id) != selection_.end(); }

// Without shift, pressing a control that is already selected leaves the whole selection, so that
// several can be dragged together; release narrows it later. A press on empty form clears the
// selection, unless shift is held.
void Document::click(Id id, bool shift)
{
    if (!item(id)) {
        if (!shift) selection_.clear();
        return;
    }
    if (shift) {
        // Shift toggles: a selected control leaves the selection, another joins at its end. The
        // order counts, since makeSameSize takes its size from the first.
        if (const auto it = std::find(selection_.begin(), selection_.end(), id); it != selection_.end())
            selection_.erase(it);
        else
            selection_.push_back(id);
    } else if (!selected(id)) {
        selection_ = {id};
    }
}

// The other half of click: with A, B and C selected, pressing B keeps all three, and releasing it
// leaves B alone.
void Document::release(Id id)
{
    if (selected(id) && selection_.size() > 1) selection_ = {id};
}

// Controls that the band touches join from back to front; they need not lie wholly inside. With
// shift the earlier selection stays and nothing is taken out of it. A band at x = 100 with no
// width touches a control from 100 to 200, but not one that ends at 100.
void Document::selectRect(int x0, int y0, int x1, int y1, bool shift)
{
    const Rect band = normalized(x0, y0, x1, y1);
    if (!shift) selection_.clear();
    for (const Item& i : items_) {
        const Rect r{i.left, i.top, i.left + i.width(), i.top + i.height()};
        // A band of no width still touches what it lies on.
        const bool touches = band.left < r.right && band.right >= r.left && band.top < r.bottom && band.bottom >= r.top;
        if (touches && !selected(i.id)) selection_.push_back(i.id);
    }
}

// Ids without a control and repeated ids are dropped, so a selection kept in a step can be put
// back whatever has become of its controls.
void Document::select(std::vector<Id> ids)
{
    selection_.clear();
    for (Id id : ids)
        if (item(id) && !selected(id)) selection_.push_back(id);
}

void Document::selectAll()
{
    selection_.clear();
    for (const Item& i : items_) selection_.push_back(i.id);
}

// Searches from the front, so of two overlapping controls the one drawn on top is hit. The right
// and bottom edges do not belong to a control: one 100 wide at 0 covers 0 to 99. 0 means none was
// hit.
Id Document::hit(int x, int y) const
{
    for (auto it = items_.rbegin(); it != items_.rend(); ++it)
        if (x >= it->left && x < it->left + it->width() && y >= it->top && y < it->top + it->height()) return it->id;
    return 0;
}

int Document::snapped(int twips) const
{
    if (!snap_) return twips;
    // Rounds to the nearest multiple, halves away from zero: on a grid of 120, 179 goes to 120,
    // 180 to 240 and -60 to -120.
    return int(std::lround(double(twips) / GridTwips)) * GridTwips;
}

void Document::setGridShown(bool on)
{
    // The dots are part of the image, so switching them redraws the whole form; setting the same
    // state again costs nothing.
    if (on != grid_) damageAll();
    grid_ = on;
}

// ---- Frames ---------------------------------------------------------------------------

std::vector<int> Document::holders() const
{
    // Gives, for each control, the position in the list of the frame that holds it; callers take a
    // negative value for none. It is worked out afresh from the places at each call, so it holds
    // only until something moves.
    std::vector<form::Placed> placed;
    placed.reserve(items_.size());
    for (const Item& i : items_)
        placed.push_back({i.left, i.top, i.width(), i.height(), form::isFrame(&i.control->classInfo())});
    return form::framesOf(placed);
}

std::vector<Id> Document::withContents(const std::vector<Id>& ids) const
{
    // Takes the controls asked for and all that lies in them, and returns them from back to front,
    // whatever order `ids` had.
    const std::vector<int> holder = holders();
    std::vector<Id> wanted = ids;
    std::sort(wanted.begin(), wanted.end());
    // A frame lies behind what it holds: one pass back to front finds every depth.
    std::vector<char> in(items_.size(), 0);
    std::vector<Id> out;
    for (size_t i = 0; i < items_.size(); ++i) {
        // With a frame at 0, a frame inside it at 1 and a button inside that at 2, asking for the
        // first marks 0 by its id, 1 through 0, and 2 through 1.
        in[i] =
            std::binary_search(wanted.begin(), wanted.end(), items_[i].id) || (holder[i] >= 0 && in[size_t(holder[i])]);
        if (in[i]) out.push_back(items_[i].id);
    }
    return out;
}

// In order from back to front, not in the order of selecting. The pointers go stale as soon as the
// list changes.
std::vector<const Document::Item*> Document::selectedItems() const
{
    std::vector<const Item*> out;
    for (const Item& i : items_)
        if (selected(i.id)) out.push_back(&i);
    return out;
}

// ---- Recording steps ---------------------------------------------------------------------

void Document::begin(std::string name, bool geometryOnly)
{
    // Replaces whatever step was pending, so callers test pending_ first. `geometryOnly` is the
    // caller's expectation that only places and sizes change; commit withdraws it if more did.
    pending_ = Step{};
    pending_->name = std::move(name);
    pending_->geometryOnly = geometryOnly;
    pending_->selectionBefore = selection_;
}

void Document::touch(Id id)
{
    // Only the first touch in a step counts: a later one would record a state that the step has
    // already changed. It must come before the change and needs a pending step.
    for (const Change& c : pending_->changes)
        if (c.id == id) return;
    // For an id that has no control yet the state before is empty, which makes undo delete the
    // control.
    pending_->changes.push_back({id, snapshot(id), std::nullopt});
}

void Document::touchOrder()
{
    // Like the other touches, keeps the first value only. Steps that add or delete controls need
    // it too, because apply puts a restored control at the end of the list.
    if (!pending_->orderBefore) pending_->orderBefore = order();
}

void Document::touchHeader()
{
    if (!pending_->headerBefore) pending_->headerBefore = header_;
}

void Document::touchParameters()
{
    if (!pending_->parametersBefore) pending_->parametersBefore = parameters_;
}

void Document::commit()
{
    Step s = std::move(*pending_);
    pending_.reset();
    // The state after is taken in one go at the end, so a drag of many moves becomes a single
    // change from first place to last.
    for (Change& c : s.changes) c.after = snapshot(c.id);
    // Controls that were touched but ended as they began fall out, as when a drag returns to its
    // start.
    std::erase_if(s.changes, [](const Change& c) { return sameControl(c.before, c.after); });
    // Apply takes a short way for geometry, setting only places and sizes. A control made,
    // deleted, renamed or rebound, or one whose stored properties changed with its size, needs the
    // full way.
    for (const Change& c : s.changes)
        if (!c.before || !c.after || !sameProperties(c.before->properties, c.after->properties) ||
            c.before->name != c.after->name || c.before->parameter != c.after->parameter ||
            c.before->action != c.after->action)
            s.geometryOnly = false;
    if (s.orderBefore) {
        s.orderAfter = order();
        if (*s.orderAfter == *s.orderBefore) s.orderBefore.reset(), s.orderAfter.reset();
    }
    if (s.headerBefore) {
        s.headerAfter = header_;
        if (sameHeader(*s.headerBefore, *s.headerAfter)) s.headerBefore.reset(), s.headerAfter.reset();
    }
    if (s.parametersBefore) {
        s.parametersAfter = parameters_;
        if (sameParameters(*s.parametersBefore, *s.parametersAfter))
            s.parametersBefore.reset(), s.parametersAfter.reset();
    }
    s.selectionAfter = selection_;
    // A step in which at most the selection changed is not kept, and since this returns before the
    // lists are touched, the steps waiting for redo survive.
    if (s.changes.empty() && !s.orderBefore && !s.headerBefore && !s.parametersBefore) return;  // nothing changed
    s.stateBefore = state_;
    // Each step gets a number never used before, so an equal number means equal contents. From
    // state 4 a step leads to 5; after undo the state is 4 again, and a different edit then leads
    // to 6, not 5.
    s.stateAfter = state_ = nextState_++;
    // What the step changed, and no more.
    s.bytes = sizeof s + s.name.size();
    for (Change& c : s.changes) {
        // A control present on both sides keeps only the properties that differ, so moving one
        // with a large picture does not store the picture. A control made or deleted keeps its
        // full set, since there is nothing to merge with.
        if (c.before && c.after) {
            c.keys = differingKeys(c.before->properties, c.after->properties);
            c.before->properties = only(c.before->properties, c.keys);
            c.after->properties = only(c.after->properties, c.keys);
            c.partial = true;
        }
        s.bytes += sizeof c + bytesOf(c.before) + bytesOf(c.after);
        for (const std::string& key : c.keys) s.bytes += sizeof key + key.size();
    }
    for (const auto* ids : {&s.orderBefore, &s.orderAfter})
        if (*ids) s.bytes += (*ids)->size() * sizeof(Id);
    for (const auto* h : {&s.headerBefore, &s.headerAfter})
        if (*h) s.bytes += sizeof(Header) + (*h)->title.size();
    s.bytes += bytesOf(s.parametersBefore) + bytesOf(s.parametersAfter);
    s.bytes += (s.selectionBefore.size() + s.selectionAfter.size()) * sizeof(Id);
    // A new step ends what could be redone. undoBytes_ counts both lists, so the bytes of the
    // dropped steps come off; undo and redo only move a step between the lists and leave the sum
    // alone.
    for (const Step& r : redo_) undoBytes_ -= r.bytes;
    redo_.clear();
    undoBytes_ += s.bytes;
    undo_.push_back(std::move(s));
    keepWithinBound();
}

void Document::keepWithinBound()
{
    size_t dropped = 0;
    // The oldest steps go first, and the newest stays even when it is larger than the limit by
    // itself, so the last edit can be undone.
    while (undoBytes_ > undoLimit_ && undo_.size() > 1) {
        undoBytes_ -= undo_.front().bytes;
        undo_.pop_front();
        ++dropped;
    }
    if (dropped == 0) return;
    // The limit is in bytes, and shifting by 20 divides by 1048576: 67108864 is shown as 64 MiB.
    undoNotice_ = "Undo keeps at most " + std::to_string(undoLimit_ >> 20) + " MiB of changes: the oldest " +
                  (dropped == 1 ? "step" : std::to_string(dropped) + " steps") + " can no longer be undone";
}

void Document::rollback()
{
    // Abandons the pending step by applying its states from before. The controls touched are made
    // again whole, and those the step created, which have no earlier state, are removed.
    Step s = std::move(*pending_);
    pending_.reset();
    // The short way for geometry would leave changed properties in place.
    s.geometryOnly = false;
    // Paste and setProperty, which roll back, move no existing control in the order and leave the
    // header alone. Paste adds at the end, so removing what it added brings back the old order.
    s.orderBefore.reset();
    s.headerBefore.reset();
    if (s.parametersBefore) parameters_ = *s.parametersBefore;
    s.parametersBefore.reset();
    // Apply sets state_ from the step, but a step that was never committed has no state numbers,
    // so the present one is saved around the call.
    const uint64_t state = state_;
    apply(s, false);
    state_ = state;
}

void Document::apply(const Step& s, bool forward)
{
    // The header goes first: a change of font makes every control again, and the controls made
    // further down must already find the right ambient font.
    if (s.headerBefore) setHeader(forward ? *s.headerAfter : *s.headerBefore);
    if (s.parametersBefore) {
        parameters_ = forward ? *s.parametersAfter : *s.parametersBefore;
        damageAll();  // bound controls show their parameters
    }
    for (const Change& c : s.changes) {
        const std::optional<FormControl>& target = forward ? c.after : c.before;
        Item* it = find(c.id);
        // The place a control leaves must be drawn again too, so it is marked before the control
        // is moved, replaced or erased.
        if (it) damage(*it);
        if (!target) {
            if (it) items_.erase(items_.begin() + (it - items_.data()));
            continue;
        }
        // Moving the existing control avoids making it again, and is enough because commit found
        // nothing but its bounds changed.
        if (it && s.geometryOnly) {
            setGeometry(*it, target->left, target->top, target->width, target->height);
            continue;
        }
        // A partial change is undone or redone on the control it was made to
        // (the history runs one way): its set as it stands, with the keys changed.
        FormControl whole = *target;
        if (c.partial && it) whole.properties = merged(stored(*it).properties, c.keys, target->properties);
        // The new control is complete before it takes the old one's place, so a failure in make
        // leaves the old one in the list.
        Item fresh = make(c.id, whole);
        damage(fresh);
        if (it)
            *it = std::move(fresh);
        else
            items_.push_back(std::move(fresh));
    }
    // Controls brought back were put at the end, and only now do they go to their proper depth.
    // The selection follows, because select drops ids that are not in the list.
    if (s.orderBefore) reorder(forward ? *s.orderAfter : *s.orderBefore);
    select(forward ? s.selectionAfter : s.selectionBefore);
    state_ = forward ? s.stateAfter : s.stateBefore;
}

std::string Document::undoName() const { return undo_.empty() ? "" : undo_.back().name; }
std::string Document::redoName() const { return redo_.empty() ? "" : redo_.back().name; }

void Document::undo()
{
    // Does nothing during a step being recorded, such as a drag, whose states from before assume
    // that the form stays as the step left it.
    if (undo_.empty() || pending_) return;
    Step s = std::move(undo_.back());
    undo_.pop_back();
    apply(s, false);
    redo_.push_back(std::move(s));
}

void Document::redo()
{
    if (redo_.empty() || pending_) return;
    Step s = std::move(redo_.back());
    redo_.pop_back();
    apply(s, true);
    undo_.push_back(std::move(s));
}

// ---- Placing, moving, resizing --------------------------------------------------------------

std::string Document::freeName(std::string_view wanted, std::string_view base) const
{
    // The wanted name is kept if it is well formed and free; otherwise numbers are tried from 1.
    // With Label1 and label2 taken, the base Label gives Label3.
    if (form::isName(wanted) && !item(wanted)) return std::string(wanted);
    for (int n = 1;; ++n) {
        std::string name = std::string(base) + std::to_string(n);
        if (!item(name)) return name;
    }
}

// Makes a new control in front of all others, selects it and returns its id, or 0 when a step is
// pending. A width or height of 0 asks for the class's own design size.
Id Document::place(const host::ClassInfo& cls, int left, int top, int width, int height)
{
    if (pending_) return 0;
    const Id id = nextId_++;
    begin("Place " + std::string(cls.name));
    touchOrder();
    // Touched before it exists, so the step records an absent control and undo removes the new
    // one.
    touch(id);
    try {
        std::unique_ptr<UserControl> c = runtime_.create(cls, freeName("", cls.name), width, height);
        runtime_.initProperties(*c);
        // The class's design size on the grid, unless a size was given.
        const auto side = [&](int given, double design) {
            // A given size is not snapped, only clamped. A design size is snapped and kept at one
            // cell or more: on a grid of 120, 50 would round to 0 and becomes 120.
            const int s = given ? given : std::max(snapped(int(design)), snap_ ? int(GridTwips) : 0);
            return std::clamp(s, int(MinSideTwips), form::MaxFormTwips);
        };
        const int w = side(width, c->Width()), h = side(height, c->Height());
        runtime_.resize(*c, w, h);
        showNew(*c);
        // On the form: a control larger than the form stays at its left or top edge.
        const int l = std::clamp(snapped(left), 0, std::max(0, header_.width - w));
        // Clamped after snapping, so a control pushed back from the edge may lie off the grid: on
        // a form 3000 high, a control 1010 high dropped at 2500 goes to 1990, and one 4000 high
        // goes to 0.
        const int t = std::clamp(snapped(top), 0, std::max(0, header_.height - h));
        items_.push_back({id, std::move(c), l, t});
    } catch (...) {
        // The control joins the list only as the last act of the block, so dropping the step is
        // enough and no rollback is needed.
        pending_.reset();
        throw;
    }
    damage(items_.back());
    // Selected before commit, which records the selection for redo.
    selection_ = {id};
    commit();
    return id;
}

// Changes the bounds of a live control without making it again. Both its old and its new area are
// marked, so the image loses the one and gains the other.
void Document::setGeometry(Item& item, int left, int top, int width, int height)
{
    damage(item);
    item.left = left;
    item.top = top;
    // A plain move keeps the control's painted surface and only composes it elsewhere; only a new
    // size needs resizing and painting.
    if (width != item.width() || height != item.height()) {
        runtime_.resize(*item.control, width, height);
        repaintTree(runtime_, *item.control);
        runtime_.updateWindows();
    }
    damage(item);
}

void Document::beginMove(Id grabbed)
{
    if (pending_ || selection_.empty()) return;
    // If the control grabbed is not part of the selection, the first one selected leads the
    // snapping instead.
    if (!selected(grabbed)) grabbed = selection_.front();
    begin("Move", true);
    Drag d{false, 0, grabbed, {}, {}};
    std::vector<Id> moving = withContents(selection_);
    for (Id id : moving) {
        touch(id);
        // The places at the start are kept, and each dragMove works from them. Its distances
        // therefore count from where the drag began, not from the previous call, and rounding does
        // not add up.
        d.start.push_back({id, rectOf(*item(id))});
    }
    std::sort(moving.begin(), moving.end());
    // Only what stays behind can be lined up with; anything that moves along, frame contents
    // included, would follow its own edges.
    for (const Item& i : items_)
        if (!std::binary_search(moving.begin(), moving.end(), i.id)) d.others.push_back(rectOf(i));
    d.others.push_back({0, 0, header_.width, header_.height});  // the form's edges and centre
    drag_ = std::move(d);
}

void Document::dragMove(int dx, int dy) { dragMoveBy(dx, dy, true); }

void Document::dragMoveBy(int dx, int dy, bool snapLines)
{
    if (!drag_ || drag_->resize) return;
    // The grabbed control's top left snaps; the selection moves with it and
    // stays on the form as a whole.
    int minLeft = form::MaxFormTwips, minTop = form::MaxFormTwips, maxRight = 0, maxBottom = 0;
    Rect grabbed{};
    for (const auto& [id, r] : drag_->start) {
        // The rectangle around everything that moves, which serves for the guide lines and for the
        // limits.
        minLeft = std::min(minLeft, r.left);
        minTop = std::min(minTop, r.top);
        maxRight = std::max(maxRight, r.right);
        maxBottom = std::max(maxBottom, r.bottom);
        if (id == drag_->grabbed) grabbed = r;
    }
    // The permitted range is widened to include 0, so a selection already past a limit is not
    // forced to jump, and clamp never gets a low bound above the high one. With limits -100 and
    // -50 the range becomes -100 to 0.
    const auto shift = [](int wanted, int lo, int hi) { return std::clamp(wanted, std::min(lo, 0), std::max(hi, 0)); };
    // No distance is no move: a click that selects a control off the grid
    // leaves it where it is.
    const bool still = dx == 0 && dy == 0;
    // On a grid of 120, a control at 130 dragged by 100 would reach 230, snaps to 240 and so moves
    // by 110. The others move by the same 110 and keep their distances.
    int sx = still ? 0 : snapped(grabbed.left + dx) - grabbed.left;
    int sy = still ? 0 : snapped(grabbed.top + dy) - grabbed.top;
    guides_.clear();
    if (!still && snapLines) {
        // An edge or centre of all that moves, near one of another's, goes onto it.
        const int xs[3] = {minLeft, (minLeft + maxRight) / 2, maxRight};
        const int ys[3] = {minTop, (minTop + maxBottom) / 2, maxBottom};
        std::vector<int> fx, fy;
        fx.reserve(drag_->others.size() * 3);
        fy.reserve(drag_->others.size() * 3);
        // Each resting control, and the form itself, offers three lines an axis: both edges and
        // the centre.
        for (const Rect& o : drag_->others) {
            fx.insert(fx.end(), {o.left, (o.left + o.right) / 2, o.right});
            fy.insert(fy.end(), {o.top, (o.top + o.bottom) / 2, o.bottom});
        }
        int ontoX = 0, ontoY = 0;
        // Measured from the pointer's own distance, not the one snapped to the grid, so a line
        // between two grid points can be reached. When one is found it overrides the grid on that
        // axis.
        const std::optional<int> gx = nearestEdge(xs, dx, fx, GuideTwips, ontoX);
        const std::optional<int> gy = nearestEdge(ys, dy, fy, GuideTwips, ontoY);
        if (gx) sx = dx + *gx;
        if (gy) sy = dy + *gy;
        // Each line runs along what moves and what it lines up with.
        const auto span = [&](bool vertical, int at) {
            int from = vertical ? minTop + sy : minLeft + sx, to = vertical ? maxBottom + sy : maxRight + sx;
            for (const Rect& o : drag_->others) {
                const bool on = vertical ? (o.left == at || o.right == at || (o.left + o.right) / 2 == at)
                                         : (o.top == at || o.bottom == at || (o.top + o.bottom) / 2 == at);
                if (!on) continue;
                from = std::min(from, vertical ? o.top : o.left);
                to = std::max(to, vertical ? o.bottom : o.right);
            }
            guides_.push_back({vertical, at, from, to});
        };
        // Called only after both sx and sy are settled, since a vertical line's length depends on
        // the vertical shift and a horizontal one's on the horizontal.
        if (gx) span(true, ontoX);
        if (gy) span(false, ontoY);
    }
    // The limits come last and overrule grid and guides. They are those of the largest possible
    // form, not of this form's present size.
    sx = still ? 0 : shift(sx, -minLeft, form::MaxFormTwips - maxRight);
    sy = still ? 0 : shift(sy, -minTop, form::MaxFormTwips - maxBottom);
    for (const auto& [id, r] : drag_->start)
        if (Item* i = find(id)) setGeometry(*i, r.left + sx, r.top + sy, r.width(), r.height());
}

void Document::endMove()
{
    if (!drag_ || drag_->resize) return;
    // Clearing the drag ends the moves; commit then compares places and keeps no step if all are
    // back where they began.
    drag_.reset();
    guides_.clear();
    commit();
}

void Document::nudge(int dx, int dy)
{
    if (pending_ || selection_.empty()) return;
    // Runs as a whole drag of its own, so each press of an arrow key is one step and frames take
    // along what they hold. Guides are off, or a small distance could be pulled onto a neighbour's
    // edge.
    beginMove(selection_.front());
    // Arrow keys move by the distance given, snapped or not.
    const bool snap = snap_;
    snap_ = false;
    dragMoveBy(dx, dy, false);
    snap_ = snap;
    endMove();
}

void Document::beginResize(Id id, int edges)
{
    const Item* i = item(id);
    // Resizes one control, whatever else is selected, and does not move what a frame holds.
    if (pending_ || !i || edges == 0) return;
    begin("Resize", true);
    touch(id);
    drag_ = Drag{true, edges, id, {{id, {i->left, i->top, i->left + i->width(), i->top + i->height()}}}, {}};
}

void Document::dragResize(int dx, int dy)
{
    if (!drag_ || !drag_->resize) return;
    // Starts from the original rectangle at each call, so the distances are totals since
    // beginResize.
    Rect r = drag_->start.front().second;
    const int e = drag_->edges;
    const int max = form::MaxFormTwips;
    // Only the dragged edge moves, and it stops MinSideTwips short of the opposite one: with left
    // 1000, right 2000 and dx 1500, left ends at 2000 - MinSideTwips. A corner moves two edges.
    if (e & EdgeLeft) r.left = std::clamp(snapped(r.left + dx), 0, r.right - MinSideTwips);
    if (e & EdgeRight) r.right = std::clamp(snapped(r.right + dx), r.left + MinSideTwips, max);
    if (e & EdgeTop) r.top = std::clamp(snapped(r.top + dy), 0, r.bottom - MinSideTwips);
    if (e & EdgeBottom) r.bottom = std::clamp(snapped(r.bottom + dy), r.top + MinSideTwips, max);
    if (Item* i = find(drag_->grabbed)) setGeometry(*i, r.left, r.top, r.width(), r.height());
}

void Document::endResize()
{
    if (!drag_ || !drag_->resize) return;
    drag_.reset();
    commit();
}

void Document::setBounds(Id id, int left, int top, int width, int height)
{
    Item* i = find(id);
    if (pending_ || !i) return;
    const int max = form::MaxFormTwips;
    // Typed numbers are refused, not clamped as in a drag. The checks come before begin, so a
    // refusal leaves no step pending.
    if (left < 0 || top < 0 || left > max || top > max)
        throw DesignError("a place must be from 0 to " + std::to_string(max) + " twips");
    if (width < MinSideTwips || height < MinSideTwips || width > max || height > max)
        throw DesignError("a size must be from " + std::to_string(MinSideTwips) + " to " + std::to_string(max) +
                          " twips");
    begin("Resize", true);
    touch(id);
    setGeometry(*i, left, top, width, height);
    commit();
}

// ---- Delete, clipboard, order ------------------------------------------------------------------

void Document::deleteSelection()
{
    if (pending_ || selection_.empty()) return;
    // Deleting a frame deletes what lies in it at any depth.
    std::vector<Id> gone = withContents(selection_);
    begin("Delete");
    touchOrder();
    // The full states are taken while the controls still live; undo makes them again from these.
    for (Id id : gone) touch(id);
    std::sort(gone.begin(), gone.end());
    std::erase_if(items_, [&](const Item& i) {
        if (!std::binary_search(gone.begin(), gone.end(), i.id)) return false;
        // Marked from inside the predicate, the last moment at which the control still has a
        // place.
        damage(i);
        return true;
    });
    selection_.clear();
    commit();
}

void Document::copy()
{
    // The clipboard holds stored descriptions, not live controls, so later edits or deletion of
    // the originals do not change what is pasted. Copying with nothing selected empties it.
    clipboard_.clear();
    for (Id id : withContents(selection_)) clipboard_.push_back(stored(*item(id)));
    pastes_ = 0;
}

void Document::paste()
{
    if (clipboard_.empty() || pending_) return;
    // Each paste of the same copy lands one grid step further, the first at one step and the
    // second at two, so the copies do not cover each other.
    ++pastes_;
    paste(clipboard_, pastes_ * GridTwips);
}

void Document::duplicate()
{
    if (selection_.empty() || pending_) return;
    // Leaves the clipboard and its paste count untouched.
    std::vector<FormControl> controls;
    for (Id id : withContents(selection_)) controls.push_back(stored(*item(id)));
    paste(controls, GridTwips);
}

// Adds all the controls or none: if one cannot be made, those already added are rolled back and
// the error goes on to the caller.
void Document::paste(const std::vector<FormControl>& controls, int offset)
{
    begin("Paste");
    touchOrder();
    std::vector<Id> pasted;
    try {
        for (FormControl c : controls) {
            const Id id = nextId_++;
            touch(id);
            // Each control is in the list before the next one is named, so two in one paste cannot
            // get the same name. A name that is free again, as after a deletion, is kept.
            c.name = freeName(c.name, c.cls->name);
            // The offset shrinks at the limit, so the right edge stays within the largest form.
            c.left = std::min(c.left + offset, form::MaxFormTwips - c.width);
            c.top = std::min(c.top + offset, form::MaxFormTwips - c.height);
            items_.push_back(make(id, c));
            damage(items_.back());
            pasted.push_back(id);
        }
    } catch (...) {
        rollback();
        throw;
    }
    selection_ = std::move(pasted);
    commit();
}

std::vector<Id> Document::order() const
{
    std::vector<Id> ids;
    ids.reserve(items_.size());
    for (const Item& i : items_) ids.push_back(i.id);
    return ids;
}

void Document::reorder(const std::vector<Id>& ids)
{
    std::vector<Item> out;
    out.reserve(items_.size());
    // Moves the items out in the order given; ids without a control are passed over. An item moved
    // from has an empty control pointer, and the next loop uses that to tell which remain.
    for (Id id : ids)
        if (Item* i = find(id)) out.push_back(std::move(*i));
    // Controls that `ids` does not mention are not lost: they follow in front, in their present
    // order.
    for (Item& i : items_)
        if (i.control) out.push_back(std::move(i));
    items_ = std::move(out);
    damageAll();
}

void Document::bringToFront()
{
    if (pending_ || selection_.empty()) return;
    // A frame goes with what it carries, which stays in front of it.
    std::vector<Id> moving = withContents(selection_);
    std::sort(moving.begin(), moving.end());
    const auto in = [&](const Item& i) { return std::binary_search(moving.begin(), moving.end(), i.id); };
    begin("Bring to front");
    touchOrder();
    // Stable, so both groups keep their inner order: from A, B, C, D with A and C moving comes B,
    // D, A, C.
    std::stable_partition(items_.begin(), items_.end(), [&](const Item& i) { return !in(i); });
    damageAll();
    commit();
}

void Document::sendToBack()
{
    if (pending_ || selection_.empty()) return;
    std::vector<Id> moving = withContents(selection_);
    std::sort(moving.begin(), moving.end());
    const auto in = [&](const Item& i) { return std::binary_search(moving.begin(), moving.end(), i.id); };
    begin("Send to back");
    touchOrder();
    // The same partition the other way round: the moving controls come first in the list and so
    // are drawn first. With C moving, A, B, C, D becomes C, A, B, D.
    std::stable_partition(items_.begin(), items_.end(), in);
    damageAll();
    commit();
}

// ---- Align, distribute, make same size -----------------------------------------------------

void Document::arrange(std::string name, const std::vector<std::pair<Id, Rect>>& targets)
{
    // The common end of align, distribute and makeSameSize: each target is a control's wanted
    // rectangle, and all changes form one step.
    if (pending_ || targets.empty()) return;
    // What each frame carries moves by the frame's own distance, unless it
    // is arranged itself; a frame's distance reaches what it holds at any depth.
    std::map<Id, std::pair<int, int>> by;  // id -> (dx, dy)
    for (const auto& [id, r] : targets)
        if (const Item* i = item(id)) by[id] = {r.left - i->left, r.top - i->top};
    const std::vector<int> holder = holders();
    std::vector<std::pair<int, int>> shift(items_.size(), {0, 0});
    std::vector<char> moved(items_.size(), 0);
    for (size_t k = 0; k < items_.size(); ++k) {
        // A control's own target wins over its frame's movement. Frames come earlier in the list
        // than what they hold, so the holder's shift is already settled here, even when it was
        // itself inherited.
        if (const auto it = by.find(items_[k].id); it != by.end()) {
            shift[k] = it->second;
            moved[k] = 1;
        } else if (holder[k] >= 0 && moved[size_t(holder[k])]) {
            shift[k] = shift[size_t(holder[k])];
            moved[k] = 1;
        }
    }
    begin(std::move(name), true);
    for (size_t k = 0; k < items_.size(); ++k) {
        if (!moved[k]) continue;
        Item& i = items_[k];
        touch(i.id);
        const auto target =
            std::find_if(targets.begin(), targets.end(), [&](const auto& t) { return t.first == i.id; });
        // A control carried along has no target: its rectangle gives only the new corner, the
        // zeros are not read, and its size stays as it is.
        const Rect r =
            target != targets.end() ? target->second : Rect{i.left + shift[k].first, i.top + shift[k].second, 0, 0};
        const int w =
            target != targets.end() ? std::clamp(r.width(), int(MinSideTwips), form::MaxFormTwips) : i.width();
        const int h =
            target != targets.end() ? std::clamp(r.height(), int(MinSideTwips), form::MaxFormTwips) : i.height();
        // Clamped with the size already fixed, so the whole control stays between 0 and the
        // largest form's edge.
        setGeometry(i, std::clamp(r.left, 0, form::MaxFormTwips - w), std::clamp(r.top, 0, form::MaxFormTwips - h), w,
                    h);
    }
    commit();
}

void Document::align(Align how)
{
    const std::vector<const Item*> sel = selectedItems();
    if (sel.size() < 2) return;
    // The rectangle around the whole selection is the reference, not one chosen control.
    Rect all = rectOf(*sel.front());
    for (const Item* i : sel) {
        const Rect r = rectOf(*i);
        all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
               std::max(all.bottom, r.bottom)};
    }
    std::vector<std::pair<Id, Rect>> targets;
    for (const Item* i : sel) {
        const int w = i->width(), h = i->height();
        int l = i->left, t = i->top;
        switch (how) {
        case Align::Lefts: l = all.left; break;
        // With the selection from 0 to 1000 and a control 301 wide, left is 500 - 150 = 350; the
        // halves are integers, so a centre can be one twip off.
        case Align::Centres: l = (all.left + all.right) / 2 - w / 2; break;
        case Align::Rights: l = all.right - w; break;
        case Align::Tops: t = all.top; break;
        case Align::Middles: t = (all.top + all.bottom) / 2 - h / 2; break;
        case Align::Bottoms: t = all.bottom - h; break;
        }
        targets.push_back({i->id, {l, t, l + w, t + h}});
    }
    // Indexed by the value of `how`, so the names must stand in the order of the enumeration
    // Align.
    static const char* names[] = {"Align lefts", "Align centres", "Align rights",
                                  "Align tops",  "Align middles", "Align bottoms"};
    arrange(names[int(how)], targets);
}

void Document::distribute(Axis axis)
{
    std::vector<const Item*> sel = selectedItems();
    // With fewer than three there is nothing between the outer two to spread.
    if (sel.size() < 3) return;
    const bool across = axis == Axis::Across;
    const auto start = [across](const Item* i) { return across ? i->left : i->top; };
    const auto length = [across](const Item* i) { return across ? i->width() : i->height(); };
    std::stable_sort(sel.begin(), sel.end(), [&](const Item* a, const Item* b) { return start(a) < start(b); });
    // The outermost by their far edges too: from the first start to the last end.
    const Item* last = *std::max_element(sel.begin(), sel.end(), [&](const Item* a, const Item* b) {
        return start(a) + length(a) < start(b) + length(b);
    });
    // The control that starts last need not end last. With 0 to 100, 10 to 500 and 200 to 300, the
    // second reaches furthest, so it changes places with the third and closes the row.
    if (last != sel.back()) std::swap(*std::find(sel.begin(), sel.end(), last), sel.back());
    int64_t lengths = 0;
    for (const Item* i : sel) lengths += length(i);
    const int64_t from = start(sel.front()), to = start(sel.back()) + length(sel.back());
    // Negative when the controls together are longer than the space, and they then overlap by
    // equal amounts.
    const double gap = double(to - from - lengths) / double(sel.size() - 1);
    std::vector<std::pair<Id, Rect>> targets;
    int64_t before = 0;
    for (size_t k = 0; k < sel.size(); ++k) {
        const Item* i = sel[k];
        // Rounds the sum of the gaps, not each gap, so the error does not grow. Three controls of
        // 100 between 0 and 401 have a gap of 50.5 and start at 0, 151 and 301; the last still
        // ends at 401.
        const int at = int(from + before + std::llround(gap * double(k)));
        before += length(i);
        const int l = across ? at : i->left, t = across ? i->top : at;
        targets.push_back({i->id, {l, t, l + i->width(), t + i->height()}});
    }
    arrange(across ? "Distribute across" : "Distribute down", targets);
}

void Document::makeSameSize(Sides sides)
{
    // The model is the control selected first, taken from selection_ because selectedItems goes by
    // depth. It is a target of its own size and so does not change.
    const Item* first = selection_.empty() ? nullptr : item(selection_.front());
    if (!first || selection_.size() < 2) return;
    std::vector<std::pair<Id, Rect>> targets;
    for (const Item* i : selectedItems()) {
        const int w = sides == Sides::Height ? i->width() : first->width();
        const int h = sides == Sides::Width ? i->height() : first->height();
        targets.push_back({i->id, {i->left, i->top, i->left + w, i->top + h}});
    }
    arrange("Make same size", targets);
}

void Document::moveInOrder(Id id, int index)
{
    const int from = indexOf(id);
    if (pending_ || from < 0) return;
    // The index is the position the control has afterwards: moving A to 2 in A, B, C, D gives B,
    // C, A, D. An index out of range goes to the nearer end, and an unchanged order leaves no
    // step.
    const int to = std::clamp(index, 0, int(items_.size()) - 1);
    begin("Order");
    touchOrder();
    Item moved = std::move(items_[size_t(from)]);
    items_.erase(items_.begin() + from);
    items_.insert(items_.begin() + to, std::move(moved));
    damageAll();
    commit();
}

// ---- Names and properties ------------------------------------------------------------------------

void Document::rename(Id id, const std::string& name)
{
    Item* i = find(id);
    if (pending_ || !i || name == i->name()) return;
    if (!form::isName(name))
        throw DesignError("\"" + name + "\" is not a name: a name is a letter or _, then letters, digits or _");
    // Finding the control itself is allowed, so "ok" can become "OK".
    if (const Item* other = item(name); other && other->id != id)
        throw DesignError("the name \"" + name + "\" is taken by another control (names match without regard to case)");
    begin("Rename");
    touch(id);
    // The runtime is given the name when a control is created, so the control is made again from
    // its stored set. Its id stays, which keeps the selection and the history valid.
    FormControl c = stored(*i);
    c.name = name;
    *i = make(id, c);
    damage(*i);
    commit();
}

void Document::put(Item& item, std::string_view member, const host::Variant& value)
{
    // Sets one member inside a step that the caller has begun. It throws when the value is
    // refused, at a point where the control may already be changed, so the caller must roll back.
    Item* i = &item;
    const Id id = i->id;
    const host::ClassInfo& cls = i->control->classInfo();
    const host::DISPID dispid = host::idOfName(cls, member);  // 438 when the class has no such member
    const host::MemberInfo* m = host::findMember(cls, dispid);
    const std::string name(m ? m->name : member);
    // Members that are set by reference need PutRef; the others take a plain Put.
    const host::InvokeKind kind =
        m && m->kind == host::MemberKind::GetPutRef ? host::InvokeKind::PutRef : host::InvokeKind::Put;
    touch(id);
    // A failing step ends the control's procedure with the steps before it
    // done; the stored set from before the call (the caller's rollback)
    // brings it back whole.
    host::invoke(*i->control, dispid, kind, value);
    // The control as a container will open it: made again from the set it
    // now stores. A value it takes but cannot read back would make a form
    // that no container opens, and is refused the same way; a value its
    // stored set does not keep is not kept here either.
    try {
        Item opened = make(id, stored(*i));
        damage(*i);
        *i = std::move(opened);
    } catch (const host::Error& e) {
        throw host::Error(e.number(), std::string(cls.name) + " cannot read back its own saved properties with this " +
                                          name + " (" + e.what() + ")");
    }
    // A number the control takes but could not work with: refused here,
    // whatever the control's own put allows.
    if (const std::string why = unusable(*i->control, name); !why.empty()) throw DesignError(why);
    // A bound control's properties decide what it may be bound to (a
    // Button1's ToggleFlag): the form must still open.
    if (!i->parameter.empty() || !i->action.empty()) {
        try {
            // Runs over all bound controls with this one already changed. Only a DesignError is
            // caught, and it gets the member and the control added to its text.
            check(boundForm(parameters_, {}));
        } catch (const DesignError& e) {
            throw DesignError(name + " is refused while " + i->name() + " is bound: " + e.what());
        }
    }
    damage(*i);
}

void Document::setProperty(Id id, std::string_view member, const host::Variant& value)
{
    setProperty(std::vector<Id>{id}, member, value);
}

void Document::setProperty(const std::vector<Id>& ids, std::string_view member, const host::Variant& value)
{
    // All the controls take the value or none does: the first refusal rolls the whole step back.
    if (pending_) return;
    std::vector<Item*> targets;
    // These pointers hold through the loop because put replaces a control inside its item and
    // never adds or removes items.
    for (Id id : ids)
        if (Item* i = find(id)) targets.push_back(i);
    if (targets.empty()) return;
    const host::MemberInfo* m = host::findMember(targets.front()->control->classInfo(), member);
    begin("Set " + std::string(m ? m->name : member));
    for (Item* i : targets) {
        // With several, a refusal names the control that refused.
        const std::string name = i->name();
        // The name was copied beforehand, since put and rollback replace the control it is read
        // from.
        try {
            put(*i, member, value);
        } catch (const host::Error& e) {
            rollback();
            // For a single control the original error goes on with its own type and number; for
            // several it becomes a DesignError with the control's name in front.
            if (targets.size() == 1) throw;
            throw DesignError(name + ": error " + std::to_string(e.number()) + " " + e.what());
        } catch (const DesignError& e) {
            rollback();
            if (targets.size() == 1) throw;
            throw DesignError(name + ": " + e.what());
        } catch (...) {
            rollback();
            throw;
        }
    }
    commit();
}

std::vector<const host::MemberInfo*> Document::commonMembers() const
{
    const std::vector<const Item*> sel = selectedItems();
    std::vector<const host::MemberInfo*> out;
    if (sel.empty()) return out;
    for (const host::MemberInfo& m : sel.front()->control->classInfo().members) {
        if (!settable(m)) continue;
        // A member counts only if every selected class has it, lets it be set and gives it the
        // same type, so one value can be put to all. The entries returned are those of the
        // rearmost selected control's class.
        const bool everywhere = std::all_of(sel.begin(), sel.end(), [&](const Item* i) {
            const host::MemberInfo* other = host::findMember(i->control->classInfo(), m.name);
            return other && settable(*other) && other->type == m.type;
        });
        if (everywhere) out.push_back(&m);
    }
    return out;
}

void Document::setPicture(Id id, std::string_view member, const std::string& path)
{
    // The picture is loaded before setProperty begins its step, so a failed load leaves nothing
    // pending.
    setProperty(id, member, host::Variant::Picture(host::loadPicture(path)));
}

host::Variant Document::property(Id id, std::string_view member) const
{
    const Item* i = item(id);
    if (!i) throw host::Error(host::err::ObjectRequired);
    // Reads the control being designed, that is, the value that will be saved; shownProperty reads
    // the one drawn with its parameter.
    return host::invoke(*i->control, host::idOfName(i->control->classInfo(), member), host::InvokeKind::Get);
}

// ---- The form's own settings ----------------------------------------------------------------------

void Document::setHeader(const Header& h)
{
    // Records no step by itself; setFont and apply call it inside theirs.
    if (!sameFont(h.font, header_.font)) {
        // The controls take the container's font as their default: each is
        // made again from its stored set under the new font.
        std::vector<FormControl> sets;
        // All sets are read before the ambient font changes, so each control writes itself under
        // the font it was made with.
        sets.reserve(items_.size());
        for (const Item& i : items_) sets.push_back(stored(i));
        runtime_.ambient().Font = h.font;
        for (size_t k = 0; k < items_.size(); ++k) items_[k] = make(items_[k].id, sets[k]);
    }
    header_ = h;
    runtime_.ambient().Font = header_.font;
    damageAll();
}

void Document::setTitle(const std::string& title)
{
    if (pending_) return;
    begin("Title");
    touchHeader();
    // The title is not part of the image, so nothing is marked for drawing.
    header_.title = title;
    commit();
}

void Document::setSize(int width, int height)
{
    if (pending_) return;
    if (width < MinSideTwips || height < MinSideTwips || width > form::MaxFormTwips || height > form::MaxFormTwips)
        throw DesignError("a form's size must be from " + std::to_string(MinSideTwips) + " to " +
                          std::to_string(form::MaxFormTwips) + " twips");
    // The form's area and its controls' surfaces share the bound that show and render keep.
    const uint64_t area = host::Runtime::pixelsAt(width, height), limit = runtime_.surfacePixelLimit();
    // The limit covers the controls' surfaces and the form's new area together, so a form crowded
    // with large controls may grow less than an empty one.
    if (runtime_.surfacePixels() + area > limit)
        throw DesignError("a form of " + std::to_string(toPixels(width)) + " x " + std::to_string(toPixels(height)) +
                          " pixels would bring the surfaces, its controls' " +
                          std::to_string(runtime_.surfacePixels()) + " pixels with it, to " +
                          std::to_string(runtime_.surfacePixels() + area) + " pixels, beyond the limit of " +
                          std::to_string(limit) + " for all surfaces at once");
    begin("Form size");
    touchHeader();
    // Controls are not moved or resized, even when the form becomes smaller than they reach.
    header_.width = width;
    header_.height = height;
    damageAll();
    commit();
}

void Document::setBackColor(host::OLE_COLOR color)
{
    if (pending_) return;
    begin("Form colour");
    touchHeader();
    header_.backColor = color;
    damageAll();
    commit();
}

void Document::setFont(const host::StdFont& font)
{
    if (pending_) return;
    begin("Form font");
    touchHeader();
    // Changed in a copy, because setHeader compares the new font with the one still in header_ to
    // decide whether the controls must be made again. The controls are not touched for the step:
    // undo goes through setHeader too and makes them again under the old font.
    Header h = header_;
    h.font = font.clone();
    setHeader(h);
    commit();
}

// ---- Parameters and bindings ---------------------------------------------------------------------

void Document::check(const form::FormDescription& form)
{
    try {
        // Writes the form as text and reads it back, so an edit is held to the very rules that
        // decide whether the saved file opens. The parsed result is not used.
        form::parseForm(form::formText(form), "the form");
    } catch (const form::FormError& e) {
        std::string message = e.what();
        // The prefix is 10 characters long and comes from the name passed to the reader.
        if (message.starts_with("the form: ")) message.erase(0, 10);
        // The form checked holds only the bound controls: a control is
        // named by its name, not by its place in that list.
        // "controls[0] (\"Bypass\")" becomes "\"Bypass\"".
        for (size_t at = message.find("controls["); at != std::string::npos; at = message.find("controls[", at + 1)) {
            const size_t open = message.find("] (", at);
            const size_t close = open == std::string::npos ? open : message.find(')', open);
            // A place without a name in parentheses stays as it stands, and the replacing ends
            // there.
            if (close == std::string::npos) break;
            message = message.substr(0, at) + message.substr(open + 3, close - open - 3) + message.substr(close + 1);
        }
        throw DesignError(message);
    }
}

// The form as it would be with these parameters and bindings, without changing the document, so
// that changeBindings can test them first.
form::FormDescription Document::boundForm(const std::vector<form::FormParameter>& parameters,
                                          const std::vector<Binding>& bindings) const
{
    // What the reader checks of parameters and bindings depends on the
    // parameters and the bound controls alone: the others are left out, so
    // that a check costs what the bindings hold, not what the form does.
    form::FormDescription d;
    d.width = header_.width;
    d.height = header_.height;
    d.parameters = parameters;
    for (const Item& i : items_) {
        std::string parameter = i.parameter, action = i.action;
        // A binding given for a control replaces both its parameter and its action, even with
        // empty text, so an unbound control falls out just below.
        for (const Binding& b : bindings)
            if (b.id == i.id) parameter = b.parameter, action = b.action;
        if (parameter.empty() && action.empty()) continue;
        form::FormControl c = stored(i);
        c.parameter = std::move(parameter);
        c.action = std::move(action);
        d.controls.push_back(std::move(c));
    }
    return d;
}

// Symbols match exactly, case included, unlike control names. -1 means that no parameter has the
// symbol.
int Document::parameterIndex(std::string_view symbol) const
{
    for (size_t i = 0; i < parameters_.size(); ++i)
        if (parameters_[i].symbol == symbol) return int(i);
    return -1;
}

std::string Document::freeSymbol(std::string_view base) const
{
    // With gain taken, the base gain gives gain1; a base that is not a name, such as "2nd gain",
    // gives parameter1.
    if (form::isName(base) && parameterIndex(base) < 0) return std::string(base);
    for (int n = 1;; ++n) {
        std::string symbol = std::string(form::isName(base) ? base : "parameter") + std::to_string(n);
        if (parameterIndex(symbol) < 0) return symbol;
    }
}

void Document::changeBindings(std::string name, const std::vector<form::FormParameter>* parameters,
                              const std::vector<Binding>& bindings)
{
    // Every change of parameters and bindings comes through here. A null `parameters` keeps the
    // present list.
    if (pending_) return;
    for (const Binding& b : bindings)
        if (!item(b.id)) throw DesignError("no such control");
    // Tested before the step begins, so a refusal leaves the document as it was and needs no
    // rollback.
    check(boundForm(parameters ? *parameters : parameters_, bindings));
    begin(std::move(name));
    if (parameters) {
        touchParameters();
        parameters_ = *parameters;
    }
    for (const Binding& b : bindings) {
        touch(b.id);
        Item* i = find(b.id);
        i->parameter = b.parameter;
        i->action = b.action;
    }
    damageAll();  // bound controls show their parameters
    commit();
}

size_t Document::addParameter(const form::FormParameter& p)
{
    if (parameters_.size() >= form::MaxFormParameters)
        throw DesignError("a form holds at most " + std::to_string(form::MaxFormParameters) + " parameters");
    // Worked out on a copy, so parameters_ changes only once the check has passed.
    std::vector<form::FormParameter> ps = parameters_;
    ps.push_back(p);
    changeBindings("Add parameter " + p.symbol, &ps, {});
    return parameters_.size() - 1;
}

void Document::setParameter(size_t index, const form::FormParameter& p)
{
    if (index >= parameters_.size()) throw DesignError("no parameter " + std::to_string(index));
    const std::string old = parameters_[index].symbol;
    std::vector<form::FormParameter> ps = parameters_;
    ps[index] = p;
    std::vector<Binding> rebound;
    // A new symbol is carried to the controls bound to the old one in the same step; otherwise
    // they would name a parameter that no longer exists. Undo brings both back together.
    if (p.symbol != old)
        for (const Item& i : items_)
            if (i.parameter == old) rebound.push_back({i.id, p.symbol, i.action});
    changeBindings("Change parameter " + p.symbol, &ps, rebound);
}

void Document::removeParameter(size_t index)
{
    if (index >= parameters_.size()) throw DesignError("no parameter " + std::to_string(index));
    const std::string symbol = parameters_[index].symbol;
    std::vector<form::FormParameter> ps = parameters_;
    ps.erase(ps.begin() + std::ptrdiff_t(index));
    // Controls bound to the parameter lose that binding along with it, for the same reason, and
    // keep their action.
    std::vector<Binding> unbound;
    for (const Item& i : items_)
        if (i.parameter == symbol) unbound.push_back({i.id, "", i.action});
    changeBindings("Remove parameter " + symbol, &ps, unbound);
}

void Document::bind(Id id, const std::string& symbol)
{
    const Item* i = item(id);
    if (!i || i->parameter == symbol) return;
    // A control is bound to one parameter or resets them all, not both.
    changeBindings(symbol.empty() ? "Unbind " + i->name() : "Bind " + i->name(), nullptr,
                   {{id, symbol, symbol.empty() ? i->action : ""}});
}

void Document::setAction(Id id, const std::string& action)
{
    const Item* i = item(id);
    if (!i || i->action == action) return;
    // Setting an action drops the parameter; clearing the action leaves the parameter as it is.
    changeBindings("Action of " + i->name(), nullptr, {{id, action.empty() ? i->parameter : "", action}});
}

// ---- The image ---------------------------------------------------------------------------------

Rect Document::pixelRect(const Item& item) const
{
    // Only the corner is converted from twips. The size is that of the painted surface, so the
    // rectangle matches the pixels that are composed.
    const int x = toPixels(item.left), y = toPixels(item.top);
    return {x, y, x + item.control->image().width(), y + item.control->image().height()};
}

// Brings the form's image up to date and returns it, drawing only where something was marked as
// damaged. `changed`, if given, receives the rectangle redrawn, or nothing when the image was
// already current.
const host::Bitmap& Document::image(std::vector<Rect>* changed)
{
    // Controls paint their waiting changes first, so that their surfaces are current when they are
    // composed below.
    runtime_.updateWindows();
    const int w = toPixels(header_.width), h = toPixels(header_.height);
    const uint32_t back = host::toPixel(header_.backColor);
    if (image_.width() != w || image_.height() != h) image_.resize(w, h, back);
    damage_.setArea(w, h);
    damage_.take(changed_);
    // One pass over the controls, in the rectangle around what changed.
    if (changed_.size() > 1) {
        // Areas of 0 to 10 and 50 to 60 on both axes become one of 0 to 60: more pixels, but each
        // control is visited once.
        Rect all = changed_.front();
        for (const Rect& r : changed_)
            all = {std::min(all.left, r.left), std::min(all.top, r.top), std::max(all.right, r.right),
                   std::max(all.bottom, r.bottom)};
        changed_.assign(1, all);
    }
    for (const Rect& clip : changed_) {
        // The rectangles exclude their right and bottom edges while fill includes its own, hence
        // the subtraction.
        image_.fill(clip.left, clip.top, clip.right - 1, clip.bottom - 1, back, clip);
        if (grid_) dotGrid(image_, clip, back);
        // Drawn from back to front, over background and dots, so a later control covers an earlier
        // one.
        for (const Item& i : items_) {
            const Rect r = pixelRect(i);
            if (!r.intersected(clip).empty()) host::Desktop::composeInto(shown(i), image_, r.left, r.top, clip);
        }
        if (!shown_.empty()) {  // the second instances of controls that are gone
            std::vector<Id> live;
            live.reserve(items_.size());
            for (const Item& i : items_) live.push_back(i.id);
            std::sort(live.begin(), live.end());
            std::erase_if(shown_,
                          [&](const auto& s) { return !std::binary_search(live.begin(), live.end(), s.first); });
        }
    }
    if (changed) *changed = changed_;
    return image_;
}

// ---- Bound controls as they will run ---------------------------------------------------------

const UserControl& Document::shown(const Item& item) const
{
    const form::BindableClass* cls = form::bindableClass(item.control->classInfo());
    const int index = parameterIndex(item.parameter);
    // A control without a parameter, or of a class that cannot be bound, is drawn as it is, and a
    // second instance left from an earlier binding is dropped.
    if (!cls || index < 0) {
        shown_.erase(item.id);
        return *item.control;
    }
    form::FormDescription made;
    made.controls.push_back(stored(item));
    made.parameters.push_back(parameters_[size_t(index)]);
    // The text of the control and its parameter serves as the key: as long as it is unchanged, the
    // second instance made for it is used again.
    std::string text = form::formText(made);
    Shown& s = shown_[item.id];
    if (s.control && s.made == text) return *s.control;
    host::Runtime& runtime = const_cast<host::Runtime&>(runtime_);
    try {
        const FormControl& c = made.controls.front();
        // Made in the order that make uses, but kept apart from the items, so the range and value
        // put into it never reach the saved properties.
        std::unique_ptr<UserControl> control = runtime.create(*c.cls, c.name, c.width, c.height);
        host::PropertyBag bag = c.properties;
        runtime.readProperties(*control, bag);
        runtime.resize(*control, c.width, c.height);
        const form::FormParameter p = form::atSampleRate(made.parameters.front(), form::DefaultSampleRate);
        // The range goes in before the value, so the value meets the range it was made valid for.
        form::putRange(*control, *cls, p);
        // Shows the parameter's default, not its current value.
        form::putValue(*control, *cls, p, form::validValue(p, p.defaultValue));
        runtime.showFirstTime(*control);
        s = {std::move(text), std::move(control)};
        return *s.control;
    } catch (const host::Error&) {
        // No room for a second instance: the control as it is.
        shown_.erase(item.id);
        // No entry is kept after a failure, so the next drawing tries again.
        return *item.control;
    }
}

std::string Document::boundBy(Id id, host::DISPID member) const
{
    const Item* i = item(id);
    // Gives the symbol of the parameter that sets this member, or empty text when the control is
    // not bound or the binding leaves the member alone.
    if (!i || parameterIndex(i->parameter) < 0) return {};
    const form::BindableClass* cls = form::bindableClass(i->control->classInfo());
    return cls && form::bindingSets(*cls, member) ? i->parameter : std::string();
}

host::Variant Document::shownProperty(Id id, std::string_view member) const
{
    const Item* i = item(id);
    if (!i) throw host::Error(host::err::ObjectRequired);
    // Reads from the second instance when there is one, so a bound member shows the value its
    // parameter gave it.
    UserControl& c = const_cast<UserControl&>(shown(*i));
    return host::invoke(c, host::idOfName(c.classInfo(), member), host::InvokeKind::Get);
}

form::FormParameter keptConsistent(const form::FormParameter& before, form::FormParameter p)
{
    // Takes the parameter before and after an edit and adjusts the fields that were not edited to
    // fit those that were. The old width of the range is kept, or 1 if it had none.
    const double span = before.maximum > before.minimum ? before.maximum - before.minimum : 1;
    // With a range of 0 to 10, typing a minimum of 20 moves the maximum to 30. The test is negated
    // so that a value that is not a number also counts as out of order. If both ends were edited,
    // the minimum wins.
    if (p.minimum != before.minimum && !(p.minimum < p.maximum))
        p.maximum = p.minimum + span;
    else if (p.maximum != before.maximum && !(p.minimum < p.maximum))
        p.minimum = p.maximum - span;
    // A default or value typed outside the range takes its nearer end along.
    for (auto [v, was] : {std::pair{p.defaultValue, before.defaultValue}, std::pair{p.value, before.value}})
        if (v != was && std::isfinite(v)) {
            // A default of 15 typed into a range of 0 to 10 stretches the range to 15 instead of
            // being cut to 10.
            p.minimum = std::min(p.minimum, v);
            p.maximum = std::max(p.maximum, v);
        }
    // The default and the value, where not edited themselves, into the range.
    for (auto [field, was] : {std::pair{&form::FormParameter::defaultValue, before.defaultValue},
                              std::pair{&form::FormParameter::value, before.value}}) {
        double& v = p.*field;
        // An edited field is left as typed, and without a proper range there is nothing to clamp
        // to.
        if (v != was || !(p.minimum < p.maximum)) continue;
        // After the range 0 to 10 has moved to 20 to 30, an untouched default of 5 becomes 20.
        v = std::clamp(v, p.minimum, p.maximum);
        // A toggled parameter has only its two ends: in a range of 0 to 1, 0.4 goes to 0, and 0.5,
        // halfway, goes to 1.
        if (p.toggled && v != p.minimum && v != p.maximum) v = v - p.minimum < p.maximum - v ? p.minimum : p.maximum;
    }
    return p;
}

// Keeps the last part of the path: "forms/mixer.json" gives "mixer.json".
std::string displayName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace design
