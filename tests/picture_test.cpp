/*
 * Checks reading and writing of pictures against bytes made by hand and against libpng. Small
 * builders put together BMP and PNG files, whole or deliberately broken, which go through
 * decodePicture and are compared as pixels of the form 0xAARRGGBB, top row first. Encoded PNGs are
 * decoded again and also compared byte for byte with libpng's simplified writer. Refusals must
 * arrive as host::Error with a given number and wording. The file tests work in a temporary
 * directory and also look at what is left there after a failure, and the last test covers Base64
 * text.
 */
#include "host/gfx/Picture.h"

#include "host/value/Error.h"
#include "support.h"

#include <gtest/gtest.h>
#include <png.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace {

using host::StdPicture;
using Pixels = std::vector<uint32_t>;

// Little-endian bytes of hand-made files.
struct Bytes {
    std::vector<uint8_t> v;
    // Each append returns the object itself so that calls can be chained, and only the low eight
    // bits are kept; callers rely on that when they pass a shifted value without masking it.
    Bytes& u8(unsigned x) { return v.push_back(uint8_t(x)), *this; }
    Bytes& u16(unsigned x) { return u8(x & 0xFF).u8(x >> 8); }
    Bytes& u32(uint32_t x) { return u16(x & 0xFFFF).u16(x >> 16); }
    // PNG stores its numbers with the high byte first, unlike BMP.
    Bytes& be32(uint32_t x) { return u8(x >> 24).u8((x >> 16) & 0xFF).u8((x >> 8) & 0xFF).u8(x & 0xFF); }
    // Byte by byte: GCC 12 at -O3 warns falsely about a range insert here.
    Bytes& add(const std::vector<uint8_t>& b)
    {
        for (uint8_t x : b) v.push_back(x);
        return *this;
    }
};

// A BMP file. Masks go inside the header from 52 bytes on, else after it;
// palette entries (0xRRGGBB) are 3 bytes after a 12-byte core header, else 4.
struct Bmp {
    // A negative height marks a file whose rows run from the top down; a positive one means the
    // bottom row comes first.
    int width, height, bpp;
    // In BMP files 0 is uncompressed, 1 is RLE8, 2 is RLE4 and 3 is bit fields.
    uint32_t compression = 0;
    std::vector<uint8_t> data = {};
    std::vector<uint32_t> palette = {};
    std::vector<uint32_t> masks = {};
    uint32_t headerSize = 40;
    uint32_t colorsUsed = 0;

    std::vector<uint8_t> bytes() const
    {
        Bytes h;  // the info header, then what follows it up to the pixels
        // The 12-byte core header has only 16-bit sizes and no compression field, so the
        // compression, masks and colorsUsed given are not written.
        if (headerSize == 12) {
            h.u32(12).u16(unsigned(width)).u16(unsigned(height)).u16(1).u16(unsigned(bpp));
        } else {
            // The cast turns a negative height into its two's complement, so -2 is stored as
            // 0xFFFFFFFE.
            h.u32(headerSize).u32(uint32_t(width)).u32(uint32_t(height)).u16(1).u16(unsigned(bpp)).u32(compression);
            h.u32(uint32_t(data.size())).u32(2835).u32(2835).u32(colorsUsed).u32(0);
            if (headerSize > 40) {
                for (uint32_t m : masks) h.u32(m);
                // Fills up the fields not set here. A 124-byte header with four masks has 56 bytes
                // written so far and gets 68 zeros; its size must match headerSize, or the pixel
                // offset would be wrong.
                h.v.resize(headerSize, 0);
            }
        }
        // With a 40-byte header the masks are no part of it but stand between header and pixels,
        // so three masks move the pixel offset from 54 to 66.
        if (headerSize == 40)
            for (uint32_t m : masks) h.u32(m);
        for (uint32_t c : palette) {
            // Palette entries are stored blue first: 0x112233 becomes 33 22 11, followed by a zero
            // byte unless the header is the core one.
            h.u8(c & 0xFF).u8((c >> 8) & 0xFF).u8(c >> 16);
            if (headerSize != 12) h.u8(0);
        }
        // The file header is 14 bytes long, and h holds everything between it and the pixels.
        const uint32_t offset = uint32_t(14 + h.v.size());
        Bytes f;
        f.u8('B').u8('M').u32(offset + uint32_t(data.size())).u32(0).u32(offset).add(h.v).add(data);
        return f.v;
    }
};

// The CRC that PNG requires, worked out bit by bit without a table. It starts with all bits set
// and is inverted at the end, so no input at all gives 0.
uint32_t crc32(const uint8_t* p, size_t n)
{
    uint32_t c = ~0u;
    while (n--) {
        c ^= *p++;
        for (int k = 0; k < 8; ++k) c = c & 1 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    }
    return ~c;
}

// A PNG chunk: length, type, data and CRC, big-endian.
void chunk(Bytes& f, const char* type, const std::vector<uint8_t>& data)
{
    // The CRC covers type and data but not the length, so these two are gathered in a buffer of
    // their own first.
    Bytes c;
    for (int i = 0; i < 4; ++i) c.u8(uint8_t(type[i]));
    c.add(data);
    const uint32_t crc = crc32(c.v.data(), c.v.size());
    f.be32(uint32_t(data.size())).add(c.v).be32(crc);
}

// The start of an 8-bit RGB PNG: its header, then image data that is cut off.
std::vector<uint8_t> pngStart(uint32_t width, uint32_t height)
{
    Bytes f;
    f.add({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    // After width and height come bit depth 8, colour type 2 for RGB, and zeros for compression,
    // filter and interlacing. The CRC is right, so a refusal can come from the size and not from a
    // damaged header.
    chunk(f, "IHDR", Bytes{}.be32(width).be32(height).u8(8).u8(2).u8(0).u8(0).u8(0).v);
    chunk(f, "IDAT", {0x78, 0x9C, 0x01, 0x02});
    return f.v;
}

// A fixed seed makes the same pixels on each run. The mask is applied to the result and not to the
// running state, so the colours are the same whatever the mask: 0xFF000000 makes all pixels
// opaque, and 0 leaves alpha as random as the rest.
Pixels noise(size_t n, uint32_t alphaMask)
{
    Pixels p(n);
    uint32_t s = 12345;
    for (auto& v : p) v = (s = s * 1103515245u + 12345u) | alphaMask;
    return p;
}

// Runs `f`, expecting a host::Error with the number and all the words.
template <class F> void expectError(F&& f, int number, const std::vector<std::string>& words)
{
    // Only host::Error is caught; any other exception goes on to GoogleTest and fails the test
    // there. The words are looked for anywhere in the message, in no particular order.
    try {
        f();
        ADD_FAILURE() << "no error";
    } catch (const host::Error& e) {
        EXPECT_EQ(e.number(), number) << e.what();
        for (const auto& w : words)
            EXPECT_NE(std::string(e.what()).find(w), std::string::npos) << e.what() << " lacks " << w;
    }
}

TEST(Picture, PngRoundTrip)
{
    struct Case {
        const char* name;
        Pixels pixels;
        int colorType;  // in the PNG header: 2 RGB, 6 RGBA
    };
    Pixels alpha = noise(35, 0);
    // The extremes of alpha. Transparent white must come back as 0x00FFFFFF, so colour has to
    // survive even where nothing of it shows.
    alpha[0] = 0x00000000, alpha[1] = 0x00FFFFFF, alpha[2] = 0xFF000000, alpha[3] = 0x7F102030;
    const Case cases[] = {{"opaque", noise(35, 0xFF000000), 2}, {"alpha", alpha, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const StdPicture pic(7, 5, c.pixels);
        const auto png = host::encodePng(pic);
        // Stops the test before the read of byte 25 could go past the end.
        ASSERT_GT(png.size(), 26u);
        // The colour type follows 8 bytes of signature, 4 of length, 4 of type, 8 of width and
        // height and 1 of bit depth, which makes it byte 25.
        EXPECT_EQ(png[25], c.colorType);
        const auto back = host::decodePicture(png, "round.png");
        EXPECT_TRUE(sameContents(*back, pic));
        EXPECT_EQ(back->pixel(6, 4), c.pixels.back());
    }
}

// What libpng's simplified writer makes of the same pixels with PNG_IMAGE_FLAG_FAST:
// RGB when every pixel is opaque, else RGBA.
std::vector<uint8_t> simplifiedPng(const Pixels& pixels, int width, int height)
{
    png_image img{};
    img.version = PNG_IMAGE_VERSION;
    img.width = png_uint_32(width);
    img.height = png_uint_32(height);
    img.flags = PNG_IMAGE_FLAG_FAST;
    std::vector<uint8_t> bytes;
    // Alpha is the top byte, so a pixel is opaque exactly when its whole number is at least
    // 0xFF000000.
    if (std::all_of(pixels.begin(), pixels.end(), [](uint32_t p) { return p >= 0xFF000000u; })) {
        img.format = PNG_FORMAT_RGB;
        for (uint32_t p : pixels) bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p)});
    } else {
        img.format = PNG_FORMAT_RGBA;
        for (uint32_t p : pixels)
            bytes.insert(bytes.end(), {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), uint8_t(p >> 24)});
    }
    // An upper bound for the buffer. The writer puts the length it really used back into size, and
    // the vector is cut to that afterwards.
    png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(img);
    std::vector<uint8_t> out(size);
    EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, bytes.data(), 0, nullptr)) << img.message;
    out.resize(size);
    return out;
}

// Equal bytes, not just equal pixels, so the choice of RGB or RGBA, the filtering and the
// compression all have to agree with libpng's.
TEST(Picture, PngBytesAreThoseOfLibpngsOwnFastWriter)
{
    struct Case {
        const char* name;
        int width, height;
        Pixels pixels;
    };
    // The second vector copies the first before either is changed, so each ends up with a single
    // pixel that is not opaque.
    Pixels lastTranslucent = noise(64 * 40, 0xFF000000), firstTranslucent = lastTranslucent;
    lastTranslucent.back() = 0x80FF0000;
    firstTranslucent.front() = 0x00000000;
    // Rows of 37: groups of four pixels and three left over; one translucent
    // pixel in a group, or among those left over, of a row past the first.
    Pixels inGroup = noise(37 * 5, 0xFF000000), inRest = inGroup;
    // An alpha of 0xFE is one short of opaque, and this single pixel is enough to make the whole
    // image RGBA.
    inGroup[2 * 37 + 17] = 0xFE123456;
    inRest[3 * 37 + 35] = 0x01ABCDEF;
    const Case cases[] = {
        {"one pixel", 1, 1, {0xFF336699}},
        {"opaque noise", 64, 40, noise(64 * 40, 0xFF000000)},
        {"flat", 300, 200, Pixels(300 * 200, 0xFFF0F0F0)},
        {"translucent last", 64, 40, lastTranslucent},
        {"translucent first", 64, 40, firstTranslucent},
        {"alpha noise", 9, 7, noise(63, 0)},
        {"odd width", 37, 5, noise(37 * 5, 0xFF000000)},
        {"translucent in a group", 37, 5, inGroup},
        {"translucent among the rest", 37, 5, inRest},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> expected = simplifiedPng(c.pixels, c.width, c.height);
        EXPECT_EQ(host::encodePng(c.pixels.data(), c.width, c.height), expected);
        // Rows handed over one at a time in a buffer used again for each.
        Pixels row(size_t(c.width));
        // The callback can serve any row, in any order and more than once, but the pointer it
        // returns holds that row only until the next call. The encoder must be done with a row
        // before it asks for another.
        const auto rows = [&](int y) {
            std::copy_n(c.pixels.begin() + std::ptrdiff_t(y) * c.width, c.width, row.begin());
            return row.data();
        };
        EXPECT_EQ(host::encodePng(c.width, c.height, rows), expected);
    }
}

// In the RLE8 case the bottom row is a run of two of entry 1, a delta one to the right, then one
// of entry 2, which leaves the third pixel untouched at 0. The top row is three literal indices,
// 0, 2 and 1, with a padding byte, and its fourth pixel is never written. In the RLE4 case a run
// of three from 0x12 alternates between its halves: 1, 2, 1.
TEST(Picture, DecodesBmp)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        int width, height;
        Pixels top_to_bottom;
    };
    const uint32_t O = 0xFF000000;
    // Rows are padded to four bytes: three 24-bit pixels take 9 bytes and 3 of padding. Colours
    // are stored blue first, so 56 34 12 is 0x123456. In the 5-5-5 case the bytes 10 42 make
    // 0x4210, with 16 of 31 in each channel, which widens to 0x84. Alpha is taken from the file
    // only where a mask names it; a plain 32-bit file comes out opaque whatever its fourth byte
    // holds.
    const Case cases[] = {
        {"24-bit bottom-up, padded rows",
         Bmp{3, 2, 24, 0, {0xFF, 0xFF, 0xFF, 0, 0,    0, 0x56, 0x34, 0x12, 0, 0, 0,  // bottom row
                           0,    0,    0xFF, 0, 0xFF, 0, 0xFF, 0,    0,    0, 0, 0}}
             .bytes(),
         3,
         2,
         {O | 0xFF0000, O | 0x00FF00, O | 0x0000FF, O | 0xFFFFFF, O, O | 0x123456}},
        {"32-bit top-down, fourth byte ignored",
         Bmp{2, -2, 32, 0, {1, 2, 3, 0, 4, 5, 6, 0x7F, 7, 8, 9, 0xFF, 10, 11, 12, 1}}.bytes(),
         2,
         2,
         {O | 0x030201, O | 0x060504, O | 0x090807, O | 0x0C0B0A}},
        {"8-bit palette, index past it black",
         Bmp{3, 2, 8, 0, {2, 2, 200, 0, 0, 1, 2, 0}, {0x112233, 0x445566, 0x778899}, {}, 40, 3}.bytes(),
         3,
         2,
         {O | 0x112233, O | 0x445566, O | 0x778899, O | 0x778899, O | 0x778899, O}},
        {"1-bit", Bmp{10, 2, 1, 0, {0x00, 0x40, 0, 0, 0xAC, 0xC0, 0, 0}, {0x0000FF, 0xFFFF00}}.bytes(), 10, 2,
         [] {
             Pixels p;
             // Bits count from the high end of each byte, so AC C0 gives 1010110011. That row is
             // second in the file but on top in the picture, as the file runs from the bottom up.
             for (char c : std::string("1010110011"
                                       "0000000001"))
                 p.push_back(c == '1' ? 0xFFFFFF00 : 0xFF0000FF);
             return p;
         }()},
        {"4-bit, short palette",
         Bmp{3, 1, 4, 0, {0x10, 0x50, 0, 0}, {0x010101, 0x020202}}.bytes(),
         3,
         1,
         {O | 0x020202, O | 0x010101, O}},
        {"16-bit 5-5-5",
         Bmp{3, 1, 16, 0, {0x00, 0x7C, 0x1F, 0x00, 0x10, 0x42, 0, 0}}.bytes(),
         3,
         1,
         {O | 0xFF0000, O | 0x0000FF, O | 0x848484}},
        {"16-bit 5-6-5 bit fields",
         Bmp{2, 1, 16, 3, {0xE0, 0x07, 0x1F, 0xF8}, {}, {0xF800, 0x07E0, 0x001F}}.bytes(),
         2,
         1,
         {O | 0x00FF00, O | 0xFF00FF}},
        {"32-bit V5 bit fields with alpha",
         Bmp{2, -1, 32, 3, {0x33, 0x22, 0x11, 0x80, 0, 0, 0, 0}, {}, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, 124}.bytes(),
         2,
         1,
         {0x80112233, 0x00000000}},
        {"core header, 8-bit",
         Bmp{2, 1, 8, 0, {1, 0, 0, 0}, {0x010203, 0x040506}, {}, 12}.bytes(),
         2,
         1,
         {O | 0x040506, O | 0x010203}},
        {"RLE8 with delta, skipped pixels transparent",
         Bmp{4, 2, 8, 1, {2, 1, 0, 2, 1, 0, 1, 2, 0, 0, 0, 3, 0, 2, 1, 0, 0, 1}, {0xAA0000, 0x00BB00, 0x0000CC}}
             .bytes(),
         4,
         2,
         {O | 0xAA0000, O | 0x0000CC, O | 0x00BB00, 0, O | 0x00BB00, O | 0x00BB00, 0, O | 0x0000CC}},
        {"RLE4",
         Bmp{3, 1, 4, 2, {3, 0x12, 0, 1}, {0, 0x111111, 0x222222}}.bytes(),
         3,
         1,
         {O | 0x111111, O | 0x222222, O | 0x111111}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto pic = host::decodePicture(c.file, "test.bmp");
        EXPECT_EQ(pic->width(), c.width);
        EXPECT_EQ(pic->height(), c.height);
        EXPECT_EQ(pic->pixels(), c.top_to_bottom);
    }
}

TEST(Picture, RefusesBrokenInput)
{
    // A valid file to damage: two 24-bit pixels take 6 bytes and 2 of padding, so two rows make 16
    // bytes of data after 54 of headers.
    const auto bmp24 = Bmp{2, 2, 24, 0, std::vector<uint8_t>(16, 0x55)}.bytes();
    auto pastEnd = bmp24;
    // The pixel offset stands at byte 10, low byte first, and 40 42 0F reads as 0x0F4240.
    pastEnd[10] = 0x40, pastEnd[11] = 0x42, pastEnd[12] = 0x0F;  // offset 1000000
    const auto png = host::encodePng(noise(64, 0xFF000000).data(), 8, 8);
    const std::string tooLarge = "pixels is larger than 16384 x 16384";
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::vector<std::string> words;
    };
    // The expected words also fix the order of the checks. The 20000 x 10 file has no pixel data,
    // yet it is the size that must be reported. The height INT_MIN has no positive counterpart in
    // an int, so it must be negated in a wider type to read 2147483648. The RLE8 data fills two of
    // four pixels and then stops with no end marker.
    const Case cases[] = {
        {"empty", {}, {"no picture data"}},
        {"random bytes", {'h', 'e', 'l', 'l', 'o', 0x00, 0xFF, 0x13}, {"not a PNG or BMP file"}},
        {"truncated PNG", {png.begin(), png.begin() + std::ptrdiff_t(png.size() / 2)}, {"invalid PNG data"}},
        {"PNG 20000 x 1", pngStart(20000, 1), {"20000 x 1 " + tooLarge}},
        {"BMP header cut", {bmp24.begin(), bmp24.begin() + 16}, {"truncated BMP header"}},
        {"BMP info header cut", {bmp24.begin(), bmp24.begin() + 40}, {"truncated BMP header"}},
        {"truncated BMP", {bmp24.begin(), bmp24.end() - 3}, {"truncated pixel data"}},
        {"BMP 20000 x 10", Bmp{20000, 10, 24}.bytes(), {"20000 x 10 " + tooLarge}},
        {"BMP of height INT_MIN", Bmp{1, INT_MIN, 24}.bytes(), {"1 x 2147483648 " + tooLarge}},
        {"BMP of width 0", Bmp{0, 1, 24}.bytes(), {"invalid BMP size 0 x 1"}},
        {"BMP pixel offset past the end", pastEnd, {"offset 1000000 is past the end"}},
        {"BMP header size 64", Bmp{1, 1, 24, 0, {0, 0, 0, 0}, {}, {}, 64}.bytes(), {"unsupported BMP header size 64"}},
        {"BMP JPEG compression", Bmp{1, 1, 24, 4, {0, 0, 0, 0}}.bytes(), {"unsupported BMP format"}},
        {"BMP RLE8 unfinished", Bmp{2, 2, 8, 1, {2, 1}, {0xFFFFFF}}.bytes(), {"truncated RLE data"}},
        {"BMP bit fields with gaps",
         Bmp{1, 1, 16, 3, {0, 0, 0, 0}, {}, {0x0F0F, 0, 0}}.bytes(),
         {"invalid BMP bit fields"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto words = c.words;
        // The name handed to decodePicture must appear in the message too, so that a user can tell
        // which file was refused.
        words.push_back("broken.pic: ");
        expectError([&] { host::decodePicture(c.bytes, "broken.pic"); }, host::err::InvalidPropertyValue, words);
    }
}

TEST(Picture, ChecksItsSize)
{
    EXPECT_TRUE(sameContents(StdPicture(2, 1, {1, 2}), StdPicture(2, 1, {1, 2})));
    EXPECT_FALSE(sameContents(StdPicture(2, 1, {1, 2}), StdPicture(2, 1, {1, 3})));
    // The same two pixels in another shape are not the same picture: width and height count as
    // well.
    EXPECT_FALSE(sameContents(StdPicture(2, 1, {1, 2}), StdPicture(1, 2, {1, 2})));
    expectError([] { StdPicture(0, 1, {}); }, 380, {"0 x 1"});
    // One more than the largest side allowed, with the right number of pixels, so that only the
    // size can be at fault.
    expectError([] { StdPicture(16385, 1, Pixels(16385)); }, 380, {"16385 x 1"});
    // The number of pixels must be width times height, here 4.
    expectError([] { StdPicture(2, 2, Pixels(3)); }, 380, {"3 pixels"});
    expectError([] { host::encodePng(nullptr, 1, 1); }, 5, {"encodePng"});
}

// ---- Files --------------------------------------------------------------------

class PictureFiles : public ::testing::Test {
protected:
    // Must be declared before dir: members are initialised in order of declaration, and dir asks
    // temp for its path.
    const testing_support::TempDir temp;
    const std::string dir = temp.path().string();
    // Sorted, because readdir returns names in no fixed order. A directory that cannot be opened
    // gives an empty list, not an error.
    static std::vector<std::string> list(const std::string& d)
    {
        std::vector<std::string> names;
        if (DIR* p = opendir(d.c_str())) {
            while (const dirent* e = readdir(p))
                if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
            closedir(p);
        }
        std::sort(names.begin(), names.end());
        return names;
    }
    static std::string read(const std::string& path)
    {
        std::ifstream f(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }
    static void write(const std::string& path, const std::string& text)
    {
        // The stream is a temporary, closed at the end of the statement, so the text is in the
        // file before the next step looks at it.
        std::ofstream(path, std::ios::binary) << text;
    }
};

TEST_F(PictureFiles, WritesAndLoads)
{
    const Pixels px = noise(12, 0x80000000);
    const std::string path = dir + "/pic.png";
    // There is a file of that name already, so the write has to replace it and leave nothing of
    // the old text.
    write(path, "old");
    host::writePngFile(path, px.data(), 4, 3);
    EXPECT_TRUE(sameContents(*host::loadPicture(path), StdPicture(4, 3, px)));
    // No helper file may be left beside the picture after a successful write.
    EXPECT_EQ(list(dir), std::vector<std::string>{"pic.png"});

    // The message carries the path and the system's own reason, while a file that was read but not
    // understood is reported with the decoder's words after its path.
    expectError([&] { host::loadPicture(dir + "/missing.png"); }, 380,
                {"cannot read \"" + dir + "/missing.png\": No such file or directory"});
    expectError([&] { host::loadPicture(dir); }, 380, {"Is a directory"});
    write(dir + "/text.png", "plain text");
    expectError([&] { host::loadPicture(dir + "/text.png"); }, 380, {dir + "/text.png: not a PNG or BMP file"});
}

TEST_F(PictureFiles, FailedWriteLeavesTargetAlone)
{
    const Pixels px(4, 0xFF00FF00);
    // The file inside shows whether the directory survives being used as the target of a write.
    mkdir((dir + "/sub").c_str(), 0755);
    write(dir + "/sub/keep", "x");
    mkdir((dir + "/ro").c_str(), 0755);
    write(dir + "/ro/pic.png", "old contents");
    // Taken away only after pic.png is in place, as the set-up itself needs to write there.
    // Creating or renaming a file depends on the permissions of its directory, not on those of the
    // file.
    chmod((dir + "/ro").c_str(), 0555);
    chmod(dir.c_str(), 0755);  // for the unprivileged child below

    // Into a missing directory; over a directory, where only the rename fails.
    expectError([&] { host::writePngFile(dir + "/none/pic.png", px.data(), 2, 2); }, 5,
                {"cannot write \"" + dir + "/none/pic.png\": No such file or directory"});
    expectError([&] { host::writePngFile(dir + "/sub", px.data(), 2, 2); }, 5, {"cannot write \"" + dir + "/sub\": "});
    EXPECT_EQ(list(dir + "/sub"), std::vector<std::string>{"keep"});
    // No partly written file may remain in the parent directory, even when the failure came at the
    // very last step.
    EXPECT_EQ(list(dir), (std::vector<std::string>{"ro", "sub"}));

    // Into a read-only directory. Root writes there anyway, so then a child
    // process that has dropped to an unprivileged user tries it.
    const auto attempt = [&] {
        // True only for error 5 with the expected reason. A write that succeeds gives false, as
        // does an error of another kind.
        try {
            host::writePngFile(dir + "/ro/pic.png", px.data(), 2, 2);
        } catch (const host::Error& e) {
            return e.number() == 5 && std::string(e.what()).find("Permission denied") != std::string::npos;
        }
        return false;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(attempt());
    } else {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // The group goes first: once the user is no longer root, the process may not change
            // its group. Exit code 2 tells the parent that privileges could not be dropped, as
            // opposed to a failed attempt.
            if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
            // Leaves with _exit, so the child runs no destructors or exit handlers; otherwise it
            // could clean up the temporary directory that the parent still uses.
            _exit(attempt() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        // Skipping also returns from the test, so the two checks at the end are not made in that
        // case.
        if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "cannot drop privileges";
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    EXPECT_EQ(read(dir + "/ro/pic.png"), "old contents");
    EXPECT_EQ(list(dir + "/ro"), std::vector<std::string>{"pic.png"});
}

// ---- Base64 -------------------------------------------------------------------

TEST(Base64, RoundTripsAndRefusesBadText)
{
    // The lengths 0 to 6 go through each remainder of three twice or more: one byte left over
    // takes two padding signs, two take one, none takes none.
    const std::pair<std::string, std::string> known[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
    for (const auto& [plain, coded] : known) {
        const std::vector<uint8_t> bytes(plain.begin(), plain.end());
        EXPECT_EQ(host::base64Encode(bytes), coded);
        // Starts with a byte in it to show that decoding replaces what was there, even when the
        // result is empty.
        std::vector<uint8_t> back{9};
        EXPECT_TRUE(host::base64Decode(coded, back)) << coded;
        EXPECT_EQ(back, bytes) << coded;
    }
    // Holds each byte value once. Since 256 is 85 times 3 and 1 over, the text also ends in
    // padding.
    std::vector<uint8_t> all(256);
    for (int i = 0; i < 256; ++i) all[size_t(i)] = uint8_t(255 - i);
    std::vector<uint8_t> back;
    EXPECT_TRUE(host::base64Decode(host::base64Encode(all), back));
    EXPECT_EQ(back, all);
    // White space is passed over wherever it stands: before, between and after the groups.
    EXPECT_TRUE(host::base64Decode(" Zm9v\r\n\tYmE= \n", back));
    EXPECT_EQ(std::string(back.begin(), back.end()), "fooba");

    // Beside missing padding, misplaced padding and data after it, these include leftover bits
    // that are not zero: the h of Zh== is 33, and the low four of its six bits belong to no byte.
    // The minus sign is from the URL alphabet, which is not accepted.
    for (const char* bad :
         {"Zm9", "Zm9v!", "Zg=", "Zg==Zg==", "Zg==\nZ", "Z===", "=Zg=", "Zm=v", "Zh==", "Zm9=", "Zm-v"}) {
        // Set afresh for each text, because a refused one must leave the caller's vector exactly
        // as it was.
        back = {7};
        EXPECT_FALSE(host::base64Decode(bad, back)) << bad;
        EXPECT_EQ(back, std::vector<uint8_t>{7}) << bad;
    }
}

}  // namespace
