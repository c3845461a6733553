// The words of the script container's lines: tokens (blank-separated, a JSON
// string, object or array one token however many blanks it holds), the
// numbers and VALUE grammar of arguments, and the literals of `value` lines.
// Everything here is pure text work; the container and its command table are
// app/ScriptContainer.cpp.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "host/value/Color.h"
#include "host/value/Json.h"
#include "host/value/Variant.h"

namespace app {

// A line that cannot be run as written.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// JSON arguments nested deeper than this are refused before parsing.
constexpr int MaxJsonDepth = 64;

std::string_view trim(std::string_view s);
// A piece of a line as it appears in messages: a JSON string, cut short.
std::string inQuotes(std::string_view text);
// Messages stay on their one result line.
std::string oneLine(std::string text);

struct Token {
    std::string_view text;
    bool json = false;  // starts with '"', '{' or '['
};

// The tokens of a line; Malformed when a JSON value is not closed.
std::vector<Token> tokenize(std::string_view line);
// A JSON token parsed; Malformed naming the argument when it is not JSON.
host::Json parseJson(const Token& t, std::string_view name);

struct Number {
    enum Form { Whole, Fraction, Hex } form;  // Fraction: written with a point or an exponent
    double value;
};

// A number as a script writes it: decimal, hex 0x..., nan, inf or -inf.
std::optional<Number> parseNumber(std::string_view t);
// A whole number within [lo, hi]; `what` describes it in messages.
int64_t wholeNumber(const Token& t, std::string_view name, int64_t lo, int64_t hi, std::string_view what = "");
// VALUE numbers: whole decimals as Integer, else Long, else Double; fractions
// as Double; hex as the 32-bit Long of its bits up to 0xFFFFFFFF, else Double.
host::Variant numberValue(const Number& n);

std::string colorText(host::OLE_COLOR c);
// The LITERAL of a `value` line.
std::string literal(const host::Variant& v);

// Malformed unless the token is a bare word.
void requireWord(const Token& t, std::string_view what, std::string_view name);
// VALUE: a number, a JSON string, True, False or Nothing.
host::Variant scriptValue(const Token& t, std::string_view name);
// A font or picture object as JSON, or Nothing (also as JSON's null).
host::Variant objectValue(const Token& t, std::string_view name);

}  // namespace app
