// The pixel conventions of the surface primitives, and their clipping.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/gfx/Bitmap.h"

namespace {

// The bitmap as rows of '#' (drawn) and '.' (untouched).
std::string picture(const host::Bitmap& b)
{
    std::string s;
    for (int y = 0; y < b.height(); ++y) {
        // Only the value 1 counts as drawn, so the cases below paint with 1 on a ground of 0; a
        // pixel of another value would show as '.'.
        for (int x = 0; x < b.width(); ++x) s += b.pixel(x, y) == 1 ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(Bitmap, LinesStopBeforeTheirEndBoxesAndFillsIncludeBothCorners)
{
    struct Case {
        const char* what;
        // A plain function pointer is enough because the lambdas capture nothing; the second
        // argument is the clip, which the loop sets to the bitmap's bounds.
        void (*draw)(host::Bitmap&, const host::Rect&);
        const char* expected;
    };
    // A line from x 1 to x 4 sets 1, 2 and 3, and one that ends where it starts sets nothing. The
    // box gives its corners in reverse and still covers x 1 to 3. The far line crosses rows 0 to 2
    // millions of pixels left of the bitmap.
    const Case cases[] = {
        {"line right", [](host::Bitmap& b, const host::Rect& c) { b.line(1, 1, 4, 1, 1, c); }, ".....\n.###.\n.....\n"},
        {"line left", [](host::Bitmap& b, const host::Rect& c) { b.line(4, 1, 1, 1, 1, c); }, ".....\n..###\n.....\n"},
        {"line down", [](host::Bitmap& b, const host::Rect& c) { b.line(0, 0, 0, 2, 1, c); }, "#....\n#....\n.....\n"},
        {"diagonal", [](host::Bitmap& b, const host::Rect& c) { b.line(0, 0, 3, 3, 1, c); }, "#....\n.#...\n..#..\n"},
        {"point", [](host::Bitmap& b, const host::Rect& c) { b.line(2, 1, 2, 1, 1, c); }, ".....\n.....\n.....\n"},
        {"box", [](host::Bitmap& b, const host::Rect& c) { b.box(3, 2, 1, 0, 1, c); }, ".###.\n.#.#.\n.###.\n"},
        {"fill", [](host::Bitmap& b, const host::Rect& c) { b.fill(1, 0, 2, 1, 1, c); }, ".##..\n.##..\n.....\n"},
        {"clipped", [](host::Bitmap& b, const host::Rect& c) { b.fill(-100, -100, 100, 100, 1, c); },
         "#####\n#####\n#####\n"},
        {"clip rect",
         [](host::Bitmap& b, const host::Rect&) {
             // The clip's right and bottom edges are exclusive: of a fill over the whole bitmap,
             // only (1, 1) and (2, 1) remain.
             b.fill(0, 0, 4, 2, 1, {1, 1, 3, 2});
         },
         ".....\n.##..\n.....\n"},
        {"far away", [](host::Bitmap& b, const host::Rect& c) { b.line(-1 << 24, 5, 1 << 24, -9, 1, c); },
         ".....\n.....\n.....\n"},
    };
    for (const Case& c : cases) {
        host::Bitmap b(5, 3, 0);
        c.draw(b, b.bounds());
        EXPECT_EQ(picture(b), c.expected) << c.what;
    }
}

TEST(Bitmap, AResizeLeavesEveryPixelTheGivenColour)
{
    // Through small buffers and ones of hundreds of pages (asked of the
    // kernel whole), growing past what the buffer holds and shrinking within
    // it, translucent and opaque.
    struct Step {
        int width, height;
        uint32_t argb;
    };
    // 1000 x 701 is one row more than the largest size before it, and the empty size must still
    // report opaque from its colour alone.
    const Step steps[] = {{5, 3, 0xFF102030},      {1000, 700, 0x80FFFFFF}, {3, 2, 0xFF000001},
                          {1000, 701, 0xFFABCDEF}, {0, 0, 0xFF000000},      {517, 333, 0x00000000}};
    // The starting colour is used by no step, so a pixel left over from it is counted as wrong.
    host::Bitmap b(7, 7, 0x12345678);
    for (const Step& s : steps) {
        b.resize(s.width, s.height, s.argb);
        const std::string what = std::to_string(s.width) + " x " + std::to_string(s.height);
        ASSERT_EQ(b.width(), s.width) << what;
        ASSERT_EQ(b.height(), s.height) << what;
        ASSERT_EQ(b.pixels().size(), size_t(s.width) * size_t(s.height)) << what;
        size_t other = 0;
        for (const uint32_t p : b.pixels()) other += p != s.argb;
        EXPECT_EQ(other, 0u) << what;
        EXPECT_EQ(b.opaque(), (s.argb >> 24) == 255) << what;
    }
}

TEST(Bitmap, BlendingHonoursCoverage)
{
    EXPECT_EQ(host::Bitmap::blendPixel(0xFFFFFFFF, 0xFF000000, 255), 0xFF000000u);
    EXPECT_EQ(host::Bitmap::blendPixel(0xFFFFFFFF, 0xFF000000, 0), 0xFFFFFFFFu);
    // Black at 128 of 255 over white leaves 255 - 128 = 127, or 7F, in each colour channel, while
    // alpha stays FF.
    EXPECT_EQ(host::Bitmap::blendPixel(0xFFFFFFFF, 0xFF000000, 128), 0xFF7F7F7Fu);
}

}  // namespace
