// The core of the LV2 UI (lv2/UiCore.h and its screen, tovractl/Screen.h over
// form/Screen.h, without the X11 view): any sequence of port events (any port, size,
// protocol and value, NaN and infinities among them) mixed with pointer
// input, keys, the pointer leaving, the wheel, clock steps, idle work and
// presentations into a frame. Whatever comes in, every write to the plugin
// names a port of the form with a finite value within its parameter's
// range, outputs are never written, touches pair up (a begin before each
// end, none twice), and what a present pushes lies within the frame and
// leaves it showing the form as a whole composition draws it.
#include "lv2/UiCore.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "tovractl/Core.h"

namespace {

// One parameter of each kind: linear, logarithmic, integer, enumeration,
// toggled (a latching button), an output (a read-out), and a reset button.
constexpr const char* Form = R"({"format": "tovra-form", "version": 1, "width": 5400, "height": 4600,
  "parameters": [
    {"symbol": "mix", "minimum": 0, "maximum": 1, "default": 0.5, "format": "%.0f %%", "scale": 100},
    {"symbol": "time", "minimum": 0.01, "maximum": 10, "default": 1, "format": "%.2f s", "logarithmic": true},
    {"symbol": "taps", "minimum": 1, "maximum": 16, "default": 4, "integer": true},
    {"symbol": "mode", "minimum": 0, "maximum": 2, "format": [{"value": 0, "label": "A"}, {"value": 2, "label": "B"}]},
    {"symbol": "on", "minimum": 0, "maximum": 1, "default": 1, "toggled": true},
    {"symbol": "level", "minimum": -60, "maximum": 6, "format": "%.1f dB", "output": true}],
  "controls": [
    {"name": "Mix", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 0, "width": 4695, "height": 735,
     "parameter": "mix", "properties": {"Gran": 1000}},
    {"name": "Time", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 750, "width": 4695, "height": 735,
     "parameter": "time"},
    {"name": "Taps", "class": "TovraCtl.Slider1", "left": 0, "top": 1500, "width": 4695, "height": 420,
     "parameter": "taps"},
    {"name": "Mode", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 2000, "width": 4695, "height": 735,
     "parameter": "mode"},
    {"name": "On", "class": "TovraCtl.Button1", "left": 0, "top": 2800, "width": 1215, "height": 375,
     "parameter": "on", "properties": {"ToggleFlag": true}},
    {"name": "Level", "class": "TovraCtl.DSPSlider1", "left": 0, "top": 3250, "width": 4695, "height": 735,
     "parameter": "level"},
    {"name": "Reset", "class": "TovraCtl.Button1", "left": 1400, "top": 2800, "width": 1215, "height": 375,
     "action": "reset"}]})";

// Ports 3, 5, 7, ... in the order of the parameters.
const std::map<std::string, uint32_t, std::less<>> Ports = {{"mix", 3},  {"time", 5}, {"taps", 7},
                                                            {"mode", 9}, {"on", 11},  {"level", 13}};

struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() { return n ? (--n, *p++) : 0; }
    float single()
    {
        uint8_t b[4] = {byte(), byte(), byte(), byte()};
        float v;
        std::memcpy(&v, b, 4);
        return v;
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const tovra::Form form = tovra::Form::parse(Form, "fuzz.form");
    static const std::vector<tovra::Parameter> parameters = form.parameters();
    std::map<uint32_t, const tovra::Parameter*> byPort;
    for (const tovra::Parameter& p : parameters) byPort[Ports.find(p.symbol)->second] = &p;

    std::map<uint32_t, bool> touched;
    lv2ui::HostCalls calls;
    calls.write = [&](uint32_t port, float v) {
        const auto it = byPort.find(port);
        FUZZ_CHECK(it != byPort.end(), "a write to port " + std::to_string(port) + ", which no parameter has");
        const tovra::Parameter& p = *it->second;
        FUZZ_CHECK(!p.output, "a write to the output " + p.symbol);
        FUZZ_CHECK(std::isfinite(v) && v >= float(p.minimum) && v <= float(p.maximum),
                   "a write of " + std::to_string(v) + " to " + p.symbol);
    };
    calls.touch = [&](uint32_t port, bool begin) {
        FUZZ_CHECK(byPort.count(port), "a touch of port " + std::to_string(port));
        FUZZ_CHECK(touched[port] != begin, "a touch " + std::string(begin ? "begin" : "end") + " out of turn");
        touched[port] = begin;
    };
    calls.log = [](const std::string&) {};
    Reader in{data, size};
    const int scale = 1 + in.byte() % 3;
    lv2ui::UiCore core(
        form,
        [](std::string_view s) -> std::optional<uint32_t> {
            const auto it = Ports.find(s);
            if (it == Ports.end()) return std::nullopt;
            return it->second;
        },
        calls, scale);
    form::Screen& screen = tovra::core::of(core.screen());
    screen.chooseScale(nullptr, "");
    screen.show();
    host::Bitmap frame(screen.width(), screen.height(), 0);
    std::vector<host::Rect> pushed;
    screen.present(host::PixelView::of(frame), true, pushed);

    using form::Input;
    while (in.n) {
        switch (in.byte() % 8) {
        case 0: {
            const uint32_t port = in.byte() % 16;
            const uint8_t sizeByte = in.byte();
            const uint32_t protocol = in.byte() % 4 == 0 ? in.byte() : 0;
            const float v = in.single();
            core.portEvent(port, sizeByte & 1 ? sizeByte : 4, protocol, &v);
            break;
        }
        case 1: {
            const uint8_t kind = in.byte() % 3;
            const int16_t button = int16_t(1 << (in.byte() % 3));
            const uint8_t held = in.byte() % 8;
            const int x = int(in.byte()) * 2 * scale - 20, y = int(in.byte()) * 2 * scale - 20;
            screen.input(kind == 0   ? Input::press(button, x, y, held)
                         : kind == 1 ? Input::move(x, y, held)
                                     : Input::release(button, x, y, held));
            break;
        }
        case 2: screen.input(Input::typed(form::Key::Char, int16_t(in.byte()))); break;
        case 3: {
            static constexpr form::Key named[] = {form::Key::Tab,   form::Key::Return,    form::Key::Escape,
                                                  form::Key::Left,  form::Key::Home,      form::Key::PageDown,
                                                  form::Key::Right, form::Key::End,       form::Key::PageUp,
                                                  form::Key::Up,    form::Key::BackSpace, form::Key::Space};
            const uint8_t b = in.byte();
            screen.input(Input::typed(named[b % std::size(named)], b % 2 ? 9 : 0, uint8_t((b >> 3) % 8)));
            break;
        }
        case 4: screen.advance(in.byte() * 10); break;
        case 5: {
            const uint8_t b = in.byte();
            const int x = int(in.byte()) * 2 * scale - 20, y = int(in.byte()) * 2 * scale - 20;
            screen.input(b % 3 == 0   ? Input::leave()
                         : b % 3 == 1 ? Input::lost()
                                      : Input::wheel(int(b >> 2) - 32, x, y, uint8_t(b % 8)));
            break;
        }
        case 6: screen.idle(in.byte() % 2); break;
        case 7:
            screen.present(host::PixelView::of(frame), false, pushed);
            for (const host::Rect& r : pushed)
                FUZZ_CHECK(!r.empty() && r.left >= 0 && r.top >= 0 && r.right <= frame.width() &&
                               r.bottom <= frame.height(),
                           "a push outside the frame");
            // What the pushes left in the frame is the form as it stands.
            FUZZ_CHECK(screen.differences(host::PixelView::of(frame)) == 0,
                       "the frame misses a change that was not pushed");
            break;
        }
    }
    return 0;
}
