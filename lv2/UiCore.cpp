#include "lv2/UiCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "form/Bindings.h"
#include "host/value/Error.h"

namespace lv2ui {

namespace {

std::string number(double v)
{
    std::ostringstream s;
    s.imbue(std::locale::classic());
    s << v;
    return s.str();
}

// Input reaches the runtime here and only here, through the form and the
// desktop as the window of `tovra show` gives it, in pixels of the form.
void deliver(form::Form& form, host::Runtime& runtime, const Input& in, int scale)
{
    const int x = in.x / scale, y = in.y / scale;
    switch (in.kind) {
    case Input::Down: form.pointer(host::PointerAction::Down, in.button, x, y); break;
    case Input::Move: form.pointer(host::PointerAction::Move, 0, x, y); break;
    case Input::Up: form.pointer(host::PointerAction::Up, in.button, x, y); break;
    case Input::Key: runtime.desktop().key(in.keyAscii); break;
    case Input::Tab: runtime.desktop().key(9, in.keyAscii != 0); break;
    }
    runtime.updateWindows();
}

constexpr int Tile = 16;

}  // namespace

// Notes the windows that may have been drawn.
class UiCore::Watcher : public host::Observer {
public:
    Watcher(bool& dirty, std::vector<const host::UserControl*>& touched) : dirty_(dirty), touched_(touched) {}
    void propertyChanged(host::UserControl& c, std::string_view) override { note(c); }
    void painted(host::UserControl& c) override { note(c); }

private:
    void note(const host::UserControl& c)
    {
        dirty_ = true;
        if (touched_.size() < 4096 && (touched_.empty() || touched_.back() != &c)) touched_.push_back(&c);
    }
    bool& dirty_;
    std::vector<const host::UserControl*>& touched_;
};

UiCore::UiCore(const form::FormDescription& d, std::string_view file, const PortIndex& ports, HostCalls host, int scale)
    : watcher_(std::make_unique<Watcher>(dirty_, touched_)), host_(std::move(host)),
      scale_(std::clamp(scale, 1, MaxScale)), back_(host::toPixel(d.backColor))
{
    if (d.parameters.empty())
        throw UiError(std::string(file) + ": the form declares no parameters, so it controls nothing of the plugin");
    for (const form::FormParameter& p : d.parameters) {
        const std::optional<uint32_t> port = ports(p.symbol);
        if (!port)
            throw UiError(std::string(file) + ": the parameter \"" + p.symbol +
                          "\" is bound to no port of the plugin (it has no port of that symbol)");
        portOf_.push_back(port);
        parameterOf_.emplace_back(*port, portOf_.size() - 1);
    }
    watching_ = runtime_.observe(*watcher_);
    try {
        form_ = std::make_unique<form::Form>(runtime_, d, file);
    } catch (const form::FormError& e) {
        throw UiError(e.what());
    } catch (const host::Error& e) {
        throw UiError(std::string(file) + ": error " + std::to_string(e.number()) + " " + e.what());
    }
    form::Bindings& b = bindings();
    b.changed = [this](size_t i, double v) {
        if (host_.write) host_.write(*portOf_[i], float(v));
    };
    b.touch = [this](size_t i, bool begin) {
        if (host_.touch) host_.touch(*portOf_[i], begin);
    };
    form_->show();
    runtime_.updateWindows();
}

UiCore::~UiCore() { form_.reset(); }

form::Bindings& UiCore::bindings() { return *form_->bindings(); }

void UiCore::logOnce(uint32_t port, const std::string& message)
{
    if (logged_.size() < 1024 && logged_.insert(port).second && host_.log) host_.log(message);
}

void UiCore::portEvent(uint32_t port, uint32_t bufferSize, uint32_t protocol, const void* buffer)
{
    const auto it =
        std::find_if(parameterOf_.begin(), parameterOf_.end(), [port](const auto& pp) { return pp.first == port; });
    if (protocol != 0) {
        logOnce(port, "port " + std::to_string(port) + ": protocol " + std::to_string(protocol) +
                          " is not understood (only the float protocol, 0): ignored");
        return;
    }
    if (it == parameterOf_.end()) {
        if (host_.portCount && port >= *host_.portCount)
            logOnce(port, "port " + std::to_string(port) + ": the plugin has no such port (it has " +
                              std::to_string(*host_.portCount) + "): ignored");
        return;  // else a port the form shows nowhere
    }
    const form::FormParameter& p = bindings().parameters()[it->second];
    if (bufferSize != sizeof(float) || !buffer) {
        if (host_.log)
            host_.log("port " + std::to_string(port) + " (" + p.symbol + "): a float event of " +
                      std::to_string(bufferSize) + " bytes instead of 4: ignored");
        return;
    }
    float v;
    std::memcpy(&v, buffer, sizeof v);
    if (!std::isfinite(v)) {
        if (host_.log)
            host_.log("port " + std::to_string(port) + " (" + p.symbol + "): the value " + number(v) +
                      " is not a number the port can take: ignored");
        return;
    }
    if ((v < p.minimum || v > p.maximum) && host_.log)
        host_.log("port " + std::to_string(port) + " (" + p.symbol + "): the value " + number(v) + " is outside " +
                  number(p.minimum) + " to " + number(p.maximum) + ": shown clamped");
    try {
        bindings().set(it->second, v);
        runtime_.updateWindows();
    } catch (const host::Error& e) {
        if (host_.log)
            host_.log("port " + std::to_string(port) + ": error " + std::to_string(e.number()) + " " + e.what());
    }
}

void UiCore::input(const Input& in)
{
    try {
        if (in.kind == Input::Down && runtime_.desktop().buttons() == 0) bindings().beginGesture();
        deliver(*form_, runtime_, in, scale_);
        if (in.kind == Input::Up && runtime_.desktop().buttons() == 0) bindings().endGesture();
    } catch (const host::Error& e) {
        if (host_.log) host_.log("input: error " + std::to_string(e.number()) + " " + e.what());
    }
    all_ = dirty_ = true;
}

void UiCore::advance(int64_t ms)
{
    if (ms > 0) runtime_.desktop().advance(ms);
}

// The part of the form covered by the instances holding a touched window.
host::Rect UiCore::touchedArea() const
{
    host::Rect area;
    for (const auto& i : form_->instances()) {
        const bool hit = std::any_of(touched_.begin(), touched_.end(), [&](const host::UserControl* w) {
            while (w->container()) w = w->container();
            return w == i.control.get();
        });
        if (!hit) continue;
        const host::Rect r{i.x, i.y, i.x + i.control->image().width(), i.y + i.control->image().height()};
        area = area.empty() ? r
                            : host::Rect{std::min(area.left, r.left), std::min(area.top, r.top),
                                         std::max(area.right, r.right), std::max(area.bottom, r.bottom)};
    }
    return area.intersected(composed_.bounds());
}

std::vector<host::Rect> UiCore::takeDamage()
{
    std::vector<host::Rect> out;
    if (!dirty_) return out;
    dirty_ = false;
    const int w = form_->widthPixels(), h = form_->heightPixels(), s = scale_;
    const bool all = all_ || frame_.width() != w * s || frame_.height() != h * s;
    all_ = false;
    host::Rect region{0, 0, w, h};
    if (all) {
        composed_ = form_->compose();
        frame_.resize(w * s, h * s, host::Opaque);
    } else {
        // Only where touched windows lie: the form's colour, then every
        // instance over that part, back to front, as Form::compose draws.
        const host::Rect clip = touchedArea();
        touched_.clear();
        if (clip.empty()) return out;
        region = clip;
        composed_.fill(clip.left, clip.top, clip.right - 1, clip.bottom - 1, back_, clip);
        for (const auto& i : form_->instances()) host::Desktop::composeInto(*i.control, composed_, i.x, i.y, clip);
    }
    touched_.clear();
    const host::Bitmap& image = composed_;
    // The tiles of the form's image whose pixels differ from the frame's,
    // a band of tiles at a time, neighbours in a band joined.
    auto differs = [&](int x0, int y0, int x1, int y1) {
        for (int y = y0; y < y1; ++y) {
            const uint32_t* a = image.row(y);
            const uint32_t* b = frame_.row(y * s);
            if (s == 1) {
                if (std::memcmp(a + x0, b + x0, size_t(x1 - x0) * 4) != 0) return true;
            } else {
                for (int x = x0; x < x1; ++x)
                    if (a[x] != b[x * s]) return true;
            }
        }
        return false;
    };
    std::vector<host::Rect> rects;
    for (int ty = region.top / Tile * Tile; ty < region.bottom; ty += Tile) {
        const int y1 = std::min(h, ty + Tile);
        for (int tx = region.left / Tile * Tile; tx < region.right; tx += Tile) {
            const int x1 = std::min(w, tx + Tile);
            if (!all && !differs(tx, ty, x1, y1)) continue;
            if (!rects.empty() && rects.back().top == ty && rects.back().right == tx)
                rects.back().right = x1;
            else
                rects.push_back({tx, ty, x1, y1});
        }
    }
    // Bands with the same span stacked into one rectangle.
    for (const host::Rect& r : rects) {
        bool joined = false;
        for (host::Rect& o : out)
            if (o.left == r.left * s && o.right == r.right * s && o.bottom == r.top * s) {
                o.bottom = r.bottom * s;
                joined = true;
                break;
            }
        if (!joined) out.push_back({r.left * s, r.top * s, r.right * s, r.bottom * s});
    }
    // The frame takes the new pixels, each as s × s.
    for (const host::Rect& r : rects)
        for (int y = r.top; y < r.bottom; ++y) {
            const uint32_t* src = image.row(y);
            for (int k = 0; k < s; ++k) {
                uint32_t* dst = frame_.row(y * s + k);
                if (s == 1)
                    std::memcpy(dst + r.left, src + r.left, size_t(r.width()) * 4);
                else
                    for (int x = r.left; x < r.right; ++x) std::fill_n(dst + x * s, s, src[x]);
            }
        }
    return out;
}

}  // namespace lv2ui
