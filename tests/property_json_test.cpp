// Property sets to JSON and back, as `save`/`load` and form files use them.
#include "form/PropertyJson.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "host/value/Error.h"

namespace {

using form::bagFromJson;
using form::bagToJson;
using host::Json;
using host::PropertyBag;
using host::Variant;

// The second argument is the source name that starts each error message, hence the "JSON: " in the
// refusals expected below.
PropertyBag fromText(const std::string& json) { return bagFromJson(Json::parse(json), "JSON"); }

TEST(PropertyJson, WritesEveryTypeCompactlyInOrder)
{
    PropertyBag bag;
    bag.set("I", Variant::Integer(5));
    bag.set("L", Variant::Long(100000));
    // Written as 0.3, the short decimal that reads back as the same float, and not as the
    // 0.30000001192 that widening it to double would show.
    bag.set("S", Variant::Single(0.3f));
    // A whole Single is written without a decimal point, so the text doesn't record its type: this
    // 2 would read back as an Integer.
    bag.set("W", Variant::Single(2));
    bag.set("D", Variant::Double(0.1));
    // Colors are written as unsigned numbers: 0x8000000F has its top bit set and becomes
    // 2147483663, not a negative Long.
    bag.set("C", Variant::Color(0x8000000F));
    bag.set("B", Variant::Boolean(true));
    bag.set("T", Variant::String("a \"b\""));
    // JSON has no literal for NaN, so it travels as the string "NaN".
    bag.set("N", Variant::Single(NAN));
    bag.set("F", Variant::Font(host::makeFont("Tahoma", 8.25f, true)));
    bag.set("P", Variant::Nothing());
    EXPECT_EQ(bagToJson(bag), R"({"I":5,"L":100000,"S":0.3,"W":2,"D":0.1,"C":2147483663,"B":true,"T":"a \"b\"",)"
                              R"("N":"NaN","F":{"type":"font","name":"Tahoma","size":8.25,"bold":true,"italic":false,)"
                              R"("underline":false,"strikethrough":false,"weight":700,"charset":0},"P":null})");
}

TEST(PropertyJson, ReadsTheNarrowestTypeAndRoundTrips)
{
    // The numbers sit at the edges of the types: -32768 is the lowest 16-bit Integer, 32768 is one
    // too many and becomes a Long, and 2147483663 is past the signed 32-bit maximum of 2147483647,
    // so it becomes a Double.
    const PropertyBag bag = fromText(
        R"({"I":-32768,"L":32768,"Big":4294967296,"C":2147483663,"S":0.3,"B":false,"T":"x","N":"NaN","P":null})");
    struct Case {
        const char* key;
        host::VarType type;
    };
    const Case cases[] = {
        {"I", host::VarType::Integer}, {"L", host::VarType::Long},   {"Big", host::VarType::Double},
        {"C", host::VarType::Double},  {"S", host::VarType::Double}, {"B", host::VarType::Boolean},
        {"T", host::VarType::String},  {"N", host::VarType::String}, {"P", host::VarType::Object},
    };
    for (const Case& c : cases) EXPECT_EQ(bag.find(c.key)->type(), c.type) << c.key;
    // Read back into their properties' types, they are the values written.
    EXPECT_EQ(bag.ReadProperty("c", Variant()).Color(), 0x8000000Fu);  // keys without regard to case
    // The bag holds the Double 0.3; narrowing it on request gives exactly the float 0.3f.
    EXPECT_EQ(bag.ReadProperty("S", Variant()).Single(), 0.3f);
    // The bag holds a string here, which turns into a number only when a Single is asked for. NaN
    // equals nothing, itself included, so isnan is needed.
    EXPECT_TRUE(std::isnan(bag.ReadProperty("N", Variant()).Single()));
    EXPECT_EQ(bagToJson(fromText(bagToJson(bag))), bagToJson(bag));
}

TEST(PropertyJson, FontsTakeDefaultsAndKeepBoldAndWeightAgreed)
{
    struct Case {
        const char* json;
        bool bold;
        int weight;
    };
    // Either field alone settles the other: weight 700 implies bold, and bold implies 700. Given
    // both, a heavier weight such as 600 is kept, but 400 contradicts bold and is raised to 700.
    const Case cases[] = {
        {R"({"type":"font"})", false, 400},
        {R"({"type":"font","weight":700})", true, 700},
        {R"({"type":"font","bold":true})", true, 700},
        {R"({"type":"font","bold":true,"weight":600})", true, 600},
        {R"({"type":"font","bold":true,"weight":400})", true, 700},  // an explicit bold wins
    };
    for (const Case& c : cases) {
        const host::FontRef f = form::fontFromJson(Json::parse(c.json), "JSON");
        EXPECT_EQ(f->Bold() != 0, c.bold) << c.json;
        EXPECT_EQ(f->Weight(), c.weight) << c.json;
        EXPECT_EQ(f->Name(), "MS Sans Serif") << c.json;
        // 8.25 is exact in binary, so comparing floats for equality is sound.
        EXPECT_EQ(f->Size(), 8.25f) << c.json;
    }
}

TEST(PropertyJson, PicturesGoByValue)
{
    // The pixels differ in their top byte, 0xFF and 0x80, so a round trip that lost it would be
    // noticed.
    const auto picture = std::make_shared<host::StdPicture>(2, 1, std::vector<uint32_t>{0xFF102030, 0x80FFFFFF});
    PropertyBag bag;
    bag.set("Picture", Variant::Picture(picture));
    const PropertyBag back = fromText(bagToJson(bag));
    const host::PictureRef read = back.ReadProperty("Picture", Variant::Nothing()).Picture();
    // Stops the test here on a null picture, which the next line would dereference.
    ASSERT_TRUE(read);
    EXPECT_TRUE(sameContents(*read, *picture));
}

TEST(PropertyJson, RefusesWhatIsNoPropertyNamingTheKey)
{
    struct Case {
        const char* json;
        const char* message;
    };
    const Case cases[] = {
        {R"([1])", "JSON: expected a JSON object of properties, not an array"},
        {R"({"A":[1]})", R"(JSON: key "A": an array is not a property value)"},
        {R"({"A":{"x":1}})",
         R"(JSON: key "A": an object must be a font or a picture ({"type":"font",...} or {"type":"picture",...}))"},
        {R"({"A":1,"a":2})", R"(JSON: key "a": repeats a key (keys match without regard to case))"},
        {R"({"F":{"type":"font","size":"big"}})", R"(JSON: key "F": field "size" must be a number, not a string)"},
        {R"({"F":{"type":"font","colour":1}})", R"(JSON: key "F": field "colour" is not a field of a font)"},
        {R"({"P":{"type":"picture","format":"png","data":"@@"}})",
         R"(JSON: key "P": field "data" is not valid base64)"},
        {R"({"P":{"type":"picture","path":"x.png"}})", R"(JSON: key "P": field "path" is not a field of a picture)"},
    };
    for (const Case& c : cases) {
        try {
            // The result is dropped because only the exception matters. One of another type isn't
            // caught here and fails the test.
            fromText(c.json);
            ADD_FAILURE() << c.json << " was read";
        } catch (const form::PropertyJsonError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // Bytes that are base64 but no picture: the decoder's reason, after the key.
    try {
        // "AAAA" decodes to three zero bytes, so it passes the base64 check that "@@" fails and is
        // refused only when decoded as a picture.
        fromText(R"({"P":{"type":"picture","format":"png","data":"AAAA"}})");
        ADD_FAILURE() << "garbage decoded";
    } catch (const form::PropertyJsonError& e) {
        // Only the beginning is compared, as the decoder's own words follow it.
        EXPECT_TRUE(std::string(e.what()).starts_with(R"(JSON: key "P": Invalid property value)")) << e.what();
    }
}

}  // namespace
