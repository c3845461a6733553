#include "app/DesignCommand.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <vector>

#include "app/Subcommands.h"
#include "design/Program.h"
#include "form/LoadedLibrary.h"

namespace app {

namespace {

bool hasDisplay()
{
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (display && *display) || (wayland && *wayland);
}

}  // namespace

int designCommand(std::span<const std::string> args, std::istream&, std::ostream&, std::ostream& err)
{
    std::string path;
    for (const std::string& a : args) {
        if (a.starts_with("-")) throw UsageError("unknown option \"" + a + "\"");
        if (!path.empty()) throw UsageError("one FORM only, got \"" + a + "\" too");
        path = a;
    }
    if (path.empty()) path = "Form1.form";
    if (!hasDisplay()) {
        err << "tovra design: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the designer needs a window\n";
        return 1;
    }
    // The designer's window is a program of its own beside this one, so that
    // the windowing library is loaded only to design.
    const std::string designer = form::besideProgram(design::DesignerProgram).string();
    if (::access(designer.c_str(), X_OK) != 0) {
        err << "tovra design: this tovra was built without SDL2 or Dear ImGui, so the designer has no window ("
            << designer << ": " << std::strerror(errno) << ")\n";
        return 1;
    }
    std::vector<char*> argv{const_cast<char*>(designer.c_str()), path.data(), nullptr};
    ::execv(designer.c_str(), argv.data());
    err << "tovra design: cannot run " << designer << ": " << std::strerror(errno) << "\n";
    return 1;
}

}  // namespace app
