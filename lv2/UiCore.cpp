/*
 * Ties a form's parameters to plugin ports and passes values both ways. The constructor finds a
 * port for each parameter before it builds the screen, and throws UiError if one has none. From
 * then on the screen's values and gestures go out through the host callbacks by port number, while
 * portEvent checks the host's float events and sets them on the screen.
 */
#include "lv2/UiCore.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>

namespace lv2ui {

namespace {

// Six significant digits as C's %g writes them in the C locale ("0.1", "inf").
std::string number(double v)
{
    // Six digits with sign and exponent, as in "-1.23457e-308", fit easily, so the conversion's
    // error code needs no check.
    char text[32];
    const auto written = std::to_chars(text, text + sizeof text, v, std::chars_format::general, 6);
    return std::string(text, written.ptr);
}

}  // namespace

UiCore::UiCore(const tovra::Form& form, const PortIndex& ports, HostCalls host, double scaleFactor)
    : host_(std::move(host))
{
    const std::vector<tovra::Parameter> parameters = form.parameters();
    if (parameters.empty())
        throw UiError(form.name() + ": the form declares no parameters, so it controls nothing of the plugin");
    for (const tovra::Parameter& p : parameters) {
        const std::optional<uint32_t> port = ports(p.symbol);
        if (!port)
            throw UiError(form.name() + ": the parameter \"" + p.symbol +
                          "\" is bound to no port of the plugin (it has no port of that symbol)");
        // Pushed in parameter order, so the screen's parameter index also indexes portOf_;
        // parameterOf_ holds the way back.
        portOf_.push_back(port);
        parameterOf_.emplace_back(*port, portOf_.size() - 1);
    }
    try {
        screen_ = std::make_unique<tovra::Screen>(form);
    } catch (const tovra::Error& e) {
        throw UiError(e.what());
    }
    screen_->setScale(scaleFactor);
    connections_.push_back(screen_->warned.connect([this](const std::string& m) {
        if (host_.log) host_.log(m);
    }));
    connections_.push_back(screen_->valueSet.connect([this](size_t i, double v) {
        // The dereference holds because the constructor stores only ports that were found.
        if (host_.write) host_.write(*portOf_[i], float(v));
    }));
    connections_.push_back(screen_->gesture.connect([this](size_t i, bool begin) {
        if (host_.touch) host_.touch(*portOf_[i], begin);
    }));
}

void UiCore::logOnce(uint32_t port, Fault fault, const std::string& message)
{
    // Hosts can repeat a bad event many times a second, so each pair of port and fault is logged
    // once. The cap of 1024 pairs bounds the memory; later new pairs go unlogged.
    if (logged_.size() < 1024 && logged_.insert({port, fault}).second && host_.log) host_.log(message);
}

void UiCore::portEvent(uint32_t port, uint32_t bufferSize, uint32_t protocol, const void* buffer)
{
    const auto it =
        std::find_if(parameterOf_.begin(), parameterOf_.end(), [port](const auto& pp) { return pp.first == port; });
    if (protocol != 0) {
        logOnce(port, Fault::Protocol,
                "port " + std::to_string(port) + ": protocol " + std::to_string(protocol) +
                    " is not understood (only the float protocol, 0): ignored");
        return;
    }
    if (it == parameterOf_.end()) {
        if (host_.portCount && port >= *host_.portCount)
            logOnce(port, Fault::NoSuchPort,
                    "port " + std::to_string(port) + ": the plugin has no such port (it has " +
                        std::to_string(*host_.portCount) + "): ignored");
        return;  // else a port the form shows nowhere
    }
    const tovra::Parameter& p = screen_->parameters()[it->second];
    const std::string at = "port " + std::to_string(port) + " (" + p.symbol + "): ";
    if (bufferSize != sizeof(float) || !buffer) {
        logOnce(port, Fault::Size,
                at + "a float event of " + std::to_string(bufferSize) + " bytes instead of 4: ignored");
        return;
    }
    // Copied bytewise, as a void pointer promises no float alignment.
    float v;
    std::memcpy(&v, buffer, sizeof v);
    // An output may report infinity, such as a meter's level in dB at silence; for an input it is
    // refused.
    if (std::isnan(v) || (std::isinf(v) && !p.output)) {
        logOnce(port, std::isnan(v) ? Fault::NotANumber : Fault::Infinite,
                at + "the value " + number(v) + " is not a number the port can take: ignored");
        return;
    }
    if (v < p.minimum || v > p.maximum)
        logOnce(port, std::isinf(v) ? Fault::Infinite : Fault::OutOfRange,
                at + "the value " + number(v) + " is outside " + number(p.minimum) + " to " + number(p.maximum) +
                    ": shown clamped");
    try {
        // Infinity becomes the nearer end of the range: with -60 to 0, "-inf" is set as -60.
        screen_->set(it->second, std::isinf(v) ? (v < 0 ? p.minimum : p.maximum) : v);
    } catch (const tovra::Error& e) {
        logOnce(port, Fault::Refused, "port " + std::to_string(port) + ": " + e.what());
    }
}

}  // namespace lv2ui
