/*
 * Checks that a window can be opened and then replaces this process with the separate designer
 * program. The display check connects to the local sockets that DISPLAY and WAYLAND_DISPLAY point
 * to, and one answer is enough. The designer's executable is looked for after that, so a missing
 * display is reported ahead of a missing designer. On success designCommand does not return, and
 * the designer's exit status becomes that of the command.
 */
#include "app/DesignCommand.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>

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

// Whether something listens on the Unix socket at `path`, or under that
// abstract name.
bool listens(const std::string& path, bool abstract = false)
{
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    const size_t at = abstract ? 1 : 0;  // an abstract name starts with a NUL byte
    // The `>=` keeps at least one zero byte after the name, so a path in the zeroed structure
    // stays terminated. A longer name could not be connected to and counts as not listening.
    if (path.empty() || at + path.size() >= sizeof a.sun_path) return false;
    path.copy(a.sun_path + at, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The length covers just the bytes of the name. That matters for an abstract name, where
    // trailing zeros would count as part of it and match no listener.
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&a),
                              socklen_t(offsetof(sockaddr_un, sun_path) + at + path.size())) == 0;
    ::close(fd);
    return ok;
}

}  // namespace

std::string displayProblem(const char* display, const char* wayland, const char* runtimeDir)
{
    const bool x = display && *display, w = wayland && *wayland;
    if (!x && !w) return "neither DISPLAY nor WAYLAND_DISPLAY is set";
    // A local X display, ":N" or "unix:N" (".S" after it names a screen),
    // listens at /tmp/.X11-unix/XN; other forms (a host, TCP) are left to SDL.
    bool xAnswers = x;
    if (x) {
        const std::string_view d = display;
        const size_t colon = d.rfind(':');
        const std::string_view host = colon == std::string_view::npos ? d : d.substr(0, colon);
        std::string_view n = colon == std::string_view::npos ? "" : d.substr(colon + 1);
        n = n.substr(0, n.find('.'));
        const bool local = colon != std::string_view::npos && (host.empty() || host == "unix") && !n.empty() &&
                           n.find_first_not_of("0123456789") == std::string_view::npos;
        // "unix:0.1" splits into host "unix" and number "0", giving the socket /tmp/.X11-unix/X0.
        // "somehost:0" is not local, so xAnswers stays true and no problem is reported.
        if (local) {
            const std::string socket = "/tmp/.X11-unix/X" + std::string(n);
            xAnswers = listens(socket, true) || listens(socket);
        }
    }
    if (xAnswers) return {};
    bool wAnswers = false;
    if (w) {
        const std::string name = wayland;
        // An absolute name is used as it is; "wayland-0" is looked up inside the runtime folder
        // and cannot answer when that folder is unset.
        wAnswers = name.starts_with("/") ? listens(name)
                                         : runtimeDir && *runtimeDir && listens(std::string(runtimeDir) + "/" + name);
    }
    if (wAnswers) return {};
    const auto quoted = [](const char* v) {
        std::string q(1, '"');
        return q.append(v).append(1, '"');
    };
    if (x && w)
        return "no display server answers at DISPLAY " + quoted(display) + " or WAYLAND_DISPLAY " + quoted(wayland);
    if (x) return "no X server answers at DISPLAY " + quoted(display) + ", and WAYLAND_DISPLAY is not set";
    return "no Wayland compositor answers at WAYLAND_DISPLAY " + quoted(wayland) + ", and DISPLAY is not set";
}

int designCommand(std::span<const std::string> args, std::istream&, std::ostream&, std::ostream& err)
{
    std::string path;
    for (const std::string& a : args) {
        if (a.starts_with("-")) throw UsageError("unknown option \"" + a + "\"");
        if (!path.empty()) throw UsageError("one FORM only, got \"" + a + "\" too");
        path = a;
    }
    if (path.empty()) path = "Form1.form";
    if (const std::string problem =
            displayProblem(std::getenv("DISPLAY"), std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR"));
        !problem.empty()) {
        err << "tovra design: no display (" << problem << "); the designer needs a window\n";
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
    // execv wants a list of writable pointers ended by a null, hence the cast and the non-const
    // `path`.
    std::vector<char*> argv{const_cast<char*>(designer.c_str()), path.data(), nullptr};
    ::execv(designer.c_str(), argv.data());
    // Reached just when execv fails, since a successful call does not come back.
    err << "tovra design: cannot run " << designer << ": " << std::strerror(errno) << "\n";
    return 1;
}

}  // namespace app
