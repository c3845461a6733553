/*
 * Turns the arguments of `tovra design` into one form path, checks that there is a display and
 * hands a session on that path to the designer's window; bad arguments throw UsageError, a missing
 * window returns 1.
 */
#include "design/DesignCommand.h"

#include <cstdlib>
#include <filesystem>
#include <ostream>
#include <unistd.h>

#include "app/Subcommands.h"
#include "design/Session.h"

#if TOVRA_HAVE_DESIGNER
#include "design/Designer.h"
#endif

namespace design {

int designCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string path;
    for (const std::string& a : args) {
        // A form whose name begins with a dash has to be given with a folder, as in ./-a.form.
        if (a.starts_with("-")) throw app::UsageError("unknown option \"" + a + "\"");
        if (!path.empty()) throw app::UsageError("one FORM only, got \"" + a + "\" too");
        path = a;
    }
    if (path.empty()) path = "Form1.form";
#if TOVRA_HAVE_DESIGNER
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable set to nothing counts as unset. This comes before the session, so without a
    // display no form is opened.
    if ((!display || !*display) && (!wayland || !*wayland)) {
        err << "tovra design: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); the designer needs a window\n";
        return 1;
    }
    Session session(path);
    if (!session.openError().empty())
        err << "tovra design: " << session.openError() << "\n"
            << "tovra design: the file is left as it is; designing a new form as " << session.path() << "\n";
    std::string noDisplay;
    char self[4096];
    // readlink adds no terminating NUL, so the string is built from the count n.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string program = n > 0 ? std::string(self, size_t(n)) : std::string("tovra");
    if (!runDesigner(session, program, noDisplay, err)) {
        err << "tovra design: no display (" << noDisplay << "); the designer needs a window\n";
        return 1;
    }
    (void)out;
    return 0;
#else
    (void)out;
    // Arguments are checked in this build too: a bad option throws before this message.
    err << "tovra design: this tovra was built without SDL2 or Dear ImGui, so the designer has no window\n";
    return 1;
#endif
}

}  // namespace design
