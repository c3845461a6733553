/*
 * Finds for each control the frame that holds it, by turning the form's controls into plain
 * rectangles and testing each, in one pass from back to front, against the frames already met.
 */
#include "form/Frames.h"

#include <cstdint>

namespace form {

bool isFrame(const host::ClassInfo* cls) { return cls && cls->name == "Group1"; }

bool within(const Placed& inner, const Placed& outer)
{
    // In 64 bits: a place and a size each up to the form's limit, added.
    const auto right = [](const Placed& p) { return int64_t(p.left) + p.width; };
    const auto bottom = [](const Placed& p) { return int64_t(p.top) + p.height; };
    return inner.left >= outer.left && inner.top >= outer.top && right(inner) <= right(outer) &&
           bottom(inner) <= bottom(outer);
}

std::vector<int> framesOf(std::span<const Placed> controls)
{
    std::vector<int> holder(controls.size(), -1);
    std::vector<size_t> frames;  // the frames met so far, back to front
    for (size_t i = 0; i < controls.size(); ++i) {
        // Newest frame first, so the first hit is the frontmost: a control inside both frame 0 and
        // a later frame 1 gets 1.
        for (auto f = frames.rbegin(); f != frames.rend(); ++f)
            if (within(controls[i], controls[*f])) {
                holder[i] = int(*f);
                break;
            }
        // Added after its own search: within() accepts equal rectangles, so a frame listed earlier
        // would hold itself.
        if (controls[i].frame) frames.push_back(i);
    }
    return holder;
}

std::vector<int> framesOf(const FormDescription& form)
{
    std::vector<Placed> placed;
    placed.reserve(form.controls.size());
    for (const FormControl& c : form.controls) placed.push_back({c.left, c.top, c.width, c.height, isFrame(c.cls)});
    return framesOf(placed);
}

}  // namespace form
