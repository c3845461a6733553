/*
 * Looks up one integer setting in the raw bytes of an XSETTINGS property. A cursor that checks
 * every read against the end walks the records in order, because where a record ends follows only
 * from the lengths and type inside it. The first read that fails ends the search without a value.
 */
#include "x11/Settings.h"

namespace x11 {

namespace {

// Reads the property's numbers in its byte order, and says when it runs out.
class Reader {
public:
    Reader(std::span<const uint8_t> bytes, bool msbFirst) : bytes_(bytes), msb_(msbFirst) {}
    bool take(size_t n, std::span<const uint8_t>& out)
    {
        // at_ never passes the end, so this subtraction cannot wrap, as at_ + n could. A failed
        // take moves nothing.
        if (n > bytes_.size() - at_) return false;
        out = bytes_.subspan(at_, n);
        at_ += n;
        return true;
    }
    bool skip(size_t n)
    {
        std::span<const uint8_t> unused;
        return take(n, unused);
    }
    bool number(size_t n, uint32_t& v)
    {
        std::span<const uint8_t> b;
        if (!take(n, b)) return false;
        v = 0;
        // n is at most 4. The bytes 01 02 give 258 with the most significant first, 513 otherwise.
        for (size_t i = 0; i < n; ++i) v |= uint32_t(b[msb_ ? i : n - 1 - i]) << (8 * (n - 1 - i));
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
    size_t at_ = 0;
    bool msb_;
};

// Rounds up to a multiple of 4: 23 gives 24, and 24 stays 24.
constexpr size_t padded(size_t n) { return (n + 3) & ~size_t(3); }

}  // namespace

std::optional<int32_t> xsettingsInteger(std::span<const uint8_t> property, std::string_view name)
{
    if (property.empty() || property[0] > 1) return std::nullopt;
    Reader r(property, property[0] == 1);
    uint32_t count = 0;
    if (!r.skip(8) || !r.number(4, count)) return std::nullopt;
    // A count larger than the bytes can hold ends at the first read past them.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t type = 0, length = 0, value = 0;
        std::span<const uint8_t> text;
        if (!r.number(1, type) || !r.skip(1) || !r.number(2, length) || !r.take(length, text) ||
            !r.skip(padded(length) - length) || !r.skip(4))
            return std::nullopt;
        const bool wanted = std::string_view(reinterpret_cast<const char*>(text.data()), text.size()) == name;
        switch (type) {
        case 0:
            if (!r.number(4, value)) return std::nullopt;
            if (wanted) return int32_t(value);
            break;
        case 1:
            if (!r.number(4, value) || !r.skip(padded(value))) return std::nullopt;
            break;
        case 2:
            if (!r.skip(8)) return std::nullopt;
            break;
        default: return std::nullopt;  // a type of unknown size: nothing after it can be read
        }
        if (wanted) return std::nullopt;  // of another type
    }
    return std::nullopt;
}

}  // namespace x11
