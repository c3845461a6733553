// The core of the LV2 plugin UI, apart from its X11 window: a screen of the
// screen API (tovractl/Screen.h: the form with its bindings, on a runtime of
// its own) bound to the plugin's ports. One UiCore per UI instance; what
// instances share in the process is what every screen shares, safe on
// several threads (tovractl/Screen.h). The window is the screen's own,
// embedded in the host's (Screen::embed).
//
// Ports: each parameter of the form is the plugin's control port of the same
// symbol. A port event puts the value into the bound controls (no echo, see
// form/Bindings.h); a change at a control calls `write` with the port and
// the value, bracketed by `touch` begin and end while a pointer button is
// held. What a host sends that cannot be used (an unknown port or protocol,
// a buffer of the wrong size, NaN or an infinity) is logged and dropped; a
// value out of the port's range is logged and clamped, as is an infinity
// sent to an output (a silent meter's -inf shows as its minimum). Each kind
// of fault is logged once for each port, however often it comes. The
// screen's warnings (a scale lowered to fit, a box that cannot be shown) are
// logged too.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tovractl/Screen.h"

namespace lv2ui {

// A UI that cannot be made; the message says why.
class UiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The host's side, as the core calls it.
struct HostCalls {
    std::function<void(uint32_t port, float value)> write;
    std::function<void(uint32_t port, bool begin)> touch;  // may be empty
    std::function<void(const std::string& message)> log;   // an error or warning, one line
    std::optional<uint32_t> portCount;                     // the plugin's ports, where known: events beyond are logged
};

// The plugin's ports as the UI knows them: the index of a symbol, if any.
using PortIndex = std::function<std::optional<uint32_t>(std::string_view symbol)>;

class UiCore {
public:
    // Runs a form bound to the ports, at the host's scale factor (0: the
    // desktop's). Throws UiError when the form cannot run or a parameter has
    // no port.
    UiCore(const tovra::Form& form, const PortIndex& ports, HostCalls host, double scaleFactor = 0);
    UiCore(const UiCore&) = delete;
    UiCore& operator=(const UiCore&) = delete;

    // The LV2 port_event: protocol 0 is a float of 4 bytes.
    void portEvent(uint32_t port, uint32_t bufferSize, uint32_t protocol, const void* buffer);

    tovra::Screen& screen() { return *screen_; }

private:
    // What was wrong with a port event, logged once per port.
    enum class Fault { Protocol, NoSuchPort, Size, NotANumber, Infinite, OutOfRange, Refused };
    void logOnce(uint32_t port, Fault fault, const std::string& message);

    HostCalls host_;
    std::vector<std::optional<uint32_t>> portOf_;           // by parameter
    std::vector<std::pair<uint32_t, size_t>> parameterOf_;  // port, parameter
    std::set<std::pair<uint32_t, Fault>> logged_;
    // The connections outlive the screen: a gesture under way when the UI
    // goes ends as its window goes, and the host hears that end.
    std::vector<tovra::Connection> connections_;
    std::unique_ptr<tovra::Screen> screen_;
};

}  // namespace lv2ui
