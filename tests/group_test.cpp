// The group frame: its outline, the title bar in reverse colours, what it
// stores, and when it paints.
#include "ctl/Group1.h"
#include "host/gfx/Text.h"
#include "support.h"

using namespace TovraCtl;
using namespace testing_support;

namespace {

constexpr uint32_t Warm = 0xD3D9DC, Grey = 0x777777;
constexpr int W = 414, H = 254;  // 6210 x 3810 twips

struct GroupTest : ControlFixture {
    // Drops the notifications that loading itself raises, so that a test sees just what it
    // triggers afterwards. A test about loading has to call load directly.
    std::unique_ptr<Group1> loadFrom(std::initializer_list<std::pair<const char*, host::Variant>> keys)
    {
        host::PropertyBag bag;
        for (const auto& [k, v] : keys) bag.set(k, v);
        auto g = load<Group1>("TovraCtl.Group1", bag);
        recorder.take();
        return g;
    }

    // Probes the four corners and a point along the bottom, left and right edges. The colour is
    // the one painted, so a system colour must be given as the pixel value it resolves to.
    void expectOutline(const Group1& g, uint32_t color)
    {
        for (auto [x, y] :
             {std::pair{0, 0}, {W - 1, 0}, {0, H - 1}, {W - 1, H - 1}, {200, H - 1}, {0, 100}, {W - 1, 100}})
            EXPECT_EQ(colorAt(g, x, y), color) << x << "," << y;
    }
    // The title bar: rows 0 to TextHeight + 1 in the frame colour.
    bool barShown(const Group1& g) { return colorAt(g, 300, 5) == g.ForeColor(); }
};

// Searches the half-open rectangle from (x0, y0) up to but not including (x1, y1).
bool hasPixel(const Group1& g, int x0, int y0, int x1, int y1, uint32_t color)
{
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            if (colorAt(g, x, y) == color) return true;
    return false;
}

TEST_F(GroupTest, NewFramePaintsOnlyItsOutlineAndStoresOnlyForeColor)
{
    auto g = make<Group1>("TovraCtl.Group1");
    EXPECT_EQ(g->get_Caption(), "");
    EXPECT_EQ(g->get_Font(), runtime.ambient().Font);
    EXPECT_EQ(g->get_BackColor(), Warm);
    EXPECT_EQ(g->get_ForeColor(), Grey);

    runtime.repaint(*g);
    EXPECT_EQ(recorder.take(), Lines{"paint s"});
    expectOutline(*g, Grey);
    // Two of these points, (300, 5) and (200, 14), lie where a title bar would be; the others
    // touch the outline's inner corners.
    for (auto [x, y] : {std::pair{1, 1}, {300, 5}, {200, 14}, {W - 2, H - 2}}) EXPECT_EQ(colorAt(*g, x, y), Warm);

    const host::PropertyBag bag = save(*g);
    // ForeColor is stored though nobody set it: a new frame starts with Grey, while a bag without
    // the key loads as 0x80000012, so leaving it out would lose the colour.
    ASSERT_EQ(bag.entries().size(), 1u);
    EXPECT_EQ(bag.entries()[0].first, "ForeColor");
    EXPECT_EQ(bag.entries()[0].second.toColor(), Grey);
}

TEST_F(GroupTest, CaptionPrintsOnATitleBarInTheBackgroundColour)
{
    auto g = loadFrom({{"Caption", host::Variant::String("Label")}, {"ForeColor", host::Variant::Color(Grey)}});
    runtime.repaint(*g);
    // Painting a caption changes ForeColor twice, ending on the value it began with, and each
    // change notifies.
    EXPECT_EQ(recorder.take(), (Lines{"paint s", "changed s ForeColor", "changed s ForeColor"}));
    EXPECT_EQ(g->get_ForeColor(), Grey);

    // The bar from row 0 to TextHeight + 1, and "Label" at (6, 1) in 0xD3D9DC on it.
    const int bottom = static_cast<int>(g->TextHeight("Label")) + 1;
    host::Bitmap expected(W, H, host::toPixel(Warm));
    expected.fill(0, 0, W - 1, bottom, host::toPixel(Grey), expected.bounds());
    host::drawText(expected, expected.bounds(), *g->get_Font(), 6, 1, "Label", host::toPixel(Warm));
    int wrong = 0;
    // Columns 0 and W - 1 are skipped because the expected bitmap has no outline. The row at
    // bottom + 1 is included to catch a bar that is one row too tall.
    for (int y = 0; y <= bottom + 1; ++y)
        for (int x = 1; x < W - 1; ++x) wrong += g->image().pixel(x, y) != expected.pixel(x, y);
    EXPECT_EQ(wrong, 0);
    // The comparison would also pass if drawText left both bitmaps without text, so this asks for
    // caption pixels on the bar.
    EXPECT_TRUE(hasPixel(*g, 6, 1, 6 + static_cast<int>(g->TextWidth("Label")), bottom, Warm));
}

TEST_F(GroupTest, BagWithoutForeColorGivesTheSystemButtonTextOutline)
{
    auto g = loadFrom({});
    EXPECT_EQ(g->get_ForeColor(), 0x80000012u);
    EXPECT_EQ(g->get_BackColor(), Warm);
    runtime.repaint(*g);
    EXPECT_EQ(recorder.take(), Lines{"paint s"});
    // The property keeps the system colour's number; the pixels show the colour it resolves to,
    // here black.
    expectOutline(*g, 0x000000);
    EXPECT_EQ(colorAt(*g, 300, 5), Warm);
}

TEST_F(GroupTest, LoadingNotifiesPictureAndSavingStoresWhatDiffers)
{
    host::PropertyBag bag;
    // The lower-case key must still be found, as bag names match without regard to case.
    bag.set("caption", host::Variant::String("Mix"));
    bag.set("BackColor", host::Variant::Color(0x112233));
    auto g = load<Group1>("TovraCtl.Group1", bag);
    EXPECT_EQ(recorder.take(), Lines{"changed s Picture"});
    EXPECT_EQ(g->get_Caption(), "Mix");
    const host::PropertyBag out = save(*g);
    // ForeColor is absent because it still has the value that loading gives without a key.
    // BackColor comes first although the caption was set first, so the order is the control's own.
    ASSERT_EQ(out.entries().size(), 2u);
    EXPECT_EQ(out.entries()[0].first, "BackColor");
    EXPECT_EQ(out.entries()[1].first, "Caption");
}

TEST_F(GroupTest, CaptionOfSpacesIsNotEmpty)
{
    auto g = make<Group1>("TovraCtl.Group1");
    g->put_Caption("   ");
    runtime.repaint(*g);
    EXPECT_TRUE(barShown(*g));
    // The bar ends at row TextHeight + 1, so this is the first row below it.
    EXPECT_EQ(colorAt(*g, 300, static_cast<int>(g->TextHeight("   ")) + 2), Warm);
}

TEST_F(GroupTest, CaptionPutShowsOnlyAtTheNextPaint)
{
    auto g = make<Group1>("TovraCtl.Group1");
    runtime.repaint(*g);
    recorder.take();
    g->put_Caption("Label");
    EXPECT_EQ(recorder.take(), Lines{"changed s Caption"});
    EXPECT_FALSE(barShown(*g));

    runtime.show(*g);
    EXPECT_EQ(recorder.take(), (Lines{"paint s", "changed s ForeColor", "changed s ForeColor"}));
    EXPECT_TRUE(barShown(*g));

    g->put_Caption("");
    // The put alone leaves the old bar on screen; the resize brings the paint that removes it.
    runtime.resize(*g, 3000, 1500);
    EXPECT_EQ(recorder.take(), (Lines{"changed s Caption", "paint s"}));
    EXPECT_EQ(colorAt(*g, 100, 5), Warm);
    // At 15 twips a pixel, 3000 x 1500 twips is 200 x 100 pixels, so (199, 99) is the new bottom
    // right corner of the outline.
    EXPECT_EQ(colorAt(*g, 199, 99), Grey);
}

TEST_F(GroupTest, ColourAndFontPutsNotifyWithoutPainting)
{
    auto g = make<Group1>("TovraCtl.Group1");
    g->put_BackColor(0x123456);
    g->put_ForeColor(0x654321);
    auto font = host::makeFont("Tahoma", 12);
    g->putref_Font(font);
    g->putref_Picture(nullptr);
    // The list must hold no "paint s", and putting a null picture still notifies.
    EXPECT_EQ(recorder.take(),
              (Lines{"changed s BackColor", "changed s ForeColor", "changed s Font", "changed s Picture"}));
    EXPECT_EQ(g->get_Font(), font);  // the caller's object itself
}

}  // namespace
