// The plugin: a stereo delay. Each channel has a delay line; what comes out
// of it is the echo, and goes back in through a one-pole low-pass (the tone)
// times the feedback, so each repeat is quieter and darker than the one
// before. The output is the dry input and the echo, crossfaded by the mix;
// the level port gives the output's peak (falling back over a third of a
// second), for the screen's meter.
//
// Plain C++ and the LV2 headers: nothing here knows about the screen.
#include <lv2/core/lv2.h>

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>
#include <vector>

#include "echo.h"

namespace {

struct Channel {
    std::vector<float> line;  // the delay line, a ring
    float tone = 0;           // the low-pass's memory
};

struct Echo {
    double rate = 48000;
    Channel channels[2];
    size_t write = 0;  // where the lines are written next
    float level = 0;   // the meter's peak
    float* ports[echo::PortCount] = {};

    float control(echo::Port port) const
    {
        const echo::Control& c = echo::controls[port - echo::Time];
        return ports[port] ? std::clamp(*ports[port], c.minimum, c.maximum) : c.defaultValue;
    }

    void run(uint32_t frames)
    {
        const size_t size = channels[0].line.size();
        const size_t delay = std::clamp<size_t>(size_t(std::lround(control(echo::Time) * rate)), 1, size - 1);
        const float feedback = control(echo::Feedback);
        const float mix = control(echo::Mix);
        // The low-pass: y += a (x - y), with a from its cut-off frequency.
        const float a = float(1 - std::exp(-2 * std::numbers::pi * control(echo::Tone) / rate));
        float peak = 0;
        for (int c = 0; c < 2; ++c) {
            const float* in = ports[echo::InL + c];
            float* out = ports[echo::OutL + c];
            Channel& ch = channels[c];
            size_t w = write;
            for (uint32_t i = 0; i < frames; ++i) {
                const float dry = in[i];
                const float wet = ch.line[(w + size - delay) % size];
                ch.tone += a * (wet - ch.tone);
                if (std::abs(ch.tone) < 1e-15f) ch.tone = 0;  // no denormals once the repeats die away
                ch.line[w] = dry + feedback * ch.tone;
                w = (w + 1) % size;
                out[i] = (1 - mix) * dry + mix * wet;
                peak = std::max(peak, std::abs(out[i]));
            }
        }
        write = (write + frames) % size;
        level = std::max(peak, level * float(std::exp(-double(frames) / (rate / 3))));
        if (ports[echo::Level]) *ports[echo::Level] = std::min(level, 1.0f);
    }
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*)
{
    Echo* e = new (std::nothrow) Echo;
    if (!e) return nullptr;
    e->rate = rate;
    try {
        for (Channel& ch : e->channels) ch.line.assign(size_t(echo::MaxTime * rate) + 1, 0.0f);
    } catch (const std::bad_alloc&) {
        delete e;
        return nullptr;
    }
    return e;
}

void connectPort(LV2_Handle h, uint32_t port, void* data)
{
    if (port < echo::PortCount) static_cast<Echo*>(h)->ports[port] = static_cast<float*>(data);
}

void activate(LV2_Handle h)
{
    Echo* e = static_cast<Echo*>(h);
    for (Channel& ch : e->channels) {
        std::fill(ch.line.begin(), ch.line.end(), 0.0f);
        ch.tone = 0;
    }
    e->write = 0;
    e->level = 0;
}

void run(LV2_Handle h, uint32_t frames) { static_cast<Echo*>(h)->run(frames); }

void cleanup(LV2_Handle h) { delete static_cast<Echo*>(h); }

const LV2_Descriptor descriptor{echo::PluginUri, instantiate, connectPort, activate, run, nullptr, cleanup, nullptr};

}  // namespace

LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index) { return index == 0 ? &descriptor : nullptr; }
