// The caption controls, Label1 and Gradient1: what a new and a restored
// instance show and store, the forwarding of their properties, the layout of
// Label2, their events, the gradient and the caption's alignment.
#include <algorithm>
#include <set>

#include "ctl/CaptionControl.h"
#include "host/gfx/Text.h"
#include "support.h"

using namespace TovraCtl;
using namespace testing_support;
using host::vbFalse;
using host::vbTrue;

namespace {

// Tests expect this one value from get_BackColor, from the stored BackColor and from colorAt, so
// colorAt has to report colours in the same byte order as the properties.
constexpr uint32_t Warm = 0xD3D9DC;

// What sets the two classes apart, in pixels.
struct Kind {
    const char* progId;
    int width, height;      // design size
    int left, top, margin;  // Label2's place and its margin at the right
    bool picture;           // a public Picture, saved under "Picture"
};
// Label2 fills Label1: 349 × 230 pixels at 15 twips each are the 5235 × 3450 of the resize test.
// In Gradient1 it is inset, 340 - 6 - 6 = 328 wide and 24 - 4 - 4 = 16 high.
const Kind Label = {"TovraCtl.Label1", 349, 230, 0, 0, 0, true};
const Kind Gradient = {"TovraCtl.Gradient1", 340, 24, 6, 4, 6, false};
const Kind kinds[] = {Label, Gradient};

// Keeps the fixture's runtime and recorder. This make hides the base's template of the same name,
// hence the qualified call inside it.
struct LabelAndGradient : ControlFixture {
    std::unique_ptr<CaptionControl> make(const Kind& k) { return ControlFixture::make<CaptionControl>(k.progId); }

    // The order of the bag's entries is kept, so comparing the result with a list also checks the
    // order in which a control writes its keys.
    std::vector<std::string> keys(const host::PropertyBag& bag)
    {
        std::vector<std::string> out;
        for (const auto& [k, v] : bag.entries()) out.push_back(k);
        return out;
    }
};

// Dereferences the lookup unchecked, so the control must have a label of this name.
host::Label& label2(const CaptionControl& c) { return *c.label("Label2"); }

// Columns of the caption's ink: pixels of the caption rows that differ from
// the same column's bottom row, which no caption reaches.
std::pair<int, int> inkColumns(const CaptionControl& c, int top)
{
    // Reads what the last repaint left, so callers repaint after each change. Comparing within a
    // column lets this work over the gradient too, where the background changes from left to right
    // but not downwards.
    const host::Bitmap& image = c.image();
    // Starting values outside the image let the first ink pixel replace both; with no ink the pair
    // comes back inverted, as {width, -1}.
    int left = image.width(), right = -1;
    const int rows = host::textMetrics(*c.get_Font()).height;
    for (int y = top; y < top + rows; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != image.pixel(x, image.height() - 1)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    return {left, right};
}

TEST_F(LabelAndGradient, NewInstanceShowsLabel2InGreyOverOpaqueWarmGrey)
{
    for (const Kind& k : kinds) {
        auto c = make(k);
        EXPECT_EQ(c->get_Caption(), "Label2") << k.progId;
        EXPECT_EQ(c->get_ForeColor(), 0x666666u) << k.progId;
        EXPECT_EQ(c->get_BackColor(), Warm) << k.progId;
        EXPECT_EQ(c->get_BackStyle(), 1) << k.progId;
        EXPECT_EQ(c->get_BorderStyle(), 0) << k.progId;
        EXPECT_EQ(c->get_Alignment(), 0) << k.progId;
        EXPECT_EQ(c->get_Enabled(), vbTrue) << k.progId;
        EXPECT_EQ(c->get_Font()->Name(), "Tahoma") << k.progId;
        EXPECT_EQ(c->get_Font()->Size(), 8.25f) << k.progId;
        EXPECT_EQ(c->get_Font()->Bold(), vbTrue) << k.progId;
        EXPECT_EQ(label2(*c).BackStyle(), 0) << k.progId;

        // The surface without a caption, then "Label2" printed by hand at
        // Label2's top left, is what the instance shows.
        c->put_Caption("");
        // The caption has to be gone from the image before the background is sampled and copied.
        runtime.repaint(*c);
        // Three pixels from the right edge lies clear of the gradient: for Gradient1 this is x =
        // 337, past the 302 columns its picture covers.
        EXPECT_EQ(colorAt(*c, k.width - 3, k.height - 1), Warm) << k.progId;
        EXPECT_EQ(c->image().pixel(k.width - 3, k.height - 1) >> 24, 0xFFu) << k.progId << ": opaque";
        // Taken while the caption is empty and held as a bitmap of its own, since the control is
        // repainted with its caption before the two are compared.
        host::Bitmap expected = c->image();
        host::drawText(expected, expected.bounds(), *c->get_Font(), k.left, k.top, "Label2", host::toPixel(0x666666));
        c->put_Caption("Label2");
        runtime.repaint(*c);
        EXPECT_TRUE(c->image().pixels() == expected.pixels()) << k.progId;
        const auto [first, last] = inkColumns(*c, k.top);
        EXPECT_GE(first, k.left) << k.progId;
        EXPECT_LE(last, k.left + host::textWidth(*c->get_Font(), "Label2")) << k.progId;
    }
}

// A value is stored when it differs from what a restore would assume, not from what a new instance
// has. BackColor and BackStyle start as Warm and 1 but are read as 0x8000000F and 0 when absent,
// so even an untouched instance must write them.
TEST_F(LabelAndGradient, SavingANewInstanceStoresItsColourItsOpaqueStyleAndAFontUnlikeTheContainers)
{
    for (const Kind& k : kinds) {
        auto c = make(k);
        // The label shows the surface's Tahoma bold; the container's font is MS Sans Serif.
        host::PropertyBag bag = save(*c);
        ASSERT_EQ(keys(bag), (std::vector<std::string>{"BackColor", "Font", "BackStyle"})) << k.progId;
        EXPECT_EQ(bag.find("BackColor")->toColor(), Warm) << k.progId;
        EXPECT_EQ(bag.find("BackStyle")->toInteger(), 1) << k.progId;
        EXPECT_EQ(bag.find("Font")->toFont()->Name(), "Tahoma") << k.progId;

        // With a container font of the same name, size and weight the Font key disappears,
        // although the control was made before the change: each save compares with the container's
        // current font.
        runtime.ambient().Font = host::makeFont("Tahoma", 8.25f, true);
        EXPECT_EQ(keys(save(*c)), (std::vector<std::string>{"BackColor", "BackStyle"})) << k.progId;
        // The runtime serves the next pass of the loop too, which again expects a container font
        // unlike the control's.
        runtime.ambient().Font = host::makeFont("MS Sans Serif", 8.25f);
    }
}

TEST_F(LabelAndGradient, RestoringFromAnEmptyBagGivesTheReadDefaults)
{
    for (const Kind& k : kinds) {
        host::PropertyBag empty;
        // Taking empties the recorder, so the lines checked next come from this load alone.
        recorder.take();
        auto c = load<CaptionControl>(k.progId, empty);
        EXPECT_EQ(recorder.take(), k.picture ? Lines{"changed s Picture"} : Lines{}) << k.progId;
        EXPECT_EQ(c->get_BackColor(), 0x8000000Fu) << k.progId;
        EXPECT_EQ(c->get_BackStyle(), 0) << k.progId;
        EXPECT_EQ(c->get_Caption(), "Label2") << k.progId;
        // Compares the pointers, not the font's fields: without a Font key the control uses the
        // container's own object.
        EXPECT_EQ(c->get_Font(), runtime.ambient().Font) << k.progId;
        EXPECT_EQ(c->get_ForeColor(), 0x666666u) << k.progId;
        EXPECT_EQ(c->get_Enabled(), vbTrue) << k.progId;
        EXPECT_EQ(c->get_Alignment(), 0) << k.progId;
        EXPECT_EQ(c->Picture() != nullptr, !k.picture) << k.progId << ": no picture, or the gradient still";
        EXPECT_TRUE(save(*c).empty()) << k.progId << ": read and write defaults agree";
    }
}

TEST_F(LabelAndGradient, RestoreAppliesEveryKeyAndSaveWritesThemBackInOrder)
{
    for (const Kind& k : kinds) {
        // The keys go in exactly in reverse of the order expected from the save, so that order
        // must come from the control and not from the bag. The lower-case "caption" is still
        // found, and is written back as "Caption".
        host::PropertyBag bag;
        bag.set("Alignment", host::Variant::Double(2.5));  // rounds to 2, ties to even
        bag.set("caption", host::Variant::String("Gain"));
        bag.set("BorderStyle", host::Variant::Integer(1));
        bag.set("BackStyle", host::Variant::Integer(1));
        bag.set("Font", host::Variant::Font(host::makeFont("Tahoma", 12)));
        bag.set("Enabled", host::Variant::Boolean(vbFalse));
        bag.set("ForeColor", host::Variant::Color(0x010203));
        bag.set("BackColor", host::Variant::Color(0x123456));
        recorder.take();
        auto c = load<CaptionControl>(k.progId, bag);
        // Restoring the eight properties raises no change lines; the one for Picture comes with an
        // empty bag as well.
        EXPECT_EQ(recorder.take(), k.picture ? Lines{"changed s Picture"} : Lines{}) << k.progId;
        EXPECT_EQ(c->get_Alignment(), 2) << k.progId;
        EXPECT_EQ(c->get_Caption(), "Gain") << k.progId;
        EXPECT_EQ(c->get_BorderStyle(), 1) << k.progId;
        EXPECT_EQ(c->get_Enabled(), vbFalse) << k.progId;
        EXPECT_EQ(c->get_Font()->Size(), 12.f) << k.progId;
        // All eight values differ from their read defaults, so none is left out.
        EXPECT_EQ(keys(save(*c)), (std::vector<std::string>{"BackColor", "ForeColor", "Enabled", "Font", "BackStyle",
                                                            "BorderStyle", "Caption", "Alignment"}))
            << k.progId;
    }
}

TEST_F(LabelAndGradient, EveryAssignmentNotifiesEvenWithTheCurrentValue)
{
    for (const Kind& k : kinds) {
        auto c = make(k);
        c->put_Caption("Label2");
        EXPECT_EQ(recorder.take(), Lines{"changed s Caption"}) << k.progId;
        // "Label2" is the default caption, so assigning it notifies but leaves nothing to store.
        EXPECT_TRUE(save(*c).find("Caption") == nullptr) << k.progId;
        // The line this assignment records is not taken here; it is the first of the list expected
        // below.
        c->put_Caption("");
        ASSERT_NE(save(*c).find("Caption"), nullptr) << k.progId << ": an empty caption is stored";

        auto font = host::makeFont("Tahoma", 10);
        c->put_BackColor(Warm);
        c->put_ForeColor(0x666666);
        c->put_Enabled(vbTrue);
        c->putref_Font(font);
        c->put_BackStyle(1);
        c->put_BorderStyle(0);
        c->put_Alignment(0);
        // Refresh adds no line of its own to the list.
        c->Refresh();
        EXPECT_EQ(recorder.take(),
                  (Lines{"changed s Caption", "changed s BackColor", "changed s ForeColor", "changed s Enabled",
                         "changed s Font", "changed s BackStyle", "changed s BorderStyle", "changed s Alignment"}))
            << k.progId;
        EXPECT_EQ(c->get_Font(), font) << k.progId << ": the caller's object itself";
    }
}

TEST_F(LabelAndGradient, Label2FollowsTheSizeOfTheSurface)
{
    // The initial and expected sizes are in the surface's own scale, which is twips for Label1 and
    // pixels for Gradient1, while the new size is in twips for both.
    struct Case {
        const Kind& kind;
        float initialWidth, initialHeight;
        int newWidth, newHeight;  // twips
        float width, height;      // Label2, in the surface's scale
        float left, top;
    };
    // Label1 passes its size straight on. Gradient1 converts and takes off its margins: 3000 / 15
    // - 12 = 188 and 450 / 15 - 8 = 22; 3010 / 15 - 12 gives 188.667, which must keep its
    // fraction.
    const Case cases[] = {
        {Label, 5235, 3450, 1200, 300, 1200, 300, 0, 0},
        {Gradient, 328, 16, 3000, 450, 188, 22, 6, 4},
        {Gradient, 328, 16, 3010, 455, 188.666672f, 22.333334f, 6, 4},  // not rounded
    };
    for (const Case& c : cases) {
        auto s = make(c.kind);
        EXPECT_FLOAT_EQ(label2(*s).Width(), c.initialWidth) << c.kind.progId;
        EXPECT_FLOAT_EQ(label2(*s).Height(), c.initialHeight) << c.kind.progId;
        runtime.resize(*s, c.newWidth, c.newHeight);
        EXPECT_FLOAT_EQ(label2(*s).Width(), c.width) << c.kind.progId;
        EXPECT_FLOAT_EQ(label2(*s).Height(), c.height) << c.kind.progId;
        EXPECT_EQ(label2(*s).Left(), c.left) << c.kind.progId;
        EXPECT_EQ(label2(*s).Top(), c.top) << c.kind.progId;
        // Neither making nor resizing a control raises an event or a change notification.
        EXPECT_TRUE(recorder.take().empty()) << c.kind.progId;
    }
}

TEST_F(LabelAndGradient, SurfaceClicksBecomeEventsOfTheirOwn)
{
    for (const Kind& k : kinds) {
        auto c = make(k);
        runtime.click(*c);
        EXPECT_EQ(recorder.take(), Lines{"event s Click"}) << k.progId;
        // The recorder was emptied after the click, so this also shows that a double click raises
        // no further Click.
        runtime.dblClick(*c);
        EXPECT_EQ(recorder.take(), Lines{"event s DblClick"}) << k.progId;
    }
}

TEST_F(LabelAndGradient, AlignmentPlacesTheCaptionWithinLabel2)
{
    for (const Kind& k : kinds) {
        auto c = make(k);
        c->put_Caption("Input gain");
        const int textWidth = host::textWidth(*c->get_Font(), "Input gain");
        runtime.repaint(*c);
        // The left-aligned ink is the baseline. Later checks use differences from it, so the blank
        // space before the first letter's ink cancels out.
        const auto [left0, right0] = inkColumns(*c, k.top);

        c->put_Alignment(1);  // ends `margin` pixels before the right edge
        runtime.repaint(*c);
        const auto [left1, right1] = inkColumns(*c, k.top);
        // The room is 349 pixels in Label1 and 340 - 6 - 6 = 328 in Gradient1; the ink moves by
        // that room less the text's width.
        EXPECT_EQ(left1 - left0, k.width - k.margin - textWidth - k.left) << k.progId;
        EXPECT_LT(right1, k.width - k.margin) << k.progId;

        c->put_Alignment(2);  // centred on the vertical centre line
        runtime.repaint(*c);
        const auto [left2, right2] = inkColumns(*c, k.top);
        // Centring moves the ink by half the spare room. An odd remainder leaves half a pixel,
        // hence the tolerance of one.
        EXPECT_NEAR(left2 - left0, (k.width - k.left - k.margin - textWidth) / 2.0, 1.0) << k.progId;
        EXPECT_EQ(right2 - left2, right0 - left0) << k.progId;
    }
}

TEST_F(LabelAndGradient, GradientShowsBandsFromWhiteToGreyOverItsLeft302Pixels)
{
    auto c = make(Gradient);
    runtime.repaint(*c);
    std::set<uint32_t> shades;
    // The first and last rows of the 24, both clear of Label2, which takes rows 4 to 19 at this
    // size.
    for (int y : {0, 23}) {
        for (int x = 0; x <= 5; ++x) EXPECT_EQ(colorAt(*c, x, y), 0xFFFFFFu) << x << "," << y;
        EXPECT_EQ(colorAt(*c, 6, y), 0xFEFEFEu);
        EXPECT_EQ(colorAt(*c, 301, y), 0x9B9B9Bu) << y;
        for (int x = 302; x < 340; ++x) EXPECT_EQ(colorAt(*c, x, y), Warm) << x << "," << y;
        for (int x = 0; x < 302; ++x) {
            const uint32_t p = colorAt(*c, x, y);
            // Multiplying by 0x010101 copies the low byte into all three channels, so 0x9B gives
            // 0x9B9B9B.
            EXPECT_EQ(p, (p & 0xFF) * 0x010101u) << "a neutral grey at " << x;
            if (x > 0) {
                EXPECT_LE(p & 0xFF, colorAt(*c, x - 1, y) & 0xFF) << "darker to the right at " << x;
            }
            shades.insert(p);
        }
    }
    // From 0xFF down to 0x9B there are 255 - 155 + 1 = 101 levels. As the shades do not rise to
    // the right, this count means that no level is skipped, with bands about three columns wide on
    // average. Both rows add to the one set, so they share the same shades.
    EXPECT_EQ(shades.size(), 101u);
    EXPECT_EQ(c->Picture()->width(), 302);
    // The picture is taller than the 24 rows of the surface, so just a part of its height shows.
    EXPECT_EQ(c->Picture()->height(), 113);
}

}  // namespace
