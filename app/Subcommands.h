// The commands of the `tovra` program: `tovra NAME ARGUMENTS...`, each a
// function from its arguments to an exit status (0 done, 1 failed, 2 a bad
// command line).
#pragma once

#include <iosfwd>
#include <span>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "form/Scale.h"
#include "host/runtime/Dispatch.h"
#include "host/value/Error.h"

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

// Runs `tovra ARGS...` and returns its exit status. Output that cannot be
// written (a full disk, a closed pipe) fails the command: the reason goes to
// `err` and the status is 1.
int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err);
void printUsage(std::ostream& out);

// `text` broken into lines of at most `width` columns at blanks (a longer
// word stands alone), the first line after `first`, the others after `indent`
// blanks; every line ends in a newline.
std::string wrapped(std::string_view text, std::string_view first, size_t indent, size_t width = 80);

// A failed call as the program's messages say it: a failure with the system's
// reason ("cannot write \"x.png\": Is a directory") as it is, others with
// their number ("error 7 Out of memory: ...").
std::string programMessage(const host::Error& e);
// The same for a message that starts with an error's standard text.
std::string programMessage(std::string_view what);

// The program's standard output: a buffer over a descriptor that remembers
// why the first write failed, where a stream knows only that one did.
class OutputBuffer : public std::streambuf {
public:
    explicit OutputBuffer(int fd) : fd_(fd), buffer_(1 << 16) { setp(buffer_.data(), buffer_.data() + buffer_.size()); }
    ~OutputBuffer() override { sync(); }
    OutputBuffer(const OutputBuffer&) = delete;
    OutputBuffer& operator=(const OutputBuffer&) = delete;
    // The errno of the first write that failed; 0 while none has.
    int error() const { return error_; }

protected:
    int_type overflow(int_type c) override;
    int sync() override;

private:
    int fd_;
    int error_ = 0;
    std::vector<char> buffer_;
};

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
// `tovra register` / `tovra unregister`: the library's registration, made
// and removed in this process as its entry points do; they print what was
// (un)registered and where the registry is, or that nothing was registered.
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
// The N of --scale N: 1 to MaxScale; anything else is a UsageError.
int scaleArgument(const std::string& text);
RenderedSize renderNew(const host::ClassInfo& cls, const std::string& file, int widthTwips = 0, int heightTwips = 0,
                       int scale = 1);

// A form drawn into a PNG file as it looks right after being shown.
RenderedSize renderShown(form::Form& form, const std::string& file, int scale = 1);

}  // namespace app
