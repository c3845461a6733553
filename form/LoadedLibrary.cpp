/*
 * Opens a shared library at run time, copies the addresses of its named functions into the
 * caller's pointers, and builds paths beside the running program.
 */
#include "form/LoadedLibrary.h"

#include <dlfcn.h>

#include <cstring>

namespace form {

bool loadLibrary(const char* file, std::span<const LibrarySymbol> symbols, std::string& why)
{
    // RTLD_NOW resolves the library's undefined functions here, so a missing one fails with a
    // reason instead of at a later call.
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

std::filesystem::path besideProgram(const char* name)
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::filesystem::path(name) : self.parent_path() / name;
}

}  // namespace form
