/*
 * Lays the box out once in the constructor, then paints it on demand and turns input into an
 * answer. Layout, painting and hit testing all work in pixels at 1×; present() and input() alone
 * convert to and from the view's scale. Input changes the pressed button, the focus or the answer,
 * and draw() reads the first two to paint the whole box afresh. The answer is 0 until a button is
 * chosen and does not change after that.
 */
#include "form/MessageBox.h"

#include <algorithm>
#include <array>

#include "form/Scale.h"
#include "host/gfx/Text.h"
#include "host/runtime/Compose.h"
#include "host/runtime/MessageBoxStyle.h"
#include "host/value/Color.h"

namespace form {

namespace {

// The look of the box: system colours of the desktop scheme.
constexpr host::OLE_COLOR ButtonFace = 0x8000000F, ButtonText = 0x80000012, Highlight = 0x80000014, Shadow = 0x80000010,
                          DarkShadow = 0x80000015;
constexpr int ButtonWidth = 75, ButtonHeight = 23, ButtonGap = 6, MaxBoxWidth = 1200;
constexpr size_t MaxBoxLines = 40;  // a longer prompt shows its first lines, the buttons below them

// The lines of a prompt: CR LF, LF and CR each break one.
std::vector<std::string> linesOf(std::string_view text)
{
    // Starts with one line, so an empty prompt still takes a line's height, and a break at the end
    // adds an empty line.
    std::vector<std::string> lines(1);
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            lines.emplace_back();
        } else {
            lines.back() += text[i];
        }
    }
    return lines;
}

}  // namespace

// Sizes run from the inside out: text and captions give the button width, the row and then the
// box. Two buttons of 75 make a row of 156; with shorter text the box is 156 + 24 = 180 wide and
// the buttons start at 12 and 93. The font is kept by reference and must outlive the box.
MessageBox::MessageBox(const host::StdFont& font, std::string_view prompt, int style, std::string title, int scale)
    : font_(font), title_(std::move(title)), lines_(linesOf(prompt)), scale_(std::clamp(scale, 1, MaxScale))
{
    // Cut before measuring, so that the dropped lines add neither width nor height.
    if (lines_.size() > MaxBoxLines) lines_.resize(MaxBoxLines);
    const host::BoxButtons set = host::boxButtons(style);
    escape_ = set.escape;
    focus_ = set.focus;
    lineHeight_ = host::textMetrics(font_).height;
    int textWidth = 0;
    for (const std::string& l : lines_) textWidth = std::max(textWidth, host::textWidth(font_, l));
    int bw = ButtonWidth;
    // All buttons share the width that the longest caption needs.
    for (int i = 0; i < set.count; ++i) bw = std::max(bw, host::textWidth(font_, set.buttons[size_t(i)].text) + 16);
    const int bh = std::max(ButtonHeight, lineHeight_ + 10);
    const int row = set.count * bw + (set.count - 1) * ButtonGap;
    const int w = std::min(MaxBoxWidth, std::max({textWidth, row, 120}) + 2 * pad_);
    const int textHeight = int(lines_.size()) * lineHeight_;
    const int h = pad_ + textHeight + pad_ + bh + pad_;
    for (int i = 0, x = (w - row) / 2; i < set.count; ++i, x += bw + ButtonGap) {
        const int y = h - pad_ - bh;
        buttons_.push_back({set.buttons[size_t(i)].text, set.buttons[size_t(i)].answer, {x, y, x + bw, y + bh}});
    }
    image_.resize(w, h, host::toPixel(ButtonFace));
}

void MessageBox::draw(const host::PixelView& target)
{
    using host::toPixel;
    // 1. The face and the prompt, a line at a time.
    host::Bitmap& b = image_;
    const host::Rect all = b.bounds();
    b.clear(toPixel(ButtonFace));
    const uint32_t text = toPixel(ButtonText);
    for (size_t i = 0; i < lines_.size(); ++i)
        host::drawText(b, all, font_, pad_, pad_ + int(i) * lineHeight_, lines_[i], text);
    // 2. The buttons: raised, or sunken while pressed; the focused one framed
    //    dark with a dotted rectangle inside.
    for (size_t i = 0; i < buttons_.size(); ++i) {
        const host::Rect r = buttons_[i].place;
        const bool down = look_ == int(i), focus = focus_ == int(i);
        // A place's right and bottom lie one past its last pixel, hence the - 1 for the edges
        // drawn.
        int l = r.left, t = r.top, rr = r.right - 1, bb = r.bottom - 1;
        // The focus frame takes the outermost ring of pixels, so the button's own edges move in by
        // one.
        if (focus) {
            b.box(l, t, rr, bb, toPixel(DarkShadow), all);
            ++l, ++t, --rr, --bb;
        }
        if (down) {
            b.box(l, t, rr, bb, toPixel(Shadow), all);
        } else {
            b.hline(l, rr, t, toPixel(Highlight), all);
            b.vline(l, t, bb, toPixel(Highlight), all);
            b.hline(l, rr + 1, bb, toPixel(DarkShadow), all);
            b.vline(rr, t, bb, toPixel(DarkShadow), all);
            b.hline(l + 1, rr, bb - 1, toPixel(Shadow), all);
            b.vline(rr - 1, t + 1, bb - 1, toPixel(Shadow), all);
        }
        // The caption moves a pixel right and down with the press.
        const int shift = down ? 1 : 0;
        const int tx = (r.left + r.right - host::textWidth(font_, buttons_[i].caption)) / 2 + shift;
        const int ty = (r.top + r.bottom - lineHeight_) / 2 + shift;
        host::drawText(b, all, font_, tx, ty, buttons_[i].caption, text);
        if (focus)
            for (int x = l + 3; x < rr - 2; x += 2) {
                b.setPixel(x, t + 3, text, all);
                b.setPixel(x, bb - 3, text, all);
            }
        if (focus)
            for (int y = t + 3; y < bb - 2; y += 2) {
                b.setPixel(l + 3, y, text, all);
                b.setPixel(rr - 3, y, text, all);
            }
    }
    host::drawImage(target, b, 0, 0, target.bounds());
}

int MessageBox::buttonAt(int x, int y) const
{
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].place.contains(x, y)) return int(i);
    return -1;
}

void MessageBox::moveFocus(bool backwards)
{
    const int n = int(buttons_.size());
    // Adding n - 1 steps back without going negative: from button 0 of 3, (0 + 2) % 3 is 2.
    focus_ = (focus_ + (backwards ? n - 1 : 1)) % n;
}

// Takes an index out of range, so choose() can be given -1 for a missing Escape button or a
// release beside the buttons.
int MessageBox::answerOf(int button) const
{
    return button >= 0 && button < int(buttons_.size()) ? buttons_[size_t(button)].answer : -1;
}

// ---- As its view shows it ---------------------------------------------------------------

void MessageBox::present(const host::PixelView& frame)
{
    // At 1× the box goes straight to the frame; otherwise it is painted small and enlarged, so
    // draw() need not know the scale.
    if (scale_ == 1) return draw(frame);
    host::Bitmap box(image_.width(), image_.height());
    draw(host::PixelView::of(box));
    host::enlarge(host::PixelView::of(box), box.bounds(), scale_, frame);
}

bool MessageBox::input(const Input& in)
{
    if (answer_ > 0) return false;
    // Undoes the enlargement of present(): at scale 2, the frame's x of 151 is the box's 75.
    const auto at = [&] { return buttonAt(floorDiv(in.x, scale_), floorDiv(in.y, scale_)); };
    // The result tells whether the box looks different now. A choice by key changes only the
    // answer, so it returns false and the caller has to read answer() as well.
    const int before = look_, focus = focus_;
    switch (in.kind) {
    case Input::Kind::Press:
        // A press beside the buttons stores -1, which makes the moves and the release after it do
        // nothing.
        if (in.button == 1) down_ = look_ = at();
        break;
    case Input::Kind::Move:
        if (down_ >= 0) look_ = at() == down_ ? down_ : -1;
        break;
    case Input::Kind::Release:
        if (in.button == 1 && down_ >= 0) {
            if (at() == down_) choose(down_);
            down_ = look_ = -1;
        }
        break;
    case Input::Kind::Key:
        switch (in.key) {
        case Key::Return:
        case Key::Space: choose(enterButton()); break;
        case Key::Escape: choose(escape_); break;
        case Key::Tab: moveFocus((in.modifiers & mod::Shift) != 0); break;
        case Key::Left: moveFocus(true); break;
        case Key::Right: moveFocus(false); break;
        default: break;
        }
        break;
    // Forgets the press without choosing, so a release that comes later finds no button down.
    case Input::Kind::Lost: down_ = look_ = -1; break;
    case Input::Kind::Leave:
    case Input::Kind::Wheel: break;
    }
    return look_ != before || focus_ != focus;
}

// The first choice stands, and an answer must be above 0 because 0 means not answered yet.
void MessageBox::choose(int button)
{
    if (answer_ == 0 && answerOf(button) > 0) answer_ = answerOf(button);
}

// Without an Escape button this is the button focused at the time of the call, which Tab and the
// arrows may have moved.
int MessageBox::fallback() const { return answerOf(escape_ >= 0 ? escape_ : focus_); }

}  // namespace form
