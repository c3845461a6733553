#include "form/Captions.h"

#include "host/gfx/Text.h"

namespace form {

namespace {

// A unit at the end of a text: " (ms)", " [dB]": short, and no list of
// values ("(0=none, 1=LP)" says what the values mean, and goes first).
std::string_view unitOf(std::string_view text)
{
    constexpr size_t MaxUnit = 12;  // "(semitones)"
    if (text.size() < 3) return {};
    const char close = text.back();
    const char open = close == ')' ? '(' : close == ']' ? '[' : 0;
    if (!open) return {};
    const size_t at = text.rfind(open);
    if (at == std::string_view::npos || at == 0 || text.size() - at > MaxUnit) return {};
    const std::string_view unit = text.substr(at);
    if (unit.find_first_of(",=") != std::string_view::npos) return {};
    // With the blank before it, so that the ellipsis stands against the name.
    return text.substr(text[at - 1] == ' ' ? at - 1 : at);
}

bool continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The longest start of `head` (whole characters, trailing blanks and
// separators dropped) that fits `room` with the ellipsis and `tail` after it.
std::string shortened(const host::StdFont& font, std::string_view head, std::string_view tail, int room)
{
    const int rest = host::textWidth(font, std::string(Ellipsis) + std::string(tail));
    if (rest > room) return {};
    std::string best;
    for (size_t end = 1; end <= head.size(); ++end) {
        if (end < head.size() && continuation(head[end])) continue;
        std::string_view start = head.substr(0, end);
        while (!start.empty() && std::string_view(" ,;:(-=").find(start.back()) != std::string_view::npos)
            start.remove_suffix(1);
        if (start.empty()) continue;
        if (host::textWidth(font, start) + rest > room) break;
        best = std::string(start);
    }
    return best.empty() ? std::string() : best + std::string(Ellipsis) + std::string(tail);
}

}  // namespace

std::string fitCaption(const host::StdFont& font, std::string_view text, int room)
{
    if (host::textWidth(font, text) <= room) return std::string(text);
    const std::string_view unit = unitOf(text);
    if (!unit.empty())
        if (std::string s = shortened(font, text.substr(0, text.size() - unit.size()), unit, room); !s.empty())
            return s;
    if (std::string s = shortened(font, text, "", room); !s.empty()) return s;
    return std::string(Ellipsis);
}

bool shortens(std::string_view caption, std::string_view full)
{
    const size_t at = caption.find(Ellipsis);
    if (at == std::string_view::npos) return false;
    const std::string_view head = caption.substr(0, at), tail = caption.substr(at + Ellipsis.size());
    return caption != full && full.size() > head.size() + tail.size() && full.starts_with(head) && full.ends_with(tail);
}

}  // namespace form
