// Values that cross the dispatch boundary, the property bag and the script
// container: the value types of the controls, Empty, and object references.
//
//   Boolean  int16_t   True is -1, False 0; any nonzero value tests True
//   Integer  int16_t
//   Long     int32_t
//   Single   float
//   Double   double
//   Color    OLE_COLOR (uint32_t, 0x00BBGGRR or 0x800000nn for system colours)
//   String   std::string holding UTF-8
//   Font, Picture  shared object references; a null reference is Nothing
//
// Conversions round floating values to integers to the nearest, ties to even,
// and fail with error 6 outside the target's range and with 13 for a value
// that has no meaning in the target type.
#pragma once

#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace host {

using OLE_COLOR = uint32_t;

constexpr int16_t vbTrue = -1;
constexpr int16_t vbFalse = 0;

class StdFont;
class StdPicture;
using FontRef = std::shared_ptr<StdFont>;
using PictureRef = std::shared_ptr<StdPicture>;
// Fonts and pictures are compared by their contents, a question their own
// units answer (gfx/Font, gfx/Picture), so that values know no graphics.
bool sameContents(const StdFont& a, const StdFont& b);
bool sameContents(const StdPicture& a, const StdPicture& b);

enum class VarType { Empty, Boolean, Integer, Long, Single, Double, Color, String, Font, Picture, Object };

std::string_view typeName(VarType);

class Variant {
public:
    Variant() = default;  // Empty

    static Variant Boolean(int16_t v) { return Variant(VarType::Boolean, v); }
    static Variant Boolean(bool v) { return Boolean(v ? vbTrue : vbFalse); }
    static Variant Integer(int16_t v) { return Variant(VarType::Integer, v); }
    static Variant Long(int32_t v);
    static Variant Single(float v);
    static Variant Double(double v);
    static Variant Color(OLE_COLOR v);
    static Variant String(std::string v);
    static Variant Font(FontRef f);
    static Variant Picture(PictureRef p);
    static Variant Nothing();  // an object reference to no object

    VarType type() const { return type_; }
    bool isEmpty() const { return type_ == VarType::Empty; }
    bool isNumeric() const;
    bool isObject() const;

    // Conversions to the value types; each throws host::Error (6 or 13).
    int16_t toBoolean() const;
    int16_t toInteger() const;
    int32_t toLong() const;
    float toSingle() const;
    double toDouble() const;
    OLE_COLOR toColor() const;
    std::string toString() const;
    FontRef toFont() const;        // 13 unless Font or Nothing
    PictureRef toPicture() const;  // 13 unless Picture or Nothing

    // This value converted to another type (the same conversions as above).
    Variant convertedTo(VarType t) const;

    // Equality by value: numbers of any type as numbers, strings as strings,
    // objects by their contents.
    friend bool sameValue(const Variant& a, const Variant& b);

private:
    Variant(VarType t, int16_t v) : type_(t) { num_.i16 = v; }
    // The value as a number, for a conversion to `target`: a mismatch names it.
    double numberFor(std::string_view target) const;

    VarType type_ = VarType::Empty;
    union {
        int16_t i16;
        int32_t i32;
        uint32_t u32;
        float f;
        double d;
    } num_{};
    std::string str_;
    FontRef font_;
    PictureRef picture_;
};

// Round to the nearest integer, ties to even (2.5 gives 2, 3.5 gives 4).
double roundHalfEven(double x);

// Rounded to the nearest integer with ties to even and checked against the
// 32-bit range; NaN, infinities and values outside fail with error 6.
int32_t roundToLong(double x);
int16_t roundToInteger(double x);

// Whether a finite double is too large for a Single: rounded, it would be an
// infinity (from halfway between the largest Single and 2^128 up). The
// shortest text of the largest Single, 3.4028235e+38, is a little above it
// and rounds to it.
inline bool beyondSingle(double x) { return std::isfinite(x) && std::fabs(x) >= 0x1.ffffffp127; }

// Text of a Single as C's %.7G writes it, with the user's decimal separator.
std::string singleToText(float v);
std::string doubleToText(double v);

// The shortest decimal that reads back to the same value, in the notation of
// a Single's text with "." as the point: "0.3", "2", "-1", "2000000",
// "1.2345678E+07", "1E-05" (an exponent only below 1E-04 or from 1E+07 up).
std::string shortestText(float v);
std::string shortestText(double v);

// Parses a number in the C locale's form ("12", "-0.5", "1e3", "0x1F");
// false when the whole text is not one number.
bool parseNumber(std::string_view text, double& out);

// The decimal separator used for numbers shown to the user. It comes from the
// LC_ALL, LC_NUMERIC or LANG locale when that locale is installed, else ".".
const std::string& decimalSeparator();
void setDecimalSeparator(std::string sep);

}  // namespace host
