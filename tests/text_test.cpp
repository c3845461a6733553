// The text engine: face resolution, GDI-style metrics, clipping and the glyph
// cache.
#include "host/gfx/Text.h"

#include <gtest/gtest.h>

#include <climits>
#include <filesystem>
#include <optional>
#include <string>

namespace {

using host::Bitmap;
using host::StdFont;

constexpr uint32_t White = 0xFFFFFFFFu, Black = 0xFF000000u;
const std::string Wine = "/usr/share/wine/fonts/";

bool haveWineFonts() { return std::filesystem::exists(Wine + "tahoma.ttf"); }

TEST(Text, WineFacesResolveWithDesktopMetrics)
{
    if (!haveWineFonts()) GTEST_SKIP() << "fonts-wine is not installed";
    StdFont tahoma("Tahoma", 8.25f), bold("TAHOMA", 8.25f, true), sans("MS Sans Serif", 8.25f);
    EXPECT_EQ(host::resolvedFontFile(tahoma), Wine + "tahoma.ttf");
    EXPECT_EQ(host::resolvedFontFile(bold), Wine + "tahomabd.ttf");
    EXPECT_EQ(host::resolvedFontFile(sans), Wine + "ms_sans_serif.ttf");
    for (const StdFont* f : {&tahoma, &bold, &sans}) {
        const host::TextMetrics m = host::textMetrics(*f);
        EXPECT_EQ(m.ascent, 11) << f->Name();
        EXPECT_EQ(m.descent, 2) << f->Name();
        EXPECT_EQ(m.height, 13) << f->Name();
        EXPECT_EQ(m.underlinePosition, 1) << f->Name();
        EXPECT_EQ(m.underlineThickness, 1) << f->Name();
    }
    // Bold strokes really are heavier (fonts-wine's Tahoma Bold has the
    // regular outlines, so it needs emboldening too).
    auto ink = [](const StdFont& f) {
        Bitmap bm(40, 16, White);
        host::drawText(bm, bm.bounds(), f, 1, 1, "llll", Black);
        long sum = 0;
        for (uint32_t p : bm.pixels()) sum += 255 - (p & 0xFF);
        return sum;
    };
    EXPECT_GT(ink(bold), ink(tahoma) * 3 / 2);
    EXPECT_GT(ink(StdFont("MS Sans Serif", 8.25f, true)), ink(sans) * 3 / 2);
    // A name nobody has still gives a face.
    StdFont other("No Such Font Anywhere", 8.25f);
    EXPECT_FALSE(host::resolvedFontFile(other).empty());
    EXPECT_GT(host::textMetrics(other).height, 0);
}

TEST(Text, WidthsAreWholeHintedAdvances)
{
    StdFont regular("Tahoma", 8.25f), bold("Tahoma", 8.25f, true);
    EXPECT_EQ(host::textWidth(regular, ""), 0);
    EXPECT_GT(host::textWidth(bold, "Label2"), host::textWidth(regular, "Label2"));
    // No kerning: widths add up.
    EXPECT_EQ(host::textWidth(regular, "AVAV"), 2 * host::textWidth(regular, "AV"));
    // Every invalid byte counts as one U+FFFD; a truncated sequence too.
    const int replacement = host::textWidth(regular, "\xEF\xBF\xBD");
    EXPECT_GT(replacement, 0);
    EXPECT_EQ(host::textWidth(regular, "\xFF\x80"), 2 * replacement);
    EXPECT_EQ(host::textWidth(regular, "a\xE2\x82"), host::textWidth(regular, "a") + 2 * replacement);
    EXPECT_EQ(host::textWidth(regular, "\xC0\xAF"), 2 * replacement);                // overlong
    EXPECT_EQ(host::textWidth(regular, "\xED\xA0\x80"), 3 * replacement);            // a surrogate
    EXPECT_EQ(host::textWidth(regular, "\xC3\xA9"), host::textWidth(regular, "e"));  // U+00E9 is one character
    // A face without a bold style is emboldened one pixel per glyph at this size.
    if (haveWineFonts()) {
        StdFont sans("MS Sans Serif", 8.25f), sansBold("MS Sans Serif", 8.25f, true);
        EXPECT_EQ(host::textWidth(sansBold, "Label2"), host::textWidth(sans, "Label2") + 6);
    }
}

TEST(Text, FollowsChangesToTheFont)
{
    const int tahoma = host::textWidth(StdFont("Tahoma", 8.25f), "Label2");
    const int large = host::textWidth(StdFont("Tahoma", 12.0f), "Label2");
    const int other = host::textWidth(StdFont("DejaVu Serif", 8.25f), "Label2");
    ASSERT_NE(tahoma, large);
    ASSERT_NE(tahoma, other);
    // The same object changed in place.
    StdFont font("Tahoma", 8.25f);
    EXPECT_EQ(host::textWidth(font, "Label2"), tahoma);
    font.setSize(12.0f);
    EXPECT_EQ(host::textWidth(font, "Label2"), large);
    font.setName("DejaVu Serif");
    font.setSize(8.25f);
    EXPECT_EQ(host::textWidth(font, "Label2"), other);
    // Another object at the same address, with the same version.
    std::optional<StdFont> slot(std::in_place, "Tahoma", 8.25f);
    EXPECT_EQ(host::textWidth(*slot, "Label2"), tahoma);
    slot.emplace("Tahoma", 12.0f);
    EXPECT_EQ(host::textWidth(*slot, "Label2"), large);
    slot.emplace("DejaVu Serif", 8.25f);
    EXPECT_EQ(host::textWidth(*slot, "Label2"), other);
}

TEST(Text, DrawsInsideTheCellAndCachesGlyphs)
{
    StdFont font("Tahoma", 8.25f);
    font.setUnderline(-1);
    const host::TextMetrics m = host::textMetrics(font);
    const int w = host::textWidth(font, "text");
    Bitmap bm(60, 30, White);
    const int x = 7, y = 5;
    host::drawText(bm, bm.bounds(), font, x, y, "text", Black);
    int inked = 0;
    for (int py = 0; py < bm.height(); ++py)
        for (int px = 0; px < bm.width(); ++px) {
            if (bm.pixel(px, py) == White) continue;
            EXPECT_TRUE(px >= x && px < x + w && py >= y && py < y + m.height) << px << "," << py;
            ++inked;
        }
    EXPECT_GT(inked, 20);
    // The underline spans the advance width exactly.
    const int underline = y + m.ascent + m.underlinePosition;
    EXPECT_EQ(bm.pixel(x, underline), Black);
    EXPECT_EQ(bm.pixel(x + w - 1, underline), Black);

    // A repeat rasterises nothing, and a clip keeps everything else untouched.
    const uint64_t before = host::glyphsRasterised();
    Bitmap clipped(60, 30, White);
    const host::Rect clip{x + 3, y + 4, x + 9, y + 8};
    host::drawText(clipped, clip, font, x, y, "text", Black);
    EXPECT_EQ(host::textWidth(font, "text"), w);
    const StdFont copy = font;  // another object, the same face
    EXPECT_EQ(host::textWidth(copy, "text"), w);
    EXPECT_EQ(host::glyphsRasterised(), before);
    for (int py = 0; py < clipped.height(); ++py)
        for (int px = 0; px < clipped.width(); ++px)
            EXPECT_EQ(clipped.pixel(px, py), clip.contains(px, py) ? bm.pixel(px, py) : White) << px << "," << py;
}

TEST(Text, BlendsCoverageLikeBitmapBlend)
{
    // Black on white gives the coverage of every pixel; any other colour on
    // any background must then blend exactly as Bitmap::blendPixel does.
    StdFont font("Tahoma", 11.25f);
    Bitmap mask(70, 20, White);
    host::drawText(mask, mask.bounds(), font, 1, 1, "Wag 42", Black);
    auto opaque = [](int) { return 0xFF80C040u; };
    auto striped = [](int px) { return px % 3 ? 0xFF80C040u : 0x80C04020u; };  // some translucent pixels
    for (const uint32_t colour : {0xFF2060A0u, 0x80FF0000u})
        for (const auto& background : {+opaque, +striped}) {
            Bitmap bm(70, 20);
            for (int py = 0; py < 20; ++py)
                for (int px = 0; px < 70; ++px) bm.row(py)[px] = background(px);
            host::drawText(bm, bm.bounds(), font, 1, 1, "Wag 42", colour);
            for (int py = 0; py < 20; ++py)
                for (int px = 0; px < 70; ++px) {
                    const unsigned coverage = 255 - (mask.pixel(px, py) & 0xFF);
                    ASSERT_EQ(bm.pixel(px, py), Bitmap::blendPixel(background(px), colour, coverage))
                        << px << "," << py;
                }
        }
}

TEST(Text, ClipsAtAndFarBeyondTheEdges)
{
    StdFont font("MS Sans Serif", 8.25f, true);
    font.setItalic(-1);
    font.setStrikethrough(-1);
    // At a negative x, the visible part is the same as the text drawn further
    // right, shifted.
    Bitmap whole(80, 20, White), cut(80, 20, White);
    host::drawText(whole, whole.bounds(), font, 10, 2, "Label2 text", Black);
    host::drawText(cut, cut.bounds(), font, -5, 2, "Label2 text", Black);
    for (int py = 0; py < 20; ++py)
        for (int px = 0; px + 15 < 80; ++px) ASSERT_EQ(cut.pixel(px, py), whole.pixel(px + 15, py)) << px << "," << py;
    EXPECT_NE(cut.pixels(), Bitmap(80, 20, White).pixels());

    // Far off in every direction, or clipped away: nothing drawn.
    const Bitmap blank(30, 20, White);
    Bitmap bm = blank;
    const int far[][2] = {{-100000, 0},     {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MAX - 3, 2},
                          {0, INT_MIN + 1}, {0, INT_MAX - 1},   {-100, -40},        {31, 21}};
    for (const auto& p : far) host::drawText(bm, bm.bounds(), font, p[0], p[1], "Label2", Black);
    host::drawText(bm, {10, 10, 5, 5}, font, 2, 2, "Wg", Black);  // an empty clip
    EXPECT_EQ(bm.pixels(), blank.pixels());
    // Over the corners, and with a clip wider than the bitmap: just clipped.
    host::drawText(bm, bm.bounds(), font, -30, -8, "Wg Wg", Black);
    host::drawText(bm, bm.bounds(), font, 25, 15, "Wg", Black);
    host::drawText(bm, {-1000, -1000, 1000, 1000}, font, -3, -3, "Wg", Black);
    EXPECT_NE(bm.pixels(), blank.pixels());
}

TEST(Text, MegabyteLine)
{
    StdFont font("Tahoma", 8.25f);
    const std::string line(1 << 20, 'a');
    const int a = host::textWidth(font, "a");
    ASSERT_EQ(host::textWidth(font, line), a * (1 << 20));
    Bitmap bm(50, 16, White);
    host::drawText(bm, bm.bounds(), font, 0, 0, line, Black);
    EXPECT_NE(bm.pixels(), Bitmap(50, 16, White).pixels());
    // Drawn from far left, its tail shows as a short line ending at the same place.
    Bitmap tail(50, 16, White), shortTail(50, 16, White);
    host::drawText(tail, tail.bounds(), font, 50 - a * (1 << 20), 0, line, Black);
    const int n = 50 / a + 3;
    host::drawText(shortTail, shortTail.bounds(), font, 50 - a * n, 0, std::string(n, 'a'), Black);
    EXPECT_EQ(tail.pixels(), shortTail.pixels());
    EXPECT_NE(tail.pixels(), Bitmap(50, 16, White).pixels());
}

}  // namespace
