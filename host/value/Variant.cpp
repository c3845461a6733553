/*
 * Converts tagged values between types, compares them, and turns numbers into text and text into
 * numbers. The factories set the type tag and the member that belongs to it; the readers look at
 * the tag first, since the numeric members share a union. Where a stored value cannot be handed
 * back directly, numberFor and numericValue make a double of it, which the target type then rounds
 * and checks against its range. Failures are thrown as Error. Number text for the user takes its
 * decimal separator from one shared string, filled at first use from the locale variables.
 */
#include "host/value/Variant.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <limits>
#include <locale.h>
#include <strings.h>

#include "host/value/Error.h"

namespace host {

std::string_view typeName(VarType t)
{
    switch (t) {
    case VarType::Empty: return "Empty";
    case VarType::Boolean: return "Boolean";
    case VarType::Integer: return "Integer";
    case VarType::Long: return "Long";
    case VarType::Single: return "Single";
    case VarType::Double: return "Double";
    case VarType::Color: return "Color";
    case VarType::String: return "String";
    case VarType::Font: return "Font";
    case VarType::Picture: return "Picture";
    case VarType::Object: return "Object";
    }
    return "?";
}

Variant Variant::Long(int32_t v)
{
    Variant r;
    r.type_ = VarType::Long;
    r.num_.i32 = v;
    return r;
}
Variant Variant::Single(float v)
{
    Variant r;
    r.type_ = VarType::Single;
    r.num_.f = v;
    return r;
}
Variant Variant::Double(double v)
{
    Variant r;
    r.type_ = VarType::Double;
    r.num_.d = v;
    return r;
}
Variant Variant::Color(OLE_COLOR v)
{
    Variant r;
    r.type_ = VarType::Color;
    r.num_.u32 = v;
    return r;
}
Variant Variant::String(std::string v)
{
    Variant r;
    r.type_ = VarType::String;
    r.str_ = std::move(v);
    return r;
}
// A null reference is kept under the Font tag: isObject stays true and toFont gives null instead
// of a mismatch. Picture does the same.
Variant Variant::Font(FontRef f)
{
    Variant r;
    r.type_ = VarType::Font;
    r.font_ = std::move(f);
    return r;
}
Variant Variant::Picture(PictureRef p)
{
    Variant r;
    r.type_ = VarType::Picture;
    r.picture_ = std::move(p);
    return r;
}
Variant Variant::Nothing()
{
    Variant r;
    r.type_ = VarType::Object;
    return r;
}

bool Variant::isNumeric() const
{
    switch (type_) {
    case VarType::Boolean:
    case VarType::Integer:
    case VarType::Long:
    case VarType::Single:
    case VarType::Double:
    case VarType::Color: return true;
    default: return false;
    }
}

bool Variant::isObject() const
{
    return type_ == VarType::Font || type_ == VarType::Picture || type_ == VarType::Object;
}

namespace {

[[noreturn]] void mismatch(const Variant& v, std::string_view target)
{
    throw Error(err::TypeMismatch, std::string(typeName(v.type())) + " cannot be converted to " + std::string(target));
}

// The numeric value of a number, a numeric string or Empty, as a double.
double numericValue(const Variant& v, std::string_view target, const std::string& text, VarType t, double n)
{
    if (t == VarType::Empty) return 0;
    if (t == VarType::String) {
        double d;
        if (parseNumber(text, d)) return d;
        // The length test makes this a match of the whole word, in capitals or not: "TRUE" gives
        // -1, the value of vbTrue, but "true " with a space goes on to the error.
        if (std::string_view(text).size() == 4 && strncasecmp(text.c_str(), "true", 4) == 0) return -1;
        if (std::string_view(text).size() == 5 && strncasecmp(text.c_str(), "false", 5) == 0) return 0;
        throw Error(err::TypeMismatch, "\"" + text.substr(0, 40) + "\" is not a number");
    }
    // numberFor leaves n at 0 for tags that hold no number, so objects must be turned away before
    // n is returned.
    if (v.isObject()) mismatch(v, target);
    return n;
}

}  // namespace

double Variant::toDouble() const { return numberFor("Double"); }

// Reads the union member that the tag says was written; a double holds each 32-bit integer
// exactly. A Color counts as unsigned: 0x80000005 gives 2147483653, where toLong gives
// -2147483643.
double Variant::numberFor(std::string_view target) const
{
    double n = 0;
    switch (type_) {
    case VarType::Boolean:
    case VarType::Integer: n = num_.i16; break;
    case VarType::Long: n = num_.i32; break;
    case VarType::Single: n = num_.f; break;
    case VarType::Double: n = num_.d; break;
    case VarType::Color: n = num_.u32; break;
    default: break;
    }
    return numericValue(*this, target, str_, type_, n);
}

double roundHalfEven(double x)
{
    // The floating-point environment rounds to nearest, ties to even.
    return std::nearbyint(x);
}

int32_t roundToLong(double x)
{
    // NaN must be stopped here: it compares false with both bounds below and would reach the cast,
    // which is undefined for it.
    if (!std::isfinite(x)) throw Error(err::Overflow);
    const double r = roundHalfEven(x);
    // The rounded value is tested: 2147483647.4 passes as 2147483647, while 2147483647.5 goes to
    // the even 2147483648 and overflows.
    if (r < -2147483648.0 || r > 2147483647.0) throw Error(err::Overflow);
    return static_cast<int32_t>(r);
}

int16_t roundToInteger(double x)
{
    if (!std::isfinite(x)) throw Error(err::Overflow);
    const double r = roundHalfEven(x);
    if (r < -32768.0 || r > 32767.0) throw Error(err::Overflow);
    return static_cast<int16_t>(r);
}

int16_t Variant::toBoolean() const
{
    switch (type_) {
    case VarType::Boolean: return num_.i16;  // kept exactly as given
    case VarType::Empty: return vbFalse;
    // Compared with 0 unrounded, so 0.3 is True although toLong makes it 0. A NaN is unequal to 0
    // and gives True.
    default: return numberFor("Boolean") != 0 ? vbTrue : vbFalse;
    }
}

int16_t Variant::toInteger() const
{
    if (type_ == VarType::Boolean || type_ == VarType::Integer) return num_.i16;
    return roundToInteger(numberFor("Integer"));
}

int32_t Variant::toLong() const
{
    if (type_ == VarType::Long) return num_.i32;
    // Colors must leave before roundToLong: above 0x7FFFFFFF their unsigned number lies outside
    // the Long range and would overflow.
    if (type_ == VarType::Color) {
        // A colour is a 32-bit pattern: system colours read back as negative Longs.
        return static_cast<int32_t>(num_.u32);
    }
    return roundToLong(numberFor("Long"));
}

float Variant::toSingle() const
{
    if (type_ == VarType::Single) return num_.f;
    const double d = numberFor("Single");
    // beyondSingle is false for NaN and infinities, so these pass on into the float; only finite
    // values too large for it fail.
    if (beyondSingle(d)) throw Error(err::Overflow);
    return static_cast<float>(d);
}

OLE_COLOR Variant::toColor() const
{
    if (type_ == VarType::Color) return num_.u32;
    const double d = numberFor("Color");
    if (!std::isfinite(d)) throw Error(err::Overflow);
    const double r = roundHalfEven(d);
    // The range covers both readings of 32 bits: -2147483643 and 2147483653 both give 0x80000005.
    // A negative value goes through int32_t below because casting a negative double straight to an
    // unsigned type is undefined.
    if (r < -2147483648.0 || r > 4294967295.0) throw Error(err::Overflow);
    // Negative Longs are the same 32 bits as the colours above 0x7FFFFFFF.
    return r < 0 ? static_cast<OLE_COLOR>(static_cast<int32_t>(r)) : static_cast<OLE_COLOR>(r);
}

std::string Variant::toString() const
{
    switch (type_) {
    case VarType::Empty: return "";
    case VarType::Boolean: return num_.i16 ? "True" : "False";
    case VarType::Integer: return std::to_string(num_.i16);
    case VarType::Long: return std::to_string(num_.i32);
    case VarType::Single: return singleToText(num_.f);
    case VarType::Double: return doubleToText(num_.d);
    case VarType::Color: return std::to_string(num_.u32);
    case VarType::String: return str_;
    default: mismatch(*this, "String");
    }
}

FontRef Variant::toFont() const
{
    if (type_ == VarType::Font) return font_;
    // The Object tag stands for Nothing and becomes null. A Picture is a mismatch even when its
    // reference is null.
    if (type_ == VarType::Object) return nullptr;
    mismatch(*this, "Font");
}

PictureRef Variant::toPicture() const
{
    if (type_ == VarType::Picture) return picture_;
    if (type_ == VarType::Object) return nullptr;
    mismatch(*this, "Picture");
}

Variant Variant::convertedTo(VarType t) const
{
    if (t == type_) return *this;
    switch (t) {
    case VarType::Empty: return {};
    case VarType::Boolean: return Boolean(toBoolean());
    case VarType::Integer: return Integer(toInteger());
    case VarType::Long: return Long(toLong());
    case VarType::Single: return Single(toSingle());
    case VarType::Double: return Double(toDouble());
    case VarType::Color: return Color(toColor());
    case VarType::String: return String(toString());
    case VarType::Font: return Font(toFont());
    case VarType::Picture: return Picture(toPicture());
    case VarType::Object:
        // An object keeps its own tag: a Font asked for as Object comes back as a Font, and toFont
        // still finds its reference.
        if (isObject()) return *this;
        mismatch(*this, "Object");
    }
    return *this;
}

bool sameValue(const Variant& a, const Variant& b)
{
    // Compared as doubles whatever the tags: Boolean True equals Long -1, and a NaN equals
    // nothing, itself included.
    if (a.isNumeric() && b.isNumeric()) return a.toDouble() == b.toDouble();
    if (a.isObject() && b.isObject()) {
        if (a.type_ == VarType::Font || b.type_ == VarType::Font) {
            const FontRef fa = a.type_ == VarType::Font ? a.font_ : nullptr;
            const FontRef fb = b.type_ == VarType::Font ? b.font_ : nullptr;
            // The contents can be compared only when both references are set; this test keeps a
            // null one from being dereferenced. A null Font equals Nothing.
            if (!fa || !fb) return fa == fb;
            return fa == fb || sameContents(*fa, *fb);
        }
        const PictureRef pa = a.type_ == VarType::Picture ? a.picture_ : nullptr;
        const PictureRef pb = b.type_ == VarType::Picture ? b.picture_ : nullptr;
        if (!pa || !pb) return pa == pb;
        return pa == pb || sameContents(*pa, *pb);
    }
    if (a.type_ == VarType::Empty && b.type_ == VarType::Empty) return true;
    if (a.type_ == VarType::String && b.type_ == VarType::String) return a.str_ == b.str_;
    return false;
}

// ---- Text of numbers ------------------------------------------------------

namespace {

std::string localeSeparator()
{
    const char* names[] = {getenv("LC_ALL"), getenv("LC_NUMERIC"), getenv("LANG")};
    for (const char* name : names) {
        // The first variable that is set and not empty decides; the later ones are not tried even
        // if its locale cannot be loaded.
        if (!name || !*name) continue;
        // The C locale, in any of its encodings, is known without loading it.
        const std::string_view n = name;
        if (n == "C" || n == "POSIX" || n.starts_with("C.")) return ".";
        // A locale object of its own leaves the process's global locale alone. The separator is
        // copied into a string before freelocale, as the text belongs to the locale.
        locale_t loc = newlocale(LC_NUMERIC_MASK, name, static_cast<locale_t>(nullptr));
        if (!loc) return ".";
        std::string sep = nl_langinfo_l(RADIXCHAR, loc);
        freelocale(loc);
        return sep.empty() ? "." : sep;
    }
    return ".";
}

// Built on the first call, whether that reads or sets the separator, so later changes to the
// environment have no effect.
std::string& separatorStore()
{
    static std::string sep = localeSeparator();
    return sep;
}

// Replaces the one point of an snprintf text: with "," as separator "1.5E-05" gives "1,5E-05",
// while "1E+10" has no point and stays as it is.
std::string withSeparator(std::string text)
{
    const std::string& sep = decimalSeparator();
    if (sep == ".") return text;
    const auto dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, sep);
    return text;
}

}  // namespace

const std::string& decimalSeparator() { return separatorStore(); }
void setDecimalSeparator(std::string sep) { separatorStore() = std::move(sep); }

std::string singleToText(float v)
{
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.7G", static_cast<double>(v));
    return withSeparator(buf);
}

std::string doubleToText(double v)
{
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[48];
    std::snprintf(buf, sizeof buf, "%.15G", v);
    return withSeparator(buf);
}

namespace {
// The shortest digits that read back to v, written as %G writes a Single's
// text: plain from 1E-04 up to below 1E+07, else one digit, the rest after
// the point, and an exponent of at least two digits ("1E+10", "1.5E-05").
template <class T> std::string shortestG(T v)
{
    constexpr int PlainDigits = 7;  // the Single's precision in its own text
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v > 0 ? "Infinity" : "-Infinity";
    char buf[64];
    // Without a precision to_chars writes the fewest digits that read back to the same T, so a
    // float must not be widened to double before this.
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string_view s(buf, size_t(res.ptr - buf));  // "-d.ddde+XX"
    std::string out;
    if (s.front() == '-') {
        out += '-';
        s.remove_prefix(1);
    }
    const size_t e = s.find('e');
    // Gathers the digits without the point: "1.2345e+02" gives "12345" with exp 2. A lone digit
    // has no point, and its 'e' stands at 1.
    std::string digits(1, s[0]);
    if (e > 1) digits.append(s.data() + 2, e - 2);
    const bool negativeExp = s[e + 1] == '-';
    int exp = 0;
    std::from_chars(s.data() + e + 2, s.data() + s.size(), exp);
    if (negativeExp) exp = -exp;
    const int n = int(digits.size());
    if (exp < -4 || exp >= PlainDigits) {
        out += digits[0];
        if (n > 1) {
            out += '.';
            out.append(digits, 1);
        }
        const int magnitude = negativeExp ? -exp : exp;
        out.append(negativeExp ? "E-" : "E+");
        if (magnitude < 10) out += '0';
        out.append(std::to_string(magnitude));
    } else if (exp < 0) {
        out.append("0.");
        // 1.2e-04 has exp -4, so three zeros follow "0." and the text is "0.00012".
        out.append(size_t(-exp - 1), '0');
        out.append(digits);
    } else if (n <= exp + 1) {
        out.append(digits);
        // 2e+06 has one digit and exp 6, so six zeros fill it up to "2000000".
        out.append(size_t(exp + 1 - n), '0');
    } else {
        // 1.25e+01 has digits "125" and exp 1: two go before the point, giving "12.5".
        out.append(digits, 0, size_t(exp + 1));
        out += '.';
        out.append(digits, size_t(exp + 1));
    }
    return out;
}
}  // namespace

std::string shortestText(float v) { return shortestG(v); }
std::string shortestText(double v) { return shortestG(v); }

bool parseNumber(std::string_view text, double& out)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    if (text.empty()) return false;
    bool negative = false;
    std::string_view body = text;
    // The sign is taken off here since from_chars accepts no plus. A second sign is refused
    // further down, where from_chars would read "+-5" as -5.
    if (body.front() == '+' || body.front() == '-') {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.size() > 2 && body[0] == '0' && (body[1] == 'x' || body[1] == 'X')) {
        uint64_t u = 0;
        // A value beyond 64 bits or a stray character is refused. "0xFFFFFFFF" gives 4294967295,
        // which toColor takes and toLong finds too large.
        auto res = std::from_chars(body.data() + 2, body.data() + body.size(), u, 16);
        if (res.ec != std::errc() || res.ptr != body.data() + body.size()) return false;
        out = negative ? -static_cast<double>(u) : static_cast<double>(u);
        return true;
    }
    if (body.empty() || body.front() == '+' || body.front() == '-') return false;
    double d = 0;
    auto res = std::from_chars(body.data(), body.data() + body.size(), d);
    // Tested before the error code: an out-of-range number still moves ptr past its text, so
    // trailing characters are caught there too. Text that is no number leaves ptr at the start and
    // fails here.
    if (res.ptr != body.data() + body.size()) return false;
    if (res.ec == std::errc::result_out_of_range) {
        // Beyond the double range: infinite for a large exponent, zero for a tiny one.
        const auto e = body.find_first_of("eE");
        // "1e400" gives infinity, which roundToLong then refuses as an overflow; "1e-400" gives 0.
        d = (e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-')
                ? 0.0
                : std::numeric_limits<double>::infinity();
    } else if (res.ec != std::errc()) {
        return false;
    }
    out = negative ? -d : d;
    return true;
}

}  // namespace host
