// Limits on outside input: what is large but allowed works, and what is past
// a limit is refused with a message that says which limit.
//
//   a form             64 MiB of file, 100 000 controls (10 000 are tried here)
//   a picture          16384 x 16384 pixels
//   a string value     16 MiB in a property set, a form or a script
//   a line of script   64 MiB
#include <gtest/gtest.h>

#include <zlib.h>

#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "app/ScriptContainer.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "form/PropertyJson.h"
#include "host/gfx/Picture.h"
#include "host/gfx/Text.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"

namespace {

using host::Json;

std::string runScript(std::istream& in, int& status)
{
    app::ScriptContainer container;
    std::ostringstream out;
    status = container.run(in, out);
    return out.str();
}

// A stream of `head`, then `count` bytes 'x', then `tail`, made as it is read.
class LongLine : public std::streambuf {
public:
    LongLine(std::string head, size_t count, std::string tail)
        : head_(std::move(head)), count_(count), tail_(std::move(tail))
    {
    }

private:
    int_type underflow() override
    {
        if (!head_.empty()) {
            buf_ = std::exchange(head_, {});
        } else if (count_) {
            buf_.assign(std::min<size_t>(count_, 1 << 16), 'x');
            count_ -= buf_.size();
        } else if (!tail_.empty()) {
            buf_ = std::exchange(tail_, {});
        } else {
            return traits_type::eof();
        }
        setg(buf_.data(), buf_.data(), buf_.data() + buf_.size());
        return traits_type::to_int_type(buf_[0]);
    }

    std::string head_;
    size_t count_;
    std::string tail_;
    std::string buf_;
};

TEST(Limits, FormOfTenThousandControlsLoadsAndSaves)
{
    // Sliders and buttons by turns, 20 x 10 pixels each, in rows of 100.
    std::string text = R"({"format":"tovra-form","version":1,"width":30000,"height":15000,"controls":[)";
    for (int i = 0; i < 10000; ++i) {
        const bool button = i % 2;
        text +=
            std::string(i ? "," : "") + R"({"name":"C)" + std::to_string(i) + R"(","class":"TovraCtl.)" +
            (button ? "Button1" : "Slider1") + R"(","left":)" + std::to_string(i % 100 * 300) + R"(,"top":)" +
            std::to_string(i / 100 * 150) + R"(,"width":300,"height":150,"properties":)" +
            (button ? R"({"Caption":"b)" + std::to_string(i) + "\"}" : R"({"Value":)" + std::to_string(i % 100) + "}") +
            "}";
    }
    text += "]}";

    host::Runtime runtime;
    const form::Form form(runtime, form::parseForm(text, "big.form"), "big.form");
    ASSERT_EQ(form.instances().size(), 10000u);
    const std::string saved = form::formText(form.save());

    const form::FormDescription again = form::parseForm(saved, "saved.form");
    ASSERT_EQ(again.controls.size(), 10000u);
    const form::FormControl& last = again.controls.back();
    EXPECT_EQ(last.name, "C9999");
    EXPECT_EQ(last.left, 29700);
    EXPECT_EQ(last.top, 14850);
    EXPECT_EQ(form::bagToJson(last.properties), R"({"Caption":"b9999"})");
    EXPECT_EQ(form::bagToJson(again.controls[42].properties), R"({"Value":42})");

    host::Runtime second;
    const form::Form reloaded(second, again, "saved.form");
    EXPECT_EQ(form::formText(reloaded.save()), saved);
}

// A caption of a megabyte draws: in one line (the glyphs past the clip are
// not drawn), and as many short lines (those below the clip are not either).
TEST(Limits, MegabyteCaptionsDraw)
{
    std::string oneLine(1 << 20, 'W'), manyLines;
    for (size_t i = 0; manyLines.size() < (1 << 20); ++i) manyLines += "line " + std::to_string(i) + "\r\n";
    struct Case {
        const char* progId;
        host::DISPID caption;
    };
    const Case cases[] = {
        {"TovraCtl.Button1", TovraCtl::Button1Ids::Caption},
        {"TovraCtl.Label1", TovraCtl::Label1Ids::Caption},
        {"TovraCtl.Group1", TovraCtl::Group1Ids::Caption},
    };
    for (const Case& c : cases)
        for (const std::string* caption : {&oneLine, &manyLines}) {
            SCOPED_TRACE(std::string(c.progId) + (caption == &oneLine ? ", one line" : ", many lines"));
            host::Runtime runtime;
            const auto control = runtime.createNew(*TovraCtl::findClass(c.progId), "c");
            runtime.showTree(*control);
            const host::Bitmap before = host::Desktop::compose(*control);
            host::invoke(*control, c.caption, host::InvokeKind::Put, host::Variant::String(*caption));
            runtime.repaint(*control);
            runtime.updateWindows();
            EXPECT_NE(host::Desktop::compose(*control).pixels(), before.pixels());
            EXPECT_EQ(host::invoke(*control, c.caption, host::InvokeKind::Get).toString().size(), caption->size());
        }
}

// In a font of a 2000-pixel em, a right-aligned caption of 300 characters
// lies mostly left of the label: those glyphs are measured, not rendered.
TEST(Limits, GlyphsOutsideTheClipAreNotRendered)
{
    std::string caption;
    for (char32_t c = 0x4E00; c < 0x4E00 + 300; ++c)  // three bytes of UTF-8 each
        caption += {char(0xE0 | c >> 12), char(0x80 | (c >> 6 & 0x3F)), char(0x80 | (c & 0x3F))};
    host::Runtime runtime;
    const auto label = runtime.createNew(*TovraCtl::findClass("TovraCtl.Label1"), "l", 3000, 600);
    auto font = std::make_shared<host::StdFont>("Tahoma", 1500.0f);
    host::invoke(*label, TovraCtl::Label1Ids::Font, host::InvokeKind::PutRef, host::Variant::Font(font));
    host::invoke(*label, TovraCtl::Label1Ids::Alignment, host::InvokeKind::Put, host::Variant::Integer(1));
    host::invoke(*label, TovraCtl::Label1Ids::Caption, host::InvokeKind::Put, host::Variant::String(caption));
    const uint64_t before = host::glyphsRasterised();
    runtime.repaint(*label);
    EXPECT_LE(host::glyphsRasterised() - before, 4u);
}

// A PNG whose header says width x height; its pixel data is cut off.
std::vector<uint8_t> pngHeader(uint32_t width, uint32_t height)
{
    std::vector<uint8_t> png = host::encodePng(std::vector<uint32_t>(1, 0xFF000000u).data(), 1, 1);
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = uint8_t(width >> (24 - 8 * i));
        png[20 + i] = uint8_t(height >> (24 - 8 * i));
    }
    const uLong crc = crc32(0, png.data() + 12, 17);  // "IHDR" and its 13 bytes
    for (int i = 0; i < 4; ++i) png[29 + i] = uint8_t(crc >> (24 - 8 * i));
    return png;
}

// A 24-bit BMP header for width x height, without pixels.
std::vector<uint8_t> bmpHeader(int32_t width, int32_t height)
{
    std::vector<uint8_t> b(54, 0);
    const auto le32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    };
    b[0] = 'B', b[1] = 'M';
    le32(10, 54);
    le32(14, 40);
    le32(18, uint32_t(width));
    le32(22, uint32_t(height));
    b[26] = 1, b[28] = 24;
    return b;
}

TEST(Limits, PicturesUpTo16384PixelsASide)
{
    const std::vector<uint32_t> row(16384, 0xFF336699u);
    EXPECT_EQ(host::decodePicture(host::encodePng(row.data(), 16384, 1), "wide.png")->width(), 16384);
    EXPECT_EQ(host::decodePicture(host::encodePng(row.data(), 1, 16384), "tall.png")->height(), 16384);

    const std::string refused = "pixels is larger than 16384 x 16384";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    };
    const Case cases[] = {
        {"PNG 16385 wide", pngHeader(16385, 1), "16385 x 1 " + refused},
        {"PNG 16385 high", pngHeader(1, 16385), "1 x 16385 " + refused},
        {"BMP 16385 wide", bmpHeader(16385, 1), "16385 x 1 " + refused},
        {"BMP 16385 high, top down", bmpHeader(1, -16385), "1 x 16385 " + refused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            host::decodePicture(c.bytes, "big.pic");
            ADD_FAILURE() << "decoded";
        } catch (const host::Error& e) {
            EXPECT_EQ(e.number(), host::err::InvalidPropertyValue);
            EXPECT_NE(std::string(e.what()).find("big.pic: " + c.message), std::string::npos) << e.what();
        }
        // The same picture in a property set, as a form stores it.
        const Json set = {{"Picture", {{"type", "picture"}, {"data", host::base64Encode(c.bytes)}}}};
        try {
            form::bagFromJson(set, "form.json: controls[0].properties");
            ADD_FAILURE() << "read";
        } catch (const form::PropertyJsonError& e) {
            EXPECT_NE(std::string(e.what()).find("controls[0].properties: key \"Picture\": "), std::string::npos)
                << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

TEST(Limits, PicturesHeldAtOnceShareOneBoundKnownFromTheHeader)
{
    // A picture of 16384 x 16384 is four times the bound by itself; one that
    // fits alone does not fit beside a picture held. Both are refused from
    // their headers, before their pixels are asked for (these hold none).
    const uint64_t limit = host::StdPicture::MaxHeldPixels;
    const auto held = std::make_shared<host::StdPicture>(2048, 2048, std::vector<uint32_t>(2048 * 2048));
    const uint64_t before = host::StdPicture::heldPixels();
    ASSERT_GE(before, 2048u * 2048);
    const auto rows = uint32_t((limit - before + 2048 * 2048) / 16384);  // fits without `held`
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        uint64_t pixels;
    };
    const Case cases[] = {
        {"PNG 16384 x 16384", pngHeader(16384, 16384), 16384u * 16384},
        {"BMP 16384 x 16384", bmpHeader(16384, 16384), 16384u * 16384},
        {"PNG beside a picture held", pngHeader(16384, rows), 16384u * rows},
        {"BMP beside a picture held, top down", bmpHeader(16384, -int32_t(rows)), 16384u * rows},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string says = "big.pic: a picture of 16384 x " + std::to_string(c.pixels / 16384) +
                                 " pixels would bring the pictures held to " + std::to_string(before + c.pixels) +
                                 " pixels, beyond the limit of 67108864";
        try {
            host::decodePicture(c.bytes, "big.pic");
            ADD_FAILURE() << "decoded";
        } catch (const host::Error& e) {
            EXPECT_EQ(e.number(), host::err::OutOfMemory);
            EXPECT_NE(std::string(e.what()).find(says), std::string::npos) << e.what();
        }
        EXPECT_EQ(host::StdPicture::heldPixels(), before);
    }
}

TEST(Limits, StringValuesUpTo16MiB)
{
    const std::string longest(form::MaxStringBytes, 'a'), tooLong(form::MaxStringBytes + 1, 'a');
    EXPECT_EQ(form::bagFromJson({{"Caption", longest}}, "JSON").find("Caption")->toString().size(), longest.size());

    const std::string limit = "a string of 16777217 bytes is longer than the limit of 16 MiB";
    const Json refused[] = {
        {{"Caption", tooLong}},
        {{"Font", {{"type", "font"}, {"name", tooLong}}}},
    };
    for (const Json& set : refused) {
        try {
            form::bagFromJson(set, "form.json: controls[3].properties");
            ADD_FAILURE() << "read";
        } catch (const form::PropertyJsonError& e) {
            EXPECT_NE(std::string(e.what()).find("controls[3].properties: key \""), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(limit), std::string::npos) << e.what();
        }
    }

    // In a script: a put of a string value, and a load of a set.
    std::istringstream script("new b TovraCtl.Button1\nput b.Caption \"" + tooLong +
                              "\"\nload c TovraCtl.Label1 {\"Caption\":\"" + tooLong + "\"}\nput b.Caption \"" +
                              longest + "\"\n");
    int status = 0;
    const std::string out = runScript(script, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("error 5 line 2: VALUE is a string of 16777217 bytes, longer than the limit of 16 MiB\n"),
              std::string::npos)
        << out.substr(0, 500);
    EXPECT_NE(out.find("error 5 line 3: JSON: key \"Caption\": " + limit + "\n"), std::string::npos)
        << out.substr(0, 500);
    EXPECT_EQ(out.substr(out.size() - 3), "ok\n");
}

TEST(Limits, ScriptLinesUpTo64MiB)
{
    // Line 2 is a comment one byte over the limit: it is refused unread, and
    // the script goes on.
    LongLine source("new s TovraCtl.Slider1\n#", (size_t{64} << 20), "\nget s.Value\n");
    std::istream script(&source);
    int status = 0;
    const std::string out = runScript(script, status);
    EXPECT_EQ(status, 1);
    EXPECT_NE(out.find("error 5 line 2: the line is longer than the limit of 64 MiB\nvalue Single 0\n"),
              std::string::npos)
        << out;

    LongLine longest("new s TovraCtl.Slider1\n#", (size_t{64} << 20) - 1, "\nget s.Value\n");
    std::istream fits(&longest);
    const std::string fine = runScript(fits, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(fine.substr(fine.size() - 15), "value Single 0\n");
}

}  // namespace
