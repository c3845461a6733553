/*
 * Turns the text of a script line into tokens, and tokens into numbers and Variants, and turns
 * Variants back into the text of a result line. tokenize cuts the line, using jsonEnd to find
 * where a quoted or bracketed argument stops, and the value functions then read one Token at a
 * time. A Token holds a view into the line, so the line's text must outlive its tokens. Text the
 * grammar refuses is reported by throwing Malformed; parseNumber instead returns nullopt and
 * leaves the wording to its caller. No state is kept between calls.
 */
#include "app/ScriptSyntax.h"

#include <charconv>
#include <cstdio>
#include <limits>

#include "form/PropertyJson.h"
#include "host/value/Color.h"
#include "host/value/IgnoringCase.h"

namespace app {

using host::Json;
using host::Variant;

namespace {

// Spelled out rather than left to std::isspace, whose answer depends on the C locale and which
// must not be given a negative char.
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// A piece of a line as it appears in messages: a JSON string, cut short.
std::string inQuotes(std::string_view text)
{
    constexpr size_t Longest = 40;
    // The cut is made before quoting, so the dots land inside the quotes and escapes can make the
    // result longer than the limit: 41 bytes of text give the first 40 and three dots.
    return text.size() <= Longest ? form::jsonString(text)
                                  : form::jsonString(std::string(text.substr(0, Longest)) + "...");
}

// Messages stay on their one result line.
std::string oneLine(std::string text)
{
    for (char& c : text)
        if (c == '\n' || c == '\r') c = ' ';
    return text;
}

// ---- Tokens -------------------------------------------------------------------
//
// Arguments are separated by blanks, except that a JSON string, object or array
// is one argument however many blanks it holds.

// The end of the JSON value that starts at `start`, found by its brackets and
// quotes; the value itself is parsed later.
size_t jsonEnd(std::string_view line, size_t start)
{
    // Brackets are counted without regard to their kind, so [1} counts as closed here and is left
    // for parseJson to refuse. For {"a":[1,2]} x the depth goes 1, 2, 1, 0, and the result is the
    // index of the blank after the last brace.
    int depth = 0;
    for (size_t i = start; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            // Brackets inside a string must not count, so the scan jumps to the closing quote. A
            // backslash skips the character after it, which keeps \" from ending the string; a
            // backslash at the very end pushes i past the line, hence the >= in the check that
            // follows.
            for (++i; i < line.size() && line[i] != '"'; ++i)
                if (line[i] == '\\') ++i;
            if (i >= line.size())
                throw Malformed("the JSON string at column " + std::to_string(start + 1) + " has no closing quote");
            // At depth 0 the string is itself the argument; deeper, it is a key or an element and
            // the scan goes on.
            if (depth == 0) return i + 1;
        } else if (c == '{' || c == '[') {
            if (++depth > MaxJsonDepth)
                throw Malformed("the JSON value at column " + std::to_string(start + 1) + " is nested deeper than " +
                                std::to_string(MaxJsonDepth) + " levels");
        } else if ((c == '}' || c == ']') && --depth == 0) {
            return i + 1;
        }
    }
    throw Malformed("the JSON value at column " + std::to_string(start + 1) + " has no closing bracket");
}

std::vector<Token> tokenize(std::string_view line)
{
    std::vector<Token> tokens;
    size_t i = 0;
    while (true) {
        while (i < line.size() && isSpace(line[i])) ++i;
        if (i == line.size()) return tokens;
        // The first character alone decides the kind: a"b c" starts as a word and is split at its
        // blank into two tokens.
        const bool json = line[i] == '"' || line[i] == '{' || line[i] == '[';
        size_t end = i;
        if (json) {
            end = jsonEnd(line, i);
            // Without this check "a"b would quietly become two arguments.
            if (end < line.size() && !isSpace(line[end]))
                throw Malformed("expected a blank after the JSON value at column " + std::to_string(i + 1) + ", got " +
                                inQuotes(line.substr(end)));
        } else {
            while (end < line.size() && !isSpace(line[end])) ++end;
        }
        tokens.push_back({line.substr(i, end - i), json});
        i = end;
    }
}

Json parseJson(const Token& t, std::string_view name)
{
    try {
        return Json::parse(t.text);
    } catch (const Json::exception& e) {
        // A syntax error, or a number beyond a double (out_of_range.406).
        // nlohmann's text starts with "[json.exception.parse_error.101] ".
        std::string_view why = e.what();
        if (const size_t close = why.find("] "); close != std::string_view::npos) why.remove_prefix(close + 2);
        throw Malformed("bad JSON for " + std::string(name) + ": " + std::string(why.substr(0, 200)));
    }
}

// ---- Numbers ------------------------------------------------------------------

// A decimal in the C locale's form: [+-] digits [. digits] [e [+-] digits].
bool isDecimal(std::string_view t)
{
    size_t i = 0;
    auto digits = [&] {
        const size_t from = i;
        while (i < t.size() && isDigit(t[i])) ++i;
        return i - from;
    };
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Digits on either side of the point are enough: 5. and .5 pass, a lone point does not, and an
    // exponent needs digits of its own.
    size_t mantissa = digits();
    if (i < t.size() && t[i] == '.') {
        ++i;
        mantissa += digits();
    }
    if (mantissa == 0) return false;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        if (digits() == 0) return false;
    }
    return i == t.size();
}

// A number as a script writes it: decimal, hex 0x..., nan, inf or -inf.
std::optional<Number> parseNumber(std::string_view t)
{
    if (host::equalsIgnoringCase(t, "nan")) return Number{Number::Fraction, std::numeric_limits<double>::quiet_NaN()};
    if (host::equalsIgnoringCase(t, "inf")) return Number{Number::Fraction, std::numeric_limits<double>::infinity()};
    if (host::equalsIgnoringCase(t, "-inf")) return Number{Number::Fraction, -std::numeric_limits<double>::infinity()};
    // A bare 0x is too short for this branch and then fails as a decimal. from_chars takes neither
    // a sign nor the 0x here, so it starts at offset 2, and digits that need more than 64 bits are
    // refused.
    if (t.size() > 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) {
        uint64_t u = 0;
        const auto r = std::from_chars(t.data() + 2, t.data() + t.size(), u, 16);
        if (r.ec != std::errc() || r.ptr != t.data() + t.size()) return std::nullopt;
        return Number{Number::Hex, static_cast<double>(u)};
    }
    double d = 0;
    if (!isDecimal(t) || !host::parseNumber(t, d)) return std::nullopt;
    // The spelling decides, not the value: 1000 is Whole, while 1e3 and 1000.0 are Fraction, which
    // wholeNumber refuses and numberValue makes a Double.
    const bool whole = t.find_first_of(".eE") == std::string_view::npos;
    return Number{whole ? Number::Whole : Number::Fraction, d};
}

// A whole number within [lo, hi]; `what` describes it in messages.
int64_t wholeNumber(const Token& t, std::string_view name, int64_t lo, int64_t hi, std::string_view what)
{
    const std::optional<Number> n = t.json ? std::nullopt : parseNumber(t.text);
    if (!n) throw Malformed("expected a number for " + std::string(name) + ", got " + inQuotes(t.text));
    // Both comparisons are false for nan, so it is refused by its form: parseNumber marks nan and
    // the infinities as Fraction. Hex is accepted, so 0x10 gives 16.
    if (n->form == Number::Fraction || n->value < double(lo) || n->value > double(hi))
        throw Malformed(std::string(name) + " must be a whole number" + std::string(what) + " from " +
                        std::to_string(lo) + " to " + std::to_string(hi) + ", got " + inQuotes(t.text));
    return static_cast<int64_t>(n->value);
}

// VALUE numbers: whole decimals as Integer, else Long, else Double; fractions
// as Double; hex as the 32-bit Long of its bits up to 0xFFFFFFFF, else Double.
Variant numberValue(const Number& n)
{
    // The step through uint32_t keeps the bit pattern: 0xFFFFFFFF becomes the Long -1, while
    // 0x100000000 becomes the Double 4294967296.
    if (n.form == Number::Hex)
        return n.value <= 4294967295.0 ? Variant::Long(static_cast<int32_t>(static_cast<uint32_t>(n.value)))
                                       : Variant::Double(n.value);
    // The bounds must match the width of the cast: 32767 is an Integer, 40000 becomes a Long, and
    // 3000000000 misses both ranges and becomes a Double.
    if (n.form == Number::Whole && n.value >= -32768 && n.value <= 32767)
        return Variant::Integer(static_cast<int16_t>(n.value));
    if (n.form == Number::Whole && n.value >= -2147483648.0 && n.value <= 2147483647.0)
        return Variant::Long(static_cast<int32_t>(n.value));
    return Variant::Double(n.value);
}

std::string colorText(host::OLE_COLOR c)
{
    // Room for 0x, eight hex digits and the terminating null, 11 bytes.
    char buf[16];
    std::snprintf(buf, sizeof buf, host::isSystemColor(c) ? "0x%08X" : "0x%06X", static_cast<unsigned>(c));
    return buf;
}

// The LITERAL of a `value` line.
std::string literal(const Variant& v)
{
    switch (v.type()) {
    case host::VarType::Empty: return "Empty";
    case host::VarType::Boolean: return v.toBoolean() ? "True" : "False";
    case host::VarType::Integer: return std::to_string(v.toInteger());
    case host::VarType::Long: return std::to_string(v.toLong());
    case host::VarType::Single: return host::shortestText(v.toSingle());
    case host::VarType::Double: return host::shortestText(v.toDouble());
    case host::VarType::Color: return colorText(v.toColor());
    case host::VarType::String: return form::jsonString(v.toString());
    case host::VarType::Font: return v.toFont() ? form::fontToJson(*v.toFont()) : "Nothing";
    case host::VarType::Picture: {
        // A picture is told by its size alone, such as 32x16.
        const host::PictureRef p = v.toPicture();
        return p ? std::to_string(p->width()) + "x" + std::to_string(p->height()) : "Nothing";
    }
    case host::VarType::Object: return "Nothing";
    }
    return "Empty";
}

void requireWord(const Token& t, std::string_view what, std::string_view name)
{
    // This checks the token's kind only; which words are allowed is left to the caller.
    if (t.json)
        throw Malformed("expected " + std::string(what) + " for " + std::string(name) + ", got " + inQuotes(t.text));
}

Variant scriptValue(const Token& t, std::string_view name)
{
    if (t.json && t.text.front() == '"') {
        std::string s = parseJson(t, name).get<std::string>();
        if (s.size() > form::MaxStringBytes)
            throw Malformed(std::string(name) + " is a string of " + std::to_string(s.size()) +
                            " bytes, longer than the limit of " + std::to_string(form::MaxStringBytes >> 20) + " MiB");
        return Variant::String(std::move(s));
    }
    // A JSON object or array skips this block and ends in the Malformed below, as does a word that
    // is no number.
    if (!t.json) {
        if (host::equalsIgnoringCase(t.text, "True")) return Variant::Boolean(true);
        if (host::equalsIgnoringCase(t.text, "False")) return Variant::Boolean(false);
        if (host::equalsIgnoringCase(t.text, "Nothing")) return Variant::Nothing();
        if (const std::optional<Number> n = parseNumber(t.text)) return numberValue(*n);
    }
    throw Malformed("expected a number, a JSON string, True, False or Nothing for " + std::string(name) + ", got " +
                    inQuotes(t.text));
}

Variant objectValue(const Token& t, std::string_view name)
{
    // JSON's null is the object reference to nothing, as the word is.
    if (!t.json && (host::equalsIgnoringCase(t.text, "Nothing") || t.text == "null")) return Variant::Nothing();
    if (!t.json || t.text.front() != '{')
        throw Malformed("expected a font or picture object, null or Nothing for " + std::string(name) + ", got " +
                        inQuotes(t.text));
    const Json j = parseJson(t, name);
    // A missing type, or one that is not a string, matches neither name and falls through to the
    // Malformed below.
    const auto type = j.find("type");
    if (type != j.end() && *type == "font") return Variant::Font(form::fontFromJson(j, name));
    if (type != j.end() && *type == "picture") return Variant::Picture(form::pictureFromJson(j, name, true));
    throw Malformed(std::string(name) + ": expected {\"type\":\"font\",...} or {\"type\":\"picture\",...}");
}

}  // namespace app
