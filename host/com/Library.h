// The record of an in-process control library: what a container sees of the
// library file as a whole (its identity, its classes, its toolbox bitmaps),
// and what registration writes about it. The library fills one in as data;
// the platform registers it and hands out its class factories.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "host/runtime/Dispatch.h"

namespace host {

struct LibraryInfo {
    std::string_view name = {};         // "TovraCtl"; ProgIDs are NAME.CLASS
    std::string_view description = {};  // shown by a container's component list
    std::string_view libid = {};        // "{...}", fixed once issued
    uint16_t versionMajor = 1;
    uint16_t versionMinor = 0;
    uint32_t lcid = 0;                              // locale of the help strings, 0x409
    bool controlLibrary = true;                     // its classes are controls for a toolbox
    std::string_view threadingModel = "Apartment";  // every class's, as registered
    // The classes in registration order.
    std::span<const ClassInfo* const> (*classes)() = nullptr;
    // The toolbox bitmap under a resource id, as a resource stores it (a
    // device-independent bitmap: header, palette, pixel rows); empty when the
    // library has none under that id.
    std::span<const uint8_t> (*toolboxBitmap)(int id) = nullptr;
};

// "23.0".
std::string versionText(const LibraryInfo& lib);

// The class of a class id, without regard to case; null when the library has
// none.
const ClassInfo* findClassById(const LibraryInfo& lib, std::string_view clsid);

// A device-independent bitmap as the bytes of a .bmp file: the same bytes
// behind a 14-byte file header. Throws Error 5 when the bitmap's own header
// cannot be read.
std::vector<uint8_t> bitmapFile(std::span<const uint8_t> dib);

}  // namespace host
