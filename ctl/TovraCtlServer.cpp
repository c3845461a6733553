#include "ctl/TovraCtlServer.h"

#include <array>
#include <span>
#include <string_view>

#include "ctl/TovraCtl.h"
#include "host/com/ClassFactory.h"

namespace TovraCtl {

namespace {

// ---- Toolbox bitmaps --------------------------------------------------------
//
// Each is 16 × 15 pixels in the 16 colours of the standard palette, drawn
// below one character a pixel, top row first, and stored as a resource
// stores a bitmap: a 40-byte header, the palette, then the rows bottom up at
// four bits a pixel (the left pixel in the high half of a byte).

constexpr int IconWidth = 16;
constexpr int IconHeight = 15;
constexpr int RowBytes = IconWidth / 2;  // already a multiple of four
constexpr int PaletteSize = 16;
constexpr size_t DibSize = 40 + 4 * PaletteSize + RowBytes * IconHeight;

using Art = std::array<std::string_view, IconHeight>;
using Dib = std::array<uint8_t, DibSize>;

// The standard 16-colour palette, 0xRRGGBB.
constexpr uint32_t palette[PaletteSize] = {
    0x000000, 0x800000, 0x008000, 0x808000, 0x000080, 0x800080, 0x008080, 0xC0C0C0,
    0x808080, 0xFF0000, 0x00FF00, 0xFFFF00, 0x0000FF, 0xFF00FF, 0x00FFFF, 0xFFFFFF,
};

// The characters of the drawings and their palette entries; "." is the
// toolbox's face, which a container takes as the transparent colour.
constexpr int colorIndex(char c)
{
    switch (c) {
    case '#': return 0;   // black
    case 'b': return 4;   // navy
    case '.': return 7;   // silver
    case 'g': return 8;   // grey
    case 'B': return 12;  // blue
    case 'w': return 15;  // white
    }
    throw "a toolbox drawing uses a character that has no colour";  // stops the compilation
}

constexpr void put16(Dib& d, size_t at, uint32_t v) { d[at] = uint8_t(v), d[at + 1] = uint8_t(v >> 8); }
constexpr void put32(Dib& d, size_t at, uint32_t v) { put16(d, at, v & 0xFFFF), put16(d, at + 2, v >> 16); }

constexpr Dib toDib(const Art& art)
{
    Dib d{};
    put32(d, 0, 40);  // header size
    put32(d, 4, IconWidth);
    put32(d, 8, IconHeight);              // positive: rows bottom up
    put16(d, 12, 1);                      // planes
    put16(d, 14, 4);                      // bits a pixel
    put32(d, 16, 0);                      // no compression
    put32(d, 20, RowBytes * IconHeight);  // image size
    put32(d, 32, PaletteSize);            // colours used
    for (int i = 0; i < PaletteSize; ++i) {
        const size_t at = 40 + 4 * size_t(i);
        d[at] = uint8_t(palette[i]), d[at + 1] = uint8_t(palette[i] >> 8), d[at + 2] = uint8_t(palette[i] >> 16);
    }
    for (int y = 0; y < IconHeight; ++y) {
        if (art[y].size() != IconWidth) throw "a toolbox drawing row is not 16 pixels wide";
        const size_t row = 40 + 4 * PaletteSize + size_t(IconHeight - 1 - y) * RowBytes;
        for (int x = 0; x < IconWidth; x += 2)
            d[row + size_t(x / 2)] = uint8_t(colorIndex(art[y][x]) << 4 | colorIndex(art[y][x + 1]));
    }
    return d;
}

// DSPSlider1: a title and a read-out over a slider, on a white frame.
constexpr Art dspSlider1Art{{
    "gggggggggggggggg",
    "gwwwwwwwwwwwwwwg",
    "gw###w##wwwbbbwg",
    "gwwwwwwwwwwwwwwg",
    "gwwwwwwwwwwwwwwg",
    "gwwwwwwwwwwwwwwg",
    "gwwwww####wwwwwg",
    "gwwwww#..#wwwwwg",
    "gwwwww#..#wwwwwg",
    "gwgggg#..#ggggwg",
    "gw#####..#####wg",
    "gwwwww#..#wwwwwg",
    "gwwwww####wwwwwg",
    "gwwwwwwwwwwwwwwg",
    "gggggggggggggggg",
}};

// Slider1: a thumb on a sunken track.
constexpr Art slider1Art{{
    "................",
    "................",
    "................",
    "......wwww#.....",
    "......w..g#.....",
    "......w..g#.....",
    ".gggggw..g#gggg.",
    ".g####w..g####w.",
    ".wwwwww..g#wwww.",
    "......w..g#.....",
    "......w..g#.....",
    "......wggg#.....",
    "......#####.....",
    "................",
    "................",
}};

// Gradient1: a caption bar shading from white to grey.
constexpr Art gradient1Art{{
    "................",
    "................",
    "................",
    "gggggggggggggggg",
    "gwwwww.w.w......",
    "gww#ww.w.......g",
    "gw#w#ww.w.g.g.gg",
    "gw###w.w...g.ggg",
    "gw#w#ww.w.g.g.gg",
    "gw#w#w.w...g.ggg",
    "gwwwwww.w.g.g.gg",
    "g###############",
    "................",
    "................",
    "................",
}};

// Label1: the letter A.
constexpr Art label1Art{{
    "................",
    "................",
    ".......##.......",
    ".......##.......",
    "......####......",
    "......#..#......",
    ".....##..##.....",
    ".....#....#.....",
    "....########....",
    "....#......#....",
    "...##......##...",
    "...#........#...",
    "..###......###..",
    "................",
    "................",
}};

// Group1: a frame under a filled title bar.
constexpr Art group1Art{{
    "................",
    "gggggggggggggggg",
    "gwwwgwwwwgwwgggg",
    "gwwwgwwwwgwwgggg",
    "gggggggggggggggg",
    "g..............g",
    "g..............g",
    "g..............g",
    "g..............g",
    "g..............g",
    "g..............g",
    "g..............g",
    "g..............g",
    "gggggggggggggggg",
    "................",
}};

// Button1: a raised push button with a caption.
constexpr Art button1Art{{
    "................",
    "................",
    "wwwwwwwwwwwwwww#",
    "w.............g#",
    "w.............g#",
    "w.............g#",
    "w...########..g#",
    "w.............g#",
    "w...######....g#",
    "w.............g#",
    "w.............g#",
    "wgggggggggggggg#",
    "################",
    "................",
    "................",
}};

// TovraPanel: two buttons above a frame that holds a slider.
constexpr Art tovraPanelArt{{
    "################",
    "#..............#",
    "#.wwwwg..wwwwg.#",
    "#.w.B.g..w.B.g.#",
    "#.ggggg..ggggg.#",
    "#..............#",
    "#.bbbbbbbbbbbb.#",
    "#.b..........b.#",
    "#.b....w#....b.#",
    "#.b.gggw#ggg.b.#",
    "#.b.wwwg#www.b.#",
    "#.b..........b.#",
    "#.bbbbbbbbbbbb.#",
    "#..............#",
    "################",
}};

struct ToolboxBitmap {
    int id;
    Dib dib;
};

// Under the ids that the classes' registration names.
constexpr ToolboxBitmap toolboxBitmaps[] = {
    {30000, toDib(dspSlider1Art)}, {30001, toDib(slider1Art)}, {30002, toDib(gradient1Art)},  {30003, toDib(label1Art)},
    {30004, toDib(group1Art)},     {30005, toDib(button1Art)}, {30006, toDib(tovraPanelArt)},
};

std::span<const uint8_t> toolboxBitmap(int id)
{
    for (const ToolboxBitmap& b : toolboxBitmaps)
        if (b.id == id) return b.dib;
    return {};
}

constexpr host::LibraryInfo record{
    .name = "TovraCtl",
    .description = "Tovra Control Screen",
    .libid = "{2F5A25A8-D258-4FFC-BB72-1A03CC29160B}",
    .versionMajor = 23,
    .versionMinor = 0,
    .lcid = 0x409,
    .controlLibrary = true,
    .threadingModel = "Apartment",
    .classes = &classes,
    .toolboxBitmap = &toolboxBitmap,
};

}  // namespace

const host::LibraryInfo& library() { return record; }

}  // namespace TovraCtl

// The entry points: forwards to the platform with the library record.
extern "C" {
int32_t DllRegisterServer(void) { return host::entry::registerServer(TovraCtl::library()); }
int32_t DllUnregisterServer(void) { return host::entry::unregisterServer(TovraCtl::library()); }
int32_t DllGetClassObject(const char* clsid, const char* iid, void** factory)
{
    return host::entry::getClassObject(TovraCtl::library(), clsid, iid, factory);
}
int32_t DllCanUnloadNow(void) { return host::entry::canUnloadNow(TovraCtl::library()); }
}
