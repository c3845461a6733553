#include "lv2/UiCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "form/Bindings.h"
#include "form/ParameterMapping.h"
#include "host/value/Error.h"

namespace lv2ui {

namespace {

std::string number(double v) { return form::numberText(v); }

}  // namespace

UiCore::UiCore(const form::FormDescription& d, std::string_view file, const PortIndex& ports, HostCalls host,
               double scaleFactor)
    : host_(std::move(host))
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
    try {
        screen_ = std::make_unique<form::Screen>(d, file);
    } catch (const form::FormError& e) {
        throw UiError(e.what());
    } catch (const host::Error& e) {
        throw UiError(std::string(file) + ": error " + std::to_string(e.number()) + " " + e.what());
    }
    screen_->askScale(scaleFactor);
    warnings_ = screen_->warned.connect([this](const std::string& m) {
        if (host_.log) host_.log(m);
    });
    form::Bindings& b = bindings();
    b.changed = [this](size_t i, double v) {
        if (host_.write) host_.write(*portOf_[i], float(v));
    };
    b.touch = [this](size_t i, bool begin) {
        if (host_.touch) host_.touch(*portOf_[i], begin);
    };
}

void UiCore::logOnce(uint32_t port, Fault fault, const std::string& message)
{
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
    const form::FormParameter& p = bindings().parameters()[it->second];
    const std::string at = "port " + std::to_string(port) + " (" + p.symbol + "): ";
    if (bufferSize != sizeof(float) || !buffer) {
        logOnce(port, Fault::Size,
                at + "a float event of " + std::to_string(bufferSize) + " bytes instead of 4: ignored");
        return;
    }
    float v;
    std::memcpy(&v, buffer, sizeof v);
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
        bindings().set(it->second, std::isinf(v) ? (v < 0 ? p.minimum : p.maximum) : v);
        screen_->runtime().updateWindows();
    } catch (const host::Error& e) {
        logOnce(port, Fault::Refused,
                "port " + std::to_string(port) + ": error " + std::to_string(e.number()) + " " + e.what());
    }
}

}  // namespace lv2ui
