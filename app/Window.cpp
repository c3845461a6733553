#include "app/Window.h"

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>

#include "a11y/Session.h"
#include "ctl/TovraCtlServer.h"
#include "host/com/Library.h"
#include "host/gfx/Text.h"
#include "host/value/Color.h"

namespace app {

// ---- The toolbox bitmap as an icon ---------------------------------------------------------

std::vector<uint32_t> decodeDib(std::span<const uint8_t> dib, int& width, int& height)
{
    const auto u16 = [&](size_t at) { return uint32_t(dib[at]) | uint32_t(dib[at + 1]) << 8; };
    const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
    width = height = 0;
    if (dib.size() < 40 || u32(0) < 40 || u32(0) > dib.size()) return {};
    const auto w = int32_t(u32(4)), h = int32_t(u32(8));
    const uint32_t bits = u16(14), compression = u32(16);
    if (w <= 0 || w > 256 || h == 0 || h < -256 || h > 256 || compression != 0) return {};
    if (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32) return {};
    const uint32_t colours = bits <= 8 ? (u32(32) ? std::min(u32(32), 1u << bits) : 1u << bits) : 0;
    const size_t palette = u32(0), rows = palette + size_t(colours) * 4;
    const size_t stride = (size_t(w) * bits + 31) / 32 * 4, count = size_t(std::abs(h));
    if (rows + stride * count > dib.size()) return {};
    std::vector<uint32_t> out(size_t(w) * count);
    for (size_t y = 0; y < count; ++y) {
        const uint8_t* row = dib.data() + rows + stride * (h > 0 ? count - 1 - y : y);  // bottom-up when h > 0
        for (size_t x = 0; x < size_t(w); ++x) {
            uint32_t bgr = 0;
            if (bits <= 8) {
                const size_t bit = x * bits;
                const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
                if (index < colours) bgr = u32(palette + index * 4);
            } else {
                const uint8_t* p = row + x * (bits / 8);
                bgr = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
            }
            out[y * size_t(w) + x] = 0xFF000000u | (bgr & 0xFFFFFFu);
        }
    }
    width = w;
    height = int(count);
    return out;
}

// ---- The message box ----------------------------------------------------------------------
//
// A style is the sum of a button set (0 to 5), an icon (16, 32, 48, 64) and
// a default button (0, 256, 512); the answer is the chosen button's value.

namespace {

struct BoxButton {
    const char* text;
    int answer;  // 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No
};

struct ButtonSet {
    std::array<BoxButton, 3> buttons;
    int count;
    int escape;  // the button Escape chooses, or -1 for none
};

constexpr ButtonSet ButtonSets[] = {
    {{{{"OK", 1}}}, 1, 0},
    {{{{"OK", 1}, {"Cancel", 2}}}, 2, 1},
    {{{{"Abort", 3}, {"Retry", 4}, {"Ignore", 5}}}, 3, -1},
    {{{{"Yes", 6}, {"No", 7}, {"Cancel", 2}}}, 3, 2},
    {{{{"Yes", 6}, {"No", 7}}}, 2, -1},
    {{{{"Retry", 4}, {"Cancel", 2}}}, 2, 1},
};

// The look of the box: system colours of the desktop scheme.
constexpr host::OLE_COLOR ButtonFace = 0x8000000F, ButtonText = 0x80000012, Highlight = 0x80000014, Shadow = 0x80000010,
                          DarkShadow = 0x80000015;
constexpr int ButtonWidth = 75, ButtonHeight = 23, ButtonGap = 6, MaxBoxWidth = 1200;
constexpr size_t MaxBoxLines = 40;  // a longer prompt shows its first lines, the buttons below them

// The lines of a prompt: CR LF, LF and CR each break one.
std::vector<std::string> linesOf(std::string_view text)
{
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

MessageBoxView::MessageBoxView(const host::StdFont& font, std::string_view prompt, int style, std::string title)
    : font_(font), title_(std::move(title)), lines_(linesOf(prompt))
{
    if (lines_.size() > MaxBoxLines) lines_.resize(MaxBoxLines);
    const ButtonSet& set = ButtonSets[unsigned(style & 7) < std::size(ButtonSets) ? style & 7 : 0];
    escape_ = set.escape;
    focus_ = std::min((style >> 8) & 3, set.count - 1);  // the default button
    lineHeight_ = host::textMetrics(font_).height;
    int textWidth = 0;
    for (const std::string& l : lines_) textWidth = std::max(textWidth, host::textWidth(font_, l));
    int bw = ButtonWidth;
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

void MessageBoxView::draw(const host::PixelView& target)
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
        const bool down = pressed_ == int(i), focus = focus_ == int(i);
        int l = r.left, t = r.top, rr = r.right - 1, bb = r.bottom - 1;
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

int MessageBoxView::buttonAt(int x, int y) const
{
    for (size_t i = 0; i < buttons_.size(); ++i)
        if (buttons_[i].place.contains(x, y)) return int(i);
    return -1;
}

void MessageBoxView::moveFocus(bool backwards)
{
    const int n = int(buttons_.size());
    focus_ = (focus_ + (backwards ? n - 1 : 1)) % n;
}

int MessageBoxView::answer(int button) const
{
    return button >= 0 && button < int(buttons_.size()) ? buttons_[size_t(button)].answer : -1;
}

// A box of OK alone closes on Escape too; other sets have their Cancel, or none.
int MessageBoxView::escapeButton() const { return escape_; }

// ---- The form on the screen ---------------------------------------------------------------

namespace {

class FormScreen : public Screen {
public:
    FormScreen(Form& form, std::string title, std::ostream& err)
        : form_(form), runtime_(form.runtime()), title_(std::move(title)), err_(err),
          oldBox_(std::move(runtime_.messageBox)), oldDrawn_(std::move(runtime_.drawn))
    {
        runtime_.messageBox = [this](host::UserControl&, std::string_view prompt, int style, std::string_view t) {
            return messageBox(prompt, style, t);
        };
        runtime_.drawn = [this](host::UserControl& c, bool moved) {
            if (moved)
                everything_ = true;
            else if ((drawn_.empty() || drawn_.back() != c.hWnd()) &&  // a control draws many times in a row
                     std::find(drawn_.begin(), drawn_.end(), c.hWnd()) == drawn_.end())
                drawn_.push_back(c.hWnd());
        };
    }
    ~FormScreen() override
    {
        runtime_.messageBox = std::move(oldBox_);
        runtime_.drawn = std::move(oldDrawn_);
    }
    FormScreen(const FormScreen&) = delete;
    FormScreen& operator=(const FormScreen&) = delete;

    const std::string& title() const override { return title_; }
    int width() const override { return form_.widthPixels(); }
    int height() const override { return form_.heightPixels(); }
    uint32_t backColor() const override { return host::toPixel(form_.backColor()); }

    std::vector<uint32_t> icon(int& w, int& h) const override
    {
        // The main control: the largest instance, the first of equals.
        w = h = 0;
        const host::UserControl* main = nullptr;
        long best = -1;
        for (const Form::Instance& i : form_.instances()) {
            const long area = long(i.control->image().width()) * i.control->image().height();
            if (area > best) best = area, main = i.control.get();
        }
        if (!main || !TovraCtl::library().toolboxBitmap) return {};
        return decodeDib(TovraCtl::library().toolboxBitmap(main->classInfo().toolboxBitmap), w, h);
    }

    void show() override
    {
        form_.show();
        drawn_.clear();  // the backend composes all of the first picture
        everything_ = false;
    }

    void update(std::vector<host::Rect>& changed) override
    {
        runtime_.updateWindows();
        const host::Rect area{0, 0, width(), height()};
        if (everything_) {
            // A window changed size or place: where it was is gone from view too.
            changed.assign(1, area);
            drawn_.clear();
            everything_ = false;
            return;
        }
        for (const host::HWND h : drawn_) {
            const host::UserControl* w = runtime_.desktop().window(h);
            if (!w) continue;
            const host::UserControl* top = w;
            while (top->container()) top = top->container();
            int x = 0, y = 0;
            host::Desktop::origin(*w, x, y);
            for (const Form::Instance& i : form_.instances())
                if (i.control.get() == top) {
                    x += i.x;
                    y += i.y;
                }
            add(changed, host::Rect{x, y, x + w->image().width(), y + w->image().height()}.intersected(area));
        }
        drawn_.clear();
    }

    void compose(const host::PixelView& target, const host::Rect& r) override { form_.composeInto(target, r); }

    void pointer(host::PointerAction action, int16_t button, int x, int y) override
    {
        form_.pointer(action, button, x, y);
    }
    void key(int16_t keyAscii) override { runtime_.desktop().key(keyAscii); }
    void tab(bool backwards) override { runtime_.desktop().key(9, backwards); }
    void advanceClock(int64_t ms) override { runtime_.desktop().advance(ms); }
    // The form on the accessibility bus while the window is open, from the
    // first turn of the window's loop on: the bus (and the D-Bus library,
    // loaded for it) waits until the first picture is shown.
    int idleFd() const override { return accessibility_ ? accessibility_->fd() : -1; }
    bool idle(bool input) override
    {
        if (!accessibility_)
            accessibility_.emplace(
                form_, title_,
                [this](int& x, int& y) {
                    x = y = 0;
                    if (screenOrigin) screenOrigin(x, y);
                },
                err_);
        return accessibility_->pump(input);
    }

private:
    // Adds a rectangle to a list of them, leaving out one that a rectangle
    // listed holds; many become the one rectangle around them all.
    static void add(std::vector<host::Rect>& list, const host::Rect& r)
    {
        if (r.empty()) return;
        for (host::Rect& o : list) {
            const host::Rect i = o.intersected(r);
            if (i.width() == r.width() && i.height() == r.height()) return;
            if (i.width() == o.width() && i.height() == o.height()) {
                o = r;
                return;
            }
        }
        list.push_back(r);
        if (list.size() > 32) {
            host::Rect all = list.front();
            for (const host::Rect& o : list)
                all = {std::min(all.left, o.left), std::min(all.top, o.top), std::max(all.right, o.right),
                       std::max(all.bottom, o.bottom)};
            list.assign(1, all);
        }
    }

    int messageBox(std::string_view prompt, int style, std::string_view title)
    {
        const host::HWND focus = runtime_.desktop().focus() ? runtime_.desktop().focus()->hWnd() : 0;
        MessageBoxView view(*runtime_.ambient().Font, prompt, style, title.empty() ? title_ : std::string(title));
        const int answer = runBox ? runBox(view) : -1;
        // The focus goes back to the control that had it.
        if (host::UserControl* had = runtime_.desktop().window(focus); had && runtime_.desktop().focus() != had)
            runtime_.setFocus(had);
        if (answer > 0) return answer;
        err_ << "tovra show: cannot show the message box: " << prompt << "\n";
        return 1;
    }

    Form& form_;
    host::Runtime& runtime_;
    std::string title_;
    std::ostream& err_;
    decltype(host::Runtime::messageBox) oldBox_;
    decltype(host::Runtime::drawn) oldDrawn_;
    std::vector<host::HWND> drawn_;  // windows drawn on since the last update
    bool everything_ = false;        // a window changed size or place
    // Last, so that it goes first: it wraps the runtime's message box.
    std::optional<a11y::Session> accessibility_;
};

bool hasDisplay(std::string& why)
{
    if (const char* d = std::getenv("DISPLAY"); d && *d) return true;
    why = "DISPLAY is not set";
    return false;
}

// The window module lies beside the program in a build tree, and in
// LIBDIR/tovra of the prefix once installed (bin/../lib/tovra).
std::string modulePath()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WindowBackendFile;
    const std::filesystem::path beside = self.parent_path() / WindowBackendFile;
    const std::filesystem::path installed =
        self.parent_path().parent_path() / TOVRA_INSTALL_LIBDIR / "tovra" / WindowBackendFile;
    return std::filesystem::exists(beside, ec) || !std::filesystem::exists(installed, ec) ? beside.string()
                                                                                          : installed.string();
}

const WindowBackend* loadBackend(std::string& why)
{
    const std::string path = modulePath();
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* e = dlerror();
        why = "cannot load the window module " + path + " (" + (e ? e : "unknown error") +
              "); a tovra built without Xlib has none";
        return nullptr;
    }
    // The module stays loaded: the windowing library's atexit handlers live there.
    using Entry = const WindowBackend* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, WindowBackendSymbol));
    const WindowBackend* backend = entry ? entry() : nullptr;
    if (!backend || backend->version != WindowBackendVersion) {
        why = "the window module " + path + " does not match this program";
        return nullptr;
    }
    return backend;
}

}  // namespace

bool runWindow(Form& form, const std::string& title, const WindowOptions& options, std::string& noDisplay,
               std::ostream& err)
{
    if (!hasDisplay(noDisplay)) return false;
    const WindowBackend* backend = loadBackend(noDisplay);
    if (!backend) return false;
    FormScreen screen(form, title, err);
    return backend->run(screen, options, noDisplay, err);
}

}  // namespace app
