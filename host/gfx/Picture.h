// StdPicture: a picture object of the platform, shared by reference. It holds
// the image as 32-bit pixels (0xAARRGGBB) at its natural size, as the surface
// draws it: at the top left, neither stretched nor tiled.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace host {

class StdPicture {
public:
    // Pictures larger than this on either side are refused.
    static constexpr int MaxSide = 16384;
    // The pixels of every picture held at once (decoded, drawn or made)
    // count against one bound, the runtime's bound for its surfaces (64 Mi
    // pixels, 256 MiB): a picture decoded past it is refused before its
    // pixels are asked for.
    static constexpr uint64_t MaxHeldPixels = uint64_t{1} << 26;
    static uint64_t heldPixels();  // held now, by every picture of the process

    StdPicture(int width, int height, std::vector<uint32_t> pixels);
    ~StdPicture();
    StdPicture(const StdPicture&);
    StdPicture& operator=(const StdPicture&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    const std::vector<uint32_t>& pixels() const { return pixels_; }
    uint32_t pixel(int x, int y) const { return pixels_[static_cast<size_t>(y) * width_ + x]; }

    friend bool sameContents(const StdPicture& a, const StdPicture& b);

private:
    int width_;
    int height_;
    std::vector<uint32_t> pixels_;
};

using PictureRef = std::shared_ptr<StdPicture>;

// Loads a PNG or BMP file; throws host::Error 380 naming the file and what was
// wrong when it is unreadable, of another format, or too large.
PictureRef loadPicture(const std::string& path);
// Decodes PNG or BMP bytes; `what` names the source in error messages. A
// picture that would bring the pixels held past StdPicture::MaxHeldPixels
// fails with host::Error 7 (out of memory), known from its header before
// anything is decoded.
PictureRef decodePicture(const std::vector<uint8_t>& bytes, const std::string& what);
// A picture handed over a row at a time, top to bottom, so that it need not
// be held whole: rows(y) gives the width pixels of row y (0xAARRGGBB), which
// stay valid until the next call. A writer may go over the rows twice.
using PictureRows = std::function<const uint32_t*(int y)>;

// Encodes 32-bit pixels (0xAARRGGBB, rows top to bottom) as PNG bytes, with
// an alpha channel only where some pixel is not opaque.
std::vector<uint8_t> encodePng(const uint32_t* pixels, int width, int height);
std::vector<uint8_t> encodePng(int width, int height, const PictureRows& rows);
inline std::vector<uint8_t> encodePng(const StdPicture& p)
{
    return encodePng(p.pixels().data(), p.width(), p.height());
}
// Writes the PNG to `path`, replacing the file atomically (a file beside it,
// flushed, then renamed); throws host::Error 5 naming the path on failure.
void writePngFile(const std::string& path, const uint32_t* pixels, int width, int height);
void writePngFile(const std::string& path, int width, int height, const PictureRows& rows);

// Base64 as used for pictures stored by value in property sets.
std::string base64Encode(const std::vector<uint8_t>& bytes);
// False when `text` is not valid base64.
bool base64Decode(std::string_view text, std::vector<uint8_t>& out);

}  // namespace host
