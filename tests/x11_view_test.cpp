// What the X11 view pushes in a round (x11/View.h), without a server.
#include <gtest/gtest.h>

#include <vector>

#include "x11/View.h"

namespace {

using host::Rect;

struct Pushed {
    std::vector<Rect> rects;
    bool covers(const Rect& r) const
    {
        for (const Rect& p : rects) {
            const Rect i = p.intersected(r);
            if (i.width() == r.width() && i.height() == r.height()) return true;
        }
        return false;
    }
};

TEST(X11View, ARoundPushesWhatChangedAndWhatTheServerAskedFor)
{
    const Rect frame{0, 0, 489, 316};
    struct Case {
        const char* what;
        std::vector<Rect> changed, exposed;
        std::vector<Rect> covered;  // each lies in what is pushed
        size_t count;
    };
    const Case cases[] = {
        // The area under a closed message box is exposed in the round in
        // which the focus comes back and repaints a button.
        {"an exposure beside a change",
         {{360, 216, 441, 241}},
         {{172, 122, 316, 194}},
         {{360, 216, 441, 241}, {172, 122, 316, 194}},
         2},
        {"a change alone", {{10, 10, 20, 20}}, {}, {{10, 10, 20, 20}}, 1},
        {"an exposure alone", {}, {{0, 0, 489, 316}}, {{0, 0, 489, 316}}, 1},
        {"an exposure holding the change", {{10, 10, 20, 20}}, {{0, 0, 100, 100}}, {{0, 0, 100, 100}}, 1},
        {"a change holding the exposure", {{0, 0, 100, 100}}, {{10, 10, 20, 20}}, {{0, 0, 100, 100}}, 1},
        {"the same rectangle twice", {{5, 5, 9, 9}}, {{5, 5, 9, 9}}, {{5, 5, 9, 9}}, 1},
        {"beyond the frame: the server fills it", {}, {{489, 0, 900, 316}, {0, 316, 900, 700}}, {}, 0},
        {"across the frame's edge", {}, {{400, 300, 600, 400}}, {{400, 300, 489, 316}}, 1},
        {"nothing", {}, {}, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Pushed p{x11::toPush(c.changed, c.exposed, frame)};
        EXPECT_EQ(p.rects.size(), c.count);
        for (const Rect& r : c.covered) EXPECT_TRUE(p.covers(r)) << r.left << "," << r.top;
        for (const Rect& r : p.rects) {
            EXPECT_FALSE(r.empty());
            EXPECT_TRUE(frame.intersected(r).width() == r.width() && frame.intersected(r).height() == r.height());
        }
    }
}

}  // namespace
