// What one picture of the window composes and pushes, decided without X:
// the form's rectangles that changed are composed again and pushed, and so
// is every rectangle the server asked for (its Expose events since the last
// picture, where the window's pixels on the server were lost: under a box
// that closed, a window that was covered). A full picture (the first one, a
// resize) composes the whole form, fills what lies beyond it and pushes the
// whole window.
#pragma once

#include <span>
#include <vector>

#include "host/gfx/Bitmap.h"

namespace app::x11 {

struct PictureRound {
    std::span<const host::Rect> changed;  // of the form, pixels of 1×
    bool full = false;                    // everything again: the first picture, a resize
    std::span<const host::Rect> exposed;  // of the window, its own pixels
    int scale = 1;
    int formWidth = 0, formHeight = 0;  // pixels of 1×
    int windowWidth = 0, windowHeight = 0;
};

struct PicturePlan {
    std::vector<host::Rect> compose;  // of the form, pixels of 1×, within it
    bool fillBeyond = false;          // what lies beyond the form gets its back colour
    std::vector<host::Rect> push;     // of the window, within it; none inside another
};

inline PicturePlan planPicture(const PictureRound& round)
{
    PicturePlan plan;
    const host::Rect form{0, 0, round.formWidth, round.formHeight};
    const host::Rect window{0, 0, round.windowWidth, round.windowHeight};
    std::vector<host::Rect> push;
    if (round.full) {
        plan.compose.push_back(form);
        plan.fillBeyond = true;
        push.push_back(window);
    } else {
        const int n = round.scale;
        for (const host::Rect& r : round.changed)
            if (const host::Rect c = r.intersected(form); !c.empty()) {
                plan.compose.push_back(c);
                push.push_back({c.left * n, c.top * n, c.right * n, c.bottom * n});
            }
        push.insert(push.end(), round.exposed.begin(), round.exposed.end());
    }
    const auto inside = [](const host::Rect& a, const host::Rect& b) {
        return a.left >= b.left && a.top >= b.top && a.right <= b.right && a.bottom <= b.bottom;
    };
    for (size_t i = 0; i < push.size(); ++i) {
        const host::Rect r = push[i].intersected(window);
        if (r.empty()) continue;
        // One of two equal rectangles goes, the later one.
        bool covered = false;
        for (size_t j = 0; j < push.size() && !covered; ++j)
            covered =
                j != i && inside(r, push[j].intersected(window)) && (!inside(push[j].intersected(window), r) || j < i);
        if (!covered) plan.push.push_back(r);
    }
    return plan;
}

}  // namespace app::x11
