// The one definition of a control inside a Group1 frame (form/Frames.h), by
// rectangles: a table of cases, and the reverb screen.
#include "form/Frames.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

using form::Placed;

// The expected holders run parallel to the controls: holders[i] is the index of the frame that
// control i lies in, or -1 where it lies in none.
struct Case {
    const char* what;
    std::vector<Placed> controls;  // back to front
    std::vector<int> holders;
};

TEST(Frames, AControlIsInsideTheFrontmostFrameBehindItThatHoldsItWhole)
{
    // The frame spans 100 to 1100 both ways, and its edges count as inside. A control at 200 that
    // is 901 wide ends at 1101, one twip beyond. In the nested case the inner frame ends at 650,
    // so the control at 700 falls to the outer frame, index 0.
    const Placed frame{100, 100, 1000, 1000, true};
    const Case cases[] = {
        {"inside", {frame, {200, 200, 300, 100}}, {-1, 0}},
        {"on the frame's very edges", {frame, {100, 100, 1000, 1000}}, {-1, 0}},
        {"one twip out", {frame, {200, 200, 901, 100}}, {-1, -1}},
        {"above the frame", {frame, {200, 50, 300, 100}}, {-1, -1}},
        {"behind the frame", {{200, 200, 300, 100}, frame}, {-1, -1}},
        {"inside a control that is no frame", {{100, 100, 1000, 1000}, {200, 200, 300, 100}}, {-1, -1}},
        {"a frame in a frame",
         {frame, {150, 150, 500, 500, true}, {200, 200, 100, 100}, {700, 700, 100, 100}},
         {-1, 0, 1, 0}},
        {"two frames over each other: the one in front",
         {frame, {100, 100, 1000, 1000, true}, {200, 200, 100, 100}},
         {-1, 0, 1}},
        {"at the ends of the form's twips",
         {{0, 0, form::MaxFormTwips, form::MaxFormTwips, true}, {form::MaxFormTwips - 1, 0, 1, form::MaxFormTwips}},
         {-1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(form::framesOf(c.controls), c.holders);
    }
}

TEST(Frames, TheReverbScreensSlidersLieInItsRoomFrame)
{
    const auto examples = std::filesystem::path(TOVRA_TESTDATA).parent_path().parent_path() / "examples";
    const form::FormDescription d = form::readFormFile((examples / "reverb.form").string());
    const std::vector<int> holders = form::framesOf(d);
    // The loop indexes holders by control, so a length mismatch has to stop the test here.
    ASSERT_EQ(holders.size(), d.controls.size());
    for (size_t i = 0; i < d.controls.size(); ++i) {
        const std::string& name = d.controls[i].name;
        // The 1 is Room's place in reverb.form, confirmed after the loop; reordering the controls
        // there changes the expected holder.
        const bool inRoom = name == "Size" || name == "Decay" || name == "PreDelay" || name == "Mix";
        EXPECT_EQ(holders[i], inRoom ? 1 : -1) << name;
    }
    EXPECT_EQ(d.controls[1].name, "Room");
}

}  // namespace
