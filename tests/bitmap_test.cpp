// The pixel conventions of the surface primitives, and their clipping.
#include <gtest/gtest.h>

#include <string>

#include "host/gfx/Bitmap.h"

namespace {

// The bitmap as rows of '#' (drawn) and '.' (untouched).
std::string picture(const host::Bitmap& b)
{
    std::string s;
    for (int y = 0; y < b.height(); ++y) {
        for (int x = 0; x < b.width(); ++x) s += b.pixel(x, y) == 1 ? '#' : '.';
        s += '\n';
    }
    return s;
}

TEST(Bitmap, LinesStopBeforeTheirEndBoxesAndFillsIncludeBothCorners)
{
    struct Case {
        const char* what;
        void (*draw)(host::Bitmap&, const host::Rect&);
        const char* expected;
    };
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

TEST(Bitmap, BlendingHonoursCoverage)
{
    EXPECT_EQ(host::Bitmap::blendPixel(0xFFFFFFFF, 0xFF000000, 255), 0xFF000000u);
    EXPECT_EQ(host::Bitmap::blendPixel(0xFFFFFFFF, 0xFF000000, 0), 0xFFFFFFFFu);
    EXPECT_EQ(host::Bitmap::blendPixel(0xFFFFFFFF, 0xFF000000, 128), 0xFF7F7F7Fu);
}

}  // namespace
