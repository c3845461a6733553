// The small shared helpers of host/: UTF-8 decoding, twips to pixels, and the
// comparison of names without regard to case.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/value/IgnoringCase.h"
#include "host/value/Twips.h"
#include "host/value/Utf8.h"

namespace {

std::vector<char32_t> decoded(std::string_view s)
{
    std::vector<char32_t> out;
    host::decodeUtf8(s, [&](char32_t c) {
        out.push_back(c);
        return true;
    });
    return out;
}

TEST(Utf8, DecodesWellFormedSequencesAndReplacesEachBadByte)
{
    constexpr char32_t R = host::ReplacementCharacter;
    struct Case {
        std::string text;
        std::vector<char32_t> want;
    };
    const Case cases[] = {
        {"", {}},
        {"Ab", {'A', 'b'}},
        {"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x8E\x9A", {0xE9, 0x20AC, 0x1F39A}},  // two, three and four bytes
        {"\xC0\x80", {R, R}},                                               // overlong
        {"\xE0\x80\x80", {R, R, R}},                                        // overlong
        {"\xED\xA0\x80", {R, R, R}},                                        // a surrogate
        {"\xF4\x90\x80\x80", {R, R, R, R}},                                 // beyond U+10FFFF
        {"\xE2\x82", {R, R}},                                               // cut short at the end
        {"\xE2\x82x", {R, R, 'x'}},                                         // cut short before a letter
        {"\x80x", {R, 'x'}},                                                // a lone continuation byte
    };
    for (const Case& c : cases) EXPECT_EQ(decoded(c.text), c.want) << c.text;
}

TEST(Utf8, StopsWhenTheCallerSaysSo)
{
    int calls = 0;
    host::decodeUtf8("abc", [&](char32_t) { return ++calls < 2; });
    EXPECT_EQ(calls, 2);
}

TEST(Twips, RoundToWholePixelsHalfToEven)
{
    const std::pair<int, int> cases[] = {{0, 0},  {7, 0},   {8, 1},      {15, 1},     {22, 1},
                                         {23, 2}, {-8, -1}, {4695, 313}, {4815, 321}, {-7, 0}};
    for (auto [twips, pixels] : cases) EXPECT_EQ(host::twipsToPixels(twips), pixels) << twips;
}

TEST(IgnoringCase, MatchesAsciiLettersInEitherCaseAndNothingElse)
{
    static_assert(host::equalsIgnoringCase("TovraCtl.Slider1", "tovractl.SLIDER1"));
    EXPECT_TRUE(host::equalsIgnoringCase("", ""));
    EXPECT_FALSE(host::equalsIgnoringCase("Min", "Mind"));
    EXPECT_FALSE(host::equalsIgnoringCase("@", "`"));                // 0x40 and 0x60 are not letters
    EXPECT_FALSE(host::equalsIgnoringCase("\xC3\xA9", "\xC3\x89"));  // é and É: bytes as they are
}

}  // namespace
