// The registry of installed control libraries: one JSON file per user that a
// container reads to find a class by ProgID or class id, and the file that
// serves it. Registration writes a library's entries into it, unregistration
// takes exactly those out again; other libraries' entries stay as they were.
//
//   { "format": "tovra-registry", "version": 1,
//     "libraries": { LIBID: { "name", "description", "version", "lcid", "control", "path" } },
//     "classes":   { CLSID: { "name", "progId", "library", "server", "threading",
//                             "toolboxBitmap", "miscStatus", "interface", "events" } },
//     "progIds":   { PROGID: CLSID } }
//
// The file is replaced whole and atomically on every change, one line for
// each entry, each entry compact. Each read-change-write holds an advisory
// lock on REGISTRY.lock beside it, so that processes registering and
// unregistering at once lose nothing. A file that is not JSON, nests deeper
// than MaxRegistryJsonDepth, or is not of this shape, is reported with
// host::Error 5 naming it and what is wrong, and is never written over.
#pragma once

#include <filesystem>
#include <string>

#include "host/com/Library.h"

namespace host {

// The deepest nesting of arrays and objects a registry file may hold, as for
// form files.
constexpr int MaxRegistryJsonDepth = 64;

// $TOVRA_REGISTRY when set, else $XDG_DATA_HOME/tovra/registry.json, else
// ~/.local/share/tovra/registry.json.
std::filesystem::path registryPath();

// The absolute path of the file whose code holds `address`: the library file,
// or the program itself when the library is linked into it.
std::string moduleFileOf(const void* address);

// Writes the library, each of its classes and their ProgIDs, `file` being the
// library file that serves them. Entries the library registered before are
// replaced; the folder is made when missing.
void registerLibrary(const LibraryInfo& lib, const std::filesystem::path& registry, const std::string& file);

// Removes the library's entry, its classes (those of its table and any other
// that names the library) and the ProgIDs that lead to them. A missing
// registry file is left missing; a registry left with no entry at all, of
// any library or anyone else, is removed. True when the registry held any of
// the library's entries.
bool unregisterLibrary(const LibraryInfo& lib, const std::filesystem::path& registry);

}  // namespace host
