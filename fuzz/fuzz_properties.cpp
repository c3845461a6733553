// ReadProperties of each class from an arbitrary property set, then a paint,
// then the round trip of what it saves (fuzz_support.h). The first byte picks
// the class (low bits) and the form of the rest (high bit): a JSON object as
// a form file or `tovra script` would hold it, or raw bytes made into a bag of
// values of any type, objects and values JSON cannot write among them.
#include <memory>
#include <string_view>

#include "fuzz/fuzz_support.h"

namespace {

// Every key some class reads, and a few no class reads.
constexpr std::string_view Keys[] = {
    "BackColor",  "ForeColor", "Enabled",   "BackStyle", "BorderStyle", "Picture", "Min",     "Max",
    "Gran",       "Step1",     "Step10",    "Value",     "Hover",       "Focused", "Caption", "Down",
    "ToggleFlag", "Font",      "Alignment", "ValueText", "Width",       "Type",
};

std::string key(fuzz::Bytes& in)
{
    const uint8_t k = in.u8();
    if (k >= 0xF0) return in.text(12);
    std::string s(Keys[k % std::size(Keys)]);
    const uint8_t flips = in.u8();  // keys match without regard to case
    for (size_t i = 0; i < s.size() && i < 8; ++i)
        if (flips >> i & 1) s[i] = static_cast<char>(s[i] ^ 0x20);
    return s;
}

host::PropertyBag structuredBag(fuzz::Bytes& in)
{
    host::PropertyBag bag;
    for (int i = 0; i < 32 && !in.empty(); ++i) {
        const std::string k = key(in);
        bag.set(k, fuzz::anyValue(in));
    }
    return bag;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1) return 0;
    const auto classes = TovraCtl::classes();
    const host::ClassInfo& cls = *classes[(data[0] & 0x7F) % classes.size()];
    fuzz::Bytes in(data + 1, size - 1);

    host::PropertyBag bag;
    if (data[0] & 0x80) {
        bag = structuredBag(in);
    } else {
        const auto json = host::Json::parse(data + 1, data + size, nullptr, false);
        if (json.is_discarded() || fuzz::hasLargePicture(json)) return -1;
        try {
            bag = form::bagFromJson(json, "input");
        } catch (const form::PropertyJsonError&) {
            return 0;  // refused with a message, as it should be
        } catch (const host::Error&) {
            return 0;  // a picture that does not decode
        }
    }

    static host::Runtime rt;
    const std::unique_ptr<host::UserControl> c = rt.create(cls, "s");
    try {
        rt.readProperties(*c, bag);
    } catch (const host::Error&) {
        // A value of the wrong type ends the restore at that key; what was
        // restored before it stays, and is saved below.
    }
    try {
        rt.showTree(*c);
        rt.repaint(*c);
        rt.updateWindows();
        (void)host::Desktop::compose(*c);
    } catch (const host::Error&) {
    }
    const host::PropertyBag saved = fuzz::save(rt, *c);
    fuzz::checkRoundTrip(rt, cls, saved);
    return 0;
}
