// What a picture of the window composes and pushes (app/x11/PicturePlan.h):
// every rectangle the server asked for goes out beside what changed.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "app/x11/PicturePlan.h"

namespace {

using host::Rect;
using Rects = std::vector<Rect>;

// Left, top, right, bottom of each, as GoogleTest compares and prints them.
std::vector<std::array<int, 4>> corners(const Rects& rects)
{
    std::vector<std::array<int, 4>> out;
    for (const Rect& r : rects) out.push_back({r.left, r.top, r.right, r.bottom});
    return out;
}

// The scale, the form's size and the window's.
struct Geometry {
    int scale, formWidth, formHeight, windowWidth, windowHeight;
};

struct Case {
    const char* what;
    Rects changed;  // of the form
    bool full;
    Rects exposed;  // of the window
    Geometry at;
    Rects compose;
    bool fillBeyond;
    Rects push;
};

// The sample panel: 489 × 316 pixels; Button12 at (360, 216), 81 × 25; the
// message box "Click2" of 144 × 72 centred over it.
const Geometry Panel{1, 489, 316, 489, 316};
const Rect Button12{360, 216, 441, 241};
const Rect UnderTheBox{172, 122, 316, 194};

// clang-format off
const Case Cases[] = {
    {"a quiet round", {}, false, {}, Panel, {}, false, {}},
    {"a change", {Button12}, false, {}, Panel, {Button12}, false, {Button12}},
    {"a change at scale 2 is pushed as its blocks",
     {{10, 20, 30, 40}}, false, {}, {2, 489, 316, 978, 632},
     {{10, 20, 30, 40}}, false, {{20, 40, 60, 80}}},
    {"a change is clipped to the form, one beyond it dropped",
     {{480, 300, 500, 320}, {600, 0, 700, 10}}, false, {}, Panel,
     {{480, 300, 489, 316}}, false, {{480, 300, 489, 316}}},
    {"an exposure alone is pushed, nothing composed",
     {}, false, {UnderTheBox}, Panel,
     {}, false, {UnderTheBox}},
    // The box closes and the focus returns to Button12 in the same round:
    // the area the box covered is pushed as well as the button's.
    {"the message box closes as the focus comes back",
     {Button12}, false, {UnderTheBox}, Panel,
     {Button12}, false, {Button12, UnderTheBox}},
    {"an exposure in pieces, each pushed",
     {}, false, {{0, 0, 100, 10}, {0, 10, 10, 50}, {90, 10, 100, 50}}, Panel,
     {}, false, {{0, 0, 100, 10}, {0, 10, 10, 50}, {90, 10, 100, 50}}},
    {"an exposure at scale 3 is in the window's pixels already",
     {}, false, {{5, 5, 50, 50}}, {3, 489, 316, 1467, 948},
     {}, false, {{5, 5, 50, 50}}},
    {"an exposure inside a change goes out once",
     {{0, 0, 100, 100}}, false, {{10, 10, 20, 20}}, Panel,
     {{0, 0, 100, 100}}, false, {{0, 0, 100, 100}}},
    {"a change inside an exposure goes out once",
     {{10, 10, 20, 20}}, false, {{0, 0, 100, 100}}, Panel,
     {{10, 10, 20, 20}}, false, {{0, 0, 100, 100}}},
    {"the same exposure twice goes out once",
     {}, false, {UnderTheBox, UnderTheBox}, Panel,
     {}, false, {UnderTheBox}},
    {"an exposure is clipped to the window",
     {}, false, {{400, 300, 600, 400}}, Panel,
     {}, false, {{400, 300, 489, 316}}},
    {"an exposure beyond the form in a larger window",
     {}, false, {{500, 0, 549, 316}}, {1, 489, 316, 549, 316},
     {}, false, {{500, 0, 549, 316}}},
    {"a full picture: the whole form, the back colour beyond, the whole window",
     {Button12}, true, {UnderTheBox}, {2, 489, 316, 1100, 700},
     {{0, 0, 489, 316}}, true, {{0, 0, 1100, 700}}},
    {"a window smaller than the form pushes what it has",
     {Button12}, false, {{0, 0, 500, 500}}, {1, 489, 316, 400, 230},
     {Button12}, false, {{0, 0, 400, 230}}},
};
// clang-format on

TEST(PicturePlan, PushesWhatTheServerAskedForBesideWhatChanged)
{
    for (const Case& c : Cases) {
        SCOPED_TRACE(c.what);
        const app::x11::PicturePlan plan =
            app::x11::planPicture({c.changed, c.full, c.exposed, c.at.scale, c.at.formWidth, c.at.formHeight,
                                   c.at.windowWidth, c.at.windowHeight});
        EXPECT_EQ(corners(plan.compose), corners(c.compose));
        EXPECT_EQ(plan.fillBeyond, c.fillBeyond);
        EXPECT_EQ(corners(plan.push), corners(c.push));
    }
}

}  // namespace
