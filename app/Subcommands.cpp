/*
 * Runs the program's command line: runProgram finds a row of the command table, calls its function
 * with the remaining arguments and the streams, and passes the exit status through flushed, which
 * turns lost output into a failure. A UsageError thrown by a command becomes a message, the usage
 * line and status 2, while render and show catch form and host errors themselves and return 1.
 * Their pictures go through writePicture, which feeds the PNG writer row by row. The table also
 * supplies the help texts. OutputBuffer keeps the first write error so that flushed can name its
 * cause.
 */
#include "app/Subcommands.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

#include <csignal>
#include <cstdlib>

#include <sys/stat.h>
#include <unistd.h>

#include "app/DesignCommand.h"
#include "app/ScriptContainer.h"
#include "app/Window.h"
#include "ctl/TovraCtl.h"
#include "form/Form.h"
#include "form/FormFile.h"
#include "host/runtime/Runtime.h"
#include "host/value/AtomicFile.h"
#include "host/value/Error.h"
#if TOVRA_HAVE_LV2
#include "app/Lv2Command.h"
#endif

namespace app {

namespace {

// The twips that span the longest side a picture may have.
constexpr int MaxTwips = host::StdPicture::MaxSide * host::TwipsPerPixel;

int twipsArgument(const std::string& text, std::string_view name)
{
    // from_chars takes no leading blank or plus sign, stops at the first character that does not
    // fit and reports overflow, so "12px", "+5" and a number too large for an int are all refused.
    // Zero is refused as well, which lets renderCommand use 0 for "no size given".
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1 || v > MaxTwips)
        throw UsageError(std::string(name) + " must be a whole number of twips from 1 to " + std::to_string(MaxTwips) +
                         ", got \"" + text + "\"");
    return v;
}

// "-o -" is standard output.
std::string outputFile(const std::string& arg) { return arg == "-" ? "/dev/stdout" : arg; }

// The note about a picture written to standard output goes to stderr, so that
// only the PNG goes down the pipe.
std::ostream& noteStream(const std::string& file, std::ostream& out, std::ostream& err)
{
    // Device and inode are compared rather than names, so this also catches a file named in full
    // that standard output is redirected to. A file that does not exist yet fails the stat and the
    // note goes to out. Callers pass the name as the user typed it, since outputFile is applied
    // here, and they ask before the picture is written.
    struct stat a = {}, b = {};
    const bool same = ::stat(outputFile(file).c_str(), &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return same ? err : out;
}

// A picture written as the window shows it at scale n, every pixel an n × n
// block, drawn a band of rows at a time so that it is never held whole:
// draw(target, top) draws the unscaled picture's rows from `top` into target.
void writePicture(int width, int height, const std::function<void(const host::PixelView&, int top)>& draw,
                  const std::string& file, int n, RenderedSize& size)
{
    // Checked before the writer is called, so a picture that is too large leaves the output file
    // untouched.
    if (width * n > host::StdPicture::MaxSide || height * n > host::StdPicture::MaxSide)
        throw host::Error(host::err::InvalidProcedureCall, "at scale " + std::to_string(n) + " the picture would be " +
                                                               std::to_string(width * n) + "\u00D7" +
                                                               std::to_string(height * n) + " pixels, more than " +
                                                               std::to_string(host::StdPicture::MaxSide) + " a side");
    constexpr int BandRows = 16;
    // Both bitmaps are allocated once and reused for each band; wide stays empty at scale 1, where
    // the rows of band are handed out directly.
    host::Bitmap band(width, BandRows), wide(n > 1 ? width * n : 0, n > 1 ? BandRows * n : 0);
    int bandTop = -1;  // the unscaled row at the band's top; none drawn yet
    host::writePngFile(file, width * n, height * n, [&](int y) {
        // Traced at scale 2 for output row 37: source is 18, the band starts at 16, and the row
        // returned is 37 - 32 = 5 of wide, the second copy of picture row 18. Rows 32 to 63 come
        // from the same band without drawing again.
        const int source = y / n;
        if (bandTop < 0 || source < bandTop || source >= bandTop + BandRows) {
            bandTop = source - source % BandRows;
            // The last band may be short: a picture 20 rows high has a second band of 4 rows, and
            // draw must not be asked for rows past the end.
            const host::PixelView rows{band.row(0), width, width, std::min(BandRows, height - bandTop)};
            draw(rows, bandTop);
            if (n > 1) host::enlarge(rows, rows.bounds(), n, host::PixelView::of(wide));
        }
        // The pointer leads into a reused bitmap, so its pixels hold until a row outside this band
        // is asked for.
        return n > 1 ? wide.row(y - bandTop * n) : band.row(source - bandTop);
    });
    size = {width * n, height * n};
}

// printUsage lists the rows in this order, and dispatch, usage lines and help all read them, so a
// new command needs no more than a row here. Built without TOVRA_HAVE_LV2 the lv2 row is absent
// and the name is reported as unknown. An empty arguments text makes usageLine stop after the
// command's name.
const ProgramCommand commands[] = {
    {"script", "[FILE]", "runs container commands from FILE, or from standard input", &scriptCommand},
    {"render", "(FORM | PROGID) -o FILE.png [--size W H] [--scale N]",
     "draws a form, or a new instance (W and H in twips), into a PNG file; --scale 2 to 4 makes every pixel an "
     "N\u00D7N block",
     &renderCommand},
    {"show", "[FORM | PROGID] [--save] [--scale N] [-o FILE.png]",
     "runs a form (default: one TovraCtl.TovraPanel) in a window until Escape, Ctrl+W or a close; --save "
     "writes the form back then; --scale N (1 to 4) shows every pixel as an N\u00D7N block (default: the "
     "desktop's GDK_SCALE or Xft.dpi); with no display (DISPLAY not set), draws it into FILE.png instead (FORM.png "
     "or tovra-show.png in the current directory); -o is refused when DISPLAY is set",
     &showCommand},
    {"describe", "[PROGID] [--json] | --bitmap ID -o FILE.bmp | --colors | --accessibility (FORM | PROGID) [--scale N]",
     "prints the library catalogue, writes a toolbox bitmap as a .bmp file, prints the system colours, or "
     "prints the accessibility tree a screen reader finds when the form is shown (at --scale N, its extents are "
     "those of the window at that scale)",
     &describeCommand},
    {"design", "[FORM]", "designs FORM (default Form1.form) in the form designer's window", &designCommand},
#if TOVRA_HAVE_LV2
    {"lv2", "bundle PLUGIN_URI [--form FORM] -o DIR",
     "writes an LV2 bundle that gives an installed plugin a TovraCtl UI: FORM, or a form made from its ports",
     &lv2Command},
#endif
    {"register", "", "registers the library linked into this program", &registerCommand},
    {"unregister", "", "removes the library's registration", &unregisterCommand},
};

// `tovra help` is no command of the table (it runs none), but has its help.
const ProgramCommand helpCommand = {"help", "[COMMAND]",
                                    "lists the commands, or shows one command's arguments and what it does", nullptr};

const ProgramCommand* findCommand(std::string_view name)
{
    // The match is exact, case included. The pointer leads into the static table and stays valid
    // for the whole run; "help" has no row, so callers handle it first.
    for (const ProgramCommand& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }

// A form that opened with controls that restored only part of their sets.
void printWarnings(const form::Form& form, std::string_view command, std::ostream& err)
{
    // Warnings go to err and leave the exit status as it is.
    for (const std::string& w : form.warnings()) err << "tovra " << command << ": warning " << w << "\n";
}

}  // namespace

std::span<const ProgramCommand> programCommands() { return commands; }

void printUsage(std::ostream& out)
{
    // One command a line: its name, then its summary in one column, wrapped at
    // 80 characters. `tovra help COMMAND` gives a command's arguments.
    std::vector<std::pair<std::string, std::string_view>> lines;
    for (const ProgramCommand& c : commands) lines.emplace_back("tovra " + std::string(c.name), c.summary);
    lines.emplace_back("tovra help COMMAND", "shows a command's arguments and what it does");
    lines.emplace_back("tovra --help", "shows this text");
    lines.emplace_back("tovra --version", "shows the program's version");
    size_t column = 0;
    // The 4 is two blanks before the name and at least two after it. Padding each name to this
    // column makes the first line's text start where wrapped indents the lines that follow.
    for (const auto& [line, summary] : lines) column = std::max(column, line.size() + 4);
    out << "usage: tovra COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const auto& [line, summary] : lines)
        out << wrapped(summary, "  " + line + std::string(column - 2 - line.size(), ' '), column);
}

// Fills lines greedily, word by word. `first` is put before the text and counts towards the width
// of the first line; later lines start with `indent` blanks. Widths are counted in bytes, so a
// character such as × counts as two.
std::string wrapped(std::string_view text, std::string_view first, size_t indent, size_t width)
{
    std::string out(first);
    size_t used = first.size();
    bool empty = true;  // no word on this line yet
    // When no blank is left, end is the text's size and at moves one past it, which ends the loop.
    // An empty text gives `first` and a newline.
    for (size_t at = 0; at <= text.size();) {
        const size_t end = std::min(text.find(' ', at), text.size());
        const std::string_view word = text.substr(at, end - at);
        at = end + 1;
        // Two blanks in a row give an empty word; skipping it makes them one.
        if (word.empty()) continue;
        // The 1 is the blank before the word: at width 80 with 75 used, a word of 4 still fits and
        // one of 5 moves down. A word too long for any line is not split; it stands alone and runs
        // over, because a line without a word is not broken again.
        if (!empty && used + 1 + word.size() > width) {
            out.append(1, '\n').append(indent, ' ');
            used = indent;
            empty = true;
        }
        if (!empty) out += ' ', ++used;
        out += word;
        used += word.size();
        empty = false;
    }
    return out + "\n";
}

std::string programMessage(std::string_view what)
{
    // The prefix is removed only when the standard text is followed by a colon and a blank, so a
    // message that is just the standard text is kept whole.
    const std::string standard = std::string(host::standardMessage(host::err::InvalidProcedureCall)) + ": ";
    return std::string(what.starts_with(standard) ? what.substr(standard.size()) : what);
}

std::string programMessage(const host::Error& e)
{
    // This number is how refused arguments are reported, and the detail alone reads better on a
    // command line; other errors keep their number.
    if (e.number() == host::err::InvalidProcedureCall) return programMessage(e.what());
    return "error " + std::to_string(e.number()) + " " + e.what();
}

OutputBuffer::int_type OutputBuffer::overflow(int_type c)
{
    // Called when the buffer has no room. sync empties it and resets the pointers, so c can then
    // be stored at the start. Returning eof makes the ostream set its bad state, which flushed
    // looks at later.
    if (sync() != 0) return traits_type::eof();
    // An eof argument asks for a flush without a character, and not_eof reports success for it.
    if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
    *pptr() = traits_type::to_char_type(c);
    pbump(1);
    return c;
}

int OutputBuffer::sync()
{
    const char* at = pbase();
    while (at < pptr()) {
        // write may take part of the data: of 8000 bytes it can accept 5000, and the loop then
        // offers the other 3000. A call interrupted by a signal is repeated.
        const ssize_t n = ::write(fd_, at, size_t(pptr() - at));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // The first error is kept, since later ones may only follow from it. A write of 0
            // bytes sets no errno, so EIO stands in.
            if (!error_) error_ = n < 0 ? errno : EIO;
            break;
        }
        at += n;
    }
    // Worked out before setp, which moves pptr back to the start and would make the comparison
    // meaningless.
    const bool failed = at < pptr();
    setp(buffer_.data(), buffer_.data() + buffer_.size());  // what could not go is dropped
    return failed ? -1 : 0;
}

namespace {

// "usage: tovra NAME ARGUMENTS", wrapped under the arguments.
std::string usageLine(const ProgramCommand& cmd)
{
    const std::string usage = "usage: tovra " + std::string(cmd.name);
    // The indent is the length of the text before the arguments, so wrapped lines align under the
    // first argument.
    return cmd.arguments.empty() ? usage + "\n" : wrapped(cmd.arguments, usage + " ", usage.size() + 1);
}

// `tovra CMD --help` and `tovra help CMD`: the usage and the summary, wrapped.
void printCommandHelp(const ProgramCommand& cmd, std::ostream& out)
{
    out << usageLine(cmd) << wrapped(cmd.summary, "  ", 2);
}

// Output that did not reach standard output fails the command, as a file
// that cannot be written does.
int flushed(std::string_view command, int status, std::ostream& out, std::ostream& err)
{
    // Text may still sit in the buffer, so a full disk or closed pipe can show up only at this
    // flush; testing the stream without it would miss the failure.
    out.flush();
    if (out) return status;
    // The stream may have some other kind of buffer; the message then goes without a reason.
    const auto* buffer = dynamic_cast<const OutputBuffer*>(out.rdbuf());
    const int e = buffer ? buffer->error() : 0;
    err << "tovra" << (command.empty() ? "" : " ") << command << ": cannot write to standard output"
        << (e ? std::string(": ") + std::strerror(e) : std::string()) << "\n";
    // A command that already failed keeps its own status, so a 2 for wrong usage is not turned
    // into 1.
    return status == 0 ? 1 : status;
}

}  // namespace

// Gives the exit status: 0 for success, 2 for a command line that cannot be run as written,
// otherwise what the command returns. Exceptions other than UsageError pass through to the caller.
int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err)
{
    if (args.empty()) {
        // No command was given, so the usage is an error message here and goes to err; asked for
        // with --help it goes to out.
        printUsage(err);
        return 2;
    }
    if (args[0] == "--version") {
        out << "tovra " << TOVRA_VERSION << "\n";
        return flushed("", 0, out, err);
    }
    // This has to come before the plain help test below, which would accept "help" with any
    // arguments and print the general list.
    if (args[0] == "help" && args.size() >= 2) {
        // helpCommand has a null function, so it is used here for printing and never reaches the
        // call to run.
        const ProgramCommand* cmd = args[1] == "help" || isHelp(args[1]) ? &helpCommand : findCommand(args[1]);
        if (!cmd || args.size() > 2) {
            err << "tovra help: " << (cmd ? "one command at a time" : "no command \"" + args[1] + "\"")
                << " (tovra --help lists the commands)\n";
            return 2;
        }
        printCommandHelp(*cmd, out);
        return flushed("help", 0, out, err);
    }
    if (isHelp(args[0]) || args[0] == "help") {
        printUsage(out);
        return flushed("", 0, out, err);
    }
    const ProgramCommand* cmd = findCommand(args[0]);
    if (!cmd) {
        err << "tovra: unknown command \"" << args[0] << "\" (tovra --help lists the commands)\n";
        return 2;
    }
    const std::span<const std::string> rest = args.subspan(1);
    // Help counts only as the sole argument. In `tovra render a.form --help` it reaches
    // renderCommand, which refuses it as an unknown option.
    if (rest.size() == 1 && isHelp(rest[0])) {
        printCommandHelp(*cmd, out);
        return flushed(cmd->name, 0, out, err);
    }
    int status = 0;
    try {
        status = cmd->run(rest, in, out, err);
    } catch (const UsageError& e) {
        // The command may have printed something before it threw, so control still goes on to
        // flushed.
        err << "tovra " << cmd->name << ": " << e.what() << "\n" << usageLine(*cmd);
        status = 2;
    }
    return flushed(cmd->name, status, out, err);
}

int scriptCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err)
{
    std::string file;
    for (const std::string& a : args) {
        // A lone "-" is let through as a file name; it means standard input, as giving no name
        // does.
        if (a.starts_with("-") && a != "-") throw UsageError("unknown option \"" + a + "\"");
        if (!file.empty()) throw UsageError("one script file at most, got \"" + a + "\" too");
        file = a;
    }
    ScriptContainer container;
    // The status comes from the container: 1 if a line was malformed, while calls that merely fail
    // leave it at 0.
    if (file.empty() || file == "-") return container.run(in, out);
    // A file that cannot be read fails as a form file does: its name and why.
    struct stat st {};
    // On Linux a directory can be opened for reading and fails only at the first read, so it is
    // told apart here with a clear message.
    if (::stat(file.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        err << "tovra script: " << file << ": is a directory, not a script file\n";
        return 1;
    }
    std::ifstream script(file, std::ios::binary);
    if (!script) {
        err << "tovra script: " << file << ": cannot open: " << std::strerror(errno) << "\n";
        return 1;
    }
    try {
        return container.run(script, out);
    } catch (const std::ios_base::failure&) {
        // What the script has printed so far goes out first, so that the error text follows it
        // where both streams share a terminal.
        out.flush();
        err << "tovra script: " << file << ": cannot read: " << std::strerror(errno) << "\n";
        return 1;
    }
}

RenderedSize renderNew(const host::ClassInfo& cls, const std::string& file, int widthTwips, int heightTwips, int scale)
{
    // Declared before the control, so that it is destroyed after it.
    host::Runtime runtime;
    const std::unique_ptr<host::UserControl> c = runtime.createNew(cls, std::string(cls.name), widthTwips, heightTwips);
    // The control is sized and then shown before anything is drawn; the picture's width and height
    // are read from its image after both steps. renderCommand passes 0 for width and height when
    // --size is absent.
    runtime.resize(*c, static_cast<int>(c->Width()), static_cast<int>(c->Height()));
    runtime.showFirstTime(*c);
    RenderedSize size{};
    writePicture(
        c->image().width(), c->image().height(),
        [&](const host::PixelView& target, int top) { host::Desktop::composeRows(*c, target, top); }, file, scale,
        size);
    return size;
}

int renderCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string progId, file;
    // A width and height of 0 mean that --size was not given.
    int width = 0, height = 0, scale = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o") {
            if (i + 1 == args.size()) throw UsageError("-o needs a file name");
            // The next argument is taken as it stands, even when it starts with "-", which is what
            // makes "-o -" work. Given twice, the last one counts.
            file = args[++i];
        } else if (a == "--scale") {
            if (i + 1 == args.size()) throw UsageError("--scale needs a number from 1 to " + std::to_string(MaxScale));
            scale = scaleArgument(args[++i]);
        } else if (a == "--size") {
            // Two values must follow: for the arguments --size 300 at the end of the line, i + 2
            // reaches the size and the option is refused before anything is read past the end.
            if (i + 2 >= args.size()) throw UsageError("--size needs a width and a height");
            width = twipsArgument(args[++i], "W");
            height = twipsArgument(args[++i], "H");
        } else if (a.starts_with("-")) {
            throw UsageError("unknown option \"" + a + "\"");
        } else if (progId.empty()) {
            progId = a;
        } else {
            throw UsageError("one PROGID only, got \"" + a + "\" too");
        }
    }
    if (progId.empty()) throw UsageError("which form or class? give a FORM file or a PROGID such as TovraCtl.Slider1");
    if (file.empty()) throw UsageError("-o FILE.png is required");
    if (form::isFormArgument(progId)) {
        if (width || height) throw UsageError("--size is for a PROGID; a form has its own size");
        try {
            // The runtime comes before the form that uses it, so the form is destroyed first.
            host::Runtime runtime;
            form::Form form(runtime, form::readFormFile(progId), progId);
            printWarnings(form, "render", err);
            // Asked for before renderShown writes the file, so the comparison sees the file as it
            // was when standard output was opened.
            std::ostream& note = noteStream(file, out, err);
            const RenderedSize size = renderShown(form, outputFile(file), scale);
            note << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
            return 0;
        } catch (const form::FormError& e) {
            err << "tovra render: " << e.what() << "\n";
            return 1;
        } catch (const host::Error& e) {
            err << "tovra render: " << programMessage(e) << "\n";
            return 1;
        }
    }
    const host::ClassInfo* cls = TovraCtl::findClass(progId);
    // Thrown outside the try block: a wrong class name is a usage error with status 2, unlike a
    // failure to draw, which returns 1.
    if (!cls) throw UsageError("no class \"" + progId + "\" in the library");
    try {
        std::ostream& note = noteStream(file, out, err);
        const RenderedSize size = renderNew(*cls, outputFile(file), width, height, scale);
        note << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
        return 0;
    } catch (const host::Error& e) {
        err << "tovra render: " << programMessage(e) << "\n";
        return 1;
    }
}

RenderedSize renderShown(form::Form& form, const std::string& file, int scale)
{
    // The form is shown first and then composed whole at scale 1; the bands are copied from that
    // image, and only the enlarged picture is made piece by piece.
    form.show();
    RenderedSize size{};
    const host::Bitmap image = form.compose();
    writePicture(
        image.width(), image.height(),
        [&](const host::PixelView& target, int top) {
            // Copied row by row, since the two bitmaps need not have the same stride. writePicture
            // makes target as wide as the image, so a row's byte count fits both.
            for (int y = 0; y < target.height; ++y)
                std::memcpy(target.row(y), image.row(top + y), size_t(image.width()) * sizeof(uint32_t));
        },
        file, scale, size);
    return size;
}

int showCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string target, png;
    bool save = false;
    WindowOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--save") {
            save = true;
        } else if (a == "--scale") {
            if (i + 1 == args.size()) throw UsageError("--scale needs a number from 1 to " + std::to_string(MaxScale));
            options.scale = scaleArgument(args[++i]);
        } else if (a == "-o") {
            if (i + 1 == args.size()) throw UsageError("-o needs a file name");
            png = args[++i];
        } else if (a.starts_with("-")) {
            throw UsageError("unknown option \"" + a + "\"");
        } else if (target.empty()) {
            target = a;
        } else {
            throw UsageError("one FORM or PROGID only, got \"" + a + "\" too");
        }
    }
    // The picture is what show gives with no display; with one, it would be
    // left unwritten while the window runs.
    if (const char* display = std::getenv("DISPLAY"); display && *display && !png.empty())
        throw UsageError("-o " + png + " is the picture drawn when there is no display, and DISPLAY is set (\"" +
                         display + "\"); tovra render draws a form into a PNG file with a display or without");
    if (target.empty()) target = "TovraCtl.TovraPanel";
    const bool isForm = form::isFormArgument(target);
    // A form file has no class, so cls stays null for it; the check below makes sure that it is
    // set when the Screen is built from it.
    const host::ClassInfo* cls = isForm ? nullptr : TovraCtl::findClass(target);
    if (!isForm && !cls) throw UsageError("no form file or class \"" + target + "\"");
    if (save && !isForm) {
        err << "tovra show: " << target << " is a class, not a form file: there is no file to save to, so --save is "
            << "ignored\n";
        // Cleared so that closing the window ends with status 0 and no attempt to write a file
        // named after the class.
        save = false;
    }
    // A display that goes away while the window writes to it must end in the
    // lost-display path, which still saves the form, not in SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);
    try {
        host::FileStamp read;  // the form file as it was read, to tell a newer save from ours
        const std::unique_ptr<form::Screen> screen =
            isForm ? std::make_unique<form::Screen>(form::readFormFile(target, &read), target)
                   : std::make_unique<form::Screen>(*cls);
        form::Form* form = &screen->form();
        printWarnings(*form, "show", err);
        std::string why;
        switch (runWindow(*screen, options, why, err)) {
        case WindowResult::Closed: {
            if (!save) return 0;
            // The stamp taken at reading lets a file changed since then be noticed. An empty path
            // in the result means that the form went into its own file; otherwise it names the
            // copy written beside it, and status 1 tells the caller that the target was not
            // updated.
            const form::SavedBeside beside = form::saveUnlessChanged(target, form::formText(form->save()), read);
            if (beside.path.empty()) {
                out << "saved " << target << "\n";
                return 0;
            }
            err << "tovra show: " << beside.why << "; " << target << " is left as it is, and the form as the "
                << "window leaves it is saved beside it as " << beside.path << "\n";
            return 1;
        }
        // A display that is named but cannot be used is an error; a picture is drawn only when
        // there is none.
        case WindowResult::CannotOpen:
            err << "tovra show: " << why << " (DISPLAY names it, so no picture is drawn in place of the window)\n";
            return 1;
        // Leaves the switch, not the function: the code below it draws the picture.
        case WindowResult::NoDisplay: break;
        }
        // No window: the form as it looks right after being shown, in the
        // current directory (FORM.png by the form's own name) unless -o says.
        if (png.empty() && isForm) {
            // examples/panel.form gives panel.png, without the directory. A form file itself named
            // panel.png would give its own name back, and the picture could overwrite it, so that
            // case becomes panel.png.png.
            png = std::filesystem::path(target).filename().replace_extension(".png").string();
            if (png == std::filesystem::path(target).filename().string()) png += ".png";
        }
        if (png.empty()) png = "tovra-show.png";
        std::ostream& note = noteStream(png, out, err);
        // A scale of 0 means that none was asked for. With no desktop to take one from, the
        // picture is drawn at 1.
        const RenderedSize size = renderShown(*form, outputFile(png), options.scale ? options.scale : 1);
        note << "no display (" << why << "): wrote " << png << " (" << size.width << "\u00D7" << size.height
             << " pixels)\n";
        return 0;
    } catch (const form::FormError& e) {
        err << "tovra show: " << e.what() << "\n";
        return 1;
    } catch (const host::Error& e) {
        err << "tovra show: " << programMessage(e) << "\n";
        return 1;
    }
}

int scaleArgument(const std::string& text)
{
    // A single character is compared, so "02" and "+2" are refused; this works as long as MaxScale
    // is one digit. The result is never 0, which leaves 0 free to mean "not given" in showCommand.
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + MaxScale)
        throw UsageError("--scale must be a whole number from 1 to " + std::to_string(MaxScale) + ", got \"" + text +
                         "\"");
    return text[0] - '0';
}

}  // namespace app
