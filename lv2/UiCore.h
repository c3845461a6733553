// The core of the LV2 plugin UI, apart from its X11 window: a form with its
// bindings on a runtime of its own, the plugin's ports the bindings talk to,
// the input it is given, and the pixels that changed since they were last
// taken. One UiCore per UI instance; nothing is shared between instances.
//
// Ports: each parameter of the form is the plugin's control port of the same
// symbol. A port event puts the value into the bound controls (no echo, see
// form/Bindings.h); a change at a control calls `write` with the port and
// the value, bracketed by `touch` begin and end while a pointer button is
// held. What a host sends that cannot be used (an unknown port or protocol,
// a buffer of the wrong size, NaN or an infinity) is logged and dropped; a
// value out of the port's range is logged and clamped.
//
// Pixels: the form's image, each pixel drawn as scale × scale pixels.
// `takeDamage` composes again the part of the form covered by the instances
// whose windows were repainted or changed since the last call (the whole form
// after input, which may move the focus or a hover look anywhere) and gives
// the rectangles (in scaled pixels) whose pixels differ from what was taken
// last; with nothing changed it does no work at all.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "form/Form.h"
#include "host/gfx/Bitmap.h"
#include "host/runtime/Runtime.h"

namespace lv2ui {

// A UI that cannot be made; the message says why.
class UiError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One piece of input, in scaled pixels of the UI's window.
struct Input {
    enum Kind { Down, Move, Up, Key, Tab } kind;
    int16_t button = 0;  // 1 left, 2 right, 4 middle
    int x = 0, y = 0;
    int16_t keyAscii = 0;  // Key; for Tab: 1 backwards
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
    static constexpr int MaxScale = 8;

    // Runs a form described by `form` (read from `file`, named in messages)
    // bound to the ports. Throws UiError when a parameter has no port.
    UiCore(const form::FormDescription& form, std::string_view file, const PortIndex& ports, HostCalls host,
           int scale = 1);
    ~UiCore();
    UiCore(const UiCore&) = delete;
    UiCore& operator=(const UiCore&) = delete;

    int width() const { return form_->widthPixels() * scale_; }
    int height() const { return form_->heightPixels() * scale_; }
    int scale() const { return scale_; }

    // The LV2 port_event: protocol 0 is a float of 4 bytes.
    void portEvent(uint32_t port, uint32_t bufferSize, uint32_t protocol, const void* buffer);
    // Input from the window.
    void input(const Input& in);
    // The desktop's clock (double clicks), in milliseconds since the last call.
    void advance(int64_t ms);

    // The rectangles that changed since the last call, and the image they
    // are taken from (valid until the next call).
    std::vector<host::Rect> takeDamage();
    // The form's image as the frame holds it, unscaled (for tests).
    const host::Bitmap& composed() const { return composed_; }
    const host::Bitmap& frame() const { return frame_; }
    // Everything drawn again at the next takeDamage (an uncovered window).
    void damageAll() { all_ = dirty_ = true; }

    form::Form& form() { return *form_; }
    form::Bindings& bindings();

private:
    class Watcher;
    void logOnce(uint32_t port, const std::string& message);

    host::Runtime runtime_;
    std::unique_ptr<Watcher> watcher_;
    host::Connection watching_;
    std::unique_ptr<form::Form> form_;
    HostCalls host_;
    int scale_ = 1;
    std::vector<std::optional<uint32_t>> portOf_;           // by parameter
    std::vector<std::pair<uint32_t, size_t>> parameterOf_;  // port, parameter
    std::set<uint32_t> logged_;
    host::Rect touchedArea() const;

    host::Bitmap composed_;  // the form's image at its own size
    host::Bitmap frame_;
    uint32_t back_ = 0;
    std::vector<const host::UserControl*> touched_;  // windows repainted or changed since the last frame
    bool dirty_ = true, all_ = true;
};

}  // namespace lv2ui
