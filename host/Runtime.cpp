/*
 * Creates controls on a shared desktop, then sizes them, repaints them and moves the focus between
 * them. Invalidated windows are queued by handle, and updateWindows paints them later, so several
 * changes to one window cost one repaint.
 */
#include "host/Runtime.h"

#include "host/Text.h"

namespace host {

Runtime::Runtime() { ambient_.Font = makeFont("MS Sans Serif", 8.25f); }

Runtime::~Runtime() = default;

std::unique_ptr<UserControl> Runtime::create(const ClassInfo& cls, std::string name, int widthTwips,
                                             int heightTwips)
{
    std::unique_ptr<UserControl> c = cls.create();
    // These fields are set before UserControl_Initialize so that the control's own code can rely
    // on them.
    c->class_ = &cls;
    c->runtime_ = this;
    c->name_ = std::move(name);
    c->hwnd_ = desktop_.add(*c);
    if (!c->font_) c->font_ = ambient_.Font->clone();
    // A size of zero or less keeps the control's own; resize instead clamps negatives to 0.
    if (widthTwips > 0) c->widthTwips_ = widthTwips;
    if (heightTwips > 0) c->heightTwips_ = heightTwips;
    c->layout();
    c->image_.clear(toPixel(c->backColor_));
    c->UserControl_Initialize();
    return c;
}

void Runtime::resize(UserControl& c, int widthTwips, int heightTwips)
{
    c.widthTwips_ = std::max(0, widthTwips);
    c.heightTwips_ = std::max(0, heightTwips);
    c.layout();
    c.UserControl_Resize();
}

void Runtime::repaint(UserControl& c)
{
    // BackColor (transparent where BackStyle is 0), the picture at its natural
    // size at the top left, the painting procedure, then the border.
    const uint32_t back = toPixel(c.backColor_);
    // The mask clears the alpha byte and keeps the colour: 0xFFC0C0C0 becomes 0x00C0C0C0.
    c.image_.clear(c.backStyle_ ? back : (back & 0x00FFFFFFu));
    if (c.picture_)
        c.image_.draw(c.picture_->pixels().data(), c.picture_->width(), c.picture_->height(), c.client_.left,
                      c.client_.top, c.client_);
    c.Paint();
    for (const auto& label : c.labels_) label->draw(c.image_, c.client_);
    c.invalid_ = false;
    if (c.borderStyle_) c.image_.box(0, 0, c.image_.width() - 1, c.image_.height() - 1, toPixel(0x80000006), c.image_.bounds());
}

void Runtime::invalidated(UserControl& c) { invalid_.push_back(c.hwnd_); }

void Runtime::updateWindows()
{
    // A window may be gone, or repainted already, by the time its turn comes.
    std::vector<HWND> pending;
    // Windows invalidated during these repaints go into the emptied queue for the next call,
    // leaving this loop's list undisturbed.
    pending.swap(invalid_);
    for (HWND h : pending)
        if (UserControl* c = desktop_.window(h); c && c->invalid_) repaint(*c);
}

void Runtime::setFocus(UserControl* c)
{
    UserControl* old = desktop_.focus();
    if (old == c) return;
    if (c && !c->canGetFocus_) return;
    // The new focus is recorded before either handler runs, so both already see it on the desktop.
    desktop_.setFocusWindow(c ? c->hwnd_ : 0);
    if (old) old->UserControl_LostFocus();
    if (c) c->UserControl_GotFocus();
}

}  // namespace host
