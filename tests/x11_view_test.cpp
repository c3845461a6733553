// What the X11 view pushes in a round (x11/View.h), without a server.
#include <gtest/gtest.h>

#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "x11/Settings.h"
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

namespace {

// An XSETTINGS property's bytes, in either byte order: settings of each
// type, the ones before the one looked for skipped by their sizes.
struct SettingsBytes {
    bool msb;
    std::vector<uint8_t> bytes;
    uint32_t count = 0;
    explicit SettingsBytes(bool msbFirst) : msb(msbFirst), bytes{uint8_t(msbFirst), 0, 0, 0}
    {
        number(7, 4);  // serial
        number(0, 4);  // the count, set by each setting
    }
    void number(uint32_t v, int n)
    {
        for (int i = 0; i < n; ++i) bytes.push_back(uint8_t(v >> (8 * (msb ? n - 1 - i : i))));
    }
    void text(std::string_view s)
    {
        bytes.insert(bytes.end(), s.begin(), s.end());
        while (bytes.size() % 4) bytes.push_back(0);
    }
    void head(uint8_t type, std::string_view name)
    {
        ++count;
        for (int i = 0; i < 4; ++i) bytes[8 + size_t(i)] = uint8_t(count >> (8 * (msb ? 3 - i : i)));
        bytes.insert(bytes.end(), {type, 0});
        number(uint32_t(name.size()), 2);
        text(name);
        number(3, 4);  // last change
    }
    SettingsBytes& integer(std::string_view name, uint32_t v)
    {
        head(0, name);
        number(v, 4);
        return *this;
    }
    SettingsBytes& string(std::string_view name, std::string_view v)
    {
        head(1, name);
        number(uint32_t(v.size()), 4);
        text(v);
        return *this;
    }
    SettingsBytes& colour(std::string_view name)
    {
        head(2, name);
        for (int i = 0; i < 4; ++i) number(0xFFFF, 2);
        return *this;
    }
};

}  // namespace

TEST(X11Settings, TheDesktopsWindowScalingFactorFromItsSettingsManager)
{
    constexpr std::string_view Scale = "Gdk/WindowScalingFactor";
    for (const bool msb : {false, true}) {
        SCOPED_TRACE(msb ? "most significant byte first" : "least significant byte first");
        const auto read = [&](const SettingsBytes& s) { return x11::xsettingsInteger(s.bytes, Scale); };
        EXPECT_EQ(read(SettingsBytes(msb).integer(Scale, 2)), 2);
        // After a string, a colour and another integer, whose sizes are skipped.
        SettingsBytes many(msb);
        many.string("Net/ThemeName", "Adwaita-dark").colour("Gtk/Colour").integer("Xft/DPI", 98304).integer(Scale, 3);
        EXPECT_EQ(read(many), 3);
        EXPECT_EQ(x11::xsettingsInteger(many.bytes, "Xft/DPI"), 98304);
        // Not there, or not an integer.
        EXPECT_EQ(read(SettingsBytes(msb).integer("Xft/DPI", 98304)), std::nullopt);
        EXPECT_EQ(read(SettingsBytes(msb).string(Scale, "2")), std::nullopt);
        // Cut short anywhere: nothing read past the end, no value made up.
        for (size_t cut = 0; cut < many.bytes.size(); ++cut)
            EXPECT_EQ(x11::xsettingsInteger(std::span(many.bytes).first(cut), Scale), std::nullopt) << cut;
    }
    // A byte order that is neither, a type of no known size, a count beyond the bytes.
    SettingsBytes bad(false);
    bad.integer(Scale, 2);
    std::vector<uint8_t> order = bad.bytes, type = bad.bytes, count = bad.bytes;
    order[0] = 'B';
    type[12] = 9;
    count[8] = 200;
    EXPECT_EQ(x11::xsettingsInteger(order, Scale), std::nullopt);
    EXPECT_EQ(x11::xsettingsInteger(type, Scale), std::nullopt);
    EXPECT_EQ(x11::xsettingsInteger(count, Scale), 2);  // found before the bytes run out
    EXPECT_EQ(x11::xsettingsInteger(count, "Other"), std::nullopt);
}

// The unit of a host's window sizes, from the size its window took when
// asked for the frame's: GTK and Qt at scale 2 take 360 × 325 as 720 × 650
// pixels, Ardour adds its toolbar's width, and a toolkit's default size
// before its layout answers nothing.
TEST(X11View, TheHostsUnitFromTheSizeItsWindowTook)
{
    struct Case {
        int w, h, askedW, askedH, unit;
    };
    const Case cases[] = {
        {360, 325, 360, 325, 1},   {720, 650, 360, 325, 2},
        {392, 325, 360, 325, 1},   {720, 700, 360, 325, 2},  // one side exact, the other larger
        {1440, 1150, 720, 650, 0},  // cut by the screen's height: no side exact, and 1150 < 2 × 650
        {200, 200, 360, 325, 0},   {400, 400, 360, 325, 0},
        {1, 1, 360, 325, 0},       {3600, 3250, 360, 325, 0},  // ten times: beyond any scale
        {360, 325, 0, 325, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(x11::hostUnit(c.w, c.h, c.askedW, c.askedH), c.unit) << c.w << "x" << c.h;
}
