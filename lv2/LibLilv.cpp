/*
 * Keeps one process-wide table of lilv functions, filled by the first load that succeeds; a failed
 * load can be tried again.
 */
#include "lv2/LibLilv.h"

#include "form/LoadedLibrary.h"

namespace lv2ui {

namespace {
LibLilv library;
bool loaded = false;
}  // namespace

bool loadLibLilv(std::string& why)
{
    if (loaded) return true;
    // Filled locally, so a failed load leaves the shared table untouched.
    LibLilv l;
#define TOVRA_LIBLILV_SYMBOL(name) {"lilv_" #name, &l.name},
    const form::LibrarySymbol symbols[] = {TOVRA_LIBLILV_FUNCTIONS(TOVRA_LIBLILV_SYMBOL)};
#undef TOVRA_LIBLILV_SYMBOL
    if (!form::loadLibrary("liblilv-0.so.0", symbols, why)) return false;
    library = l;
    loaded = true;
    return true;
}

const LibLilv& lilv() { return library; }

}  // namespace lv2ui
