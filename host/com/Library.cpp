/*
 * Looks up a library's classes and version for registration and the class factories, and turns a
 * toolbox bitmap resource into the bytes of a .bmp file.
 */
#include "host/com/Library.h"

#include "host/value/Error.h"
#include "host/value/IgnoringCase.h"

namespace host {

std::string versionText(const LibraryInfo& lib)
{
    return std::to_string(lib.versionMajor) + "." + std::to_string(lib.versionMinor);
}

const ClassInfo* findClassById(const LibraryInfo& lib, std::string_view clsid)
{
    // The table is a function pointer that defaults to null; such a library simply has no classes.
    if (!lib.classes) return nullptr;
    for (const ClassInfo* c : lib.classes())
        if (equalsIgnoringCase(c->clsid, clsid)) return c;
    return nullptr;
}

namespace {
// The top byte is widened before its shift, since 0x80 or more moved up 24 bits would not fit a
// signed int.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }
uint16_t le16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
void put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
}  // namespace

std::vector<uint8_t> bitmapFile(std::span<const uint8_t> dib)
{
    // The file header says where the pixel rows start: after the bitmap's
    // header, its colour masks (BI_BITFIELDS behind a 40-byte header) and
    // its palette.
    if (dib.size() < 40 || le32(dib.data()) < 40 || le32(dib.data()) > dib.size())
        throw Error(err::InvalidProcedureCall, "bitmap resource: no device-independent bitmap header");
    const uint32_t headerSize = le32(dib.data());
    const unsigned bpp = le16(dib.data() + 14);
    const uint32_t compression = le32(dib.data() + 16);
    const uint32_t colorsUsed = le32(dib.data() + 32);
    // Up to 8 bits per pixel, a count of 0 means a full palette: 256 entries at 8 bits.
    const uint32_t colors = bpp <= 8 ? (colorsUsed ? colorsUsed : 1u << bpp) : colorsUsed;
    // Longer headers hold the masks themselves, already counted in headerSize.
    const uint32_t masks = headerSize == 40 && compression == 3 ? 12 : 0;
    // For a 40-byte header at 8 bits and a count of 0: 14 + 40 + 0 + 1024 = 1078.
    const uint32_t offset = 14 + headerSize + masks + 4 * colors;
    if (offset - 14 > dib.size()) throw Error(err::InvalidProcedureCall, "bitmap resource: truncated palette");

    std::vector<uint8_t> out{'B', 'M'};
    out.reserve(14 + dib.size());
    put32(out, uint32_t(14 + dib.size()));
    put32(out, 0);  // two reserved words
    put32(out, offset);
    out.insert(out.end(), dib.begin(), dib.end());
    return out;
}

}  // namespace host
