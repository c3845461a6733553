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

#include <sys/stat.h>
#include <unistd.h>

#include "app/Form.h"
#include "app/ScriptContainer.h"
#include "app/Window.h"
#include "ctl/TovraCtl.h"
#include "design/DesignCommand.h"
#include "host/runtime/Runtime.h"
#include "host/value/Error.h"
#if TOVRA_HAVE_LV2
#include "lv2/Bundle.h"
#endif

namespace app {

namespace {

constexpr int MaxTwips = host::StdPicture::MaxSide * host::TwipsPerPixel;

int twipsArgument(const std::string& text, std::string_view name)
{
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
    struct stat a = {}, b = {};
    const bool same = ::stat(outputFile(file).c_str(), &a) == 0 && ::fstat(STDOUT_FILENO, &b) == 0 &&
                      a.st_dev == b.st_dev && a.st_ino == b.st_ino;
    return same ? err : out;
}

// --scale N: every pixel an N × N block.
int scaleArgument(const std::string& text)
{
    if (text.size() != 1 || text[0] < '1' || text[0] > '0' + MaxScale)
        throw UsageError("--scale must be a whole number from 1 to " + std::to_string(MaxScale) + ", got \"" + text +
                         "\"");
    return text[0] - '0';
}

// A picture written as the window shows it at scale n, every pixel an n × n
// block, drawn a band of rows at a time so that it is never held whole:
// draw(target, top) draws the unscaled picture's rows from `top` into target.
void writePicture(int width, int height, const std::function<void(const host::PixelView&, int top)>& draw,
                  const std::string& file, int n, RenderedSize& size)
{
    if (width * n > host::StdPicture::MaxSide || height * n > host::StdPicture::MaxSide)
        throw host::Error(host::err::InvalidProcedureCall, "at scale " + std::to_string(n) + " the picture would be " +
                                                               std::to_string(width * n) + "\u00D7" +
                                                               std::to_string(height * n) + " pixels, more than " +
                                                               std::to_string(host::StdPicture::MaxSide) + " a side");
    constexpr int BandRows = 16;
    host::Bitmap band(width, BandRows), wide(n > 1 ? width * n : 0, n > 1 ? BandRows * n : 0);
    int bandTop = -1;  // the unscaled row at the band's top; none drawn yet
    host::writePngFile(file, width * n, height * n, [&](int y) {
        const int source = y / n;
        if (bandTop < 0 || source < bandTop || source >= bandTop + BandRows) {
            bandTop = source - source % BandRows;
            const host::PixelView rows{band.row(0), width, width, std::min(BandRows, height - bandTop)};
            draw(rows, bandTop);
            if (n > 1) host::enlarge(rows, rows.bounds(), n, host::PixelView::of(wide));
        }
        return n > 1 ? wide.row(y - bandTop * n) : band.row(source - bandTop);
    });
    size = {width * n, height * n};
}

const ProgramCommand commands[] = {
    {"script", "[FILE]", "runs container commands from FILE, or from standard input", &scriptCommand},
    {"render", "(FORM | PROGID) -o FILE.png [--size W H] [--scale N]",
     "draws a form, or a new instance (W and H in twips), into a PNG file; --scale 2 to 4 makes every pixel an "
     "N\u00D7N block",
     &renderCommand},
    {"show", "[FORM | PROGID] [--save] [--scale N] [-o FILE.png]",
     "runs a form (default: one TovraCtl.TovraPanel) in a window until Escape, Ctrl+W or a close; --save "
     "writes the form back then; --scale N (1 to 4) shows every pixel as an N\u00D7N block (default: the "
     "desktop's GDK_SCALE or Xft.dpi); with no display, draws it into FILE.png (FORM.png or tovra-show.png in "
     "the current directory)",
     &showCommand},
    {"describe", "[PROGID] [--json] | --bitmap ID -o FILE.bmp | --colors | --accessibility (FORM | PROGID)",
     "prints the library catalogue, writes a toolbox bitmap as a .bmp file, prints the system colours, or "
     "prints the accessibility tree a screen reader finds when the form is shown",
     &describeCommand},
    {"design", "[FORM]", "designs FORM (default Form1.form) in the form designer's window", &design::designCommand},
#if TOVRA_HAVE_LV2
    {"lv2", "bundle PLUGIN_URI [--form FORM] -o DIR",
     "writes an LV2 bundle that gives an installed plugin a TovraCtl UI: FORM, or a form made from its ports",
     &lv2ui::lv2Command},
#endif
    {"register", "", "registers the library linked into this program", &registerCommand},
    {"unregister", "", "removes the library's registration", &unregisterCommand},
};

const ProgramCommand* findCommand(std::string_view name)
{
    for (const ProgramCommand& c : commands)
        if (c.name == name) return &c;
    return nullptr;
}

bool isHelp(std::string_view a) { return a == "--help" || a == "-h"; }

// A form that opened with controls that restored only part of their sets.
void printWarnings(const Form& form, std::string_view command, std::ostream& err)
{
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
    for (const auto& [line, summary] : lines) column = std::max(column, line.size() + 4);
    out << "usage: tovra COMMAND [ARGUMENTS]\n\ncommands:\n";
    for (const auto& [line, summary] : lines) {
        out << "  " << line << std::string(column - 2 - line.size(), ' ');
        size_t used = column;
        for (size_t at = 0; at < summary.size();) {
            const size_t end = std::min(summary.find(' ', at), summary.size());
            const std::string_view word = summary.substr(at, end - at);
            if (used > column && used + 1 + word.size() > 80) {
                out << "\n" << std::string(column, ' ');
                used = column;
            }
            out << (used > column ? " " : "") << word;
            used += (used > column ? 1 : 0) + word.size();
            at = end + 1;
        }
        out << "\n";
    }
}

namespace {

// `tovra CMD --help` and `tovra help CMD`.
void printCommandHelp(const ProgramCommand& cmd, std::ostream& out)
{
    out << "usage: tovra " << cmd.name << (cmd.arguments.empty() ? "" : " ") << cmd.arguments << "\n  " << cmd.summary
        << "\n";
}

}  // namespace

int runProgram(std::span<const std::string> args, std::istream& in, std::ostream& out, std::ostream& err)
{
    if (args.empty()) {
        printUsage(err);
        return 2;
    }
    if (args[0] == "--version") {
        out << "tovra " << TOVRA_VERSION << "\n";
        return 0;
    }
    if (args[0] == "help" && args.size() >= 2) {
        const ProgramCommand* cmd = findCommand(args[1]);
        if (!cmd || args.size() > 2) {
            err << "tovra help: " << (cmd ? "one command at a time" : "no command \"" + args[1] + "\"")
                << " (tovra --help lists the commands)\n";
            return 2;
        }
        printCommandHelp(*cmd, out);
        return 0;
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
    if (rest.size() == 1 && isHelp(rest[0])) {
        printCommandHelp(*cmd, out);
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

RenderedSize renderNew(const host::ClassInfo& cls, const std::string& file, int widthTwips, int heightTwips, int scale)
{
    host::Runtime runtime;
    const std::unique_ptr<host::UserControl> c = runtime.createNew(cls, std::string(cls.name), widthTwips, heightTwips);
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
    int width = 0, height = 0, scale = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-o") {
            if (i + 1 == args.size()) throw UsageError("-o needs a file name");
            file = args[++i];
        } else if (a == "--scale") {
            if (i + 1 == args.size()) throw UsageError("--scale needs a number from 1 to " + std::to_string(MaxScale));
            scale = scaleArgument(args[++i]);
        } else if (a == "--size") {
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
    if (isFormArgument(progId)) {
        if (width || height) throw UsageError("--size is for a PROGID; a form has its own size");
        try {
            host::Runtime runtime;
            Form form(runtime, readFormFile(progId), progId);
            printWarnings(form, "render", err);
            std::ostream& note = noteStream(file, out, err);
            const RenderedSize size = renderShown(form, outputFile(file), scale);
            note << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
            return 0;
        } catch (const FormError& e) {
            err << "tovra render: " << e.what() << "\n";
            return 1;
        } catch (const host::Error& e) {
            err << "tovra render: error " << e.number() << " " << e.what() << "\n";
            return 1;
        }
    }
    const host::ClassInfo* cls = TovraCtl::findClass(progId);
    if (!cls) throw UsageError("no class \"" + progId + "\" in the library");
    try {
        std::ostream& note = noteStream(file, out, err);
        const RenderedSize size = renderNew(*cls, outputFile(file), width, height, scale);
        note << "wrote " << file << " (" << size.width << "\u00D7" << size.height << " pixels)\n";
        return 0;
    } catch (const host::Error& e) {
        err << "tovra render: error " << e.number() << " " << e.what() << "\n";
        return 1;
    }
}

RenderedSize renderShown(Form& form, const std::string& file, int scale)
{
    form.show();
    RenderedSize size{};
    const host::Bitmap image = form.compose();
    writePicture(
        image.width(), image.height(),
        [&](const host::PixelView& target, int top) {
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
    if (target.empty()) target = "TovraCtl.TovraPanel";
    const bool isForm = isFormArgument(target);
    const host::ClassInfo* cls = isForm ? nullptr : TovraCtl::findClass(target);
    if (!isForm && !cls) throw UsageError("no form file or class \"" + target + "\"");
    if (save && !isForm) {
        err << "tovra show: " << target << " is a class, not a form file: there is no file to save to, so --save is "
            << "ignored\n";
        save = false;
    }
    try {
        host::Runtime runtime;
        const std::unique_ptr<Form> form = isForm ? std::make_unique<Form>(runtime, readFormFile(target), target)
                                                  : std::make_unique<Form>(runtime, *cls);
        printWarnings(*form, "show", err);
        const std::string title = form->title().empty() ? "TovraCtl" : form->title();
        std::string noDisplay;
        if (runWindow(*form, title, options, noDisplay, err)) {
            if (save) {
                writeFileAtomically(target, formText(form->save()));
                out << "saved " << target << "\n";
            }
            return 0;
        }
        // No window: the form as it looks right after being shown, in the
        // current directory (FORM.png by the form's own name) unless -o says.
        if (png.empty() && isForm) {
            png = std::filesystem::path(target).filename().replace_extension(".png").string();
            if (png == std::filesystem::path(target).filename().string()) png += ".png";
        }
        if (png.empty()) png = "tovra-show.png";
        std::ostream& note = noteStream(png, out, err);
        const RenderedSize size = renderShown(*form, outputFile(png), options.scale ? options.scale : 1);
        note << "no display (" << noDisplay << "): wrote " << png << " (" << size.width << "\u00D7" << size.height
             << " pixels)\n";
        return 0;
    } catch (const FormError& e) {
        err << "tovra show: " << e.what() << "\n";
        return 1;
    } catch (const host::Error& e) {
        err << "tovra show: error " << e.number() << " " << e.what() << "\n";
        return 1;
    }
}

}  // namespace app
