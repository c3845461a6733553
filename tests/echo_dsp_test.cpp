// The example effect (examples/plugin) as a host runs it: found and loaded
// through lilv from its installed bundle, its ports found by symbol, run at
// 48 kHz in blocks of 256 frames. What one hears: an impulse comes back at
// the delay time; each repeat carries the feedback factor times the one
// before; the mix gives the dry input alone at 0 and the echo alone at 1;
// the tone darkens the repeats; the level port follows the output's peak.
//
// Run by echo_test.sh, which builds the example against the installed
// package and puts its bundle alone on LV2_PATH.
#include <gtest/gtest.h>

#include <lilv/lilv.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <numeric>
#include <string>
#include <vector>

#include "echo.h"

namespace {

constexpr double Rate = 48000;
constexpr uint32_t Block = 256;

struct Stereo {
    std::vector<float> left, right;
};

class Echo {
public:
    Echo()
    {
        lilv_world_load_all(world_);
        LilvNode* uri = lilv_new_uri(world_, echo::PluginUri);
        plugin_ = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world_), uri);
        lilv_node_free(uri);
        if (!plugin_) return;
        instance_ = lilv_plugin_instantiate(plugin_, Rate, nullptr);
        if (!instance_) return;
        const uint32_t ports = lilv_plugin_get_num_ports(plugin_);
        std::vector<float> minimum(ports), maximum(ports), defaults(ports);
        lilv_plugin_get_port_ranges_float(plugin_, minimum.data(), maximum.data(), defaults.data());
        for (uint32_t i = 0; i < ports; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(plugin_, i);
            symbols_[lilv_node_as_string(lilv_port_get_symbol(plugin_, port))] = i;
            ranges_[i] = {minimum[i], maximum[i], defaults[i]};
        }
        values_.resize(ports);
        for (uint32_t i = 0; i < ports; ++i) values_[i] = std::isnan(defaults[i]) ? 0 : defaults[i];
        for (const char* s : {"in_l", "in_r", "out_l", "out_r"}) audio_[s].resize(Block);
        for (const auto& [symbol, i] : symbols_)
            lilv_instance_connect_port(instance_, i, audio_.count(symbol) ? audio_[symbol].data() : &values_[i]);
        lilv_instance_activate(instance_);
    }
    ~Echo()
    {
        if (instance_) {
            lilv_instance_deactivate(instance_);
            lilv_instance_free(instance_);
        }
        lilv_world_free(world_);
    }
    Echo(const Echo&) = delete;
    Echo& operator=(const Echo&) = delete;

    bool loaded() const { return instance_ != nullptr; }
    uint32_t port(const std::string& symbol) const
    {
        const auto it = symbols_.find(symbol);
        return it == symbols_.end() ? UINT32_MAX : it->second;
    }
    struct Range {
        float minimum, maximum, defaultValue;
    };
    Range range(uint32_t port) const { return ranges_.at(port); }

    Echo& set(const std::string& symbol, float v)
    {
        values_.at(port(symbol)) = v;
        return *this;
    }
    float level() const { return values_.at(port("level")); }

    // The output for an input, run block by block.
    Stereo run(const Stereo& in)
    {
        Stereo out{std::vector<float>(in.left.size()), std::vector<float>(in.left.size())};
        for (size_t at = 0; at < in.left.size(); at += Block) {
            const uint32_t n = uint32_t(std::min<size_t>(Block, in.left.size() - at));
            std::copy_n(in.left.begin() + long(at), n, audio_["in_l"].begin());
            std::copy_n(in.right.begin() + long(at), n, audio_["in_r"].begin());
            lilv_instance_run(instance_, n);
            std::copy_n(audio_["out_l"].begin(), n, out.left.begin() + long(at));
            std::copy_n(audio_["out_r"].begin(), n, out.right.begin() + long(at));
        }
        return out;
    }

private:
    LilvWorld* world_ = lilv_world_new();
    const LilvPlugin* plugin_ = nullptr;
    LilvInstance* instance_ = nullptr;
    std::map<std::string, uint32_t> symbols_;
    std::map<uint32_t, Range> ranges_;
    std::vector<float> values_;
    std::map<std::string, std::vector<float>> audio_;
};

// Each case runs a plugin of its own (the delay lines of one hold what
// came before).

// Silence of `seconds` with a 1 at frame `at` of the left channel.
Stereo impulse(double seconds, size_t at = 0)
{
    Stereo s{std::vector<float>(size_t(seconds * Rate)), std::vector<float>(size_t(seconds * Rate))};
    s.left.at(at) = 1;
    return s;
}

double sum(const std::vector<float>& v, size_t from, size_t to)
{
    return std::accumulate(v.begin() + long(from), v.begin() + long(std::min(to, v.size())), 0.0);
}
float peak(const std::vector<float>& v, size_t from, size_t to)
{
    float p = 0;
    for (size_t i = from; i < std::min(to, v.size()); ++i) p = std::max(p, std::abs(v[i]));
    return p;
}
// The first frame from `from` on whose value is not 0, or the size.
size_t firstSound(const std::vector<float>& v, size_t from = 0)
{
    while (from < v.size() && v[from] == 0) ++from;
    return from;
}

class EchoTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::getenv("LV2_PATH")) GTEST_SKIP() << "run by echo_test.sh, with the example's bundle on LV2_PATH";
        ASSERT_TRUE(echo.loaded()) << echo::PluginUri << " is not on LV2_PATH (" << std::getenv("LV2_PATH")
                                   << ") or does not instantiate";
    }
    Echo echo;
};

// The ports a host reads from echo.ttl are those the plugin and its screen
// number and range in echo.h.
TEST_F(EchoTest, DescriptionIsTheHeaders)
{
    const std::map<std::string, echo::Port> audio{
        {"in_l", echo::InL}, {"in_r", echo::InR}, {"out_l", echo::OutL}, {"out_r", echo::OutR}, {"level", echo::Level}};
    for (const auto& [symbol, index] : audio) EXPECT_EQ(echo.port(symbol), index) << symbol;
    for (const echo::Control& c : echo::controls) {
        ASSERT_EQ(echo.port(c.symbol), c.port) << c.symbol;
        const Echo::Range r = echo.range(c.port);
        EXPECT_EQ(r.minimum, c.minimum) << c.symbol;
        EXPECT_EQ(r.maximum, c.maximum) << c.symbol;
        EXPECT_EQ(r.defaultValue, c.defaultValue) << c.symbol;
    }
}

// An impulse comes back at the delay time, and nothing before it.
TEST_F(EchoTest, EchoAtTheDelayTime)
{
    for (const float time : {0.01f, 0.1f, 0.25f, 1.0f, 2.0f}) {
        SCOPED_TRACE("time " + std::to_string(time));
        Echo fresh;
        fresh.set("time", time).set("mix", 1).set("feedback", 0);
        const size_t delay = size_t(std::lround(time * Rate));
        const Stereo out = fresh.run(impulse(time + 0.05));
        EXPECT_EQ(firstSound(out.left), delay);
        std::printf("heard: time %g s: the echo at frame %zu (%.4f s)\n", double(time), firstSound(out.left),
                    double(firstSound(out.left)) / Rate);
        EXPECT_FLOAT_EQ(out.left.at(delay), 1) << "the first echo is the impulse itself";
        EXPECT_EQ(peak(out.left, delay + 1, out.left.size()), 0) << "no repeat without feedback";
        EXPECT_EQ(peak(out.right, 0, out.right.size()), 0) << "the left channel's echo reached the right";
    }
}

// Each repeat is the one before times the feedback factor (the tone's
// low-pass passes the repeat's sum whole), one delay later.
TEST_F(EchoTest, RepeatsDecayByTheFeedback)
{
    const float time = 0.1f;
    const size_t delay = size_t(std::lround(time * Rate));
    for (const float feedback : {0.25f, 0.5f, 0.9f}) {
        SCOPED_TRACE("feedback " + std::to_string(feedback));
        Echo fresh;
        fresh.set("time", time).set("mix", 1).set("feedback", feedback).set("tone", 2000);
        const Stereo out = fresh.run(impulse(6 * time));
        std::printf("heard: feedback %g: the repeats' sums", double(feedback));
        for (int k = 1; k <= 5; ++k) {
            const size_t from = size_t(k) * delay;
            EXPECT_EQ(firstSound(out.left, from - delay / 2), from)
                << "repeat " << k << " is not at " << k << " delays";
            EXPECT_NEAR(sum(out.left, from, from + delay), std::pow(feedback, k - 1), 2e-3) << "repeat " << k;
            std::printf(" %.4f", sum(out.left, from, from + delay));
        }
        std::printf("\n");
    }
}

// Mix 0: the dry input alone, as it came in; mix 1: the echo alone; in
// between, each in its share.
TEST_F(EchoTest, MixCrossfadesDryAndWet)
{
    const size_t delay = size_t(std::lround(0.05 * Rate));
    Stereo in = impulse(0.1, 100);
    for (size_t i = 0; i < in.right.size(); ++i)
        in.right[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / Rate));
    const struct {
        float mix, dry, wet;
    } cases[] = {{0, 1, 0}, {1, 0, 1}, {0.25f, 0.75f, 0.25f}};
    for (const auto& c : cases) {
        SCOPED_TRACE("mix " + std::to_string(c.mix));
        Echo fresh;
        fresh.set("time", 0.05f).set("mix", c.mix).set("feedback", 0.5f);
        const Stereo out = fresh.run(in);
        EXPECT_FLOAT_EQ(out.left[100], c.dry);
        EXPECT_FLOAT_EQ(out.left[100 + delay], c.wet);
        if (c.mix == 0) {
            EXPECT_EQ(out.left, in.left);
            EXPECT_EQ(out.right, in.right);
        }
        if (c.mix == 1) {
            EXPECT_EQ(peak(out.right, 0, delay), 0) << "dry signal with mix at 1";
        }
    }
}

// A darker tone takes the edge off each repeat: its peak is lower, spread
// over more frames, its sum (the low-pass passes it whole) the same.
TEST_F(EchoTest, ToneDarkensTheRepeats)
{
    const size_t delay = size_t(std::lround(0.1 * Rate));
    struct Repeat {
        float peak;
        double sum;
    };
    const auto secondRepeat = [&](float tone) {
        Echo fresh;
        fresh.set("time", 0.1f).set("mix", 1).set("feedback", 0.5f).set("tone", tone);
        const std::vector<float> out = fresh.run(impulse(0.3)).left;
        return Repeat{peak(out, 2 * delay, 3 * delay), sum(out, 2 * delay, 3 * delay)};
    };
    const Repeat bright = secondRepeat(20000), dark = secondRepeat(500);
    std::printf("heard: the second repeat's peak %.3f at 20 kHz, %.3f at 500 Hz\n", double(bright.peak),
                double(dark.peak));
    EXPECT_NEAR(bright.sum, 0.5, 1e-3);
    EXPECT_NEAR(dark.sum, 0.5, 1e-3);
    EXPECT_GT(bright.peak, 0.4f);
    EXPECT_LT(dark.peak, bright.peak / 5);
}

// The level port: the output's peak while there is sound, falling back to
// nothing once it stops.
TEST_F(EchoTest, LevelFollowsTheOutput)
{
    echo.set("mix", 0);
    EXPECT_EQ(echo.level(), 0) << "before any sound";
    Stereo tone{std::vector<float>(size_t(Rate / 2)), std::vector<float>(size_t(Rate / 2))};
    for (size_t i = 0; i < tone.left.size(); ++i)
        tone.left[i] = float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(i) / Rate));
    echo.run(tone);
    EXPECT_NEAR(echo.level(), 0.5, 1e-3);
    echo.run(Stereo{std::vector<float>(size_t(Rate)), std::vector<float>(size_t(Rate))});
    EXPECT_LT(echo.level(), 0.05f) << "a second of silence later";
}

}  // namespace
