#include "app/Window.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <ostream>

#include "a11y/Session.h"
#include "app/WindowBackend.h"

namespace app {

namespace {

bool hasDisplay(std::string& why)
{
    if (const char* d = std::getenv("DISPLAY"); d && *d) return true;
    why = "DISPLAY is not set";
    return false;
}

// The window module lies beside the program in a build tree, and in
// LIBDIR/tovra of the prefix once installed (bin/../lib/tovra).
std::string modulePath()
{
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return WindowBackendFile;
    const std::filesystem::path beside = self.parent_path() / WindowBackendFile;
    const std::filesystem::path installed =
        self.parent_path().parent_path() / TOVRA_INSTALL_LIBDIR / "tovra" / WindowBackendFile;
    return std::filesystem::exists(beside, ec) || !std::filesystem::exists(installed, ec) ? beside.string()
                                                                                          : installed.string();
}

const WindowBackend* loadBackend(std::string& why)
{
    const std::string path = modulePath();
    void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!module) {
        const char* e = dlerror();
        why = "cannot load the window module " + path + " (" + (e ? e : "unknown error") +
              "); a tovra built without Xlib has none";
        return nullptr;
    }
    // The module stays loaded: the windowing library's atexit handlers live there.
    using Entry = const WindowBackend* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, WindowBackendSymbol));
    const WindowBackend* backend = entry ? entry() : nullptr;
    if (!backend || backend->version != WindowBackendVersion) {
        why = "the window module " + path + " does not match this program";
        return nullptr;
    }
    return backend;
}

}  // namespace

WindowResult runWindow(form::Screen& screen, const WindowOptions& options, std::string& why, std::ostream& err)
{
    if (!hasDisplay(why)) return WindowResult::NoDisplay;
    const WindowBackend* backend = loadBackend(why);
    if (!backend) return WindowResult::NoDisplay;
    screen.askScale(options.scale);
    const host::Connection warnings =
        screen.warned.connect([&err](const std::string& m) { err << "tovra show: " << m << "\n"; });
    // On the accessibility bus while the window is open, from the first turn
    // of the window's loop on: the bus (and the D-Bus library, loaded for it)
    // waits until the first picture is shown.
    std::optional<a11y::Session> accessibility;
    const host::Connection start = screen.idled.connect([&](bool) {
        if (!accessibility) accessibility.emplace(screen, screen.title(), err);
    });
    const bool ran = backend->run(screen, why, err);
    accessibility.reset();
    return ran ? WindowResult::Closed : WindowResult::CannotOpen;
}

}  // namespace app
