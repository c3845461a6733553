/*
 * Turns a command line into one of the program's commands and its exit code. A static table ties
 * each command's name to its help text and its function; runProgram looks the first argument up
 * there and hands the function the rest. Functions report a bad command line by throwing
 * UsageError, which runProgram prints with that command's usage and turns into 2. A render that
 * fails in the host gives 1, and a script gives whatever its container returns.
 */
#include "app/Commands.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <stdexcept>

#include "app/ScriptContainer.h"
#include "ctl/TovraCtl.h"
#include "host/Error.h"
#include "host/Runtime.h"

namespace app {

namespace {

// A command line that cannot be run: the message goes to stderr with the usage.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

constexpr int MaxTwips = host::StdPicture::MaxSide * host::TwipsPerPixel;

// The whole text has to be the number: from_chars takes no leading space or plus sign, the pointer
// check refuses a tail as in "120x", and a number too big for int comes back as an error.
int twipsArgument(const std::string& text, std::string_view name)
{
    int v = 0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), v);
    if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v < 1 || v > MaxTwips)
        throw UsageError(std::string(name) + " must be a whole number of twips from 1 to " + std::to_string(MaxTwips) +
                         ", got \"" + text + "\"");
    return v;
}

// Dispatch and both help texts read this table, so a new row is enough to add a command. Rows are
// listed in this order.
const ProgramCommand commands[] = {
    {"script", "[FILE]", "runs container commands from FILE, or from standard input", &scriptCommand},
    {"render", "PROGID -o FILE.png [--size W H]", "draws a new instance into a PNG file (W and H in twips)",
     &renderCommand},
};

const ProgramCommand* findCommand(std::string_view name)
{
    for (const ProgramCommand& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }

}  // namespace

std::span<const ProgramCommand> programCommands() { return commands; }

void printUsage(std::ostream& out)
{
    out << "usage: tovra COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const ProgramCommand& c : commands) {
        const std::string line = "  tovra " + std::string(c.name) + " " + std::string(c.arguments);
        // Summaries start at column 48: "  tovra script [FILE]" has 21 characters and gets 27
        // spaces. A line of 48 or more still gets one, so the two never run together.
        out << line << std::string(line.size() < 48 ? 48 - line.size() : 1, ' ') << c.summary << "\n";
    }
    out << "  tovra --help                                  shows this text\n";
}

int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err)
{
    // A missing command is an error, so the usage goes to stderr with 2; help that was asked for
    // goes to stdout with 0.
    if (args.empty()) {
        printUsage(err);
        return 2;
    }
    if (isHelp(args[0]) || args[0] == "help") {
        printUsage(out);
        return 0;
    }
    const ProgramCommand* cmd = findCommand(args[0]);
    if (!cmd) {
        err << "tovra: unknown command \"" << args[0] << "\" (tovra --help lists the commands)\n";
        return 2;
    }
    const std::span<const std::string> rest = args.subspan(1);
    const std::string usage = "usage: tovra " + std::string(cmd->name) + " " + std::string(cmd->arguments) + "\n";
    // Help counts only as the sole argument; beside others it reaches the command as an ordinary
    // argument.
    if (rest.size() == 1 && isHelp(rest[0])) {
        out << usage << "  " << cmd->summary << "\n";
        return 0;
    }
    try {
        return cmd->run(rest, in, out, err);
    } catch (const UsageError& e) {
        err << "tovra " << cmd->name << ": " << e.what() << "\n" << usage;
        return 2;
    }
}

int scriptCommand(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream&)
{
    if (args.size() > 1) throw UsageError("one script file at most, got \"" + args[1] + "\" too");
    ScriptContainer container;
    if (args.empty() || args[0] == "-") return container.run(in, out);
    std::ifstream file(args[0], std::ios::binary);
    if (!file) throw UsageError("cannot open \"" + args[0] + "\": " + std::strerror(errno));
    return container.run(file, out);
}

// Width and height are 0 when no --size was given, so the size to lay out is read back from the
// control once its properties are set. The picture is painted before its pixels are written.
RenderedSize renderNew(const host::ClassInfo& cls, const std::string& file, int widthTwips, int heightTwips)
{
    // Declared before the control, so that the control is destroyed first.
    host::Runtime runtime;
    const std::unique_ptr<host::UserControl> c = runtime.create(cls, std::string(cls.name), widthTwips, heightTwips);
    runtime.initProperties(*c);
    runtime.resize(*c, static_cast<int>(c->Width()), static_cast<int>(c->Height()));
    runtime.show(*c);
    runtime.repaint(*c);
    const host::Bitmap& image = c->image();
    host::writePngFile(file, image.pixels().data(), image.width(), image.height());
    return {image.width(), image.height()};
}

int renderCommand(std::span<const std::string> args, std::istream&, std::ostream& out, std::ostream& err)
{
    std::string progId, file;
    int width = 0, height = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o") {
            if (i + 1 == args.size()) throw UsageError("-o needs a file name");
            file = args[++i];
        } else if (a == "--size") {
            // Both numbers must follow: for "--size 100" alone, i is 0 and 2 >= 2 refuses it
            // before the reads below pass the end.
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
    if (progId.empty()) throw UsageError("which class? give a PROGID such as TovraCtl.Slider1");
    if (file.empty()) throw UsageError("-o FILE.png is required");
    const host::ClassInfo* cls = TovraCtl::findClass(progId);
    if (!cls) throw UsageError("no class \"" + progId + "\" in the library");
    // By now the command line is known to be good, so a host error is reported without the usage.
    try {
        const RenderedSize size = renderNew(*cls, file, width, height);
        out << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
        return 0;
    } catch (const host::Error& e) {
        err << "tovra render: error " << e.number() << " " << e.what() << "\n";
        return 1;
    }
}

}  // namespace app
