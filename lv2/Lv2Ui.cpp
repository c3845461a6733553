// The LV2 plugin UI: a form of the bundle (ui.form) bound to the plugin's
// control ports, shown in an X11 window of its own inside the host's window.
//
// The bundle holds: manifest.ttl and ui.ttl (the UI's description), this
// library, ui.form, ports (one "INDEX SYMBOL" line per port of the plugin,
// used where the host offers no ui:portMap) and ui-uri (the UI's URI, which
// this library's descriptor carries; each bundle has its own copy of the
// library, so two bundles' UIs never share it).
//
// Features: ui:parent (required: the UI embeds), urid:map (for log and
// options), log:log (messages; standard error without it), ui:resize,
// ui:touch, ui:portMap, options with ui:scaleFactor (whole factors; else
// GDK_SCALE, else 1). The UI runs from the host's idle calls
// (ui:idleInterface): each call handles the X events that arrived, then
// presents only the rectangles whose pixels changed. Nothing here keeps
// state outside an instance, apart from the descriptor, made once.
#include <dlfcn.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "form/Bindings.h"
#include "form/FormFile.h"
#include "form/ParameterMapping.h"
#include "form/X11Input.h"
#include "lv2/UiCore.h"

namespace lv2ui {
namespace {

// ---- Messages ---------------------------------------------------------------------

class Logger {
public:
    void use(const LV2_Log_Log* log, LV2_URID_Map* map)
    {
        log_ = log;
        if (log && map) {
            error_ = map->map(map->handle, LV2_LOG__Error);
            warning_ = map->map(map->handle, LV2_LOG__Warning);
        } else {
            log_ = nullptr;
        }
    }
    void error(const std::string& m) const { say(error_, m); }
    void warning(const std::string& m) const { say(warning_, m); }

private:
    void say(LV2_URID type, const std::string& m) const
    {
        if (log_)
            log_->printf(log_->handle, type, "TovraCtl UI: %s\n", m.c_str());
        else
            std::fprintf(stderr, "TovraCtl UI: %s\n", m.c_str());
    }
    const LV2_Log_Log* log_ = nullptr;
    LV2_URID error_ = 0, warning_ = 0;
};

// ---- The bundle ---------------------------------------------------------------------

std::string readText(const std::filesystem::path& p, size_t limit = 1 << 20)
{
    std::ifstream in(p, std::ios::binary);
    if (!in) return {};
    std::string s(limit, '\0');
    in.read(s.data(), std::streamsize(limit));
    s.resize(size_t(in.gcount()));
    return s;
}

// The "INDEX SYMBOL [MINIMUM MAXIMUM]" lines of the bundle's ports file.
struct PortLine {
    uint32_t index;
    double minimum = -HUGE_VAL, maximum = HUGE_VAL;  // the port's range, where it has one
};
std::map<std::string, PortLine, std::less<>> readPorts(const std::filesystem::path& p, bool& found)
{
    std::map<std::string, PortLine, std::less<>> ports;
    std::ifstream in(p);
    found = bool(in);
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        fields.imbue(std::locale::classic());
        unsigned long index;
        std::string symbol;
        if (!(fields >> index >> symbol) || index >= 0xFFFFFFFFul) continue;
        PortLine port{uint32_t(index)};
        double lo, hi;
        if (fields >> lo >> hi && std::isfinite(lo) && std::isfinite(hi) && lo <= hi) {
            port.minimum = lo;
            port.maximum = hi;
        }
        ports.emplace(symbol, port);
    }
    return ports;
}

// ---- The window -------------------------------------------------------------------

class X11Ui {
public:
    X11Ui(std::unique_ptr<UiCore> core, Display* dpy, Window parent, const Logger& logger)
        : core_(std::move(core)), dpy_(dpy), logger_(logger)
    {
        const int screen = DefaultScreen(dpy_);
        visual_ = DefaultVisual(dpy_, screen);
        depth_ = DefaultDepth(dpy_, screen);
        window_ = XCreateSimpleWindow(dpy_, parent, 0, 0, unsigned(core_->width()), unsigned(core_->height()), 0, 0, 0);
        if (std::getenv("TOVRA_WINDOW_CHECK")) settleAtom_ = XInternAtom(dpy_, "_TOVRA_SETTLE", False);
        XSelectInput(dpy_, window_,
                     ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                         StructureNotifyMask | (settleAtom_ ? PropertyChangeMask : 0));
        gc_ = XCreateGC(dpy_, window_, 0, nullptr);
        XMapRaised(dpy_, window_);
        XFlush(dpy_);
        last_ = std::chrono::steady_clock::now();
    }
    // A host may destroy its window (and with it ours) before the cleanup:
    // the window is then not destroyed again, which X would answer with an
    // error that Xlib's default handler ends the host's process for.
    ~X11Ui()
    {
        XSync(dpy_, False);
        while (window_ && XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            if (e.type == DestroyNotify && e.xdestroywindow.window == window_) window_ = 0;
        }
        XFreeGC(dpy_, gc_);
        if (window_) XDestroyWindow(dpy_, window_);
        XCloseDisplay(dpy_);
    }
    X11Ui(const X11Ui&) = delete;
    X11Ui& operator=(const X11Ui&) = delete;

    Window window() const { return window_; }
    UiCore& core() { return *core_; }
    bool usableVisual() const { return visual_->c_class == TrueColor && (depth_ == 24 || depth_ == 32); }

    int idle()
    {
        const auto now = std::chrono::steady_clock::now();
        core_->advance(std::chrono::duration_cast<std::chrono::milliseconds>(now - last_).count());
        last_ = now;
        while (window_ && XPending(dpy_)) {
            XEvent e;
            XNextEvent(dpy_, &e);
            handle(e);
        }
        if (!window_) return 1;  // gone with the host's window: the UI is closed
        present();
        settled();
        return 0;
    }

private:
    void handle(XEvent& e)
    {
        switch (e.type) {
        case Expose:
            exposed_.push_back(
                {e.xexpose.x, e.xexpose.y, e.xexpose.x + e.xexpose.width, e.xexpose.y + e.xexpose.height});
            break;
        case ButtonPress:
            XSetInputFocus(dpy_, window_, RevertToParent, CurrentTime);
            if (const int16_t b = form::x11::buttonOf(e.xbutton.button))
                core_->input({Input::Down, b, e.xbutton.x, e.xbutton.y});
            break;
        case ButtonRelease:
            if (const int16_t b = form::x11::buttonOf(e.xbutton.button))
                core_->input({Input::Up, b, e.xbutton.x, e.xbutton.y});
            break;
        case MotionNotify: core_->input({Input::Move, 0, e.xmotion.x, e.xmotion.y}); break;
        case KeyPress: key(e.xkey); break;
        case DestroyNotify:
            if (e.xdestroywindow.window == window_) window_ = 0;
            break;
        case PropertyNotify: settle_ = settle_ || (settleAtom_ && e.xproperty.atom == settleAtom_); break;
        default: break;
        }
    }

    void key(XKeyEvent& e)
    {
        const form::x11::Key k(e);
        if (k.isTab()) return core_->input({Input::Tab, 0, 0, 0, int16_t(k.backwards())});
        if (const int16_t code = form::x11::keyAsciiOf(k.sym)) return core_->input({Input::Key, 0, 0, 0, code});
        k.typed([this](int16_t c) { core_->input({Input::Key, 0, 0, 0, c}); });
    }

    void put(const host::Rect& r)
    {
        const host::Bitmap& f = core_->frame();
        const host::Rect c = r.intersected(f.bounds());
        if (c.empty()) return;
        XImage* image = XCreateImage(dpy_, visual_, unsigned(depth_), ZPixmap, 0,
                                     reinterpret_cast<char*>(const_cast<uint32_t*>(f.pixels().data())),
                                     unsigned(f.width()), unsigned(f.height()), 32, f.width() * 4);
        if (!image) return;
        image->byte_order = LSBFirst;
        XPutImage(dpy_, window_, gc_, image, c.left, c.top, c.left, c.top, unsigned(c.width()), unsigned(c.height()));
        image->data = nullptr;  // the frame's own pixels
        XDestroyImage(image);
    }

    void present()
    {
        const std::vector<host::Rect> damage = core_->takeDamage();
        for (const host::Rect& r : damage) put(r);
        for (const host::Rect& r : exposed_) put(r);
        if (!damage.empty() || !exposed_.empty()) XFlush(dpy_);
        exposed_.clear();
    }

    // TOVRA_WINDOW_CHECK: a test sets _TOVRA_SETTLE on the window to a
    // number once its input is sent; the UI answers with "tovra lv2 ui:
    // settled N" on standard error at the end of the idle call that handled
    // it, once the server has every picture before it. Events reach a client
    // in the order the server made them: a test waits for the line, not for
    // a time.
    void settled()
    {
        if (!settle_) return;
        settle_ = false;
        XSync(dpy_, False);
        Atom type = None;
        int format = 0;
        unsigned long items = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy_, window_, settleAtom_, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after,
                               &data) == Success &&
            data && format == 32 && items == 1)
            std::fprintf(stderr, "tovra lv2 ui: settled %lu\n", *reinterpret_cast<unsigned long*>(data));
        if (data) XFree(data);
    }

    std::unique_ptr<UiCore> core_;
    Display* dpy_;
    Logger logger_;
    Visual* visual_ = nullptr;
    int depth_ = 24;
    Window window_ = 0;
    GC gc_ = nullptr;
    std::vector<host::Rect> exposed_;
    std::chrono::steady_clock::time_point last_;
    Atom settleAtom_ = None;  // TOVRA_WINDOW_CHECK: the settle mark's
    bool settle_ = false;
};

// ---- The LV2 entry points -----------------------------------------------------------

struct Features {
    LV2_URID_Map* map = nullptr;
    const LV2_Log_Log* log = nullptr;
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    const LV2UI_Port_Map* portMap = nullptr;
    const LV2_Options_Option* options = nullptr;
};

Features featuresOf(const LV2_Feature* const* features)
{
    Features f;
    for (int i = 0; features && features[i]; ++i) {
        const char* uri = features[i]->URI;
        void* data = features[i]->data;
        if (!uri) continue;
        if (!std::strcmp(uri, LV2_URID__map))
            f.map = static_cast<LV2_URID_Map*>(data);
        else if (!std::strcmp(uri, LV2_LOG__log))
            f.log = static_cast<const LV2_Log_Log*>(data);
        else if (!std::strcmp(uri, LV2_UI__parent))
            f.parent = data;
        else if (!std::strcmp(uri, LV2_UI__resize))
            f.resize = static_cast<const LV2UI_Resize*>(data);
        else if (!std::strcmp(uri, LV2_UI__touch))
            f.touch = static_cast<const LV2UI_Touch*>(data);
        else if (!std::strcmp(uri, LV2_UI__portMap))
            f.portMap = static_cast<const LV2UI_Port_Map*>(data);
        else if (!std::strcmp(uri, LV2_OPTIONS__options))
            f.options = static_cast<const LV2_Options_Option*>(data);
    }
    return f;
}

// The host's scale factor, as a whole factor of at least 1.
int scaleOf(const Features& f, const Logger& logger)
{
    double factor = 0;
    if (f.options && f.map) {
        const LV2_URID key = f.map->map(f.map->handle, LV2_UI__scaleFactor);
        const LV2_URID floatType = f.map->map(f.map->handle, LV2_ATOM__Float);
        for (const LV2_Options_Option* o = f.options; o->key || o->value; ++o)
            if (o->key == key) {
                if (o->type == floatType && o->size == sizeof(float) && o->value)
                    factor = *static_cast<const float*>(o->value);
                else
                    logger.warning("ui:scaleFactor is not a float: ignored");
            }
    }
    if (factor == 0)
        if (const char* gdk = std::getenv("GDK_SCALE")) factor = std::atof(gdk);
    if (!std::isfinite(factor) || factor < 1) return 1;
    return int(std::min<double>(UiCore::MaxScale, std::round(factor)));
}

// The host's sample rate (param:sampleRate in the options), for parameters
// given in fractions of it; none where the host gives none that is usable.
std::optional<double> sampleRateOf(const Features& f, const Logger& logger)
{
    if (!f.options || !f.map) return std::nullopt;
    const auto urid = [&f](const char* uri) { return f.map->map(f.map->handle, uri); };
    const LV2_URID key = urid(LV2_PARAMETERS__sampleRate);
    for (const LV2_Options_Option* o = f.options; o->key || o->value; ++o) {
        if (o->key != key || !o->value) continue;
        double rate = NAN;
        if (o->type == urid(LV2_ATOM__Float) && o->size == sizeof(float))
            rate = *static_cast<const float*>(o->value);
        else if (o->type == urid(LV2_ATOM__Double) && o->size == sizeof(double))
            rate = *static_cast<const double*>(o->value);
        else if (o->type == urid(LV2_ATOM__Int) && o->size == sizeof(int32_t))
            rate = *static_cast<const int32_t*>(o->value);
        if (form::usableSampleRate(rate)) return rate;
        logger.warning("param:sampleRate is not a rate the UI can use: ignored");
    }
    return std::nullopt;
}

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char* bundlePath,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features)
{
    Logger logger;
    const Features f = featuresOf(features);
    logger.use(f.log, f.map);
    if (!f.map)
        logger.warning("the host offers no URID map: messages go to standard error, and the host's scale "
                       "factor is not read");
    if (!f.parent) {
        logger.error("the host offers no parent window (ui:parent): this UI only embeds, so it is not made");
        return nullptr;
    }
    if (!bundlePath || !widget) {
        logger.error("the host gives no bundle path or widget: the UI is not made");
        return nullptr;
    }
    const std::filesystem::path bundle(bundlePath);
    try {
        const std::string formFile = (bundle / "ui.form").string();
        const form::FormDescription form = form::readFormFile(formFile);
        bool havePorts = false;
        const auto ports = readPorts(bundle / "ports", havePorts);
        PortIndex portIndex;
        if (f.portMap) {
            const LV2UI_Port_Map* pm = f.portMap;
            portIndex = [pm](std::string_view symbol) -> std::optional<uint32_t> {
                const uint32_t i = pm->port_index(pm->handle, std::string(symbol).c_str());
                if (i == LV2UI_INVALID_PORT_INDEX) return std::nullopt;
                return i;
            };
        } else if (havePorts) {
            portIndex = [&ports](std::string_view symbol) -> std::optional<uint32_t> {
                const auto it = ports.find(symbol);
                if (it == ports.end()) return std::nullopt;
                return it->second.index;
            };
        } else {
            logger.error(std::string("the host offers no port map (ui:portMap) and the bundle has no ports file: ") +
                         "the form's parameters cannot be bound to the ports of " + (pluginUri ? pluginUri : "?"));
            return nullptr;
        }
        HostCalls calls;
        // Writes stay within the port's own range, whatever the form says.
        std::map<uint32_t, std::pair<double, double>> ranges;
        for (const auto& [symbol, port] : ports) ranges[port.index] = {port.minimum, port.maximum};
        calls.write = [write, controller, ranges, logger](uint32_t port, float v) {
            if (!write || !std::isfinite(v)) return;
            if (const auto it = ranges.find(port);
                it != ranges.end() && (v < it->second.first || v > it->second.second)) {
                logger.warning("port " + std::to_string(port) + ": the form asks for " + std::to_string(v) +
                               ", outside the port's range: written clamped");
                v = float(std::clamp(double(v), it->second.first, it->second.second));
            }
            write(controller, port, sizeof v, 0, &v);
        };
        if (f.touch) {
            const LV2UI_Touch* t = f.touch;
            calls.touch = [t](uint32_t port, bool begin) { t->touch(t->handle, port, begin); };
        }
        calls.log = [logger](const std::string& m) { logger.warning(m); };
        for (const auto& [symbol, port] : ports)
            calls.portCount = std::max(calls.portCount.value_or(0), port.index + 1);
        auto core = std::make_unique<UiCore>(form, formFile, portIndex, std::move(calls), scaleOf(f, logger));
        if (const std::optional<double> rate = sampleRateOf(f, logger)) {
            core->bindings().setSampleRate(*rate);
            core->form().runtime().updateWindows();
        } else if (std::any_of(form.parameters.begin(), form.parameters.end(),
                               [](const auto& p) { return p.sampleRate; }))
            logger.warning("the host gives no sample rate (param:sampleRate): frequencies are shown at " +
                           form::numberText(form::DefaultSampleRate) + " Hz");

        Display* dpy = XOpenDisplay(nullptr);
        if (!dpy) {
            logger.error("cannot open the X display \"" + std::string(XDisplayName(nullptr)) +
                         "\": the UI is not made");
            return nullptr;
        }
        auto ui = std::make_unique<X11Ui>(std::move(core), dpy, Window(reinterpret_cast<uintptr_t>(f.parent)), logger);
        if (!ui->usableVisual()) {
            logger.error("the X display's default visual is not 24- or 32-bit true colour: the UI is not made");
            return nullptr;
        }
        if (f.resize) f.resize->ui_resize(f.resize->handle, ui->core().width(), ui->core().height());
        *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(ui->window()));
        ui->idle();
        return ui.release();
    } catch (const std::exception& e) {
        logger.error(e.what());
        return nullptr;
    }
}

void cleanup(LV2UI_Handle h) { delete static_cast<X11Ui*>(h); }

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    if (h) static_cast<X11Ui*>(h)->core().portEvent(port, size, protocol, buffer);
}

int idle(LV2UI_Handle h)
{
    try {
        return h ? static_cast<X11Ui*>(h)->idle() : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TovraCtl UI: %s\n", e.what());
        return 0;
    }
}

const LV2UI_Idle_Interface idleInterface{&idle};

const void* extensionData(const char* uri)
{
    if (uri && !std::strcmp(uri, LV2_UI__idleInterface)) return &idleInterface;
    return nullptr;
}

// The UI's URI, from the ui-uri file beside this library.
const std::string& uiUri()
{
    static const std::string uri = [] {
        Dl_info info{};
        if (!dladdr(reinterpret_cast<void*>(&cleanup), &info) || !info.dli_fname) return std::string();
        std::string s = readText(std::filesystem::path(info.dli_fname).parent_path() / "ui-uri", 4096);
        while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
        if (s.empty()) std::fprintf(stderr, "TovraCtl UI: %s has no ui-uri file beside it\n", info.dli_fname);
        return s;
    }();
    return uri;
}

}  // namespace
}  // namespace lv2ui

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    static const LV2UI_Descriptor descriptor{lv2ui::uiUri().c_str(), &lv2ui::instantiate, &lv2ui::cleanup,
                                             &lv2ui::portEvent, &lv2ui::extensionData};
    if (index != 0 || lv2ui::uiUri().empty()) return nullptr;
    return &descriptor;
}
