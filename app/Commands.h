// The commands of the `tovra` program: `tovra NAME ARGUMENTS...`, each a
// function from its arguments to an exit status (0 done, 1 failed, 2 a bad
// command line).
#pragma once

#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

#include "host/Dispatch.h"

namespace app {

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
// `tovra render PROGID -o FILE.png [--size W H]`.
int renderCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);

// A new instance of `cls` drawn into a PNG file: Initialize, InitProperties, a
// resize to its own size (a size of zero keeps the design size, twips), Show
// and a host repaint. Returns the image size in pixels; throws host::Error.
struct RenderedSize {
    int width, height;
};
RenderedSize renderNew(const host::ClassInfo& cls, const std::string& file, int widthTwips = 0, int heightTwips = 0);

}  // namespace app
