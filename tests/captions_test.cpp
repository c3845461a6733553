// Captions shortened to the room a control gives them (form/Captions.h):
// whole where they fit, else cut with an ellipsis that keeps a unit at the
// end, never inside a character, and known again as a shortening of the
// whole text.
#include "form/Captions.h"

#include <gtest/gtest.h>

#include <string>

#include "host/gfx/Text.h"

namespace {

TEST(Captions, ATextTooWideIsCutWithAnEllipsisKeepingItsUnit)
{
    const host::StdFont font("Tahoma", 8.25f, true);
    const auto width = [&](const std::string& s) { return host::textWidth(font, s); };
    struct Case {
        const char* text;
        int room;
        std::string fitted;
    };
    const Case cases[] = {
        {"Release time (ms)", width("Release time (ms)"), "Release time (ms)"},
        {"Release time (ms)", width("Release ti\u2026 (ms)"), "Release ti\u2026 (ms)"},
        {"Release time (ms)", width("Release ti\u2026 (ms)") + 1, "Release ti\u2026 (ms)"},
        {"Gain level [dB]", width("Gain l\u2026 [dB]"), "Gain l\u2026 [dB]"},
        // A list of values is no unit; the blank and the comma before the cut go.
        {"Filter type (0=none, 1=LP, 2=HP)", width("Filter type (0=none\u2026"), "Filter type (0=none\u2026"},
        {"Output select (-1 = key listen)", width("Output select\u2026") + 3, "Output select\u2026"},
        // No room for the unit with any of the name: the name alone.
        {"Level (dB)", width("L\u2026"), "L\u2026"},
        {"Level", width("\u2026"), "\u2026"},
        {"Level", 0, "\u2026"},
        // Whole characters only.
        {"Gr\u00fc\u00dfe gr\u00fc\u00dfen (s)", width("Gr\u00fc\u2026 (s)"), "Gr\u00fc\u2026 (s)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " in " + std::to_string(c.room));
        const std::string fitted = form::fitCaption(font, c.text, c.room);
        EXPECT_EQ(fitted, c.fitted);
        if (c.room >= width("\u2026")) {
            EXPECT_LE(width(fitted), c.room);
        }
        EXPECT_EQ(form::shortens(fitted, c.text), fitted != c.text);
    }
}

TEST(Captions, AShorteningIsKnownByTheStartAndEndItKeeps)
{
    EXPECT_TRUE(form::shortens("Release ti\u2026 (ms)", "Release time (ms)"));
    EXPECT_TRUE(form::shortens("Release\u2026", "Release time"));
    EXPECT_FALSE(form::shortens("Release", "Release time"));  // no ellipsis
    EXPECT_FALSE(form::shortens("Attack ti\u2026 (ms)", "Release time (ms)"));
    EXPECT_FALSE(form::shortens("Release\u2026 (s)", "Release time (ms)"));
    EXPECT_FALSE(form::shortens("Wait\u2026", "Wait\u2026"));  // the whole text, ellipsis and all
}

}  // namespace
