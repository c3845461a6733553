/*
 * Builds trees of controls, sends them their events, repaints them and counts the pixels their
 * images take. make and makeChildren call each other to build a control with its design-time
 * children. Making and resizing share the running total pixels_: reservePixels checks it before
 * layout, and it is brought up to date afterwards. Repaint requests gather in invalid_ as window
 * handles until updateWindows works through them.
 */
#include "host/runtime/Runtime.h"

#include "host/gfx/Text.h"

namespace host {

namespace {
uint64_t area(const Bitmap& b) { return uint64_t(b.width()) * uint64_t(b.height()); }
}  // namespace

Runtime::Runtime() { ambient_.Font = makeFont("MS Sans Serif", 8.25f); }

Runtime::~Runtime() = default;

std::unique_ptr<UserControl> Runtime::create(const ClassInfo& cls, std::string name, int widthTwips, int heightTwips)
{
    return make(cls, std::move(name), widthTwips, heightTwips, nullptr);
}

std::unique_ptr<UserControl> Runtime::createNew(const ClassInfo& cls, std::string name, int widthTwips, int heightTwips)
{
    std::unique_ptr<UserControl> c = create(cls, std::move(name), widthTwips, heightTwips);
    initProperties(*c);
    return c;
}

std::unique_ptr<UserControl> Runtime::make(const ClassInfo& cls, std::string name, int widthTwips, int heightTwips,
                                           UserControl* owner)
{
    if (!cls.create) throw Error(err::InvalidProcedureCall, std::string(cls.name) + " cannot be created");
    std::unique_ptr<UserControl> c = cls.create();
    c->class_ = &cls;
    c->runtime_ = this;
    c->owner_ = owner;
    c->name_ = std::move(name);
    c->hwnd_ = desktop_.add(*c, owner == nullptr);
    // A font already present is kept; otherwise the control gets its own copy, so later changes to
    // the owner's or ambient font object do not reach it.
    if (!c->font_) c->font_ = (owner ? owner->font_ : ambient_.Font)->clone();
    if (widthTwips > 0) c->widthTwips_ = widthTwips;
    if (heightTwips > 0) c->heightTwips_ = heightTwips;
    reservePixels(*c, pixelsAt(c->widthTwips_, c->heightTwips_), 0);
    const bool filled = c->layout();  // a new size comes all BackColor
    pixels_ += area(c->image_);
    if (!filled) c->image_.clear(toPixel(c->backColor_));
    makeChildren(*c);
    c->UserControl_Initialize();
    return c;
}

void Runtime::makeChildren(UserControl& c)
{
    const ClassInfo& cls = *c.class_;
    for (const ChildDesign& d : cls.children) {
        const ClassInfo* childClass = cls.findClass ? cls.findClass(d.progId) : nullptr;
        if (!childClass) throw Error(err::InvalidProcedureCall, "no class " + d.progId + " for " + d.name);
        // c.child can only find children already made, so a container has to stand earlier in the
        // design list than whatever is placed in it.
        UserControl* container = d.container.empty() ? &c : c.child(d.container);
        if (!container) throw Error(err::InvalidProcedureCall, d.name + " is placed in an unknown " + d.container);
        // The owner is c even when the child is placed inside a sibling: children_ keeps it alive,
        // windows_ only points to it.
        std::unique_ptr<UserControl> child = make(*childClass, d.name, d.width, d.height, &c);
        // Placed in its window: twips from the container's top left, which
        // lies inside the container's border, if any.
        child->container_ = container;
        child->left_ = container->client_.left + twipsToPixels(d.left);
        child->top_ = container->client_.top + twipsToPixels(d.top);
        container->windows_.push_back(child.get());
        UserControl& placed = *child;
        c.children_.push_back(std::move(child));

        PropertyBag settings;
        for (const auto& [key, value] : d.settings) settings.set(key, value);
        // Settings come before the size, so the Resize event fired by resize already sees the
        // restored properties.
        placed.UserControl_ReadProperties(settings);
        resize(placed, d.width, d.height);
    }
    // Connected after the loop above, so events the children raise while being restored and sized
    // do not reach these handlers.
    for (const HandlerDesign& h : cls.handlers) {
        UserControl* source = c.child(h.child);
        if (!source) throw Error(err::InvalidProcedureCall, "no child " + std::string(h.child) + " to handle");
        source->connect(h.eventId, [owner = &c, fn = h.handler] { fn(*owner); });
    }
}

namespace {
// Follows windows(), the placement, whereas showTree follows children_, the ownership; a control
// placed inside a sibling is reached through that sibling.
void repaintTree(Runtime& runtime, UserControl& w)
{
    runtime.repaint(w);
    for (UserControl* child : w.windows()) repaintTree(runtime, *child);
}
}  // namespace

void Runtime::showFirstTime(UserControl& c)
{
    // Show comes first so that whatever its procedures change is in the first painting.
    showTree(c);
    repaintTree(*this, c);
    updateWindows();
}

void Runtime::showTree(UserControl& c)
{
    c.UserControl_Show();
    std::vector<UserControl*> children;
    // Copied first, because a Show procedure that adds a child could invalidate an iterator over
    // children_.
    for (const auto& child : c.children_) children.push_back(child.get());
    for (UserControl* child : children) showTree(*child);
}

void Runtime::resize(UserControl& c, int widthTwips, int heightTwips)
{
    widthTwips = std::max(0, widthTwips);
    heightTwips = std::max(0, heightTwips);
    // Measured before layout changes the image, since the total must give up the old area.
    // reservePixels throws before any field is touched, so a refused control keeps its size.
    const uint64_t held = area(c.image_);
    reservePixels(c, pixelsAt(widthTwips, heightTwips), held);
    c.widthTwips_ = widthTwips;
    c.heightTwips_ = heightTwips;
    c.layout();
    pixels_ = pixels_ - held + area(c.image_);
    c.UserControl_Resize();
}

// ---- Memory ------------------------------------------------------------------

uint64_t Runtime::pixelsAt(int widthTwips, int heightTwips)
{
    const auto side = [](int twips) { return uint64_t(std::max(0, twipsToPixels(twips))); };
    return side(widthTwips) * side(heightTwips);
}

uint64_t Runtime::pixelsOf(const ClassInfo& cls, int widthTwips, int heightTwips)
{
    uint64_t total = widthTwips > 0 && heightTwips > 0 ? pixelsAt(widthTwips, heightTwips) : 0;
    for (const ChildDesign& d : cls.children)
        if (const ClassInfo* child = cls.findClass ? cls.findClass(d.progId) : nullptr)
            total += pixelsOf(*child, d.width, d.height);
    return total;
}

void Runtime::reservePixels(const UserControl& c, uint64_t wanted, uint64_t held) const
{
    // With a limit of 100 and 90 in all, 40 of them held here, 50 pixels fit (90 - 40 + 50 = 100)
    // but 51 do not. Shrinking passes even when the total is over the limit.
    if (wanted <= held || pixels_ - held + wanted <= pixelLimit_) return;
    throw Error(err::OutOfMemory, c.path() + ": a surface of " + std::to_string(wanted) +
                                      " pixels would bring the surfaces held to " +
                                      std::to_string(pixels_ - held + wanted) + " pixels, beyond the limit of " +
                                      std::to_string(pixelLimit_));
}

void Runtime::holdPixels(std::string_view what, uint64_t held, uint64_t wanted)
{
    // pixels_ is unsigned: a held larger than the total would wrap the subtraction round to a huge
    // number.
    held = std::min(held, pixels_);
    if (wanted > held && pixels_ - held + wanted > pixelLimit_)
        throw Error(err::OutOfMemory, std::string(what) + " of " + std::to_string(wanted) +
                                          " pixels would bring the surfaces held to " +
                                          std::to_string(pixels_ - held + wanted) + " pixels, beyond the limit of " +
                                          std::to_string(pixelLimit_));
    pixels_ = pixels_ - held + wanted;
}

void Runtime::released(const UserControl& c) { pixels_ -= std::min(pixels_, area(c.image_)); }

void Runtime::repaint(UserControl& c)
{
    // BackColor (transparent where BackStyle is 0), the picture at its natural
    // size at the top left, the painting procedure, then the border.
    const uint32_t back = toPixel(c.backColor_);
    c.image_.clear(c.backStyle_ ? back : (back & 0x00FFFFFFu));
    if (c.picture_)
        c.image_.draw(c.picture_->pixels().data(), c.picture_->width(), c.picture_->height(), c.client_.left,
                      c.client_.top, c.client_);
    c.Paint();
    for (const auto& label : c.labels_) label->draw(c.image_, c.client_);
    // Cleared after painting, so a flag set during Paint is dropped, and updateWindows then skips
    // its queued handle.
    c.invalid_ = false;
    if (c.borderStyle_)
        c.image_.box(0, 0, c.image_.width() - 1, c.image_.height() - 1, toPixel(0x80000006), c.image_.bounds());
    drew(c, false);
}

void Runtime::invalidated(UserControl& c) { invalid_.push_back(c.hwnd_); }

void Runtime::updateWindows()
{
    if (invalid_.empty()) return;
    // A window may be gone, or repainted already, by the time its turn comes.
    std::vector<HWND> pending;
    // Swapped out because repaint can lead to new requests; those land in the emptied invalid_ and
    // wait for the next call.
    pending.swap(invalid_);
    for (HWND h : pending)
        if (UserControl* c = desktop_.window(h); c && c->invalid_) repaint(*c);
}

void Runtime::setFocus(UserControl* c)
{
    UserControl* old = desktop_.focus();
    if (old == c) return;
    if (c && !c->canGetFocus_) return;
    // Moved before the events, so a procedure that asks the desktop already finds the new focus.
    desktop_.setFocusWindow(c ? c->hwnd_ : 0);
    if (old) old->UserControl_LostFocus();
    if (c) c->UserControl_GotFocus();
    focusChanged(c);
}

}  // namespace host
