#include "host/gfx/Picture.h"

#include "host/value/AtomicFile.h"

#include "host/value/Error.h"

#include <png.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <system_error>

namespace host {

namespace {

// libpng's 8-bit layout whose bytes, read as a native uint32, give 0xAARRGGBB.
static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big);
constexpr png_uint_32 NativeArgb = std::endian::native == std::endian::little ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;

constexpr uint32_t Opaque = 0xFF000000u;
constexpr size_t MaxFileBytes = size_t{256} << 20;

[[noreturn]] void fail(const std::string& what, const std::string& why)
{
    throw Error(err::InvalidPropertyValue, what + ": " + why);
}

std::string errnoText(int e) { return std::generic_category().message(e); }

std::string tooLarge(int64_t width, int64_t height)
{
    const std::string max = std::to_string(StdPicture::MaxSide);
    return std::to_string(width) + " x " + std::to_string(height) + " pixels is larger than " + max + " x " + max;
}

// The pixels of every picture alive.
std::atomic<uint64_t> held{0};

// Refuses a picture of that size that would bring the pixels held past the bound.
void checkRoom(int64_t width, int64_t height, const std::string& what)
{
    const uint64_t wanted = uint64_t(width) * uint64_t(height);
    const uint64_t total = held.load() + wanted;
    if (total <= StdPicture::MaxHeldPixels) return;
    throw Error(err::OutOfMemory, what + ": a picture of " + std::to_string(width) + " x " + std::to_string(height) +
                                      " pixels would bring the pictures held to " + std::to_string(total) +
                                      " pixels, beyond the limit of " + std::to_string(StdPicture::MaxHeldPixels));
}

// Little-endian fields at offsets the caller has checked against the buffer.
uint32_t le16(const uint8_t* p) { return p[0] | p[1] << 8; }
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t{p[3]} << 24; }

// ---- PNG --------------------------------------------------------------------

// png_image_free is a no-op once libpng has freed the image itself.
struct PngImage {
    png_image image{};
    PngImage() { image.version = PNG_IMAGE_VERSION; }
    ~PngImage() { png_image_free(&image); }
    PngImage(const PngImage&) = delete;
    PngImage& operator=(const PngImage&) = delete;
};

PictureRef decodePng(const std::vector<uint8_t>& bytes, const std::string& what)
{
    PngImage png;
    png_image& img = png.image;
    if (!png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()))
        fail(what, std::string("invalid PNG data (") + img.message + ")");
    // The header alone is read so far; refuse before allocating the pixels.
    constexpr auto max = png_uint_32(StdPicture::MaxSide);
    if (img.width > max || img.height > max) fail(what, tooLarge(img.width, img.height));
    checkRoom(img.width, img.height, what);
    img.format = NativeArgb;
    std::vector<uint32_t> pixels(size_t{img.width} * img.height);
    if (!png_image_finish_read(&img, nullptr, pixels.data(), 0, nullptr))
        fail(what, std::string("invalid PNG data (") + img.message + ")");
    return std::make_shared<StdPicture>(int(img.width), int(img.height), std::move(pixels));
}

// libpng's writer with its own error report: a failure jumps back to the
// setjmp of writeRows with the message kept here.
struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    std::vector<uint8_t>* out;
    char message[128] = "";

    explicit PngWriter(std::vector<uint8_t>& bytes) : out(&bytes)
    {
        png = png_create_write_struct(PNG_LIBPNG_VER_STRING, this, &PngWriter::error, &PngWriter::warning);
        if (png) info = png_create_info_struct(png);
        if (png) png_set_write_fn(png, this, &PngWriter::write, &PngWriter::flush);
    }
    ~PngWriter() { png_destroy_write_struct(&png, &info); }
    PngWriter(const PngWriter&) = delete;
    PngWriter& operator=(const PngWriter&) = delete;

    static PngWriter& of(png_structp png) { return *static_cast<PngWriter*>(png_get_error_ptr(png)); }
    [[noreturn]] static void error(png_structp png, png_const_charp text)
    {
        std::snprintf(of(png).message, sizeof of(png).message, "%s", text);
        png_longjmp(png, 1);
    }
    static void warning(png_structp, png_const_charp) {}
    static void write(png_structp png, png_bytep data, size_t size)
    {
        bool stored = true;
        try {
            PngWriter& w = *static_cast<PngWriter*>(png_get_io_ptr(png));
            w.out->insert(w.out->end(), data, data + size);
        } catch (const std::bad_alloc&) {
            stored = false;
        }
        if (!stored) png_error(png, "out of memory");
    }
    static void flush(png_structp) {}
};

enum class Written { Done, Translucent, Failed };

// The red, green and blue bytes of n opaque pixels, in that order; false,
// with `rgb` half written, at a pixel that is not opaque.
bool toRgbWords(const uint32_t* p, size_t n, uint8_t* rgb)
{
    // Four pixels a time as three stores: the byte-swapped pixel shifted
    // down holds red, green, blue in memory order.
    size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= n; i += 4, rgb += 12) {
            if ((p[i] & p[i + 1] & p[i + 2] & p[i + 3]) < Opaque) return false;
            const uint32_t a = __builtin_bswap32(p[i]) >> 8, b = __builtin_bswap32(p[i + 1]) >> 8;
            const uint32_t c = __builtin_bswap32(p[i + 2]) >> 8, d = __builtin_bswap32(p[i + 3]) >> 8;
            const uint32_t w0 = a | b << 24, w1 = b >> 8 | c << 16, w2 = c >> 16 | d << 8;
            std::memcpy(rgb, &w0, 4);
            std::memcpy(rgb + 4, &w1, 4);
            std::memcpy(rgb + 8, &w2, 4);
        }
    }
    for (; i < n; ++i, rgb += 3) {
        if (p[i] < Opaque) return false;
        rgb[0] = uint8_t(p[i] >> 16);
        rgb[1] = uint8_t(p[i] >> 8);
        rgb[2] = uint8_t(p[i]);
    }
    return true;
}

#if defined(__x86_64__) || defined(__i386__)
// toRgbWords with SSSE3's byte shuffle, which takes four pixels to their
// twelve bytes in one step: a quarter of the instructions. Whether every
// pixel is opaque is told once at the end of the row.
__attribute__((target("ssse3"))) bool toRgbShuffled(const uint32_t* p, size_t n, uint8_t* rgb)
{
    const __m128i order = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    __m128i all = _mm_set1_epi32(-1);
    size_t i = 0;
    for (; i + 4 <= n; i += 4, rgb += 12) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
        all = _mm_and_si128(all, v);
        const __m128i out = _mm_shuffle_epi8(v, order);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(rgb), out);
        const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(out, 8)));
        std::memcpy(rgb + 8, &last, 4);
    }
    const __m128i alpha = _mm_set1_epi32(static_cast<int>(Opaque));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(_mm_and_si128(all, alpha), alpha)) != 0xFFFF) return false;
    return toRgbWords(p + i, n - i, rgb);
}
#endif

bool toRgb(const uint32_t* p, size_t n, uint8_t* rgb)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool shuffle = __builtin_cpu_supports("ssse3");
    if (shuffle) return toRgbShuffled(p, n, rgb);
#endif
    return toRgbWords(p, n, rgb);
}

// One pass over the rows, written as RGB or, with `alpha`, as RGBA; an RGB
// pass ends at the first pixel that is not opaque. The settings are those of
// libpng's simplified writer with PNG_IMAGE_FLAG_FAST (sRGB, unfiltered rows,
// zlib level 3: a 1000 x 700 screen picture takes some 7 ms instead of 26,
// for a file about 2.5 times larger), so the bytes are the ones it writes.
// libpng's errors jump back to the setjmp here: nothing in this frame needs
// destroying (`rgb` is the caller's, a row of RGB bytes).
Written writeRows(PngWriter& w, int width, int height, bool alpha, const PictureRows& rows, uint8_t* rgb)
{
    png_structp png = w.png;
    if (setjmp(png_jmpbuf(png))) return Written::Failed;
    png_set_IHDR(png, w.info, png_uint_32(width), png_uint_32(height), 8,
                 alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
                 PNG_FILTER_TYPE_BASE);
    png_set_sRGB(png, w.info, PNG_sRGB_INTENT_PERCEPTUAL);
    png_write_info(png, w.info);
    // RGBA rows go as they are in memory, 0xAARRGGBB read as bytes.
    if (alpha && std::endian::native == std::endian::little) png_set_bgr(png);
    if (alpha && std::endian::native == std::endian::big) png_set_swap_alpha(png);
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_NO_FILTERS);
    png_set_compression_level(png, 3);
    for (int y = 0; y < height; ++y) {
        const uint32_t* row = rows(y);
        if (alpha)
            png_write_row(png, reinterpret_cast<png_const_bytep>(row));
        else if (toRgb(row, size_t(width), rgb))
            png_write_row(png, rgb);
        else
            return Written::Translucent;
    }
    png_write_end(png, w.info);
    return Written::Done;
}

// Encodes into `out`; returns what went wrong, or "" on success. Opaque
// pictures are written as RGB, a quarter smaller; the rest with alpha.
std::string encodeInto(int width, int height, const PictureRows& rows, std::vector<uint8_t>& out)
{
    if (width < 1 || height < 1 || width > StdPicture::MaxSide || height > StdPicture::MaxSide)
        return "invalid picture of " + std::to_string(width) + " x " + std::to_string(height) + " pixels";
    std::vector<uint8_t> rgb(size_t(width) * 3);
    for (const bool alpha : {false, true}) {
        out.clear();
        PngWriter w(out);
        if (!w.info) return "PNG encoding failed (out of memory)";
        switch (writeRows(w, width, height, alpha, rows, rgb.data())) {
        case Written::Done: return {};
        case Written::Failed: return std::string("PNG encoding failed (") + w.message + ")";
        case Written::Translucent: break;
        }
    }
    return "PNG encoding failed";
}

PictureRows rowsOf(const uint32_t* pixels, int width)
{
    return [pixels, width](int y) { return pixels + static_cast<size_t>(y) * width; };
}

// ---- BMP --------------------------------------------------------------------

constexpr uint32_t BiRgb = 0, BiRle8 = 1, BiRle4 = 2, BiBitfields = 3, BiAlphaBitfields = 6;

// One channel of a 16- or 32-bit pixel, given by its bit mask, scaled to 8 bits.
struct Channel {
    uint32_t mask = 0;
    int shift = 0, bits = 0;

    // False for a mask whose bits are not contiguous.
    bool set(uint32_t m)
    {
        mask = m;
        if (!m) return true;
        shift = std::countr_zero(m);
        bits = std::popcount(m);
        return ((m >> shift) & ((m >> shift) + 1)) == 0;
    }
    uint32_t get(uint32_t v, uint32_t absent) const
    {
        if (!mask) return absent;
        const uint32_t c = (v & mask) >> shift;
        if (bits >= 8) return c >> (bits - 8);
        const uint32_t max = (1u << bits) - 1;
        return (c * 255 + max / 2) / max;
    }
};

struct BmpInfo {
    int width = 0, height = 0;
    bool topDown = false;
    unsigned bpp = 0;
    uint32_t compression = BiRgb;
    std::array<uint32_t, 256> palette{};
    Channel red, green, blue, alpha;
};

// Run-length encoded 8- or 4-bit pixels, bottom-up. Pixels the data skips stay
// transparent; runs past the right or top edge are clipped.
std::vector<uint32_t> decodeRle(const std::vector<uint8_t>& b, size_t pos, const BmpInfo& bmp, const std::string& what)
{
    const bool four = bmp.compression == BiRle4;
    std::vector<uint32_t> out(size_t(bmp.width) * bmp.height, 0);
    // 64-bit positions: runs and deltas may push them far past the picture.
    int64_t x = 0, y = 0;
    const auto put = [&](unsigned index) {
        if (x < bmp.width && y < bmp.height)
            out[size_t(bmp.height - 1 - y) * bmp.width + size_t(x)] = bmp.palette[index];
        ++x;
    };
    for (;;) {
        if (b.size() - pos < 2) {
            if (y >= bmp.height) break;  // every row is there; only the end mark is missing
            fail(what, "truncated RLE data");
        }
        const unsigned n = b[pos], c = b[pos + 1];
        pos += 2;
        if (n > 0) {  // a run of n pixels; RLE4 alternates the two nibbles of c
            for (unsigned i = 0; i < n; ++i) put(four ? (i & 1 ? c & 15 : c >> 4) : c);
        } else if (c == 0) {  // end of line
            x = 0;
            ++y;
        } else if (c == 1) {  // end of picture
            break;
        } else if (c == 2) {  // move right and up
            if (b.size() - pos < 2) fail(what, "truncated RLE data");
            x += b[pos];
            y += b[pos + 1];
            pos += 2;
        } else {  // c literal pixels, padded to an even number of bytes
            const size_t len = four ? (c + 1) / 2 : c;
            const size_t padded = (len + 1) & ~size_t{1};
            if (b.size() - pos < len) fail(what, "truncated RLE data");
            for (unsigned i = 0; i < c; ++i)
                put(four ? (i & 1 ? b[pos + i / 2] & 15 : b[pos + i / 2] >> 4) : b[pos + i]);
            pos += std::min(padded, b.size() - pos);
        }
    }
    return out;
}

// Uncompressed rows, each padded to 4 bytes.
std::vector<uint32_t> decodeRows(const uint8_t* data, size_t stride, const BmpInfo& bmp)
{
    std::vector<uint32_t> out(size_t(bmp.width) * bmp.height);
    for (int r = 0; r < bmp.height; ++r) {
        const uint8_t* s = data + size_t(r) * stride;
        uint32_t* d = &out[size_t(bmp.topDown ? r : bmp.height - 1 - r) * bmp.width];
        switch (bmp.bpp) {
        case 1:
            for (int x = 0; x < bmp.width; ++x) d[x] = bmp.palette[(s[x >> 3] >> (7 - (x & 7))) & 1];
            break;
        case 4:
            for (int x = 0; x < bmp.width; ++x) d[x] = bmp.palette[(s[x >> 1] >> (x & 1 ? 0 : 4)) & 15];
            break;
        case 8:
            for (int x = 0; x < bmp.width; ++x) d[x] = bmp.palette[s[x]];
            break;
        case 24:
            for (int x = 0; x < bmp.width; ++x, s += 3) d[x] = Opaque | uint32_t{s[2]} << 16 | s[1] << 8 | s[0];
            break;
        default:  // 16 and 32 bits, by channel masks
            for (int x = 0; x < bmp.width; ++x) {
                const uint32_t v = bmp.bpp == 16 ? le16(s + 2 * x) : le32(s + 4 * x);
                d[x] = bmp.alpha.get(v, 255) << 24 | bmp.red.get(v, 0) << 16 | bmp.green.get(v, 0) << 8 |
                       bmp.blue.get(v, 0);
            }
        }
    }
    return out;
}

PictureRef decodeBmp(const std::vector<uint8_t>& b, const std::string& what)
{
    // File header (14 bytes), then the size of the info header that follows.
    if (b.size() < 18) fail(what, "truncated BMP header");
    const uint32_t dataOffset = le32(&b[10]);
    const uint32_t headerSize = le32(&b[14]);
    if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 && headerSize != 108 &&
        headerSize != 124)
        fail(what, "unsupported BMP header size " + std::to_string(headerSize));
    if (b.size() - 14 < headerSize) fail(what, "truncated BMP header");
    const uint8_t* h = &b[14];
    const bool core = headerSize == 12;

    BmpInfo bmp;
    int64_t width, height;
    uint32_t colorsUsed = 0;
    if (core) {
        width = le16(h + 4);
        height = le16(h + 6);
        bmp.bpp = le16(h + 10);
    } else {
        width = int32_t(le32(h + 4));
        height = int32_t(le32(h + 8));
        bmp.bpp = le16(h + 14);
        bmp.compression = le32(h + 16);
        colorsUsed = le32(h + 32);
    }
    // A negative height means the rows run top to bottom.
    bmp.topDown = height < 0;
    height = std::abs(height);
    if (width <= 0 || height == 0)
        fail(what, "invalid BMP size " + std::to_string(width) + " x " + std::to_string(height));
    if (width > StdPicture::MaxSide || height > StdPicture::MaxSide) fail(what, tooLarge(width, height));
    checkRoom(width, height, what);
    bmp.width = int(width);
    bmp.height = int(height);

    const unsigned bpp = bmp.bpp;
    const uint32_t comp = bmp.compression;
    const bool fields = comp == BiBitfields || comp == BiAlphaBitfields;
    const bool known = (comp == BiRgb && (bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32)) ||
                       (comp == BiRle8 && bpp == 8) || (comp == BiRle4 && bpp == 4) ||
                       (fields && (bpp == 16 || bpp == 32));
    if (!known || (core && (bpp == 16 || bpp == 32)))
        fail(what, "unsupported BMP format (" + std::to_string(bpp) + " bits per pixel, compression " +
                       std::to_string(comp) + ")");
    if (bmp.topDown && (comp == BiRle8 || comp == BiRle4)) fail(what, "invalid BMP: top-down RLE data");

    // Channel masks: in the header from V2 on, else after a 40-byte header.
    // 16-bit BI_RGB is 5-5-5; 32-bit BI_RGB ignores the fourth byte.
    size_t tableStart = 14 + size_t{headerSize};
    uint32_t masks[4] = {0x7C00, 0x03E0, 0x001F, 0};
    if (bpp == 32) masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    if (fields) {
        // A 52-byte header holds three masks, later ones four.
        const int count = headerSize == 40 ? (comp == BiAlphaBitfields ? 4 : 3) : headerSize == 52 ? 3 : 4;
        const uint8_t* m = h + 40;
        if (headerSize == 40) {
            if (b.size() - tableStart < size_t(4 * count)) fail(what, "truncated BMP bit fields");
            m = &b[tableStart];
            tableStart += 4 * count;
        }
        for (int i = 0; i < count; ++i) masks[i] = le32(m + 4 * i) & (bpp == 16 ? 0xFFFFu : ~0u);
    }
    if (!bmp.red.set(masks[0]) || !bmp.green.set(masks[1]) || !bmp.blue.set(masks[2]) || !bmp.alpha.set(masks[3]))
        fail(what, "invalid BMP bit fields");

    if (dataOffset > b.size())
        fail(what, "pixel data offset " + std::to_string(dataOffset) + " is past the end of the file");
    if (dataOffset < 14 + headerSize)
        fail(what, "pixel data offset " + std::to_string(dataOffset) + " is inside the header");

    // The palette lies between the headers and the pixels (so within the
    // file), and holds at most as many entries as fit there. Its entries are
    // 3 bytes after a core header, else 4; indexes it lacks are opaque black.
    if (bpp <= 8) {
        const size_t entry = core ? 3 : 4;
        const size_t declared = colorsUsed && colorsUsed < (1u << bpp) ? colorsUsed : 1u << bpp;
        const size_t count = std::min(declared, (dataOffset - tableStart) / entry);
        bmp.palette.fill(Opaque);
        for (size_t i = 0; i < count; ++i) {
            const uint8_t* p = &b[tableStart + i * entry];
            bmp.palette[i] = Opaque | uint32_t{p[2]} << 16 | p[1] << 8 | p[0];
        }
    }

    std::vector<uint32_t> pixels;
    if (comp == BiRle8 || comp == BiRle4) {
        pixels = decodeRle(b, dataOffset, bmp, what);
    } else {
        // Every row is padded to 4 bytes; the last row may lack its padding.
        const uint64_t rowBytes = (uint64_t(bmp.width) * bpp + 7) / 8;
        const uint64_t stride = (rowBytes + 3) & ~uint64_t{3};
        if (b.size() - dataOffset < stride * (bmp.height - 1) + rowBytes) fail(what, "truncated pixel data");
        pixels = decodeRows(b.data() + dataOffset, size_t(stride), bmp);
    }
    return std::make_shared<StdPicture>(bmp.width, bmp.height, std::move(pixels));
}

}  // namespace

// ---- StdPicture -------------------------------------------------------------

StdPicture::StdPicture(int width, int height, std::vector<uint32_t> pixels)
    : width_(width), height_(height), pixels_(std::move(pixels))
{
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
        throw Error(err::InvalidPropertyValue,
                    "invalid picture size " + std::to_string(width) + " x " + std::to_string(height));
    if (pixels_.size() != size_t(width) * height)
        throw Error(err::InvalidPropertyValue, std::to_string(pixels_.size()) + " pixels given for a picture of " +
                                                   std::to_string(width) + " x " + std::to_string(height));
    held += pixels_.size();
}

StdPicture::StdPicture(const StdPicture& other) : width_(other.width_), height_(other.height_), pixels_(other.pixels_)
{
    held += pixels_.size();
}

StdPicture::~StdPicture() { held -= pixels_.size(); }

uint64_t StdPicture::heldPixels() { return held.load(); }

bool sameContents(const StdPicture& a, const StdPicture& b)
{
    return a.width_ == b.width_ && a.height_ == b.height_ && a.pixels_ == b.pixels_;
}

// ---- Loading and decoding -----------------------------------------------------

PictureRef decodePicture(const std::vector<uint8_t>& bytes, const std::string& what)
{
    static constexpr uint8_t PngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    if (bytes.empty()) fail(what, "no picture data (0 bytes)");
    if (bytes.size() >= 8 && std::equal(PngSignature, PngSignature + 8, bytes.begin())) return decodePng(bytes, what);
    if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return decodeBmp(bytes, what);
    fail(what, "not a PNG or BMP file");
}

PictureRef loadPicture(const std::string& path)
{
    const auto cannot = [&](const std::string& why) { fail("cannot read \"" + path + "\"", why); };
    // Opened without blocking, and only a regular file is read: a FIFO (or a
    // device) chosen as a picture would otherwise wait for a writer for good.
    struct stat st {};
    const int fd = openRegularFile(path, true, st);
    if (fd < 0 && errno == 0)
        cannot(S_ISDIR(st.st_mode) ? errnoText(EISDIR)
                                   : "Is " + std::string(fileKind(st.st_mode)) + ", not a picture file");
    if (fd < 0) cannot(errnoText(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};

    const auto tooBig = [&] { fail(path, "the file is larger than 256 MiB"); };
    if (uint64_t(st.st_size) > MaxFileBytes) tooBig();

    // Read to the end whatever the file claims its size is: it may grow
    // while read. The buffer never grows past the limit plus one byte.
    std::vector<uint8_t> bytes(size_t(st.st_size));
    size_t total = 0;
    for (;;) {
        if (total == bytes.size()) {
            if (total > MaxFileBytes) tooBig();
            bytes.resize(std::min(std::max(total * 2, size_t{65536}), MaxFileBytes + 1));
        }
        const ssize_t n = ::read(fd, bytes.data() + total, bytes.size() - total);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) cannot(errnoText(errno));
        if (n == 0) break;
        total += size_t(n);
    }
    bytes.resize(total);
    return decodePicture(bytes, path);
}

// ---- Encoding and writing -------------------------------------------------------

std::vector<uint8_t> encodePng(int width, int height, const PictureRows& rows)
{
    std::vector<uint8_t> out;
    if (const std::string why = encodeInto(width, height, rows, out); !why.empty())
        throw Error(err::InvalidProcedureCall, "encodePng: " + why);
    return out;
}

std::vector<uint8_t> encodePng(const uint32_t* pixels, int width, int height)
{
    if (!pixels) throw Error(err::InvalidProcedureCall, "encodePng: no pixels");
    return encodePng(width, height, rowsOf(pixels, width));
}

void writePngFile(const std::string& path, int width, int height, const PictureRows& rows)
{
    const std::string prefix = "cannot write \"" + printablePath(path) + "\"";
    std::vector<uint8_t> png;
    if (const std::string why = encodeInto(width, height, rows, png); !why.empty())
        throw Error(err::InvalidProcedureCall, prefix + ": " + why);

    if (const std::string why =
            replaceFile(path, std::string_view(reinterpret_cast<const char*>(png.data()), png.size()));
        !why.empty())
        throw Error(err::InvalidProcedureCall, prefix + ": " + why);
}

void writePngFile(const std::string& path, const uint32_t* pixels, int width, int height)
{
    if (!pixels) throw Error(err::InvalidProcedureCall, "cannot write \"" + printablePath(path) + "\": no pixels");
    writePngFile(path, width, height, rowsOf(pixels, width));
}

// ---- Base64 -------------------------------------------------------------------

namespace {
constexpr char Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The value of a base64 digit, -1 for '=', -2 for anything else.
int digit(char c)
{
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return c == '=' ? -1 : -2;
}
}  // namespace

std::string base64Encode(const std::vector<uint8_t>& bytes)
{
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = std::min<size_t>(3, bytes.size() - i);
        const uint32_t v = uint32_t{bytes[i]} << 16 | (n > 1 ? bytes[i + 1] << 8 : 0) | (n > 2 ? bytes[i + 2] : 0);
        out += Alphabet[v >> 18];
        out += Alphabet[(v >> 12) & 63];
        out += n > 1 ? Alphabet[(v >> 6) & 63] : '=';
        out += n > 2 ? Alphabet[v & 63] : '=';
    }
    return out;
}

bool base64Decode(std::string_view text, std::vector<uint8_t>& out)
{
    // Whole groups of four digits; '=' pads only the last group, and the bits
    // it leaves over must be zero, so each byte string has one spelling.
    std::vector<uint8_t> bytes;
    bytes.reserve(text.size() / 4 * 3);
    int q[4] = {};
    int n = 0;
    bool ended = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') continue;
        if (ended || (q[n] = digit(c)) == -2) return false;
        if (++n < 4) continue;
        n = 0;
        if (q[0] < 0 || q[1] < 0 || (q[2] < 0 && q[3] >= 0)) return false;
        const uint32_t v = uint32_t(q[0]) << 18 | q[1] << 12 | std::max(q[2], 0) << 6 | std::max(q[3], 0);
        bytes.push_back(uint8_t(v >> 16));
        if (q[2] >= 0) bytes.push_back(uint8_t(v >> 8));
        if (q[3] >= 0) bytes.push_back(uint8_t(v));
        if (q[3] < 0) {
            ended = true;
            if (q[2] < 0 ? (q[1] & 15) : (q[2] & 3)) return false;
        }
    }
    if (n != 0) return false;
    out = std::move(bytes);
    return true;
}

}  // namespace host
