#include "a11y/LibDBus.h"

#include <atomic>
#include <mutex>

#include "form/LoadedLibrary.h"

namespace a11y {

namespace {
LibDBus library;
// Plugin UIs on several threads of a host may open their buses at once.
std::mutex loading;
std::atomic<bool> loaded = false;
}  // namespace

bool loadLibDBus(std::string& why)
{
    if (loaded) return true;
    const std::lock_guard<std::mutex> lock(loading);
    if (loaded) return true;
    LibDBus l;
#define TOVRA_LIBDBUS_SYMBOL(name) {"dbus_" #name, &l.name},
    const form::LibrarySymbol symbols[] = {TOVRA_LIBDBUS_FUNCTIONS(TOVRA_LIBDBUS_SYMBOL)};
#undef TOVRA_LIBDBUS_SYMBOL
    if (!form::loadLibrary("libdbus-1.so.3", symbols, why)) return false;
    library = l;
    loaded = true;
    return true;
}

const LibDBus& dbus()
{
    if (!loaded) {
        std::string why;
        loadLibDBus(why);
    }
    return library;
}

}  // namespace a11y
