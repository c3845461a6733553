/*
 * Opens a shared library and fills the caller's function pointers from it, stopping at the first
 * failure with the reason in `why`. After success the handle stays open, so the stored addresses
 * keep pointing at loaded code.
 */
#include "app/LoadedLibrary.h"

#include <dlfcn.h>

#include <cstring>

namespace app {

bool loadLibrary(const char* file, std::span<const LibrarySymbol> symbols, std::string& why)
{
    void* lib = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        const char* e = dlerror();
        why = std::string("cannot load ") + file + " (" + (e ? e : "unknown error") + ")";
        return false;
    }
    for (const LibrarySymbol& s : symbols) {
        void* f = dlsym(lib, s.name);
        if (!f) {
            why = std::string(file) + " has no " + s.name;
            return false;
        }
        // A function's address as dlsym gives it, into the table's pointer.
        std::memcpy(s.slot, &f, sizeof f);
    }
    return true;
}

}  // namespace app
