// The LV2 plugin UI: a form of the bundle (ui.form) bound to the plugin's
// control ports (lv2/UiCore.h), a screen of the screen API shown in a window
// of its own inside the host's window (tovra::Screen::embed). It uses the
// screen API alone.
//
// The bundle holds: manifest.ttl and ui.ttl (the UI's description), this
// library, ui.form, ports (lv2/PortsFile.h: a line per port of the plugin,
// used where the host offers no ui:portMap) and ui-uri (the UI's URI, which
// this library's descriptor carries; each bundle has its own copy of the
// library, so two bundles' UIs never share it).
//
// Features: ui:parent (required: the UI embeds), urid:map (for log and
// options), log:log (messages; standard error without it), ui:resize (the
// frame's size asked in the host's units, x11/View.h; and the host's
// resizing of its window, which the UI fills, as the extension ui:resize),
// ui:touch, ui:portMap, options with ui:scaleFactor (rounded to a whole
// factor; else the desktop's, as the screen reads it). The UI runs from
// the host's idle calls (ui:idleInterface), which never wait: each handles
// the X events that arrived and shows what changed, as the view paces it,
// and serves the screen's accessibility tree (lv2/Accessibility.h).
// The view's connection to the X server is its own. Nothing here keeps
// state outside an instance, apart from the descriptor, made once.
#include <dlfcn.h>

#include <lv2/atom/atom.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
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

#include "lv2/Accessibility.h"
#include "lv2/PortsFile.h"
#include "lv2/UiCore.h"
#include "tovractl/Form.h"
#include "tovractl/Screen.h"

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

// The bundle's ports file (lv2/PortsFile.h), by symbol; `found`: there is one.
std::map<std::string, PortLine, std::less<>> readPorts(const std::filesystem::path& p, bool& found)
{
    std::error_code ec;
    found = std::filesystem::is_regular_file(p, ec);
    std::map<std::string, PortLine, std::less<>> ports;
    if (found)
        for (PortLine& port : parsePorts(readText(p, size_t(64) << 20))) ports.emplace(port.symbol, std::move(port));
    return ports;
}

// ---- The UI ---------------------------------------------------------------------------

// The core, whose screen has its window embedded in the host's, and the
// screen's accessibility (it goes first).
struct Ui {
    std::unique_ptr<UiCore> core;
    std::unique_ptr<Accessibility> accessibility;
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

// The host's scale factor (0: none given).
double scaleFactorOf(const Features& f, const Logger& logger)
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
    if (factor > tovra::MaxScale)
        logger.warning("ui:scaleFactor " + std::to_string(factor) + " is beyond the largest scale, " +
                       std::to_string(tovra::MaxScale) + ": shown at " + std::to_string(tovra::MaxScale));
    return factor;
}

// The sample rates the host gives (param:sampleRate in the options), in
// its order, for parameters given in fractions of it; the screen takes the
// first it can use.
std::vector<double> sampleRatesOf(const Features& f)
{
    std::vector<double> rates;
    if (!f.options || !f.map) return rates;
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
        rates.push_back(rate);
    }
    return rates;
}

// The screen at the first rate it takes; false when the host gives none.
bool takeSampleRate(tovra::Screen& screen, const std::vector<double>& rates, const Logger& logger)
{
    for (const double rate : rates) {
        if (screen.setSampleRate(rate)) return true;
        logger.warning("param:sampleRate is not a rate the UI can use: ignored");
    }
    return false;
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
        const tovra::Form form = tovra::Form::read(formFile);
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
        for (const auto& [symbol, port] : ports)
            if (port.minimum && port.maximum) ranges[port.index] = {*port.minimum, *port.maximum};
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
        auto ui = std::make_unique<Ui>(
            Ui{std::make_unique<UiCore>(form, portIndex, std::move(calls), scaleFactorOf(f, logger)), nullptr});
        tovra::Screen& screen = ui->core->screen();
        const std::vector<tovra::Parameter> parameters = form.parameters();
        if (!takeSampleRate(screen, sampleRatesOf(f), logger) &&
            std::any_of(parameters.begin(), parameters.end(), [](const auto& p) { return p.sampleRate; }))
            logger.warning("the host gives no sample rate (param:sampleRate): frequencies are shown at " +
                           std::to_string(int(tovra::DefaultSampleRate)) + " Hz");

        try {
            screen.embed(static_cast<unsigned long>(reinterpret_cast<uintptr_t>(f.parent)));
        } catch (const tovra::Error& e) {
            logger.error(std::string(e.what()) + ": the UI is not made");
            return nullptr;
        }
        // The host's window takes the frame's size, in the host's units.
        if (const LV2UI_Resize* r = f.resize)
            screen.askHostForSize([r](int w, int h) { r->ui_resize(r->handle, w, h); });
        *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(screen.window()));
        screen.idle();
        ui->accessibility =
            std::make_unique<Accessibility>(screen, [logger](const std::string& m) { logger.warning(m); });
        return ui.release();
    } catch (const std::exception& e) {
        logger.error(e.what());
        return nullptr;
    }
}

void cleanup(LV2UI_Handle h)
{
    if (!h) return;
    delete static_cast<Ui*>(h);
}

void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    if (h) static_cast<Ui*>(h)->core->portEvent(port, size, protocol, buffer);
}

// Never waits: the events that came, a picture when one is due; 1 once the
// window is gone (destroyed with the host's, or the display lost).
int idle(LV2UI_Handle h)
{
    try {
        return h && static_cast<Ui*>(h)->core->screen().idle() ? 0 : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "TovraCtl UI: %s\n", e.what());
        return 0;
    }
}

const LV2UI_Idle_Interface idleInterface{&idle};

// The host's window resized by the host (ui:resize the other way): the UI fills it.
const LV2UI_Resize resizeInterface{nullptr, [](LV2UI_Feature_Handle h, int width, int height) {
                                       if (h) static_cast<Ui*>(h)->core->screen().hostSized(width, height);
                                       return 0;
                                   }};

const void* extensionData(const char* uri)
{
    if (uri && !std::strcmp(uri, LV2_UI__idleInterface)) return &idleInterface;
    if (uri && !std::strcmp(uri, LV2_UI__resize)) return &resizeInterface;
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
