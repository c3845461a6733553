// What the plugin (echo.cpp) and its screen (echo_ui.cpp) share: the
// plugin's URIs and its ports, numbered as echo.ttl numbers them, with the
// controls' symbols, ranges and read-outs (echo.ttl tells hosts the same).
#pragma once

#include <cstdint>
#include <iterator>

namespace echo {

inline constexpr const char* PluginUri = "urn:tovractl:examples:echo";
inline constexpr const char* UiUri = "urn:tovractl:examples:echo#ui";

enum Port : uint32_t { InL, InR, OutL, OutR, Time, Feedback, Tone, Mix, Level, PortCount };

// A control input: what the screen shows and the plugin keeps its value in.
struct Control {
    Port port;
    const char* symbol;  // the port's symbol, which the screen binds its slider to
    const char* name;
    float minimum, maximum, defaultValue;
    const char* format;  // the read-out, of the value times `scale`
    float scale;
    bool logarithmic;
};

inline constexpr Control controls[] = {
    {Time, "time", "Time", 0.01f, 2.0f, 0.3f, "%.2f s", 1, true},
    {Feedback, "feedback", "Feedback", 0.0f, 0.95f, 0.4f, "%.0f %%", 100, false},
    {Tone, "tone", "Tone", 200.0f, 20000.0f, 8000.0f, "%.0f Hz", 1, true},
    {Mix, "mix", "Mix", 0.0f, 1.0f, 0.3f, "%.0f %%", 100, false},
};

// The controls are in the order of their ports, from Time on: the control
// of port P is controls[P - Time].
constexpr bool inPortOrder()
{
    for (uint32_t i = 0; i < std::size(controls); ++i)
        if (controls[i].port != Time + i) return false;
    return true;
}
static_assert(inPortOrder() && std::size(controls) == Level - Time);

// The longest delay, in seconds: the delay lines' length.
inline constexpr float MaxTime = 2.0f;

}  // namespace echo
