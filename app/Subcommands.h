// The commands of the `tovra` program: `tovra NAME ARGUMENTS...`, each a
// function from its arguments to an exit status (0 done, 1 failed, 2 a bad
// command line).
#pragma once

#include <iosfwd>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include "form/Scale.h"
#include "host/runtime/Dispatch.h"

namespace form {
class Form;
}

namespace app {

// A command line that cannot be run: the message goes to stderr with the usage
// and the exit status is 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct ProgramCommand {
    std::string_view name;
    std::string_view arguments;  // the usage after the name
    std::string_view summary;
    int (*run)(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
};

// The commands in the order the usage lists them.
std::span<const ProgramCommand> programCommands();

// Runs `tovra ARGS...` and returns its exit status.
int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
void printUsage(std::ostream& out);

// `tovra script [FILE]`: the script container, reading FILE or `in`.
int scriptCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
// `tovra render (FORM | PROGID) -o FILE.png [--size W H] [--scale N]`.
int renderCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
// `tovra show [FORM | PROGID] [--save] [--scale N] [-o FILE.png]`: a window, or a PNG file with no display.
int showCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// `tovra describe [PROGID] [--json]`: the library record and its classes with
// their ids, members and events, as aligned text or as JSON.
// `tovra describe --bitmap ID -o FILE.bmp`: a toolbox bitmap as a .bmp file.
// `tovra describe --colors`: the system colour table.
int describeCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
// `tovra register` / `tovra unregister`: the library's entry points, run in
// this process; they print what was (un)registered and where the registry is.
int registerCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
int unregisterCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// A new instance of `cls` drawn into a PNG file: Initialize, InitProperties, a
// resize to its own size (a size of zero keeps the design size, twips), Show
// and a host repaint. Returns the image size in pixels; throws host::Error.
struct RenderedSize {
    int width, height;
};
// At `scale` every pixel is an N × N block, up to the window's limit.
using form::MaxScale;
RenderedSize renderNew(const host::ClassInfo& cls, const std::string& file, int widthTwips = 0, int heightTwips = 0,
                       int scale = 1);

// A form drawn into a PNG file as it looks right after being shown.
RenderedSize renderShown(form::Form& form, const std::string& file, int scale = 1);

}  // namespace app
