// Decoding UTF-8 text into code points, for measuring, drawing and typing
// text. Inline: the glyph loops call it per character.
#pragma once

#include <cstddef>
#include <string_view>

namespace host {

// Stands for each byte that does not begin a well-formed sequence.
constexpr char32_t ReplacementCharacter = 0xFFFD;

// Calls fn(codepoint) for each character of `s` until it returns false. A byte
// that does not begin a well-formed sequence stands for U+FFFD on its own
// (ReplacementCharacter); overlong forms, surrogates and values beyond
// U+10FFFF are not well formed.
template <class Fn> void decodeUtf8(std::string_view s, Fn&& fn)
{
    static constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};  // shortest form per length
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* const end = p + s.size();
    while (p < end) {
        const unsigned b = *p;
        char32_t c = ReplacementCharacter;
        size_t len = 1;
        if (b < 0x80) {
            c = b;
        } else if (b >= 0xC2 && b <= 0xF4) {
            const size_t n = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            char32_t v = b & (0x7Fu >> n);
            size_t i = 1;
            for (; i < n && p + i < end && (p[i] & 0xC0) == 0x80; ++i) v = (v << 6) | (p[i] & 0x3F);
            if (i == n && v >= least[n] && v <= 0x10FFFF && (v < 0xD800 || v > 0xDFFF)) c = v, len = n;
        }
        p += len;
        if (!fn(c)) return;
    }
}

}  // namespace host
