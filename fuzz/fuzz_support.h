// What the fuzz targets share: a failed check that libFuzzer reports as a
// crash, the bound on picture sizes that keeps a run's memory small, and the
// round trip of a saved property set.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "ctl/Slider1.h"
#include "ctl/TovraCtl.h"
#include "form/PropertyJson.h"
#include "host/gfx/Font.h"
#include "host/gfx/Picture.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"

namespace fuzz {

[[noreturn]] inline void fail(const std::string& what)
{
    std::fprintf(stderr, "check failed: %s\n", what.c_str());
    std::abort();
}

// The message is built only when the check fails.
#define FUZZ_CHECK(condition, message)                                                                                 \
    do {                                                                                                               \
        if (!(condition)) ::fuzz::fail(message);                                                                       \
    } while (0)

// Pictures are allowed up to 16384 x 16384 (a gigabyte of pixels, from a
// compressed file of a megabyte). The targets skip inputs whose pictures
// declare more than this, so that a run stays within libFuzzer's memory limit.
constexpr uint64_t MaxPixels = uint64_t(4) << 20;

// The pixels a PNG or BMP header declares; 0 when it is neither.
inline uint64_t declaredPixels(const uint8_t* p, size_t n)
{
    const auto be32 = [&](size_t i) {
        return uint32_t(p[i]) << 24 | uint32_t(p[i + 1]) << 16 | p[i + 2] << 8 | p[i + 3];
    };
    const auto le32 = [&](size_t i) {
        return uint32_t(p[i]) | p[i + 1] << 8 | p[i + 2] << 16 | uint32_t(p[i + 3]) << 24;
    };
    if (n >= 24 && p[0] == 0x89 && p[1] == 'P' && p[2] == 'N' && p[3] == 'G')
        return uint64_t(be32(16)) * be32(20);  // IHDR, the first chunk
    if (n >= 26 && p[0] == 'B' && p[1] == 'M') {
        if (le32(14) == 12) return uint64_t(p[18] | p[19] << 8) * uint64_t(p[20] | p[21] << 8);
        const int64_t w = int32_t(le32(18)), h = int32_t(le32(22));
        return uint64_t(w < 0 ? -w : w) * uint64_t(h < 0 ? -h : h);
    }
    return 0;
}

inline bool tooManyPixels(const std::vector<uint8_t>& bytes)
{
    return declaredPixels(bytes.data(), bytes.size()) > MaxPixels;
}

// Whether some picture object in a JSON value ({"data": BASE64}), down to a
// few levels (a form's pictures are the deepest, at five), declares more
// pixels than MaxPixels.
inline bool hasLargePicture(const host::Json& j, int levels = 8)
{
    if (levels == 0 || !j.is_structured()) return false;
    for (const auto& [key, v] : j.items()) {
        std::vector<uint8_t> bytes;
        if (j.is_object() && key == "data" && v.is_string() &&
            host::base64Decode(v.get_ref<const std::string&>(), bytes) && tooManyPixels(bytes))
            return true;
        if (hasLargePicture(v, levels - 1)) return true;
    }
    return false;
}

// The fuzzer's bytes taken a piece at a time; zeros once they run out.
class Bytes {
public:
    Bytes(const uint8_t* data, size_t size) : p_(data), n_(size) {}
    bool empty() const { return n_ == 0; }
    size_t left() const { return n_; }
    uint8_t u8() { return n_ ? (--n_, *p_++) : 0; }
    uint16_t u16() { return uint16_t(u8() | u8() << 8); }
    uint32_t u32() { return uint32_t(u16()) | uint32_t(u16()) << 16; }
    uint64_t u64() { return uint64_t(u32()) | uint64_t(u32()) << 32; }
    // Now and then a value at an edge, else any bits.
    float single()
    // clang-format off
    {
        static constexpr float edges[] = {0.0f, -0.0f, 1, -1, 0.5f, 100, 0.3f, 10, 1e-45f, 3.4028235e38f,
                                          -3.4028235e38f, 16777217.0f, 2147483648.0f, 1e10f,
                                          std::numeric_limits<float>::infinity(),
                                          -std::numeric_limits<float>::infinity(),
                                          std::numeric_limits<float>::quiet_NaN()};
        const uint8_t k = u8();
        if (k < 2 * std::size(edges)) return edges[k % std::size(edges)];
        const uint32_t bits = u32();
        float f;
        std::memcpy(&f, &bits, sizeof f);
        return f;
    }
    // clang-format on
    double number()
    {
        const uint8_t k = u8();
        if (k < 128) return single();
        const uint64_t bits = u64();
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    std::string text(size_t most)
    {
        std::string s;
        const size_t n = std::min<size_t>(u8() % (most + 1), n_);
        s.assign(reinterpret_cast<const char*>(p_), n);
        p_ += n;
        n_ -= n;
        return s;
    }

private:
    const uint8_t* p_;
    size_t n_;
};

// ---- Values of every type ------------------------------------------------------

inline constexpr std::string_view Texts[] = {"",    "0",    "-1",   "True", "false",    "1e39",          "0x7FFFFFFF",
                                             "nan", "-inf", " 12 ", "1,5",  "\xFF\xFE", "line\r\nbreak", "Slider",
                                             "text"};

inline constexpr std::string_view FontNames[] = {"MS Sans Serif", "Tahoma", "DejaVu Sans", "", "no such face"};

inline std::string anyText(Bytes& in)
{
    const uint8_t k = in.u8();
    return k < 2 * std::size(Texts) ? std::string(Texts[k % std::size(Texts)]) : in.text(64);
}

inline host::FontRef anyFont(Bytes& in)
{
    const uint8_t k = in.u8();
    auto f = std::make_shared<host::StdFont>();
    f->setName(k < 0xF0 ? std::string(FontNames[k % std::size(FontNames)]) : in.text(16));
    const float size = in.single();
    f->setSize(in.u8() & 1 ? size : 1 + float(in.u8() % 40));  // mostly sizes that render quickly
    f->setBold(int16_t(in.u16()));
    f->setItalic(int16_t(in.u8() & 1));
    f->setUnderline(int16_t(in.u8() & 1));
    f->setStrikethrough(int16_t(in.u8() & 1));
    if (in.u8() & 1) f->setWeight(int16_t(in.u16()));
    f->setCharset(int16_t(in.u16()));
    return f;
}

inline host::PictureRef anyPicture(Bytes& in)
{
    const int w = 1 + in.u8() % 24, h = 1 + in.u8() % 24;
    std::vector<uint32_t> pixels(size_t(w) * h);
    const uint32_t base = in.u32();
    for (uint32_t& p : pixels) p = base ^ in.u8();
    return std::make_shared<host::StdPicture>(w, h, std::move(pixels));
}

// A value of any type, objects and values JSON cannot write among them.
inline host::Variant anyValue(Bytes& in)
{
    switch (in.u8() % 12) {
    case 0: return host::Variant();
    case 1: return host::Variant::Boolean(int16_t(in.u16()));
    case 2: return host::Variant::Integer(int16_t(in.u16()));
    case 3: return host::Variant::Long(int32_t(in.u32()));
    case 4: return host::Variant::Single(in.single());
    case 5: return host::Variant::Double(in.number());
    case 6: return host::Variant::Color(in.u32());
    case 7: return host::Variant::String(anyText(in));
    case 8: return host::Variant::Font(anyFont(in));
    case 9: return host::Variant::Picture(anyPicture(in));
    case 10: return host::Variant::Nothing();
    default: return host::Variant::Font(nullptr);
    }
}

// ---- Round trips of saved sets ------------------------------------------------

inline host::PropertyBag save(host::Runtime& rt, host::UserControl& c)
{
    host::PropertyBag bag;
    rt.writeProperties(c, bag);
    return bag;
}

inline std::string describe(const host::PropertyBag& bag) { return form::bagToJson(bag); }

// What a restore of `saved` into a new instance of `cls` saves again, by the
// classes' own rules; false when by those rules the restore fails.
//  - Button1: the re-sync that ends ReadProperties flips Enabled twice through
//    its put (Not, as 16 bits), and the paint that runs disabled clears Hover
//    and the Down of a push-mode button (ToggleFlag False). With Enabled True
//    (-1) or False (0) one of the two paints is disabled; with another nonzero
//    Boolean (5: Not 5 is -6, also True) neither is, and both keys stay.
//    Through JSON every Boolean is True or False.
//  - DSPSlider1: Value reaches the slider through its Value put, which snaps it
//    to the grid of the restored Gran. The restored value is Snap(Value, Gran),
//    which need not be the saved one (a key step leaves the value off the
//    grid, and snapping a value already snapped can move it by an ulp once
//    Value x Gran passes 2^24); a value that Snap refuses (Gran 0, or Value x
//    Gran beyond a Long) ends the restore with that error.
// Every other key comes back as it was saved.
inline bool expectedResave(const host::ClassInfo& cls, const host::PropertyBag& saved, bool throughJson,
                           host::PropertyBag& expected)
{
    expected = {};
    const int16_t enabled = saved.ReadProperty("Enabled", host::Variant::Boolean(host::vbTrue)).Boolean();
    const bool pushMode = !saved.ReadProperty("ToggleFlag", host::Variant::Boolean(host::vbFalse)).Boolean();
    const bool button = cls.name == "Button1" && (throughJson || enabled == host::vbTrue || enabled == host::vbFalse);
    const bool dsp = cls.name == "DSPSlider1";
    for (const auto& [key, value] : saved.entries()) {
        if (button && (host::equalsIgnoringCase(key, "Hover") || (pushMode && host::equalsIgnoringCase(key, "Down"))))
            continue;
        expected.set(key, value);
    }
    if (!dsp) return true;
    const float value = saved.ReadProperty("Value", host::Variant::Integer(0)).Single();
    const float gran = saved.ReadProperty("Gran", host::Variant::Integer(1)).Single();
    float snapped;
    try {
        snapped = TovraCtl::Snap(value, gran);
    } catch (const host::Error&) {
        return false;
    }
    // The keys in the order DSPSlider1 writes them, with the snapped value.
    static constexpr std::string_view order[] = {"Enabled", "Min",     "Max",       "Value", "Gran",
                                                 "Step1",   "Caption", "ValueText", "Step10"};
    expected = {};
    for (const std::string_view key : order) {
        if (key == "Value")
            expected.WriteProperty(key, host::Variant::Single(snapped), host::Variant::Integer(0));
        else if (const host::Variant* v = saved.find(key))
            expected.set(key, *v);
    }
    return true;
}

// The differences between two sets, key by key, as text; empty when none.
// Through JSON, a Boolean other than True (-1) and False (0) is written as
// true and reads back as -1: where that is the key's default, the key is
// rightly missing from the set saved again.
inline std::string difference(const host::PropertyBag& want, const host::PropertyBag& got, bool throughJson)
{
    std::vector<host::PropertyBag::Entry> a;
    for (const auto& e : want.entries()) {
        const bool odd = e.second.type() == host::VarType::Boolean && e.second.toBoolean() != host::vbTrue &&
                         e.second.toBoolean() != host::vbFalse;
        if (!(throughJson && odd && !got.find(e.first))) a.push_back(e);
    }
    const auto& b = got.entries();
    std::string out;
    for (size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
        const std::string wa = i < a.size() ? a[i].first + "=" + form::valueToJson(a[i].second) : "(none)";
        const std::string gb = i < b.size() ? b[i].first + "=" + form::valueToJson(b[i].second) : "(none)";
        if (wa != gb) out += " [" + std::to_string(i) + "] want " + wa.substr(0, 200) + ", got " + gb.substr(0, 200);
    }
    return out;
}

// Restores `saved` into a new instance of `cls` on `rt`, whose ambient font
// must be the one the saving instance saw, and checks what it saves again
// against expectedResave. Both ways a set is kept are tried: the bag itself
// and its JSON text read back.
inline void checkRoundTrip(host::Runtime& rt, const host::ClassInfo& cls, const host::PropertyBag& saved)
{
    const auto restoreFrom = [&](host::PropertyBag bag, bool throughJson) {
        const std::string how = throughJson ? "through JSON" : "as a bag";
        host::PropertyBag expected;
        const bool restorable = expectedResave(cls, saved, throughJson, expected);
        // One pixel: what a control saves does not depend on its size.
        const std::unique_ptr<host::UserControl> c = rt.create(cls, "r", host::TwipsPerPixel, host::TwipsPerPixel);
        try {
            rt.readProperties(*c, bag);
        } catch (const host::Error& e) {
            FUZZ_CHECK(!restorable, std::string(cls.name) + ": restoring its own saved set " + describe(saved) + " (" +
                                        how + ") failed: " + std::to_string(e.number()) + " " + e.what());
            return;
        }
        FUZZ_CHECK(restorable, std::string(cls.name) + ": the saved set " + describe(saved) +
                                   " restored although its Value cannot be snapped");
        const host::PropertyBag again = save(rt, *c);
        const std::string diff = difference(expected, again, throughJson);
        FUZZ_CHECK(diff.empty(), std::string(cls.name) + ": the set saved after a restore (" + how +
                                     ") differs:" + diff + "\nsaved: " + describe(saved));
    };
    restoreFrom(saved, false);
    const std::string text = form::bagToJson(saved);
    host::PropertyBag fromText;
    try {
        fromText = form::bagFromJson(host::Json::parse(text), "saved");
    } catch (const std::exception& e) {
        fail(std::string(cls.name) + ": the JSON of its saved set does not read back: " + e.what() + "\n" + text);
    }
    restoreFrom(fromText, true);
}

}  // namespace fuzz
