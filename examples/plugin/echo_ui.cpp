// The plugin's screen, an LV2 UI of type X11 UI: a TovraCtl screen built in
// code (a slider for each control port, bound to it by its symbol, and the
// example's own meter, fed by the level port), shown in a window of its own
// inside the host's (ui:parent), run from the host's idle calls.
#include <lv2/ui/ui.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <memory>

#include <tovractl/Screen.h>

#include "Meter.h"
#include "echo.h"

namespace {

// The screen: the four sliders one under the other, the meter beside them.
// Its parameters are echo::controls, in their order: parameter p is the
// port echo::controls[p].port.
tovra::Form echoForm()
{
    echo::addLibrary();  // the meter's class, before the form names it
    constexpr int Margin = 8, Row = 56, SliderHeight = 57;
    const int bottom = Margin + int(std::size(echo::controls) - 1) * Row + SliderHeight;  // the last slider's
    tovra::FormBuilder form(369, bottom + Margin);
    form.title("TovraCtl Echo");
    int top = Margin;
    for (const echo::Control& c : echo::controls) {
        form.parameter({.symbol = c.symbol,
                        .name = c.name,
                        .minimum = c.minimum,
                        .maximum = c.maximum,
                        .defaultValue = c.defaultValue,
                        .format = c.format,
                        .scale = c.scale,
                        .logarithmic = c.logarithmic});
        form.add("TovraCtl.DSPSlider1", c.name, {Margin, top, 321, SliderHeight}, {{"Caption", c.name}});
        form.bind(c.name, c.symbol);
        top += Row;
    }
    form.add("Echo.Meter", "Meter", {337, Margin, 24, bottom - Margin});
    return form.build("echo screen");
}

struct Ui {
    tovra::Screen screen{echoForm()};
    echo::Meter* meter = dynamic_cast<echo::Meter*>(screen.control("Meter"));
    tovra::Connection written, touched;
};

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write,
                         LV2UI_Controller controller, LV2UI_Widget* widget, const LV2_Feature* const* features)
{
    void* parent = nullptr;
    const LV2UI_Resize* resize = nullptr;
    const LV2UI_Touch* touch = nullptr;
    for (int i = 0; features && features[i]; ++i) {
        if (!std::strcmp(features[i]->URI, LV2_UI__parent)) parent = features[i]->data;
        if (!std::strcmp(features[i]->URI, LV2_UI__resize))
            resize = static_cast<const LV2UI_Resize*>(features[i]->data);
        if (!std::strcmp(features[i]->URI, LV2_UI__touch)) touch = static_cast<const LV2UI_Touch*>(features[i]->data);
    }
    if (!parent) {
        std::fprintf(stderr, "Echo UI: the host gives no parent window (ui:parent)\n");
        return nullptr;
    }
    try {
        auto ui = std::make_unique<Ui>();
        // What the user sets goes to the plugin; a drag is a gesture the host may record as one.
        ui->written = ui->screen.valueSet.connect([write, controller](size_t p, double v) {
            const float value = float(v);
            write(controller, echo::controls[p].port, sizeof value, 0, &value);
        });
        if (touch)
            ui->touched = ui->screen.gesture.connect(
                [touch](size_t p, bool begins) { touch->touch(touch->handle, echo::controls[p].port, begins); });
        ui->screen.embed(reinterpret_cast<uintptr_t>(parent));
        // The host's window takes the screen's size, in the host's units.
        if (resize) ui->screen.askHostForSize([resize](int w, int h) { resize->ui_resize(resize->handle, w, h); });
        *widget = reinterpret_cast<LV2UI_Widget>(uintptr_t(ui->screen.window()));
        return ui.release();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Echo UI: %s\n", e.what());
        return nullptr;
    }
}

void cleanup(LV2UI_Handle h) { delete static_cast<Ui*>(h); }

// A value from the host: a control port's (a preset, automation, the
// host's own controls: the slider follows, nothing is written back) or the
// level port's.
void portEvent(LV2UI_Handle h, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer)
{
    if (protocol != 0 || size != sizeof(float)) return;
    Ui& ui = *static_cast<Ui*>(h);
    const float value = *static_cast<const float*>(buffer);
    try {
        if (port == echo::Level && ui.meter && value >= 0) ui.meter->put_Level(value);
        for (size_t p = 0; p < std::size(echo::controls); ++p)
            if (echo::controls[p].port == port) ui.screen.set(p, value);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Echo UI: %s\n", e.what());
    }
}

// Never waits: the events that came, a picture when one is due; 1 once the
// window is gone.
int idle(LV2UI_Handle h) { return static_cast<Ui*>(h)->screen.idle() ? 0 : 1; }

const LV2UI_Idle_Interface idleInterface{idle};

// The host resized its window: the screen fills it.
const LV2UI_Resize resizeInterface{nullptr, [](LV2UI_Feature_Handle h, int width, int height) {
                                       static_cast<Ui*>(h)->screen.hostSized(width, height);
                                       return 0;
                                   }};

const void* extensionData(const char* uri)
{
    if (!std::strcmp(uri, LV2_UI__idleInterface)) return &idleInterface;
    if (!std::strcmp(uri, LV2_UI__resize)) return &resizeInterface;
    return nullptr;
}

const LV2UI_Descriptor descriptor{echo::UiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
