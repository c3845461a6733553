// Values and their conversions, and the property bag's compare-by-value rule.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "host/gfx/Font.h"
#include "host/runtime/PropertyBag.h"
#include "host/value/Error.h"
#include "host/value/Variant.h"
#include "support.h"

using host::Variant;
using host::VarType;
using testing_support::errorOf;

namespace {

// A tie goes to the even neighbour on both sides of zero, so -2.5 gives -2 and -3.5 gives -4.
TEST(Variant, FloatingValuesRoundToNearestTiesToEven)
{
    struct Case {
        double in;
        int16_t out;
    };
    // 2.5 and 1.5 both land on 2. The last two rows are not ties: 2.4999 and -0.6 simply go to the
    // nearest integer.
    for (const Case& c : {Case{2.5, 2}, {3.5, 4}, {-2.5, -2}, {-3.5, -4}, {0.5, 0}, {1.5, 2}, {2.4999, 2}, {-0.6, -1}})
        EXPECT_EQ(Variant::Double(c.in).toInteger(), c.out) << c.in;
    // 2147483520 is 2^31 - 128, the largest Single below 2^31, so this is the highest Single that
    // a Long can hold.
    EXPECT_EQ(Variant::Single(2147483520.f).toLong(), 2147483520);
}

TEST(Variant, ConversionsOutsideTheTargetFailWithOverflow)
{
    // NaN compares false with every bound, so a check that only asks whether the value is too
    // large or too small would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(errorOf([] { Variant::Long(40000).toInteger(); }), host::err::Overflow);
    // The range applies to the rounded value: 32767.5 is a tie, and its even neighbour is one past
    // the 16-bit maximum.
    EXPECT_EQ(errorOf([] { Variant::Double(32767.5).toInteger(); }), host::err::Overflow);  // rounds to 32768
    EXPECT_EQ(errorOf([] { Variant::Double(3e9).toLong(); }), host::err::Overflow);
    EXPECT_EQ(errorOf([&] { Variant::Double(nan).toLong(); }), host::err::Overflow);
    // 1e39 is an ordinary Double but exceeds the largest Single, about 3.4e38. The conversion has
    // to fail rather than give infinity.
    EXPECT_EQ(errorOf([] { Variant::Double(1e39).toSingle(); }), host::err::Overflow);
    // A colour may use all 32 bits, up to 4294967295, and 5e9 is above that.
    EXPECT_EQ(errorOf([] { Variant::Double(5e9).toColor(); }), host::err::Overflow);
}

TEST(Variant, TextConvertsInTheCLocaleFormOrFailsWithTypeMismatch)
{
    // Blanks around the number are ignored.
    EXPECT_EQ(Variant::String(" 42 ").toInteger(), 42);
    EXPECT_EQ(Variant::String("-0.5").toSingle(), -0.5f);
    EXPECT_EQ(Variant::String("1e3").toLong(), 1000);
    EXPECT_EQ(Variant::String("0x1F").toLong(), 31);
    EXPECT_EQ(Variant::String("True").toBoolean(), host::vbTrue);
    // The whole text has to be a number: "12abc" does not pass as 12, a comma is no decimal point
    // here, and a second sign is refused.
    for (const char* bad : {"", "abc", "1,5", "12abc", "--1", "+-1"})
        EXPECT_EQ(errorOf([&] { Variant::String(bad).toDouble(); }), host::err::TypeMismatch) << bad;
    EXPECT_EQ(errorOf([] { Variant::Nothing().toSingle(); }), host::err::TypeMismatch);
    EXPECT_EQ(errorOf([] { Variant::Integer(3).toFont(); }), host::err::TypeMismatch);
}

TEST(Variant, BooleansKeepTheirBitsAndTestAnyNonzeroAsTrue)
{
    // A Boolean made from 5 gives back 5, while an Integer 5 is converted and becomes vbTrue.
    EXPECT_EQ(Variant::Boolean(int16_t(5)).toBoolean(), 5);
    EXPECT_EQ(Variant::Integer(5).toBoolean(), host::vbTrue);
    EXPECT_EQ(Variant::Double(0.0).toBoolean(), host::vbFalse);
    EXPECT_EQ(Variant::Boolean(true).toString(), "True");
}

TEST(Variant, ColoursAndLongsShareTheir32Bits)
{
    // The bits stay and only the sign's reading changes: -2147483633 + 2^32 = 2147483663, which is
    // 0x8000000F.
    EXPECT_EQ(Variant::Long(-2147483633).toColor(), 0x8000000Fu);
    EXPECT_EQ(Variant::Color(0x8000000F).toLong(), -2147483633);
    // A Double above the Long maximum still converts to a colour, by its numeric value.
    EXPECT_EQ(Variant::Double(2147483663.0).toColor(), 0x8000000Fu);
}

TEST(Variant, SingleTextHasSevenSignificantDigitsAndTheUsersSeparator)
{
    struct Case {
        float v;
        const char* text;
    };
    // 1234567 just fits in seven digits; 12345678 has eight, so it is rounded and takes an
    // exponent.
    for (const Case& c : {Case{0, "0"},
                          {42, "42"},
                          {0.3f, "0.3"},
                          {-1.5f, "-1.5"},
                          {1234567, "1234567"},
                          {12345678, "1.234568E+07"},
                          {0.00001f, "1E-05"},
                          {100.25f, "100.25"}})
        EXPECT_EQ(host::singleToText(c.v), c.text) << c.v;
    // The separator outlives this test, so it is put back afterwards. EXPECT_EQ lets the restore
    // run even when the comparison fails.
    const std::string before = host::decimalSeparator();
    host::setDecimalSeparator(",");
    EXPECT_EQ(host::singleToText(2.5f), "2,5");
    host::setDecimalSeparator(before);
    // The shortest digits that read back, in the notation of the Single's text.
    struct Shortest {
        double v;
        const char *single, *dbl;
    };
    // The same number can need different digits by type: 0.1 + 0.2 is "0.3" as a Single but takes
    // 17 digits as a Double. 1e100 is beyond a Single.
    for (const Shortest& c : {Shortest{0.3, "0.3", "0.3"},
                              {2, "2", "2"},
                              {-1, "-1", "-1"},
                              {2000000, "2000000", "2000000"},
                              {1e10, "1E+10", "1E+10"},
                              {12345678, "1.2345678E+07", "1.2345678E+07"},
                              {0.0001, "0.0001", "0.0001"},
                              {0.00001, "1E-05", "1E-05"},
                              {1.5e-30, "1.5E-30", "1.5E-30"},
                              {1e100, "Infinity", "1E+100"},
                              {0.1 + 0.2, "0.3", "0.30000000000000004"},
                              {100.25, "100.25", "100.25"}}) {
        EXPECT_EQ(host::shortestText(static_cast<float>(c.v)), c.single) << c.v;
        EXPECT_EQ(host::shortestText(c.v), c.dbl) << c.v;
        double back = 0;
        // Infinity has no number to read back, so that row checks only its Double text.
        if (std::isfinite(static_cast<float>(c.v))) {
            ASSERT_TRUE(host::parseNumber(c.single, back));
            // The text is parsed as a Double, so it is narrowed before the comparison.
            EXPECT_EQ(static_cast<float>(back), static_cast<float>(c.v)) << c.single;
        }
        ASSERT_TRUE(host::parseNumber(c.dbl, back));
        EXPECT_EQ(back, c.v) << c.dbl;
    }
}

TEST(Variant, EqualityByValue)
{
    EXPECT_TRUE(sameValue(Variant::Single(0), Variant::Integer(0)));
    EXPECT_TRUE(sameValue(Variant::Boolean(false), Variant::Integer(0)));
    EXPECT_TRUE(sameValue(Variant::Single(100), Variant::Integer(100)));
    EXPECT_FALSE(sameValue(Variant::Single(0.5f), Variant::Integer(0)));
    // Numbers compare across types, but text is not converted to meet a number.
    EXPECT_FALSE(sameValue(Variant::String("0"), Variant::Integer(0)));
    EXPECT_TRUE(sameValue(Variant::Font(host::makeFont("Tahoma", 8.25f, true)),
                          Variant::Font(host::makeFont("Tahoma", 8.25f, true))));
    EXPECT_FALSE(sameValue(Variant::Font(host::makeFont("Tahoma", 8.25f)), Variant::Font(host::makeFont("Tahoma", 9))));
    EXPECT_TRUE(sameValue(Variant::Picture(nullptr), Variant::Nothing()));
}

TEST(PropertyBag, StoresOnlyWhatDiffersFromTheDefaultAndReadsKeysWithoutCase)
{
    host::PropertyBag bag;
    // Single 100 equals the Integer default by value, so nothing is stored for Max and Min becomes
    // the first entry.
    bag.WriteProperty("Max", Variant::Single(100), Variant::Integer(100));
    bag.WriteProperty("Min", Variant::Single(-1), Variant::Integer(0));
    bag.WriteProperty("Caption", Variant::String(""), Variant::String("Label2"));
    ASSERT_EQ(bag.entries().size(), 2u);
    EXPECT_EQ(bag.entries()[0].first, "Min");
    EXPECT_EQ(bag.ReadProperty("MIN", Variant::Integer(0)).Single(), -1);
    // Max was not stored, so the default passed to this read comes back.
    EXPECT_EQ(bag.ReadProperty("max", Variant::Integer(100)).Single(), 100);
    // Empty text is a stored value here, not a missing one, so the read must not fall back to
    // "Label2".
    EXPECT_EQ(bag.ReadProperty("caption", Variant::String("Label2")).String(), "");
}

TEST(PropertyBag, FontsAreStoredByValue)
{
    host::PropertyBag bag;
    auto font = host::makeFont("Tahoma", 8.25f, true);
    bag.WriteProperty("Font", Variant::Font(font), Variant::Font(host::makeFont("MS Sans Serif", 8.25f)));
    // Changing the font after the write shows whether the bag kept its own copy or the caller's
    // object.
    font->setSize(20);
    auto restored = bag.ReadProperty("Font", Variant::Nothing()).Font();
    EXPECT_EQ(restored->Size(), 8.25f);
    EXPECT_NE(restored, font);
}

}  // namespace
